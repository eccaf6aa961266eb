// The score workbook as the run reads it: headings with a bracketed note,
// classes merged down their rows, and what the import report is told of them.
#include "workbooks/score_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/spreadsheet.h"
#include "platform/xls/workbook.h"
#include "settings/settings_file.h"
#include "stats/run_support.h"
#include "workbooks/import.h"

namespace cj {
namespace {

using namespace cj::testing;
namespace fs = std::filesystem;

fs::path SheetsFixture(const char* name) {
    return fs::path(CJ_FIXTURES) / "sheets" / name;
}

// Every place of the workbook's notes, each prefixed with its kind.
std::vector<std::string> Notes(const xls::Workbook& book) {
    std::vector<std::string> out;
    for (const xls::ReadNote& n : book.notes())
        for (const std::string& p : n.places) out.push_back(n.what + "｜" + p);
    return out;
}

bool HasNote(const xls::Workbook& book, std::string_view what, std::string_view place) {
    for (const std::string& n : Notes(book))
        if (n.find(what) != std::string::npos && n.ends_with(place)) return true;
    return false;
}

TEST(DecoratedHeading, NameAndNote) {
    const std::vector<std::string> names = {"语文", "数学", "总分", "班级"};
    struct Case {
        const char* text;
        const char* name;  // "" for no decorated heading
        const char* note;
    } cases[] = {
        {"语文(120分)", "语文", "120分"},
        {"数学（150）", "数学", "150"},
        {"总分 (750分)", "总分", "750分"},
        {"班级(必填)", "班级", "必填"},
        {"语文（满分120)", "语文", "满分120"},
        {"语文", "", ""},        // the bare name is no decorated one
        {"语文成绩", "", ""},    // a near miss: still refused by the check
        {"语文(120分", "", ""},  // no closing bracket
        {"(120分)语文", "", ""},
        {"英语(100)", "", ""},  // not a heading of the run
        {"语文[120]", "", ""},
    };
    for (const Case& c : cases) {
        auto d = ReadDecoratedHeading(c.text, names);
        EXPECT_EQ(d ? d->name : "", c.name) << c.text;
        EXPECT_EQ(d ? d->note : "", c.note) << c.text;
    }
}

class ScoreFile : public ::testing::Test {
  protected:
    void SetUp() override {
        state = ApplyGrade(dir.str(),
                           {{"语文", "数学"}, {{"语文", "120"}, {"数学", "150"}}, "3", "2", "4"});
    }
    TempDir dir;
    AppState state;
};

TEST_F(ScoreFile, DecoratedHeadingsReadAsTheirNames) {
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("Sheet1");
    const char* headings[] = {"考号", "班级(必填)", "语文(120分)", "数学（100）", "总分(270分)"};
    for (uint16_t c = 0; c < std::size(headings); ++c) {
        sheet.set_text(0, c, headings[c]);
        sheet.set_number(1, c, 1);
    }
    ASSERT_TRUE(PrepareScoreSheet(state, book).ok());
    EXPECT_EQ(sheet.text(0, 1), "班级");
    EXPECT_EQ(sheet.text(0, 2), "语文");
    EXPECT_EQ(sheet.text(0, 3), "数学");
    EXPECT_EQ(sheet.text(0, 4), "总分");
    EXPECT_TRUE(HasNote(book, "按括号前的名称读取的表头", "C1 “语文(120分)” 读作 语文"));
    EXPECT_TRUE(HasNote(book, "按括号前的名称读取的表头", "B1 “班级(必填)” 读作 班级"));
    // 数学 is 150 in the settings: the heading's 100 is pointed out.
    EXPECT_TRUE(HasNote(book, "满分与设置不同", "D1 “数学（100）”，设置中数学满分为 150"));
    EXPECT_EQ(Notes(book).size(), 5u) << ::testing::PrintToString(Notes(book));
}

TEST_F(ScoreFile, DecoratedHeadingBesideItsPlainNameStays) {
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("Sheet1");
    const char* headings[] = {"班级", "语文", "语文(120分)", "数学", "总分"};
    for (uint16_t c = 0; c < std::size(headings); ++c) sheet.set_text(0, c, headings[c]);
    ASSERT_TRUE(PrepareScoreSheet(state, book).ok());
    EXPECT_EQ(sheet.text(0, 2), "语文(120分)");
    EXPECT_TRUE(book.notes().empty());
}

// Rows 2-5 share a class merged over C2:C5: row 3 takes it, row 4 holds
// nothing else and stays empty, row 5 keeps its own; E2:E3 merges a score.
TEST_F(ScoreFile, MergedClassGoesToTheRowsWithData) {
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("Sheet1");
    const char* headings[] = {"考号", "姓名", "班级", "语文", "数学", "总分"};
    for (uint16_t c = 0; c < std::size(headings); ++c) sheet.set_text(0, c, headings[c]);
    for (uint32_t r : {1u, 2u, 4u}) {
        sheet.set_number(r, 0, r);
        sheet.set_number(r, 3, 80);
    }
    sheet.set_text(1, 2, "1班");
    sheet.set_number(4, 2, 2);
    sheet.set_text(3, 1, " ");  // a blank text is no data
    sheet.add_merge({1, 4, 2, 2});
    sheet.add_merge({1, 2, 4, 4});
    sheet.add_merge({0, 0, 6, 8});  // on the headings' row: passed over
    ASSERT_TRUE(PrepareScoreSheet(state, book).ok());
    EXPECT_EQ(sheet.text(2, 2), "1班");
    EXPECT_TRUE(sheet.value(3, 2).empty());
    EXPECT_EQ(sheet.number(4, 2), 2);
    EXPECT_TRUE(
        HasNote(book, "班级栏的合并单元格：其中的班级用于合并区域内的各行，共 1 行", "C2:C5"));
    EXPECT_TRUE(HasNote(book, "成绩栏中的合并单元格", "E2:E3"));
    EXPECT_EQ(Notes(book).size(), 2u) << ::testing::PrintToString(Notes(book));
}

// Formulas without a stored result in the columns read: sums and + - are
// computed as a spreadsheet computes them, others refused with their cell.
TEST_F(ScoreFile, FormulasWithoutResults) {
    using K = xls::CellKind;
    struct Case {
        const char* formula;     // in D2, under 总分
        xls::CellValue chinese;  // B2
        K kind;                  // of D2 after; Empty for a refusal
        double value;            // the number, or the error's code
        const char* refusal = "";
        double stored = 0;  // a stale result stored with the formula
    } cases[] = {
        {"SUM(B2:C2)", xls::CellValue::Number(80), K::Number, 150},
        {"SUM(B2,C2,5)", xls::CellValue::Number(80), K::Number, 155},
        {"sum( B2 : C2 )", xls::CellValue::Number(80), K::Number, 150},
        {"B2+C2-5", xls::CellValue::Number(80), K::Number, 145},
        {"$B$2+-$C2", xls::CellValue::Number(80), K::Number, 10},
        {"(B2+C2)-SUM(C2)", xls::CellValue::Number(80), K::Number, 80},
        {"SUM(B2:C2)", xls::CellValue::Text("缺考"), K::Number, 70},  // texts skipped
        {"B2+C2", xls::CellValue::Text("缺考"), K::Error, 0x0F},      // #VALUE!
        {"B2+C2", xls::CellValue::Text(" 80 "), K::Number, 150},
        {"SUM(B2:C2)", xls::CellValue::Text("80"), K::Number, 70},
        {"B2+C2", xls::CellValue{}, K::Number, 70},
        {"E2+C2", xls::CellValue::Number(80), K::Number, 80},  // E2: 10 + 数学 60
        {"SUM(B2:C2)*2", xls::CellValue::Number(80), K::Empty, 0, "D2 是公式“=SUM(B2:C2)*2”"},
        {"AVERAGE(B2:C2)", xls::CellValue::Number(80), K::Empty, 0, "保存后再导入"},
        {"Sheet2!B2", xls::CellValue::Number(80), K::Empty, 0, "只会计算求和（SUM）与加减"},
        {"D2+1", xls::CellValue::Number(80), K::Empty, 0, "D2 的公式引用了它自己"},
        {"F2", xls::CellValue::Number(80), K::Empty, 0, "F2 是公式“=MAX(B2:C2)”"},
        // Beside a formula of another kind a stored result other than 0 stands.
        {"MAX(B2:C2)", xls::CellValue::Number(80), K::Number, 75, "", 75},
        {"MAX(B2:C2)", xls::CellValue::Number(80), K::Empty, 0, "保存后再导入", 0},
        {"B2+C2", xls::CellValue::Number(80), K::Number, 150, "", 75},
    };
    for (const Case& c : cases) {
        xls::Workbook book;
        xls::Sheet& sheet = book.add_sheet("Sheet1");
        const char* headings[] = {"班级", "语文", "数学", "总分", "备注"};
        for (uint16_t col = 0; col < std::size(headings); ++col)
            sheet.set_text(0, col, headings[col]);
        sheet.set_number(1, 0, 1);
        if (!c.chinese.empty()) sheet.set_value(1, 1, c.chinese);
        sheet.set_number(1, 2, 70);
        sheet.uncomputed()[1 << 8 | 3] = c.formula;
        if (c.stored != 0) sheet.set_number(1, 3, c.stored);
        sheet.uncomputed()[1 << 8 | 4] = "10";
        sheet.uncomputed()[1 << 8 | 5] = "MAX(B2:C2)";
        sheet.uncomputed()[2 << 8 | 4] = "MAX(B2:C2)";  // not read, never needed
        if (std::string_view(c.formula) == "E2+C2") sheet.uncomputed()[1 << 8 | 4] = "10+C2-C2";
        const Status st = PrepareScoreSheet(state, book);
        if (*c.refusal) {
            ASSERT_FALSE(st.ok()) << c.formula;
            EXPECT_NE(st.error().message.find(c.refusal), std::string::npos)
                << c.formula << ": " << st.error().message;
            continue;
        }
        ASSERT_TRUE(st.ok()) << c.formula << ": " << st.error().message;
        EXPECT_EQ(sheet.kind(1, 3), c.kind) << c.formula;
        EXPECT_EQ(sheet.number(1, 3), c.value) << c.formula;
        EXPECT_EQ(HasNote(book, "由本系统按公式算出的单元格", "D2:D2"),
                  sheet.number(1, 3) != c.stored)
            << c.formula;
    }
}

// A chain of formulas each waiting for the next is refused, not followed
// until the stack runs out.
TEST_F(ScoreFile, LongChainOfFormulasIsRefused) {
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("Sheet1");
    const char* headings[] = {"班级", "语文", "数学", "总分"};
    for (uint16_t col = 0; col < std::size(headings); ++col) sheet.set_text(0, col, headings[col]);
    constexpr uint32_t kRows = 100000;
    for (uint32_t r = 1; r < kRows; ++r)
        sheet.uncomputed()[r << 8 | 3] = "D" + std::to_string(r + 2) + "+1";
    const Status st = PrepareScoreSheet(state, book);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find("超过 1000 层"), std::string::npos) << st.error().message;
}

// Files written without results, or asking for a recalculation: the sums
// are computed, the stored zeros never taken; the report counts them.
TEST_F(ScoreFile, FormulaFilesOfOtherPrograms) {
    for (const char* name :
         {"openpyxl_formulas.xlsx", "xlsxwriter_zeros.xlsx", "xlwt_formulas.xls"}) {
        RecordingLabels labels;
        RecordingMessages messages;
        xls::Workbook book;
        ASSERT_TRUE(ImportScoreFile(state, SheetsFixture(name).string(), labels, messages, &book))
            << name << ::testing::PrintToString(messages.texts);
        const xls::Sheet& sheet = book.sheets()[0];
        EXPECT_EQ(sheet.number(1, 6), 195) << name;  // 55 + 104 + 36, as LibreOffice computed
        EXPECT_TRUE(HasNote(book, "由本系统按公式算出的单元格，共 18 个", "G2:G19")) << name;
    }
    RecordingLabels labels;
    RecordingMessages messages;
    EXPECT_FALSE(
        ImportScoreFile(state, SheetsFixture("openpyxl_average.xlsx").string(), labels, messages));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("单元格 G2 是公式“=AVERAGE(D2:F2)”"), std::string::npos)
        << messages.texts[0];
}

// An OpenDocument formula without a value ("of:=SUM([.B2:.C2])") and a class
// spanning two rows, in a flat .fods as a script would write it.
TEST_F(ScoreFile, OpenDocumentFormulasAndSpans) {
    auto cell = [](const char* v) {
        return std::string("<table:table-cell office:value-type=\"float\" office:value=\"") + v +
               "\"/>";
    };
    auto text = [](const char* t) {
        return std::string("<table:table-cell office:value-type=\"string\"><text:p>") + t +
               "</text:p></table:table-cell>";
    };
    auto formula = [](const char* f) {
        return std::string("<table:table-cell table:formula=\"") + f + "\"/>";
    };
    const std::string fods =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"Sheet1\"><table:table-row>" +
        text("班级") + text("语文") + text("数学") + text("总分") +
        "</table:table-row><table:table-row>" +
        "<table:table-cell table:number-rows-spanned=\"2\" office:value-type=\"float\" "
        "office:value=\"1\"/>" +
        cell("80") + cell("70") + formula("of:=SUM([.B2:.C2])") +
        "</table:table-row><table:table-row><table:covered-table-cell/>" + cell("60") + cell("50") +
        formula("of:=[.B3]+[.C3]") +
        "</table:table-row></table:table></office:spreadsheet>"
        "</office:body></office:document>\n";
    const fs::path path = dir.path() / "scores.fods";
    std::ofstream(path, std::ios::binary) << fods;
    RecordingLabels labels;
    RecordingMessages messages;
    xls::Workbook book;
    ASSERT_TRUE(ImportScoreFile(state, path.string(), labels, messages, &book))
        << ::testing::PrintToString(messages.texts);
    const xls::Sheet& sheet = book.sheets()[0];
    EXPECT_EQ(sheet.number(1, 3), 150);
    EXPECT_EQ(sheet.number(2, 3), 110);
    EXPECT_EQ(sheet.number(2, 0), 1);
    EXPECT_TRUE(HasNote(book, "共 2 个", "D2:D3"));
    EXPECT_TRUE(HasNote(book, "共 1 行", "A2:A3"));
}

// Each reader keeps the merged ranges, whoever wrote the file.
TEST(MergedRanges, EveryFormat) {
    for (const char* name : {"merged.xlsx", "lo_merged.xlsx", "lo_merged.xls", "lo_merged.ods",
                             "gnumeric_merged.xls"}) {
        auto book = files::ReadSpreadsheet(SheetsFixture(name));
        ASSERT_TRUE(book.ok()) << name;
        const auto& merges = book->sheets()[0].merges();
        for (const xls::Range& r : {xls::Range{1, 6, 2, 2}, xls::Range{2, 3, 4, 4},
                                    xls::Range{7, 13, 2, 2}, xls::Range{14, 19, 2, 2}})
            EXPECT_NE(std::find(merges.begin(), merges.end(), r), merges.end())
                << name << " " << r.firstRow << ":" << r.lastRow;
        EXPECT_EQ(merges.size(), 4u) << name;
    }
}

// An Excel 95 file declaring the UTF-16 code page holds byte texts: read as
// GBK; when that gives no headings, the refusal says the encoding is damaged.
TEST_F(ScoreFile, Excel95DeclaringUtf16) {
    {
        RecordingLabels labels;
        RecordingMessages messages;
        xls::Workbook book;
        ASSERT_TRUE(ImportScoreFile(state, SheetsFixture("biff5_gbk_cp1200.xls").string(), labels,
                                    messages, &book));
        EXPECT_EQ(book.sheets()[0].name(), "Sheet1");
        EXPECT_EQ(book.sheets()[0].text(0, 4), "数学");
        EXPECT_EQ(book.sheets()[0].text(1, 1), "学生10");
    }
    RecordingLabels labels;
    RecordingMessages messages;
    EXPECT_FALSE(
        ImportScoreFile(state, SheetsFixture("biff5_cp1200.xls").string(), labels, messages));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("文字编码已损坏"), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find("另存为“Excel 97-2003 工作簿”(.xls) 或 .xlsx"),
              std::string::npos);
}

}  // namespace
}  // namespace cj
