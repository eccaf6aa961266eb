// The reader: files saved by xlwt, LibreOffice and gnumeric read into the
// same cells that xlrd sees, formula results included, and our own files read
// back whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

#include "peers.h"
#include "platform/xls/workbook.h"

using namespace xls;
using namespace xls_test;

namespace {

const fs::path kFixtures = fs::path(CJ_FIXTURES) / "xls";

// Records a non-fatal failure and hands back an empty Workbook when the file cannot be read, so
// the caller goes on and its own checks then report the cells that are missing.
Workbook Read(const fs::path& file) {
    auto wb = ReadWorkbook(file);
    EXPECT_TRUE(wb.ok()) << (wb.ok() ? "" : wb.error().message);
    return wb.ok() ? std::move(*wb) : Workbook{};
}

// Every cell xlrd reports must be in our model with the same kind and value,
// and we must hold no value that xlrd does not see.
void ExpectSameCellsAsXlrd(const fs::path& file) {
    // With CHENGJI_REQUIRE_PEERS set, a missing xlrd is recorded as a failure before the skip;
    // otherwise the check is only skipped.
    if (!UsePeer(HaveXlrd(), "xlrd")) GTEST_SKIP() << "xlrd missing";
    Workbook wb = Read(file);
    std::istringstream dump(XlrdDump(file));
    std::string line;
    size_t seen = 0;
    // Each dump line is either "sheet <index> <name>" or "cell <sheet> <row> <col> <type>
    // <value>"; any other tag is ignored.
    while (std::getline(dump, line)) {
        std::istringstream in(line);
        std::string tag, type, value;
        size_t s;
        uint32_t r;
        uint16_t c;
        in >> tag;
        if (tag == "sheet") {
            std::string name;
            in >> s >> name;
            ASSERT_LT(s, wb.sheets().size());
            EXPECT_EQ(wb.sheets()[s].name(), name);
            continue;
        }
        if (tag != "cell") continue;
        in >> s >> r >> c >> type;
        // The value is the rest of the line, so text with spaces stays whole; the single
        // separating space is dropped below.
        std::getline(in, value);
        if (!value.empty()) value.erase(0, 1);
        const CellValue& v = wb.sheets()[s].value(r, c);
        std::string where = file.filename().string() + " " + line;
        if (type == "text") {
            EXPECT_EQ(v, CellValue::Text(value)) << where;
        } else if (type == "number") {
            EXPECT_EQ(v, CellValue::Number(std::strtod(value.c_str(), nullptr))) << where;
        } else if (type == "bool") {
            // A boolean is held as kind Boolean with 1 or 0 in `number`, and an error as kind
            // Error with its code there; xlrd prints both as numbers, parsed with strtod.
            EXPECT_EQ(v, (CellValue{CellKind::Boolean, std::strtod(value.c_str(), nullptr), {}}))
                << where;
        } else if (type == "error") {
            EXPECT_EQ(v, (CellValue{CellKind::Error, std::strtod(value.c_str(), nullptr), {}}))
                << where;
        } else {
            // Any other type xlrd reports, such as a blank formatted cell, must hold no value in
            // our model.
            EXPECT_TRUE(v.empty()) << where;
        }
        // `seen` counts only the xlrd cells that we also hold, so comparing it with all our
        // non-empty cells below catches a value that xlrd never reports.
        if (!v.empty()) ++seen;
    }
    size_t ours = 0;
    for (const Sheet& sh : wb.sheets())
        for (const auto& row : sh.rows())
            for (const auto& cell : row) ours += !cell.empty();
    EXPECT_EQ(ours, seen) << file;
}

}  // namespace

TEST(Reader, FixturesOfEveryPeerReadLikeXlrd) {
    for (const char* f : {"xlwt_scores.xls", "lo_formulas.xls", "gnumeric_formulas.xls"}) {
        SCOPED_TRACE(f);
        ExpectSameCellsAsXlrd(kFixtures / f);
    }
}

// The cases that matter to the processing run, spelt out.
TEST(Reader, FormulaResultsTextNumbersAndChineseSheetNames) {
    struct Case {
        const char* file;
        size_t sheet;
        uint32_t row;
        uint16_t col;
        CellValue want;
    };
    const Case cases[] = {
        {"lo_formulas.xls", 0, 1, 5, CellValue::Number(198.5)},     // 总分 = D2+E2
        {"lo_formulas.xls", 0, 1, 6, CellValue::Text("张三同学")},  // text result via STRING
        {"lo_formulas.xls", 0, 2, 6, CellValue::Text("不及格")},
        {"lo_formulas.xls", 0, 3, 3, CellValue::Text("75")},  // a score typed as text
        {"lo_formulas.xls", 0, 3, 6, CellValue{CellKind::Boolean, 1, {}}},
        {"lo_formulas.xls", 1, 0, 1, CellValue{CellKind::Error, 7, {}}},  // #DIV/0!
        {"gnumeric_formulas.xls", 0, 2, 5, CellValue::Number(105.25)},
        {"gnumeric_formulas.xls", 0, 1, 6, CellValue::Text("张三同学")},
        {"xlwt_scores.xls", 0, 1, 0, CellValue::Number(20240101)},
        {"xlwt_scores.xls", 0, 3, 3, CellValue::Text("90")},
        {"xlwt_scores.xls", 1, 1, 0, CellValue::Number(-3.75)},
    };
    std::map<std::string, Workbook> books;
    for (const Case& c : cases) {
        // Each fixture is read once and kept in the map for the later cases and checks.
        if (!books.count(c.file)) books[c.file] = Read(kFixtures / c.file);
        const Workbook& wb = books[c.file];
        ASSERT_LT(c.sheet, wb.sheets().size()) << c.file;
        EXPECT_EQ(wb.sheets()[c.sheet].value(c.row, c.col), c.want)
            << c.file << " " << c.row << "," << c.col;
    }
    // Chinese sheet names must come back exactly, since find_sheet gives null for a name it does
    // not hold.
    EXPECT_NE(books["lo_formulas.xls"].find_sheet("成绩表"), nullptr);
    EXPECT_NE(books["lo_formulas.xls"].find_sheet("第二页"), nullptr);
    const Sheet& xlwt = books["xlwt_scores.xls"].sheets()[0];
    EXPECT_EQ(xlwt.merges(), (std::vector<Range>{{5, 6, 0, 1}}));
    // Widths are in 1/256 of a character, so 12 * 256 is a width of 12 characters.
    EXPECT_EQ(xlwt.column_width(1), 12 * 256);
    // A framed blank cell keeps its format and reads as empty.
    ASSERT_TRUE(xlwt.style(4, 1).has_value());
    EXPECT_TRUE(xlwt.style(4, 1)->border);
    EXPECT_EQ(xlwt.style(4, 1)->halign, HAlign::Center);
    EXPECT_TRUE(xlwt.value(4, 1).empty());
    // Eight rows means rows 0 to 7 are in use, counting framed blank cells.
    EXPECT_EQ(xlwt.row_count(), 8u);
    EXPECT_EQ(xlwt.col_count(), 6);
}

TEST(Reader, ReadsBackWhatWeWrite) {
    Workbook wb;
    Sheet& s = wb.add_sheet("成绩");
    CellStyle heading{HAlign::Center, true, 0, true, true};
    s.set_text(0, 0, "科目");
    s.set_style(0, 0, heading);
    s.set_number(1, 1, 85.46);
    s.set_number(2, 1, -536870912);  // the smallest RK integer
    s.set_number(3, 1, 536870912);   // just beyond: a NUMBER record
    // Since -0.0 == 0.0, the EXPECT_EQ below cannot see a lost sign; the signbit check further
    // down does.
    s.set_number(4, 1, -0.0);
    s.set_value(5, 1, CellValue{CellKind::Error, 42, {}});
    // An empty string is still a text cell and must not come back as an empty cell.
    s.set_text(6, 1, "");
    // Every number comes back as the same double, whichever record holds it.
    const double numbers[] = {85.5,  72.25,      0.1,        0.07,        1.0 / 3, 1e-300,
                              1e300, -123456.78, 5368709.11, 536870911.5, 0.5,     -2.5e-5};
    // Each number goes into column 3 at its own row, apart from the cells in column 1.
    for (uint32_t i = 0; i < std::size(numbers); ++i) s.set_number(i, 3, numbers[i]);
    s.add_merge({1, 8, 0, 0});
    s.set_column_width(2, 3000);
    s.protect("secret");
    // Row 65535 and column 255 are the last of a BIFF8 sheet, so this checks that the extreme cell
    // survives.
    wb.add_sheet("Sheet2").set_number(65535, 255, 1);  // `s` is not used after this
    auto bytes = WriteWorkbookToMemory(wb);
    ASSERT_TRUE(bytes.ok());
    auto back = ReadWorkbookFromMemory(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    const Sheet& r = back->sheets()[0];
    const Sheet& w = wb.sheets()[0];
    for (uint32_t row = 0; row < 7; ++row)
        EXPECT_EQ(r.value(row, row ? 1 : 0), w.value(row, row ? 1 : 0)) << row;
    EXPECT_TRUE(std::signbit(r.value(4, 1).number));
    for (uint32_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(r.value(i, 3), CellValue::Number(numbers[i])) << numbers[i];
    EXPECT_EQ(r.style(0, 0), heading);
    EXPECT_EQ(r.merges(), (std::vector<Range>{{1, 8, 0, 0}}));
    EXPECT_EQ(r.column_width(2), 3000);
    EXPECT_TRUE(r.is_protected());
    EXPECT_EQ(r.password_hash_read, 0xDAA7);
    EXPECT_EQ(back->sheets()[1].value(65535, 255), CellValue::Number(1));
    // Written back as read, the sheet keeps its protection and password.
    auto again = ReadWorkbookFromMemory(*WriteWorkbookToMemory(*back));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->sheets()[0].is_protected());
    EXPECT_EQ(again->sheets()[0].password_hash_read, 0xDAA7);
    EXPECT_EQ(again->sheets()[0].style(0, 0), heading);
    // One cell in the last row makes the second sheet 65536 rows long.
    EXPECT_EQ(back->sheets()[1].row_count(), 65536u);
}
