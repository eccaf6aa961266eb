// The score workbook made into what the run reads (see score_file.h).
#include "workbooks/score_file.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "common/encoding.h"
#include "common/text.h"
#include "settings/settings_file.h"

namespace cj {
namespace {

xls::Sheet* FindScoreSheet(xls::Workbook& book) {
    for (xls::Sheet& sheet : book.sheets())
        if (EqualIgnoringAsciiCase(sheet.name(), "Sheet1")) return &sheet;
    return nullptr;
}

std::vector<std::string> RunHeadings(const AppState& state) {
    std::vector<std::string> names = RunSubjects(state);
    names.push_back("班级");
    return names;
}

std::string RangeName(const xls::Range& r) {
    return CellName(r.firstRow, r.firstCol) + ":" + CellName(r.lastRow, r.lastCol);
}

// The full mark a heading's note gives ("120分", "150", "满分120"), if any.
std::optional<double> NotedFullMark(std::string_view note) {
    if (note.starts_with("满分")) note.remove_prefix(std::string_view("满分").size());
    if (note.ends_with("分")) note.remove_suffix(std::string_view("分").size());
    std::string ascii;  // full-width digits and point as ASCII
    for (size_t i = 0; i < note.size();) {
        const std::optional<char32_t> c = NextUtf8Char(note, i);
        if (!c) return std::nullopt;
        const char32_t a = *c >= 0xFF01 && *c <= 0xFF5E ? *c - 0xFEE0 : *c;
        if (a >= 0x80) return std::nullopt;
        ascii += static_cast<char>(a);
    }
    return ParseNumericText(ascii);
}

}  // namespace

std::optional<DecoratedHeading> ReadDecoratedHeading(std::string_view text,
                                                     const std::vector<std::string>& names) {
    text = TrimBlanks(text);
    for (const std::string& name : names) {
        if (!text.starts_with(name)) continue;
        std::string_view rest = TrimLeadingBlanks(text.substr(name.size()));
        for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"(", ")"},
                                   {"（", "）"},
                                   {"(", "）"},
                                   {"（", ")"}}) {
            if (rest.size() < open.size() + close.size() || !rest.starts_with(open) ||
                !rest.ends_with(close))
                continue;
            const std::string_view note =
                rest.substr(open.size(), rest.size() - open.size() - close.size());
            return DecoratedHeading{name, std::string(TrimBlanks(note))};
        }
    }
    return std::nullopt;
}

namespace {

// Row 1's decorated headings become their names, unless row 1 has the name
// itself already (then the check tells of the doubled column).
void NameDecoratedHeadings(const AppState& state, xls::Workbook& book, xls::Sheet& sheet) {
    if (sheet.rows().empty()) return;
    const std::vector<std::string> names = RunHeadings(state);
    std::vector<std::pair<uint16_t, DecoratedHeading>> found;
    for (const auto& cell : sheet.rows()[0])
        if (auto d = ReadDecoratedHeading(sheet.text_of(cell), names))
            found.emplace_back(cell.col, *d);
    for (auto& [col, d] : found) {
        bool plain = false;
        for (const auto& cell : sheet.rows()[0])
            plain = plain || TrimBlanks(sheet.text_of(cell)) == d.name;
        if (plain) continue;
        const std::string place = CellName(0, col) + " “" + std::string(sheet.text(0, col)) + "”";
        book.add_note("按括号前的名称读取的表头", place + " 读作 " + d.name);
        if (d.name != "班级") {
            const auto noted = NotedFullMark(d.note);
            const double set = NumberValue(ReadSetting(state.AppDir, FullMarkKey(d.name)));
            if (noted && set > 0 && *noted != set)
                book.add_note("表头中写的满分与设置不同（统计按设置中的满分）",
                              place + "，设置中" + d.name + "满分为 " + FormatExact(set));
        }
        sheet.set_text(0, col, d.name);
    }
}

// The column of row 1 headed `name`, when exactly one is.
std::optional<uint16_t> ColumnHeaded(const xls::Sheet& sheet, std::string_view name) {
    std::optional<uint16_t> at;
    if (sheet.rows().empty()) return at;
    for (const auto& cell : sheet.rows()[0]) {
        if (sheet.text_of(cell) != name) continue;
        if (at) return std::nullopt;
        at = cell.col;
    }
    return at;
}

bool Blank(const xls::Sheet& sheet, const xls::Sheet::CellData& cell) {
    return cell.empty() ||
           (cell.kind == xls::CellKind::Text && TrimBlanks(sheet.text_of(cell)).empty());
}

// A class typed once and merged down its rows: each row of the range that
// holds anything outside the range takes the class; rows that hold nothing
// else stay empty (they are no students). A merge over a score column is only
// reported: which row its value belongs to is a guess.
void SpreadMergedClasses(xls::Workbook& book, xls::Sheet& sheet, uint16_t classCol,
                         const std::vector<uint16_t>& scoreCols) {
    std::vector<std::string> classRanges, scoreRanges;
    size_t rows = 0;
    for (const xls::Range& m : sheet.merges()) {
        if (m.firstRow == 0) continue;  // the headings' row
        if (m.firstCol == classCol && m.lastRow > m.firstRow) {
            const xls::CellValue top = sheet.value(m.firstRow, m.firstCol);
            if (top.empty()) continue;
            size_t given = 0;
            for (uint32_t r = m.firstRow + 1; r <= m.lastRow && r < sheet.rows().size(); ++r) {
                bool own = false, other = false;
                for (const auto& cell : sheet.rows()[r]) {
                    if (Blank(sheet, cell)) continue;
                    if (cell.col == classCol) own = true;
                    if (cell.col < m.firstCol || cell.col > m.lastCol) other = true;
                }
                if (own || !other) continue;
                sheet.set_value(r, classCol, top);
                ++given;
            }
            if (given == 0) continue;
            rows += given;
            classRanges.push_back(RangeName(m));
            continue;
        }
        for (uint16_t c : scoreCols) {
            if (c < m.firstCol || c > m.lastCol) continue;
            scoreRanges.push_back(RangeName(m));
            break;
        }
    }
    if (rows > 0) {
        const std::string what = "班级栏的合并单元格：其中的班级用于合并区域内的各行，共 " +
                                 std::to_string(rows) + " 行";
        for (std::string& range : classRanges) book.add_note(what, std::move(range));
    }
    for (std::string& range : scoreRanges)
        book.add_note("成绩栏中的合并单元格（只算左上角的单元格，请核对）", std::move(range));
}

// Computes the formulas of a sheet that have no usable result, in the forms
// score sheets hold: SUM over cells, ranges and numbers (texts, truth values
// and empty cells skipped, as a spreadsheet does), and + and - of cells,
// numbers and sums (an empty cell is 0, a text that is no number an error
// value). A cell a formula refers to is computed first when it is one too.
class FormulaEvaluator {
  public:
    explicit FormulaEvaluator(xls::Sheet& sheet) : sheet_(sheet) {}

    // Computes the formula of a cell (row, col) into it; an error names the
    // first one that is of another kind.
    Status Compute(uint32_t row, uint16_t col) {
        auto v = CellValue(row, col);
        if (!v) return v.error();
        return Status::Ok();
    }
    size_t computed() const { return computed_; }
    // Whether a cell kept the result stored with it, its formula being of another kind.
    bool kept(uint32_t row, uint16_t col) const { return kept_.count(Key(row, col)) > 0; }

  private:
    struct Value {
        bool error = false;
        uint8_t code = 0;  // of an error value
        double number = 0;
    };
    struct Unsupported {};  // thrown inside a formula, caught per cell

    static uint32_t Key(uint32_t row, uint16_t col) { return row << 8 | col; }

    // A cell's value for + and -: numbers, numeric texts, truth values; an
    // empty cell 0; another text #VALUE!.
    Result<Value> CellValue(uint32_t row, uint16_t col) {
        const auto pending = sheet_.uncomputed().find(Key(row, col));
        if (pending != sheet_.uncomputed().end()) {
            const std::string text = pending->second;
            if (Status st = Evaluate(row, col, text); !st) return st.error();
        }
        Spend(1);
        switch (sheet_.kind(row, col)) {
            case xls::CellKind::Number:
            case xls::CellKind::Boolean:
                return Value{false, 0, sheet_.number(row, col)};
            case xls::CellKind::Error:
                return Value{true, static_cast<uint8_t>(sheet_.number(row, col)), 0};
            case xls::CellKind::Text:
                if (auto n = ParseNumericText(sheet_.text(row, col))) return Value{false, 0, *n};
                return Value{true, kValueError, 0};
            default:
                return Value{};
        }
    }

    Status Evaluate(uint32_t row, uint16_t col, const std::string& text) {
        const std::string where =
            "工作表“" + sheet_.name() + "”的单元格 " + CellName(row, col) + " ";
        // A chain of formulas each waiting for the next is followed so far
        // and no further, so that a hostile sheet cannot exhaust the stack.
        if (inProgress_.size() >= kMaxChain)
            return Error{ErrorCode::TooLarge,
                         where + "的公式引用的公式一个接一个超过 " + std::to_string(kMaxChain) +
                             " 层，无法计算。请用电子表格程序打开这个文件，保存后再导入。"};
        if (!inProgress_.insert(Key(row, col)).second)
            return Error{ErrorCode::BadFormat, where +
                                                   "的公式引用了它自己（循环引用），无法计算。"
                                                   "请在电子表格程序中改正后保存，再导入。"};
        std::optional<Value> v;
        try {
            at_ = 0;
            const std::string formula = text;  // Expression() may evaluate others
            v = Expression(formula);
            Blanks(formula);
            if (at_ != formula.size()) throw Unsupported{};
        } catch (const Unsupported&) {
            inProgress_.erase(Key(row, col));
            // A file asking for a recalculation may still have stored the
            // result: a number other than 0 is taken (a 0 is what writers
            // without a calculator store).
            if (sheet_.kind(row, col) == xls::CellKind::Number && sheet_.number(row, col) != 0) {
                sheet_.uncomputed().erase(Key(row, col));
                kept_.insert(Key(row, col));
                return Status::Ok();
            }
            return Error{
                ErrorCode::BadFormat,
                where + "是公式“=" + text.substr(0, 60) +
                    "”，文件中没有保存它的计算结果，本系统只会计算求和（SUM）与加减。"
                    "请用电子表格程序（WPS、Excel 或 LibreOffice）打开这个文件，保存后再导入。"};
        } catch (const Error& e) {
            inProgress_.erase(Key(row, col));
            return e;
        }
        inProgress_.erase(Key(row, col));
        sheet_.uncomputed().erase(Key(row, col));
        if (v->error)
            sheet_.set_value(row, col, {xls::CellKind::Error, static_cast<double>(v->code), {}});
        else
            sheet_.set_number(row, col, v->number);
        ++computed_;
        return Status::Ok();
    }

    // The formula's parts, each read from at_ on; every one is evaluated as
    // it is read. A nested evaluation reads another text: the position is
    // kept around it.
    void Blanks(std::string_view f) {
        while (at_ < f.size() && f[at_] == ' ') ++at_;
    }
    bool Take(std::string_view f, char c) {
        Blanks(f);
        if (at_ < f.size() && f[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    Value Expression(std::string_view f) {
        Value sum = Term(f);
        for (;;) {
            const bool plus = Take(f, '+');
            if (!plus && !Take(f, '-')) return sum;
            const Value next = Term(f);
            if (sum.error) continue;
            if (next.error)
                sum = next;
            else
                sum.number += plus ? next.number : -next.number;
        }
    }

    Value Term(std::string_view f) {
        if (Take(f, '+')) return Term(f);
        if (Take(f, '-')) {
            Value v = Term(f);
            v.number = -v.number;
            return v;
        }
        if (Take(f, '(')) {
            Value v = Expression(f);
            if (!Take(f, ')')) throw Unsupported{};
            return v;
        }
        Blanks(f);
        if (at_ < f.size() && ((f[at_] >= '0' && f[at_] <= '9') || f[at_] == '.')) {
            size_t end = at_;
            while (end < f.size() && ((f[end] >= '0' && f[end] <= '9') || f[end] == '.' ||
                                      f[end] == 'E' || f[end] == 'e' ||
                                      ((f[end] == '+' || f[end] == '-') && end > at_ &&
                                       (f[end - 1] == 'E' || f[end - 1] == 'e'))))
                ++end;
            auto n = ParseNumericText(f.substr(at_, end - at_));
            if (!n) throw Unsupported{};
            at_ = end;
            return {false, 0, *n};
        }
        if (f.substr(at_).size() >= 4 && EqualIgnoringAsciiCase(f.substr(at_, 4), "SUM(")) {
            at_ += 4;
            Value sum;
            if (Take(f, ')')) return sum;
            do {
                const Value part = SumArgument(f);
                if (sum.error) continue;
                if (part.error)
                    sum = part;
                else
                    sum.number += part.number;
            } while (Take(f, ',') || Take(f, ';'));
            if (!Take(f, ')')) throw Unsupported{};
            return sum;
        }
        const auto cell = Reference(f);
        if (!cell) throw Unsupported{};
        Value v = Fetch(*cell);
        return v;
    }

    // An argument of SUM: a cell or a range adds its numbers only; anything
    // else is an expression.
    Value SumArgument(std::string_view f) {
        Blanks(f);
        const size_t start = at_;
        if (const auto first = Reference(f)) {
            xls::Range range{first->first, first->first, first->second, first->second};
            if (Take(f, ':')) {
                const auto last = Reference(f);
                if (!last) throw Unsupported{};
                range = {std::min(first->first, last->first), std::max(first->first, last->first),
                         std::min(first->second, last->second),
                         std::max(first->second, last->second)};
            }
            Blanks(f);
            if (at_ >= f.size() || f[at_] == ',' || f[at_] == ';' || f[at_] == ')')
                return SumRange(range);
            at_ = start;  // a cell inside an expression ("D2+E2")
        }
        return Expression(f);
    }

    Value SumRange(const xls::Range& range) {
        // The formulas in the range first: they hold no value yet.
        auto& uncomputed = sheet_.uncomputed();
        for (auto it = uncomputed.lower_bound(Key(range.firstRow, 0));
             it != uncomputed.end() && (it->first >> 8) <= range.lastRow;) {
            const uint32_t key = it->first;
            const auto col = static_cast<uint16_t>(key & 0xFF);
            Spend(1);
            if (col >= range.firstCol && col <= range.lastCol) {
                const size_t keep = at_;
                const std::string text = it->second;
                if (Status st = Evaluate(key >> 8, col, text); !st) throw st.error();
                at_ = keep;
            }
            it = uncomputed.upper_bound(key);
        }
        Value sum;
        const auto rows = sheet_.rows();
        for (uint32_t r = range.firstRow; r <= range.lastRow && r < rows.size(); ++r) {
            Spend(1);
            for (const auto& cell : rows[r]) {
                if (cell.col < range.firstCol || cell.col > range.lastCol) continue;
                Spend(1);
                if (cell.kind == xls::CellKind::Number) {
                    if (!sum.error) sum.number += cell.number;
                } else if (cell.kind == xls::CellKind::Error && !sum.error) {
                    sum = {true, static_cast<uint8_t>(static_cast<double>(cell.number)), 0};
                }
            }
        }
        return sum;
    }

    Value Fetch(std::pair<uint32_t, uint16_t> cell) {
        const size_t keep = at_;
        auto v = CellValue(cell.first, cell.second);
        at_ = keep;
        if (!v) throw v.error();
        return *v;
    }

    // "D2", "$D$2": row and column; nullopt (the position kept) otherwise.
    std::optional<std::pair<uint32_t, uint16_t>> Reference(std::string_view f) {
        Blanks(f);
        size_t i = at_;
        if (i < f.size() && f[i] == '$') ++i;
        uint64_t col = 0;
        const size_t letters = i;
        while (i < f.size() && ((f[i] >= 'A' && f[i] <= 'Z') || (f[i] >= 'a' && f[i] <= 'z')) &&
               i - letters < 3)
            col = col * 26 + static_cast<uint64_t>((f[i++] | 0x20) - 'a' + 1);
        if (i == letters) return std::nullopt;
        if (i < f.size() && f[i] == '$') ++i;
        uint64_t row = 0;
        const size_t digits = i;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9' && i - digits < 8)
            row = row * 10 + static_cast<uint64_t>(f[i++] - '0');
        if (i == digits || row == 0 || col == 0 || col > xls::Sheet::kMaxCols ||
            row > xls::Sheet::kMaxRows)
            return std::nullopt;
        if (i < f.size() && (std::isalnum(static_cast<unsigned char>(f[i])) || f[i] == '(' ||
                             f[i] == '.' || f[i] == '!' || f[i] == '_'))
            return std::nullopt;
        at_ = i;
        return std::pair{static_cast<uint32_t>(row - 1), static_cast<uint16_t>(col - 1)};
    }

    // The cells read count against the workbook's limit of cells.
    void Spend(size_t n) {
        spent_ += n;
        if (spent_ > xls::kMaxCells)
            throw Error{ErrorCode::TooLarge,
                        "工作表“" + sheet_.name() +
                            "”中的公式引用的单元格太多（超过 1600 万个），"
                            "无法计算。请用电子表格程序打开这个文件，保存后再导入。"};
    }

    static constexpr uint8_t kValueError = 0x0F;  // #VALUE!
    static constexpr size_t kMaxChain = 1000;
    xls::Sheet& sheet_;
    std::set<uint32_t> inProgress_, kept_;
    size_t at_ = 0;
    size_t spent_ = 0;
    size_t computed_ = 0;
};

// The formulas of the columns the run reads that have no usable result.
Status ComputeFormulas(xls::Workbook& book, xls::Sheet& sheet, const std::vector<uint16_t>& cols) {
    if (sheet.uncomputed().empty()) return Status::Ok();
    std::vector<bool> read(xls::Sheet::kMaxCols);
    for (uint16_t c : cols) read[c] = true;
    std::vector<uint32_t> keys;
    for (const auto& [key, text] : sheet.uncomputed())
        if ((key >> 8) > 0 && read[key & 0xFF]) keys.push_back(key);
    FormulaEvaluator evaluator(sheet);
    // Per column, the first and last row computed, for the report.
    std::map<uint16_t, std::pair<uint32_t, uint32_t>> span;
    for (uint32_t key : keys) {
        const uint32_t row = key >> 8;
        const auto col = static_cast<uint16_t>(key & 0xFF);
        if (!sheet.uncomputed().count(key)) continue;  // computed for another
        if (Status st = evaluator.Compute(row, col); !st) return st;
        if (evaluator.kept(row, col)) continue;
        auto [it, fresh] = span.try_emplace(col, row, row);
        it->second.first = std::min(it->second.first, row);
        it->second.second = std::max(it->second.second, row);
    }
    if (span.empty()) return Status::Ok();
    const std::string what = "文件中没有保存结果、由本系统按公式算出的单元格，共 " +
                             std::to_string(evaluator.computed()) + " 个";
    for (const auto& [col, rows] : span)
        book.add_note(what, RangeName({rows.first, rows.second, col, col}));
    return Status::Ok();
}

}  // namespace

Status PrepareScoreSheet(const AppState& state, xls::Workbook& book) {
    xls::Sheet* sheet = FindScoreSheet(book);
    if (!sheet) return Status::Ok();
    NameDecoratedHeadings(state, book, *sheet);

    const auto classCol = ColumnHeaded(*sheet, "班级");
    std::vector<uint16_t> scoreCols;
    for (const std::string& s : RunSubjects(state)) {
        const auto c = ColumnHeaded(*sheet, s);
        if (!c) return Status::Ok();  // the import check refuses it
        scoreCols.push_back(*c);
    }
    if (!classCol) return Status::Ok();
    std::vector<uint16_t> read = scoreCols;
    read.push_back(*classCol);
    if (Status st = ComputeFormulas(book, *sheet, read); !st) return st;
    SpreadMergedClasses(book, *sheet, *classCol, scoreCols);
    return Status::Ok();
}

}  // namespace cj
