// The score workbook made into what the run reads (see score_file.h).
#include "workbooks/score_file.h"

#include <algorithm>
#include <optional>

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
                                   {"（", "）"}, {"(", "）"}, {"（", ")"}}) {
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
        if (auto d = ReadDecoratedHeading(sheet.text_of(cell), names)) found.emplace_back(cell.col, *d);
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
    return cell.empty() || (cell.kind == xls::CellKind::Text && TrimBlanks(sheet.text_of(cell)).empty());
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
    SpreadMergedClasses(book, *sheet, *classCol, scoreCols);
    return Status::Ok();
}

}  // namespace cj
