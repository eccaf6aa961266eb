// Reading SQL text without running it: a scanner that splits a statement into
// tokens (to find the sheets it names, and the "select * from <table>" shape
// whose records can be written), and a recogniser of the few statement shapes
// the statistics send many times, which the fast path answers without SQLite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cj::query {

enum class TokenKind : uint8_t {
    Word,        // a bare name or keyword: select, 班级, Sheet1
    QuotedName,  // [Sheet1$], "name" or `name`; text is the name inside
    Number,      // 96, 72.5, 1e3
    String,      // '前%名'; text is the contents with '' undone
    Symbol,      // >=, <, =, (, ), *, …
    Param,       // ?
};

struct Token {
    TokenKind kind;
    std::string text;
    size_t begin = 0, end = 0;  // span in the statement
};

// nullopt when the statement holds something this scanner does not read
// (comments, named parameters, unclosed quotes, odd characters); callers then
// make no assumptions about the statement.
std::optional<std::vector<Token>> Tokenize(std::string_view sql);

// True when the token is the bare keyword `word` (ASCII case ignored).
bool IsKeyword(const Token& token, std::string_view word);

enum class CompareOp : uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal };

// One of the shapes
//   select avg(C) from T [where G = K]
//   select count(C) from T [where G = K] | [where [G = K and] F op V]   (C is F or G)
//   select C from T order by C desc
// with any blanks. Names are as written (compared without ASCII case later);
// K and V are numeric literals as written, with a leading minus sign if any.
struct FastStatement {
    enum class Kind : uint8_t { Avg, Count, OrderDesc };
    Kind kind = Kind::Count;
    std::string table;
    std::string column;
    std::string expression;  // the select expression as written: "avg(语文)"
    std::optional<std::string> groupColumn;
    std::string groupLiteral;
    std::optional<std::string> filterColumn;
    CompareOp op = CompareOp::Equal;
    std::string filterLiteral;
};

std::optional<FastStatement> RecogniseFastStatement(std::string_view sql);

}  // namespace cj::query
