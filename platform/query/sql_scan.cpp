// Scanner and fast-statement recogniser (see sql_scan.h).
#include "platform/query/sql_scan.h"

#include "common/text.h"

#include "platform/query/table.h"

namespace cj::query {

namespace {

// The range '\t' to '\r' takes in tab, newline, vertical tab, form feed and carriage return, so a
// statement split over lines scans the same as one on a single line.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// SQLite takes every byte above 0x7F as part of a name, so 班级 needs no quotes.
bool IsNameStart(char c) {
    return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '$';
}

// Reads a quoted run starting at sql[i] (the opening quote) that ends with
// `close`; a doubled closing quote stands for one when `doubling` is set.
std::optional<size_t> ReadQuoted(std::string_view sql, size_t i, char close, bool doubling,
                                 std::string& out) {
    // Returns the position just past the closing quote, or nullopt when the text ends first. With
    // doubling, 'it''s' gives out = it's and resumes after the final quote.
    for (size_t j = i + 1; j < sql.size(); ++j) {
        if (sql[j] != close) {
            out += sql[j];
        } else if (doubling && j + 1 < sql.size() && sql[j + 1] == close) {
            out += close;
            ++j;
        } else {
            return j + 1;
        }
    }
    return std::nullopt;
}

// Words SQLite would read as part of the statement's structure; never taken as
// a column or table name by the recogniser.
bool IsReserved(const Token& t) {
    // Without this check, "select C from where …" would take "where" as the table name. Only Word
    // tokens are checked, so a quoted [order] stays usable as a name.
    static constexpr std::string_view kWords[] = {
        "select", "from",    "where", "and",      "or",    "not",    "order", "by",
        "desc",   "asc",     "group", "having",   "limit", "is",     "null",  "in",
        "like",   "between", "as",    "distinct", "all",   "union",  "join",  "on",
        "case",   "when",    "then",  "else",     "end",   "exists", "offset"};
    if (t.kind != TokenKind::Word) return false;
    for (std::string_view w : kWords)
        if (EqualIgnoringAsciiCase(t.text, w)) return true;
    return false;
}

// Walks the token list by index. Each reader advances only when it matches and otherwise leaves
// the position unchanged. It holds a reference, so the token vector must outlive the cursor.
class Cursor {
  public:
    explicit Cursor(const std::vector<Token>& tokens) : t_(tokens) {}
    bool AtEnd() const { return i_ == t_.size(); }
    size_t Position() const { return i_; }
    const Token& At(size_t k) const { return t_[k]; }

    bool Keyword(std::string_view w) {
        if (AtEnd() || !IsKeyword(t_[i_], w)) return false;
        ++i_;
        return true;
    }
    bool Symbol(std::string_view s) {
        if (AtEnd() || t_[i_].kind != TokenKind::Symbol || t_[i_].text != s) return false;
        ++i_;
        return true;
    }
    std::optional<std::string> Name() {
        if (AtEnd()) return std::nullopt;
        const Token& t = t_[i_];
        if (t.kind == TokenKind::QuotedName || (t.kind == TokenKind::Word && !IsReserved(t))) {
            ++i_;
            return t.text;
        }
        return std::nullopt;
    }
    // A numeric literal, with a leading minus sign kept in the text.
    std::optional<std::string> Literal() {
        size_t k = i_;
        std::string sign;
        // The "-" is consumed only together with a Number token that follows it. For "- 3" the
        // tokens "-" and "3" give the text "-3"; a "-" with no number after it leaves the cursor
        // where it was.
        if (k < t_.size() && t_[k].kind == TokenKind::Symbol && t_[k].text == "-") sign = "-", ++k;
        if (k >= t_.size() || t_[k].kind != TokenKind::Number) return std::nullopt;
        i_ = k + 1;
        return sign + t_[k].text;
    }
    std::optional<CompareOp> Op() {
        // Tokenize already makes ">=" and "==" single Symbol tokens and Symbol compares the whole
        // text, so the order of this table does not matter. "<>" and "!=" are not listed, so a
        // not-equal condition is never recognised.
        static constexpr std::pair<std::string_view, CompareOp> kOps[] = {
            {">=", CompareOp::GreaterEqual}, {"<=", CompareOp::LessEqual},
            {">", CompareOp::Greater},       {"<", CompareOp::Less},
            {"=", CompareOp::Equal},         {"==", CompareOp::Equal}};
        for (auto [text, op] : kOps)
            if (Symbol(text)) return op;
        return std::nullopt;
    }

  private:
    const std::vector<Token>& t_;
    size_t i_ = 0;
};

struct Condition {
    std::string column;
    CompareOp op;
    std::string literal;
};

// Only the shape column, operator, numeric literal is read. "60 <= 语文", a quoted string or a ?
// placeholder all fail, and the caller then gives up on the whole statement.
std::optional<Condition> ReadCondition(Cursor& c) {
    auto column = c.Name();
    if (!column) return std::nullopt;
    auto op = c.Op();
    if (!op) return std::nullopt;
    auto literal = c.Literal();
    if (!literal) return std::nullopt;
    return Condition{*column, *op, *literal};
}

}  // namespace

bool IsKeyword(const Token& token, std::string_view word) {
    return token.kind == TokenKind::Word && EqualIgnoringAsciiCase(token.text, word);
}

// Each token keeps its byte span [begin, end) in the statement, quotes included.
// RecogniseFastStatement slices the select expression out of the original text with these spans.
std::optional<std::vector<Token>> Tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        Token t{TokenKind::Symbol, {}, i, i};
        // A bracketed name has no escape: the first ']' ends it, and the text between the brackets
        // is taken as it stands.
        if (c == '[') {
            size_t close = sql.find(']', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            t.kind = TokenKind::QuotedName;
            t.text = std::string(sql.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"' || c == '`' || c == '\'') {
            auto end = ReadQuoted(sql, i, c, true, t.text);
            if (!end) return std::nullopt;
            // A single quote makes a String literal; a double quote or backtick makes a
            // QuotedName, matching how the recogniser later accepts names.
            t.kind = c == '\'' ? TokenKind::String : TokenKind::QuotedName;
            i = *end;
        } else if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
            size_t j = i;
            while (j < sql.size() && IsDigit(sql[j])) ++j;
            if (j < sql.size() && sql[j] == '.') {
                ++j;
                while (j < sql.size() && IsDigit(sql[j])) ++j;
            }
            if (j < sql.size() && (sql[j] == 'e' || sql[j] == 'E')) {
                size_t k = j + 1;
                if (k < sql.size() && (sql[k] == '+' || sql[k] == '-')) ++k;
                if (k >= sql.size() || !IsDigit(sql[k])) return std::nullopt;
                while (k < sql.size() && IsDigit(sql[k])) ++k;
                j = k;
            }
            // "3abc" or "0x1F": not a plain decimal literal.
            if (j < sql.size() && (IsNameChar(sql[j]) || sql[j] == '.')) return std::nullopt;
            t.kind = TokenKind::Number;
            t.text = std::string(sql.substr(i, j - i));
            i = j;
        } else if (IsNameStart(c)) {
            size_t j = i;
            while (j < sql.size() && IsNameChar(sql[j])) ++j;
            t.kind = TokenKind::Word;
            t.text = std::string(sql.substr(i, j - i));
            i = j;
        } else if (c == '?') {
            // A bare ? becomes a Param token.
            if (i + 1 < sql.size() && IsDigit(sql[i + 1])) return std::nullopt;  // ?NNN
            t.kind = TokenKind::Param;
            t.text = "?";
            ++i;
        } else {
            // At the last character, substr gives only one character, so the two-character tests
            // simply fail there.
            std::string_view two = sql.substr(i, 2);
            if (two == "--" || two == "/*") return std::nullopt;
            // These pairs are tested before single characters so that ">=" stays one token instead
            // of ">" followed by "=".
            if (two == ">=" || two == "<=" || two == "<>" || two == "!=" || two == "==" ||
                two == "||" || two == "<<" || two == ">>") {
                t.text = std::string(two);
                i += 2;
            } else if (std::string_view("=<>(),*;+-/%.&|~").find(c) != std::string_view::npos) {
                t.text = std::string(1, c);
                ++i;
            } else {
                return std::nullopt;
            }
        }
        t.end = i;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Any step that does not match returns nullopt, and the statement then goes to SQLite. Trailing
// tokens such as "limit 5" or ";" also fail the AtEnd checks.
std::optional<FastStatement> RecogniseFastStatement(std::string_view sql) {
    auto tokens = Tokenize(sql);
    if (!tokens) return std::nullopt;
    Cursor c(*tokens);
    FastStatement fs;
    if (!c.Keyword("select")) return std::nullopt;
    const size_t exprBegin = c.Position();

    if (c.Keyword("avg") || c.Keyword("count")) {
        // Keyword has already consumed the word, so the kind is decided by looking back at the
        // token at exprBegin.
        fs.kind = IsKeyword(c.At(exprBegin), "avg") ? FastStatement::Kind::Avg
                                                    : FastStatement::Kind::Count;
        auto column = c.Symbol("(") ? c.Name() : std::nullopt;
        if (!column || !c.Symbol(")")) return std::nullopt;
        fs.column = *column;
    } else {
        auto column = c.Name();
        if (!column) return std::nullopt;
        fs.kind = FastStatement::Kind::OrderDesc;
        fs.column = *column;
    }
    // The expression is cut from the original text between the first and last tokens, so it keeps
    // its own blanks and case: "AVG( 语文 )" is kept exactly like that.
    const Token& first = c.At(exprBegin);
    const Token& last = c.At(c.Position() - 1);
    fs.expression = std::string(sql.substr(first.begin, last.end - first.begin));

    if (!c.Keyword("from")) return std::nullopt;
    auto table = c.Name();
    if (!table) return std::nullopt;
    fs.table = *table;

    // The order-by column must be the selected column, compared without ASCII case, followed by
    // desc and nothing else.
    if (fs.kind == FastStatement::Kind::OrderDesc) {
        if (!c.Keyword("order") || !c.Keyword("by")) return std::nullopt;
        auto column = c.Name();
        if (!column || !EqualIgnoringAsciiCase(*column, fs.column) || !c.Keyword("desc") || !c.AtEnd())
            return std::nullopt;
        return fs;
    }

    // With no where clause, avg or count runs over the whole table.
    if (c.AtEnd()) return fs;
    if (!c.Keyword("where")) return std::nullopt;
    auto first_cond = ReadCondition(c);
    if (!first_cond) return std::nullopt;
    std::optional<Condition> second;
    if (c.Keyword("and")) {
        second = ReadCondition(c);
        if (!second) return std::nullopt;
    }
    if (!c.AtEnd()) return std::nullopt;

    // A single "=" condition, or the first of two, selects a group; the other
    // condition filters. Both readings give the same count.
    std::optional<Condition> group, filter;
    // For "where 班级 = 3 and 语文 >= 60", the group is 班级 = 3 and the filter is 语文 >= 60. If the
    // first of the two conditions is not "=", the statement is not recognised.
    if (second) {
        if (first_cond->op != CompareOp::Equal) return std::nullopt;
        group = first_cond, filter = second;
    } else if (first_cond->op == CompareOp::Equal) {
        group = first_cond;
    } else {
        filter = first_cond;
    }
    // The literals stay as text here; they are turned into numbers later, when the question is
    // built.
    if (group) fs.groupColumn = group->column, fs.groupLiteral = group->literal;
    if (filter) {
        // count(C) counts the rows where C is not NULL: known only when C is the
        // filtered column or the group column.
        if (fs.kind == FastStatement::Kind::Avg) return std::nullopt;
        // For example, "count(数学) where 语文 > 60" is rejected, because rows where 数学 is NULL would
        // change the count.
        if (!EqualIgnoringAsciiCase(fs.column, filter->column) && !(group && EqualIgnoringAsciiCase(fs.column, group->column)))
            return std::nullopt;
        fs.filterColumn = filter->column, fs.op = filter->op, fs.filterLiteral = filter->literal;
    }
    return fs;
}

}  // namespace cj::query
