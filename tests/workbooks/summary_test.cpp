// The summary table of sheet 成绩 in memory: layout, texts, merges, formats and
// protection for the usual shapes, the class-count limits, the password
// setting, the template lookup, and that a refused build leaves the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/temp_dir.h"
#include "common/text.h"
#include "settings/settings_file.h"
#include "workbooks/run_command.h"
#include "workbooks/summary.h"

namespace cj {
namespace {

// One case of the in-memory table test: the subjects chosen, the class count as typed, the number
// of class columns that text must give, and the two cut-offs that are spliced into the first two
// item labels of every block.
struct Shape {
    const char* name;
    std::vector<std::string> subjects;
    std::string classCountText;
    int classes;
    std::string top1, top2;
};

// Lets gtest print a case by its name in failure output instead of dumping the struct's bytes.
void PrintTo(const Shape& shape, std::ostream* os) {
    *os << shape.name;
}

// Checks every cell of the table against the layout, independently of how the
// builder walks it.
void ExpectSummaryLayout(const xls::Workbook& book, const Shape& shape) {
    // The helper is called from several tests, so every failure below is tagged with the case name
    // to tell them apart.
    SCOPED_TRACE(shape.name);
    ASSERT_FALSE(book.sheets().empty());
    const xls::Sheet& sheet = book.sheets()[0];
    EXPECT_EQ(sheet.name(), "成绩");
    const size_t k = shape.subjects.size();
    const int C = shape.classes;
    // Each block takes 8 rows, and there are k subject blocks plus the total block, below one
    // heading row: 8(k+1)+1 = 8k+9. With two subjects that is 25 rows, 0 to 24.
    const uint32_t rows = static_cast<uint32_t>(8 * k + 9);
    // Four label columns, C class columns and the total column: C+5. Three classes give 8 columns,
    // and 251 classes give 256, the width of a .xls sheet.
    const auto cols = static_cast<uint16_t>(C + 5);
    EXPECT_EQ(sheet.row_count(), rows);
    EXPECT_EQ(sheet.col_count(), cols);

    std::vector<std::string> headings{"科目", "学科", "项目", "分数段"};
    // The headings are indexed by column, so the class names must come between the four label
    // headings and 合计.
    for (int m = 1; m <= C; ++m) headings.push_back(ClassColumnName(m));
    headings.push_back("合计");
    for (uint16_t c = 0; c < cols; ++c) {
        EXPECT_EQ(sheet.value(0, c), xls::CellValue::Text(headings[c])) << "column " << c;
        auto style = sheet.style(0, c);
        ASSERT_TRUE(style) << "column " << c;
        EXPECT_EQ(style->halign, xls::HAlign::Center);
        EXPECT_TRUE(style->bold);
        // Columns B to D get fill 0x29 and all others 0x2B. Column A has no border, while every
        // other heading cell has one.
        bool pale = c >= 1 && c <= 3;
        EXPECT_EQ(style->fill, pale ? 0x29 : 0x2B) << "column " << c;
        EXPECT_EQ(style->border, c != 0) << "column " << c;
    }

    std::vector<xls::Range> merges;
    // b = 0 is the total-score block 总分, and b = 1..k are the subjects in their selected order.
    for (size_t b = 0; b <= k; ++b) {
        const std::string name = b == 0 ? "总分" : shape.subjects[b - 1];
        // With empty cut-offs these labels become "前名", which the "empty cut-offs" case expects.
        const std::vector<std::string> items{"前" + shape.top1 + "名",
                                             "前" + shape.top2 + "名",
                                             "优秀率",
                                             "及格率",
                                             "低分率",
                                             "人平分",
                                             "综合指数",
                                             b == 0 ? "班主任" : "任课教师"};
        // Block b starts on row 8b+1. With k = 2, the second subject (b = 2) covers rows 17 to 24.
        const auto first = static_cast<uint32_t>(8 * b + 1);
        // One merge per block, over column B across its eight rows. The fields are first row, last
        // row, first column, last column.
        merges.push_back({first, first + 7, 1, 1});
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t r = first + j;
            // Column A repeats the block name on all eight rows. Column B holds it only on the
            // first row, the merge's anchor, and stays empty below.
            EXPECT_EQ(sheet.value(r, 0), xls::CellValue::Text(name)) << "row " << r + 1;
            EXPECT_EQ(sheet.value(r, 1), j == 0 ? xls::CellValue::Text(name) : xls::CellValue{})
                << "row " << r + 1;
            EXPECT_EQ(sheet.value(r, 2), xls::CellValue::Text(items[j])) << "row " << r + 1;
            auto a = sheet.style(r, 0);
            // A missing style and a default style both count as "no format".
            EXPECT_TRUE(!a || *a == xls::CellStyle{})
                << "column A carries no format, row " << r + 1;
            auto b1 = sheet.style(r, 1);
            ASSERT_TRUE(b1);
            EXPECT_TRUE(b1->border);
            if (j == 0) {
                EXPECT_TRUE(b1->bold && b1->halign == xls::HAlign::Center);
            }
            for (uint16_t c = 2; c < cols; ++c) {
                auto s = sheet.style(r, c);
                ASSERT_TRUE(s) << "row " << r + 1 << " column " << c;
                EXPECT_TRUE(s->border);
                EXPECT_FALSE(s->bold);
                if (c >= 3) {
                    // From column D onward the table holds no values, only borders.
                    EXPECT_TRUE(sheet.value(r, c).empty()) << "value cells stay empty";
                }
            }
        }
    }
    // Vector equality, so an extra merge, a missing one or a different block order all fail.
    EXPECT_EQ(sheet.merges(), merges);
    EXPECT_TRUE(sheet.is_protected());
    // With no 保护密码 setting present, the default password applies.
    EXPECT_EQ(sheet.password(), "qivo");
    for (uint16_t c = 0; c < cols; ++c) EXPECT_GT(sheet.column_width(c), 0) << "column " << c;
}

// Nine subjects give the tallest table: 8·9+9 = 81 rows.
const std::vector<std::string> kNine = {"语文", "数学", "英语", "物理", "思品",
                                        "历史", "地理", "生物", "化学"};

class SummaryShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(SummaryShapes, TableMatchesTheLayout) {
    testing::TempDir dir;
    const Shape& shape = GetParam();
    AppState state;
    // The app directory is an empty temporary folder, so no settings file or template is found
    // there.
    state.AppDir = dir.str();
    state.SelectedSubjects = shape.subjects;
    state.ClassCountText = shape.classCountText;
    Result<xls::Workbook> book = MakeSummaryWorkbook(state, shape.top1, shape.top2);
    ASSERT_TRUE(book.ok()) << book.error().message;
    ExpectSummaryLayout(*book, shape);
}

// "fraction and text" expects 4.9班 to yield 4 columns. An empty count yields no class columns and
// 5 columns in all. 251 is the widest count accepted.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SummaryShapes,
    ::testing::Values(Shape{"example", {"语文", "数学"}, "3", 3, "70", "140"},
                      Shape{"no subject", {}, "7", 7, "70", "140"},
                      Shape{"no class", {"语文"}, "", 0, "70", "140"},
                      Shape{"nine by nine", kNine, "9", 9, "70", "140"},
                      Shape{"empty cut-offs", {"数学"}, "2", 2, "", ""},
                      Shape{"fraction and text", {"英语"}, "4.9班", 4, "5", "10"},
                      Shape{"many classes", {"语文"}, "25", 25, "70", "140"},
                      Shape{"widest table", {"语文"}, "251", 251, "70", "140"}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "no subject"
        // becomes "no_subject".
        std::string n = info.param.name;
        for (char& c : n)
            if (c == ' ' || c == '-') c = '_';
        return n;
    });

TEST(Summary, ClassCountsBeyondTheSheetOrBelowZeroAreRefused) {
    // 252 is one past the widest accepted table. Each refusal must quote the text it refused and
    // the limit 251.
    for (const char* text : {"252", "1000", "-1"}) {
        testing::TempDir dir;
        AppState state;
        state.AppDir = dir.str();
        state.ClassCountText = text;
        Result<xls::Workbook> book = MakeSummaryWorkbook(state, "70", "140");
        ASSERT_FALSE(book.ok()) << text;
        EXPECT_NE(book.error().message.find(text), std::string::npos) << book.error().message;
        EXPECT_NE(book.error().message.find("251"), std::string::npos) << book.error().message;
    }
}

TEST(Summary, RefusedBuildLeavesTheOldFile) {
    testing::TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    state.ClassCountText = "300";
    const auto summary = SummaryWorkbookPath(state.AppDir);
    // An existing output is written first, so a refused build that removed or overwrote it would
    // show.
    ASSERT_TRUE(WriteFileAtomically(summary, "old summary").ok());
    Status s = BuildSummaryTemplate(state, "70", "140");
    ASSERT_FALSE(s.ok());
    // The error must name the output file, not only the bad count.
    EXPECT_NE(s.error().message.find("汇总成绩.xls"), std::string::npos) << s.error().message;
    EXPECT_EQ(*ReadWholeFile(summary), "old summary");
}

TEST(Summary, PasswordComesFromTheSettingsWithQivoAsDefault) {
    testing::TempDir dir;
    EXPECT_EQ(SummaryPassword(dir.str()), "qivo");
    // Only the key 保护密码 in section 汇总表 is read as the password.
    ASSERT_TRUE(WriteSetting(dir.str(), "保护密码", "教务处2024", "汇总表").ok());
    EXPECT_EQ(SummaryPassword(dir.str()), "教务处2024");
    AppState state;
    state.AppDir = dir.str();
    Result<xls::Workbook> book = MakeSummaryWorkbook(state, "70", "140");
    ASSERT_TRUE(book.ok());
    // The built sheet takes the configured password, not the default.
    EXPECT_EQ(book->sheets()[0].password(), "教务处2024");
    // The subject section is another section: a key of that name there is not the password.
    testing::TempDir other;
    ASSERT_TRUE(WriteSetting(other.str(), "保护密码", "abc").ok());
    EXPECT_EQ(SummaryPassword(other.str()), "qivo");
}

TEST(Summary, UnreadableTemplateGivesTheSameTableFromABlankWorkbook) {
    testing::TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = {"语文", "数学"};
    state.ClassCountText = "3";
    // A template that is not a workbook is not an error; the expected table is the same as without
    // one.
    ASSERT_TRUE(WriteFileAtomically(SummaryTemplatePath(state.AppDir), "not a workbook").ok());
    Result<xls::Workbook> book = MakeSummaryWorkbook(state, "70", "140");
    ASSERT_TRUE(book.ok()) << book.error().message;
    ExpectSummaryLayout(*book, Shape{"bad template", {"语文", "数学"}, "3", 3, "70", "140"});
}

struct FileCase {
    const char* name;
    std::vector<std::string> subjects;
    int classes;
    // Flags handed on to check_summary.py that choose further readers or a page count.
    const char* peers;  // extra readers besides xlrd
};

void PrintTo(const FileCase& fc, std::ostream* os) {
    *os << fc.name;
}

class SummaryFiles : public ::testing::TestWithParam<FileCase> {};

// The saved file as other programs read it: xlrd for texts, merges, borders,
// alignment, fills, row heights and print titles, the page setup records;
// gnumeric and LibreOffice must open it and show the table, LibreOffice print
// it on the pages given.
TEST_P(SummaryFiles, OtherReadersSeeTheTable) {
    testing::TempDir dir;
    const FileCase& fc = GetParam();
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = fc.subjects;
    // Zero classes is typed as an empty count, as in the in-memory "no class" case, not as "0".
    state.ClassCountText = fc.classes ? std::to_string(fc.classes) : "";
    ASSERT_TRUE(WriteFileAtomically(SummaryWorkbookPath(state.AppDir), "old").ok());
    Status s = BuildSummaryTemplate(state, "70", "140");
    ASSERT_TRUE(s.ok()) << s.error().message;
    std::string subjects;
    // Subjects joined by commas, for example "语文,数学", passed as one quoted argument.
    for (const auto& subject : fc.subjects) subjects += (subjects.empty() ? "" : ",") + subject;
    auto [code, out] =
        RunCommand("/usr/bin/python3 " CJ_SOURCE_DIR "/tests/workbooks/check_summary.py " +
                   ShellQuote(PathText(SummaryWorkbookPath(state.AppDir))) + " " +
                   ShellQuote(subjects) + " " + std::to_string(fc.classes) + " 70 140 " + fc.peers);
    // The script signals failure through its exit code; its output is shown when the code is not
    // 0.
    EXPECT_EQ(code, 0) << out;
    // Our own reader sees the protection with the default password.
    Result<xls::Workbook> back = xls::ReadWorkbook(SummaryWorkbookPath(state.AppDir));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(back->sheets()[0].is_protected());
    // The protection password is compared as a hash, since that is what the reader gives back.
    EXPECT_EQ(back->sheets()[0].password_hash_read, xls::PasswordHash("qivo"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SummaryFiles,
    ::testing::Values(FileCase{"example", {"语文", "数学"}, 3, "--gnumeric --libreoffice"},
                      FileCase{"twelve_by_three", {"语文", "数学", "英语"}, 12, "--pages=1"},
                      FileCase{"no_subject", {}, 7, ""}, FileCase{"no_class", {"语文"}, 0, ""},
                      FileCase{"nine_by_nine", kNine, 9, "--gnumeric"},
                      FileCase{"many_classes", {"物理"}, 120, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the template holds outside the table stays; the template itself is
// never written.
TEST(SummaryFiles, TemplateCellsOutsideTheTableAreKept) {
    testing::TempDir dir;
    xls::Workbook tpl;
    xls::Sheet& first = tpl.add_sheet("Sheet1");
    // A text at row 30, column 10 lies outside the 25-row, 7-column table that one subject and two
    // classes make.
    first.set_text(30, 10, "青禾中学");
    tpl.add_sheet("说明").set_text(0, 0, "模板");
    ASSERT_TRUE(xls::WriteWorkbook(tpl, SummaryTemplatePath(dir.str())).ok());
    // The raw bytes are kept to prove the build does not write the template.
    const std::string before = *ReadWholeFile(SummaryTemplatePath(dir.str()));
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = {"语文"};
    state.ClassCountText = "2";
    ASSERT_TRUE(BuildSummaryTemplate(state, "70", "140").ok());
    Result<xls::Workbook> back = xls::ReadWorkbook(SummaryWorkbookPath(state.AppDir));
    ASSERT_TRUE(back.ok()) << back.error().message;
    // Both template sheets survive, and the first is renamed 成绩.
    ASSERT_EQ(back->sheets().size(), 2u);
    EXPECT_EQ(back->sheets()[0].name(), "成绩");
    EXPECT_EQ(back->sheets()[0].value(30, 10), xls::CellValue::Text("青禾中学"));
    // Row 9 is the first row of the first subject block (8·1+1), and column 2 holds its first
    // item.
    EXPECT_EQ(back->sheets()[0].value(9, 2), xls::CellValue::Text("前70名"));
    EXPECT_EQ(back->sheets()[1].value(0, 0), xls::CellValue::Text("模板"));
    EXPECT_EQ(*ReadWholeFile(SummaryTemplatePath(dir.str())), before);
}

// A template whose first sheet is in the table's way is dropped for a blank one.
TEST(SummaryFiles, TemplateInTheWayGivesWayToABlankWorkbook) {
    xls::Workbook merged;
    // This merge covers B3:C3, crossing the table's column-B merges.
    merged.add_sheet("Sheet1").add_merge({2, 2, 1, 2});  // B3:C3 across the name column
    xls::Workbook named;
    named.add_sheet("Sheet1");
    // The second template already has a sheet named 成绩 besides its first sheet.
    named.add_sheet("成绩");
    for (const xls::Workbook* tpl : {&merged, &named}) {
        testing::TempDir dir;
        ASSERT_TRUE(xls::WriteWorkbook(*tpl, SummaryTemplatePath(dir.str())).ok());
        AppState state;
        state.AppDir = dir.str();
        state.SelectedSubjects = {"语文", "数学"};
        state.ClassCountText = "3";
        Result<xls::Workbook> book = MakeSummaryWorkbook(state, "70", "140");
        ASSERT_TRUE(book.ok()) << book.error().message;
        // Either template is dropped for a blank workbook, so only the summary sheet remains.
        EXPECT_EQ(book->sheets().size(), 1u);
        ExpectSummaryLayout(*book,
                            Shape{"template in the way", {"语文", "数学"}, "3", 3, "70", "140"});
        // Without the template the summary still prints as the template would.
        EXPECT_EQ(book->sheets()[0].page_setup(), SummaryPageSetup());
        // Row 24 is the last table row for two subjects: 8·2+9 rows, numbered 0 to 24.
        EXPECT_EQ(book->sheets()[0].row_height(24), 400);
    }
}

// The build made the template; it is a workbook our reader and xlrd open.
TEST(SummaryFiles, BuiltTemplateIsABlankWorkbook) {
    // The build puts this file in the binary directory, and the test reads it under that name.
    const std::string mufa = CJ_BINARY_DIR "/workbooks/mufa";
    Result<xls::Workbook> book = xls::ReadWorkbook(mufa);
    ASSERT_TRUE(book.ok()) << book.error().message;
    ASSERT_EQ(book->sheets().size(), 1u);
    EXPECT_EQ(book->sheets()[0].row_count(), 0u);
    // The one-liner exits with 0 only if xlrd sees exactly one sheet with no rows; sys.exit(True)
    // gives 1.
    auto [code, out] = RunCommand(
        "/usr/bin/python3 -c 'import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); "
        "sys.exit(b.nsheets != 1 or b.sheet_by_index(0).nrows != 0)' " +
        mufa);
    EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace cj
