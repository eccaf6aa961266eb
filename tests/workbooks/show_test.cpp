// "生成EXCEL" and "打开查看": the heading row of the score sheet, what goes to
// the desktop spreadsheet application (a recording stand-in), and the message
// when there is none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "common/atomic_file.h"
#include "common/temp_dir.h"
#include "platform/sheet/automation.h"
#include "sheet/recording_launcher.h"
#include "workbooks/run_command.h"
#include "workbooks/score_sheet.h"
#include "workbooks/summary_layout.h"
#include "workbooks/summary.h"

namespace cj {
namespace {

// Keeps each message with its icon, in the order shown.
struct RecordingMessages : MessagePort {
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        shown.push_back({text, icon});
    }
    std::vector<std::pair<std::string, MessageIcon>> shown;
};

// at(0) throws on a workbook with no sheet instead of reading past the end.
std::vector<std::string> HeadingRow(const xls::Workbook& book) {
    std::vector<std::string> out;
    const xls::Sheet& sheet = book.sheets().at(0);
    for (uint16_t c = 0; c < sheet.col_count(); ++c) out.push_back(sheet.value(0, c).text);
    return out;
}

// The three fixed columns and 总分 are always there. Subjects follow SelectedSubjects as given (数学,
// 英语, 语文), not the startup order, which the third case uses in full.
TEST(GenerateScoreWorkbook, HeadingsFollowTheSubjectsInListOrder) {
    struct Case {
        std::vector<std::string> subjects;
        std::vector<std::string> headings;
    } cases[] = {
        {{}, {"考号", "姓名", "班级", "总分"}},
        {{"数学", "英语", "语文"}, {"考号", "姓名", "班级", "数学", "英语", "语文", "总分"}},
        {StartupSubjectOrder(),
         {"考号", "姓名", "班级", "语文", "数学", "英语", "物理", "思品", "历史", "地理", "生物",
          "化学", "总分"}},
    };
    for (const Case& c : cases) {
        AppState state;
        state.SelectedSubjects = c.subjects;
        RecordingLauncher launcher;
        RecordingMessages messages;
        GenerateScoreWorkbook(state, launcher, messages);
        ASSERT_EQ(launcher.calls.size(), 1u);
        // The clerk is told where the workbook was saved, with the full path.
        ASSERT_EQ(messages.shown.size(), 1u);
        // The message names the saved file with its full path inside the quotes “ and ”.
        EXPECT_NE(messages.shown[0].first.find("“" + launcher.calls[0].file.string() + "”"),
                  std::string::npos)
            << messages.shown[0].first;
        // The score sheet is handed over as a new document, while ViewSummary opens the summary
        // file itself.
        EXPECT_TRUE(launcher.calls[0].asNewDocument);
        Result<xls::Workbook> book = xls::ReadWorkbook(launcher.calls[0].file);
        ASSERT_TRUE(book.ok()) << book.error().message;
        ASSERT_EQ(book->sheets().size(), 1u);
        EXPECT_EQ(book->sheets()[0].name(), "Sheet1");
        EXPECT_EQ(HeadingRow(*book), c.headings);
        EXPECT_EQ(book->sheets()[0].row_count(), 1u);
        // The summary's heading height: gnumeric cut the characters at its default.
        EXPECT_EQ(book->sheets()[0].row_height(0), kHeadingRowPoints * 20);
        // The file is not inside a temporary folder of the test, so each case deletes it.
        std::filesystem::remove(launcher.calls[0].file);
    }
}

TEST(GenerateScoreWorkbook, EachClickGivesAnotherWorkbook) {
    AppState state;
    state.SelectedSubjects = {"语文"};
    RecordingLauncher launcher;
    RecordingMessages messages;
    GenerateScoreWorkbook(state, launcher, messages);
    GenerateScoreWorkbook(state, launcher, messages);
    ASSERT_EQ(launcher.calls.size(), 2u);
    // Two clicks on the same state give two different files with the same headings, so a second
    // click does not overwrite the first sheet.
    EXPECT_NE(launcher.calls[0].file, launcher.calls[1].file);
    for (const auto& call : launcher.calls) {
        EXPECT_EQ(HeadingRow(*xls::ReadWorkbook(call.file)),
                  (std::vector<std::string>{"考号", "姓名", "班级", "语文", "总分"}));
        std::filesystem::remove(call.file);
    }
}

TEST(ShowingCommands, NoApplicationGivesThePlainMessage) {
    testing::TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    // The summary is built first, so ViewSummary reaches the launch step instead of stopping at
    // the missing-summary warning.
    ASSERT_TRUE(BuildSummaryTemplate(state, "70", "140").ok());
    RecordingLauncher launcher(false);
    RecordingMessages messages;
    GenerateScoreWorkbook(state, launcher, messages);
    ViewSummary(state, launcher, messages);
    // Both commands show the same plain message with no icon, and the launcher records no call.
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const auto& [text, icon] : messages.shown) {
        EXPECT_EQ(text, "你没有安装EXCEL程序，请安装后再查看");
        EXPECT_EQ(icon, MessageIcon::None);
    }
    EXPECT_TRUE(launcher.calls.empty());
}

// Each call opens the real summary file rather than a copy, and shows no message.
TEST(ViewSummary, OpensTheSummaryFileItself) {
    testing::TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    ASSERT_TRUE(BuildSummaryTemplate(state, "70", "140").ok());
    RecordingLauncher launcher;
    RecordingMessages messages;
    ViewSummary(state, launcher, messages);
    ViewSummary(state, launcher, messages);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(launcher.calls.size(), 2u);
    for (const auto& call : launcher.calls) {
        EXPECT_EQ(call.file, SummaryWorkbookPath(state.AppDir));
        EXPECT_FALSE(call.asNewDocument);
    }
}

// With no summary there is nothing to launch. A warning mentions 应用, the button that builds the
// summary.
TEST(ViewSummary, MissingSummarySaysHowToMakeIt) {
    testing::TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    RecordingLauncher launcher;
    RecordingMessages messages;
    ViewSummary(state, launcher, messages);
    EXPECT_TRUE(launcher.calls.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, MessageIcon::Warning);
    EXPECT_NE(messages.shown[0].first.find("应用"), std::string::npos) << messages.shown[0].first;
}

// The file for the command line, checked with xlrd as well.
TEST(WriteScoreWorkbook, WritesTheHeadingRowToTheFile) {
    testing::TempDir dir;
    AppState state;
    state.SelectedSubjects = {"物理", "化学"};
    // The space in the name tests that WriteScoreWorkbook and the shell quoting both cope with it.
    const auto out = dir.path() / "成绩 录入.xls";
    ASSERT_TRUE(WriteScoreWorkbook(state, out).ok());
    // xlrd reads the file on its own, so the check does not depend on this project's reader. The
    // script prints the sheet name and the heading row.
    auto [code, text] = RunCommand(
        "/usr/bin/python3 -c 'import sys, xlrd; s = "
        "xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
        "print(s.name, *s.row_values(0))' " +
        ShellQuote(out.string()));
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(text, "Sheet1 考号 姓名 班级 物理 化学 总分\n");

    // A parent folder that does not exist comes back as an error status.
    Status bad = WriteScoreWorkbook(state, dir.path() / "no such folder" / "x.xls");
    EXPECT_FALSE(bad.ok());
}

}  // namespace
}  // namespace cj
