// The import check: which heading rows a score workbook may have, and what an
// accepted, a rejected and a cancelled import leave behind.
#include "workbooks/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/query/query.h"
#include "platform/xls/container.h"
#include "platform/xls/workbook.h"
#include "stats/run_support.h"

namespace cj {
namespace {

using namespace cj::testing;
namespace fs = std::filesystem;

// The opening line of the warning for a workbook that fails the check; ExpectRejected compares it
// with the warning's text up to the first newline.
const char* const kBadFormat = "对不起，你打开的文件格式不对，请编辑核对后，再打开！！";

// A score workbook with the given heading row and one student.
fs::path WriteScoreFile(const fs::path& dir, const std::vector<std::string>& headings,
                        const char* sheetName = "Sheet1") {
    // The counter is shared by every call in the process, so each workbook gets its own name
    // (scores1.xls, scores2.xls, …) and no case overwrites a file that an earlier case or fixture
    // still uses.
    static int n = 0;
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet(sheetName);
    for (size_t c = 0; c < headings.size(); ++c) {
        sheet.set_text(0, static_cast<uint16_t>(c), headings[c]);
        // Row 1 gets the number 1 under every heading, so the sheet has exactly one student row
        // below the headings.
        sheet.set_number(1, static_cast<uint16_t>(c), 1);
    }
    fs::path path = dir / ("scores" + std::to_string(++n) + ".xls");
    // EXPECT is used instead of ASSERT because ASSERT can only return from a void function; a
    // failed write is still recorded and the path is returned anyway.
    EXPECT_TRUE(xls::WriteWorkbook(book, path).ok());
    return path;
}

// Stands in for the open-file dialog. `answer` is handed back as the chosen path, and std::nullopt
// plays the part of a cancel.
struct FakeDialog : FileDialogPort {
    std::optional<std::string> answer;
    std::optional<std::string> ChooseScoreWorkbook() override { return answer; }
};

// Each case is judged twice, by ImportScoreFile on the file and by CheckScoreColumns on the query
// engine's field names, and both must match `accepted`. With no subject selected, 班级 and 总分 alone
// pass, while 班级 alone fails.
TEST(CheckScoreColumns, HeadingRows) {
    struct Case {
        std::vector<std::string> subjects;
        std::vector<std::string> headings;
        bool accepted;
    } cases[] = {
        {{"语文", "数学"}, {"考号", "姓名", "班级", "语文", "数学", "总分"}, true},
        {{"语文", "数学"}, {"总分", "数学", "备注", "班级", "语文"}, true},
        {{"语文", "数学"}, {"考号", "姓名", "班级", "语文", "数学"}, false},
        {{"语文", "数学"}, {"班级", "语文", "数学 ", "总分"}, false},
        // A column of a subject no longer selected is not looked at …
        {{"语文", "数学"}, {"班级", "语文", "数学", "英语", "总分"}, true},
        // … but a subject selected after the sheet was made is missing.
        {{"语文", "数学", "英语"}, {"班级", "语文", "数学", "总分"}, false},
        // A doubled heading never stands in for a missing one.
        {{"语文", "数学"}, {"班级", "语文", "语文", "总分"}, false},
        {{"语文", "数学"}, {"班级", "语文", "语文", "数学", "总分"}, false},
        {{}, {"班级", "总分"}, true},
        {{}, {"班级"}, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A fresh state and fresh recorders per case keep a path or message from one case out of
        // the next.
        AppState state;
        state.SelectedSubjects = c.subjects;
        RecordingLabels labels;
        RecordingMessages messages;
        const fs::path file = WriteScoreFile(dir.path(), c.headings);
        EXPECT_EQ(ImportScoreFile(state, file.string(), labels, messages), c.accepted)
            << ::testing::PrintToString(c.headings);
        // A rejection shows exactly one message, and an acceptance shows none.
        EXPECT_EQ(messages.texts.size(), c.accepted ? 0u : 1u);
        // The same verdict on the field names the query engine serves.
        QueryConnection connection;
        ASSERT_TRUE(connection.Open(file, false).ok());
        QueryRecordset recordset;
        recordset.SetConnection(connection);
        // The bracketed name with its trailing $ selects Sheet1, the name WriteScoreFile gives by
        // default; an Open result of 1 means the query ran.
        ASSERT_EQ(recordset.Open("select * from [Sheet1$]"), 1);
        // CheckScoreColumns answers 1 for accept and 0 for reject, so it is compared with an int,
        // not a bool.
        EXPECT_EQ(CheckScoreColumns(state, recordset), c.accepted ? 1 : 0);
    }
}

class ImportCommand : public ::testing::Test {
  protected:
    // Every fixture test starts after one accepted import of `good` with only 语文 selected.
    // Rejection tests can then check that this earlier file survives.
    void SetUp() override {
        state.SelectedSubjects = {"语文"};
        good = WriteScoreFile(dir.path(), {"班级", "语文", "总分"});
        ASSERT_TRUE(ImportScores(state, Choose(good.string()), labels, messages));
        // The setup's own import must not count toward the messages a test checks.
        messages.texts.clear();
    }
    // Returns the same dialog object after setting its answer, so a call reads as
    // ImportScores(state, Choose(path), …).
    FakeDialog& Choose(std::optional<std::string> answer) {
        dialog.answer = std::move(answer);
        return dialog;
    }
    // A rejected import shows one warning and keeps the last accepted file.
    // The warning's first line is `message`; `reason`, when given, is among
    // the lines after it.
    void ExpectRejected(const std::string& path, const char* message,
                        const char* reason = nullptr) {
        // Resets both texts and icons, so only this import's warning is counted.
        messages = {};
        EXPECT_FALSE(ImportScores(state, Choose(path), labels, messages));
        ASSERT_EQ(messages.texts.size(), 1u);
        const std::string& text = messages.texts[0];
        EXPECT_EQ(text.substr(0, text.find('\n')), message);
        if (reason) {
            // The search starts at the first newline, so `reason` has to appear in the explanation
            // lines, not in the opening line.
            EXPECT_NE(text.find(reason, text.find('\n')), std::string::npos) << text;
        }
        EXPECT_EQ(messages.icons, std::vector<MessageIcon>{MessageIcon::Warning});
        // Both the state and the label must still name the last accepted file, not the rejected
        // one.
        EXPECT_EQ(state.ScoreFilePath, good.string());
        EXPECT_EQ(labels.scoreFile, good.string());
    }
    TempDir dir;
    AppState state;
    RecordingLabels labels;
    RecordingMessages messages;
    FakeDialog dialog;
    fs::path good;
};

TEST_F(ImportCommand, AcceptedFileIsRememberedAndShown) {
    EXPECT_EQ(state.ScoreFilePath, good.string());
    EXPECT_EQ(labels.scoreFile, good.string());
}

TEST_F(ImportCommand, CancelChangesNothing) {
    // A cancelled dialog returns false, shows nothing and keeps the path.
    EXPECT_FALSE(ImportScores(state, Choose(std::nullopt), labels, messages));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(state.ScoreFilePath, good.string());
}

TEST_F(ImportCommand, WrongHeadings) {
    // 语文 is selected but the sheet has 数学 in its place, so the explanation names the missing 语文
    // column.
    ExpectRejected(WriteScoreFile(dir.path(), {"班级", "数学", "总分"}).string(), kBadFormat,
                   "没有“语文”一栏");
}

TEST_F(ImportCommand, DataSheetWithAnotherName) {
    // The headings are right, but the data sit on a sheet not named Sheet1, and the explanation
    // lists the sheet names found.
    ExpectRejected(WriteScoreFile(dir.path(), {"班级", "语文", "总分"}, "成绩").string(),
                   kBadFormat, "它的工作表是：“成绩”");
}

TEST_F(ImportCommand, NotAWorkbook) {
    const fs::path pdf = dir.path() / "notes.xls";
    // The string is built with an explicit length of 11 so its embedded zero bytes are written; a
    // plain literal would stop at the first \0.
    std::ofstream(pdf, std::ios::binary) << std::string("%PDF-1.4\0\1\2", 11);
    ExpectRejected(pdf.string(), kBadFormat, "不是电子表格");
    // A path that does not exist is rejected with the not-found reason.
    ExpectRejected((dir.path() / "missing.xls").string(), kBadFormat, "找不到文件");
    // An encrypted .xlsx: a compound file holding the encryption's parameters.
    const fs::path locked = dir.path() / "locked.xlsx";
    // The compound file holds a single stream named EncryptionInfo. The rejection tested for this
    // file asks for the opening password to be removed.
    auto ole = xls::WrapInCompoundFile(std::vector<uint8_t>(64, 0), "EncryptionInfo");
    ASSERT_TRUE(ole.ok());
    std::ofstream(locked, std::ios::binary)
        .write(reinterpret_cast<const char*>(ole->data()),
               static_cast<std::streamsize>(ole->size()));
    ExpectRejected(locked.string(), kBadFormat, "去掉打开密码");
}

// A score sheet saved as .csv (even under the name .xls), .xlsx or .ods is
// as good as an .xls.
TEST_F(ImportCommand, EveryKindOfWorkbook) {
    // Comma-separated text saved under an .xls name must still import.
    const fs::path csv = dir.path() / "成绩.xls";
    std::ofstream(csv) << "班级,语文,总分\n1,90,90\n";
    ASSERT_TRUE(ImportScores(state, Choose(csv.string()), labels, messages));
    // Each fixture below has to carry all three selected subjects among its headings to be
    // accepted.
    state.SelectedSubjects = {"语文", "数学", "英语"};
    const fs::path fixtures = fs::path(CJ_FIXTURES) / "files";
    for (const char* name : {"lo_grade.xlsx", "lo_grade.ods", "gnumeric_grade.xlsx",
                             "openpyxl_grade.xlsx", "grade_gbk.csv"}) {
        EXPECT_TRUE(ImportScores(state, Choose((fixtures / name).string()), labels, messages))
            << name;
        EXPECT_EQ(state.ScoreFilePath, (fixtures / name).string());
    }
    // The streamed messages.texts[0] is evaluated only when the expectation fails, that is, when
    // texts is not empty.
    EXPECT_TRUE(messages.texts.empty()) << messages.texts[0];
}

// Builds a workbook from named sheets of text rows. An empty string leaves its cell unset, so ""
// cells and {} rows read as blank.
xls::Workbook BookOf(
    const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& sheets) {
    xls::Workbook book;
    for (const auto& [name, rows] : sheets) {
        xls::Sheet& sheet = book.add_sheet(name);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty())
                    sheet.set_text(static_cast<uint32_t>(r), static_cast<uint16_t>(c), rows[r][c]);
    }
    return book;
}

// `says` gives one fragment per returned line, in order, and the line count must match exactly, so
// a sheet that passes must yield no lines at all.
TEST(ExplainHeadingProblems, SaysWhatIsWrongAndWhatToDo) {
    const std::vector<std::string> expected = {"语文", "数学", "英语", "班级", "总分"};
    const std::vector<std::string> good = {"考号", "姓名", "班级", "语文", "数学", "英语", "总分"};
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Rows>> sheets;
        std::vector<std::string> says;  // one piece of text per line, in order
    } cases[] = {
        {"passes", {{"Sheet1", {good}}}, {}},
        {"the sheet's name without regard to ASCII case", {{"SHEET1", {good}}}, {}},
        {"no Sheet1: the sheets there are",
         {{"工作表1", {good}}, {"第二页", {}}},
         {"它的工作表是：“工作表1”、“第二页”", "改名为“Sheet1”"}},
        {"a full-width sheet name", {{"Ｓｈｅｅｔ１", {good}}}, {"“Ｓｈｅｅｔ１”", "全角字符"}},
        {"a heading with a blank",
         {{"Sheet1", {{"班级", "语文", "数学 ", "英语", "总分"}}}},
         {"没有“数学”一栏：单元格 C1 写的是“数学 ”，多了空格或用了全角字符，请改为“数学”"}},
        {"an ideographic blank and full-width letters",
         {{"Sheet1", {{"班级　", "语文", "数学", "英语", "总分"}}}},
         {"单元格 A1 写的是“班级　”"}},
        {"another usual name",
         {{"Sheet1", {{"班级", "语文", "数学", "外语", "总成绩"}}}},
         {"没有“英语”一栏：单元格 D1 写的是“外语”，如果这一栏就是英语，请把表头改为“英语”",
          "单元格 E1 写的是“总成绩”"}},
        {"a missing 总分 and a subject not on the sheet",
         {{"Sheet1", {{"班级", "语文", "数学"}}}},
         {"没有“英语”一栏：设置中选了英语", "没有“总分”一栏：请在第 1 行加上“总分”"}},
        {"a heading twice",
         {{"Sheet1", {{"班级", "语文", "语文", "数学", "英语", "总分"}}}},
         {"“语文”在第 1 行出现了 2 次（单元格 B1、C1）"}},
        {"headings under a title row",
         {{"Sheet1", {{"初二期中考试成绩"}, good}}},
         {"表头在第 2 行，上面还有 1 行", "请删除第 1 行，"}},
        {"headings under a title and a blank row",
         {{"Sheet1", {{"初二期中考试成绩"}, {}, good}}},
         {"表头在第 3 行，上面还有 2 行", "请删除第 1 行到第 2 行"}},
    };
    for (const Case& c : cases) {
        // `expected` holds the three subjects followed by 班级 and 总分, the headings each case is
        // checked against.
        const auto lines = ExplainHeadingProblems(BookOf(c.sheets), expected);
        ASSERT_EQ(lines.size(), c.says.size()) << c.name << ": " << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.says[i]), std::string::npos) << c.name << ": " << lines[i];
    }
}

TEST(ExplainReadFailure, ReasonThenFix) {
    struct Case {
        ErrorCode code;
        const char* fix;
    } cases[] = {
        {ErrorCode::NotFound, "没有被移动、改名或删除"},
        {ErrorCode::Encrypted, "去掉打开密码"},
        {ErrorCode::BadFormat, "能导入的是 .xls、.xlsx、.xlsm、.ods 和 .csv 文件"},
        {ErrorCode::TooLarge, "只保留 Sheet1 中成绩所在的行和列"},
    };
    for (const Case& c : cases) {
        const auto lines = ExplainReadFailure(Error{c.code, "文件“a.xlsx”怎样"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "文件“a.xlsx”怎样。");
        EXPECT_NE(lines[1].find(c.fix), std::string::npos) << lines[1];
    }
}

TEST_F(ImportCommand, EmptyName) {
    // An empty path opens with a different first line than kBadFormat, and no reason line is
    // checked.
    ExpectRejected("", "请打开有效数据！！");
}

TEST_F(ImportCommand, LeavesTheFileUntouched) {
    // The file's bytes are compared before and after, so importing may only read the workbook,
    // never rewrite it.
    const std::string before = FileBytes(good);
    ASSERT_TRUE(ImportScores(state, Choose(good.string()), labels, messages));
    EXPECT_EQ(FileBytes(good), before);
}

}  // namespace
}  // namespace cj
