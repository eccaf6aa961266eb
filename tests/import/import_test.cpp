// The import check: which heading rows a score workbook may have, and what an
// accepted, a rejected and a cancelled import leave behind.
#include "workbooks/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/query/query.h"
#include "platform/xls/workbook.h"
#include "stats/run_support.h"

namespace cj {
namespace {

using namespace cj::testing;
namespace fs = std::filesystem;

const char* const kBadFormat = "对不起，你打开的文件格式不对，请编辑核对后，再打开！！";

// A score workbook with the given heading row and one student.
fs::path WriteScoreFile(const fs::path& dir, const std::vector<std::string>& headings,
                        const char* sheetName = "Sheet1") {
    static int n = 0;
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet(sheetName);
    for (size_t c = 0; c < headings.size(); ++c) {
        sheet.set_text(0, static_cast<uint16_t>(c), headings[c]);
        sheet.set_number(1, static_cast<uint16_t>(c), 1);
    }
    fs::path path = dir / ("scores" + std::to_string(++n) + ".xls");
    EXPECT_TRUE(xls::WriteWorkbook(book, path).ok());
    return path;
}

struct FakeDialog : FileDialogPort {
    std::optional<std::string> answer;
    std::optional<std::string> ChooseScoreWorkbook() override { return answer; }
};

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
        AppState state;
        state.SelectedSubjects = c.subjects;
        RecordingLabels labels;
        RecordingMessages messages;
        const fs::path file = WriteScoreFile(dir.path(), c.headings);
        EXPECT_EQ(ImportScoreFile(state, file.string(), labels, messages), c.accepted)
            << ::testing::PrintToString(c.headings);
        EXPECT_EQ(messages.texts.size(), c.accepted ? 0u : 1u);
        // The same verdict on the field names the query engine serves.
        QueryConnection connection;
        ASSERT_TRUE(connection.Open(file, false).ok());
        QueryRecordset recordset;
        recordset.SetConnection(connection);
        ASSERT_EQ(recordset.Open("select * from [Sheet1$]"), 1);
        EXPECT_EQ(CheckScoreColumns(state, recordset), c.accepted ? 1 : 0);
    }
}

class ImportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        state.SelectedSubjects = {"语文"};
        good = WriteScoreFile(dir.path(), {"班级", "语文", "总分"});
        ASSERT_TRUE(ImportScores(state, Choose(good.string()), labels, messages));
        messages.texts.clear();
    }
    FakeDialog& Choose(std::optional<std::string> answer) {
        dialog.answer = std::move(answer);
        return dialog;
    }
    // A rejected import shows one warning and keeps the last accepted file.
    void ExpectRejected(const std::string& path, const char* message) {
        messages = {};
        EXPECT_FALSE(ImportScores(state, Choose(path), labels, messages));
        EXPECT_EQ(messages.texts, std::vector<std::string>{message});
        EXPECT_EQ(messages.icons, std::vector<MessageIcon>{MessageIcon::Warning});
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
    EXPECT_FALSE(ImportScores(state, Choose(std::nullopt), labels, messages));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(state.ScoreFilePath, good.string());
}

TEST_F(ImportCommand, WrongHeadings) {
    ExpectRejected(WriteScoreFile(dir.path(), {"班级", "数学", "总分"}).string(), kBadFormat);
}

TEST_F(ImportCommand, DataSheetWithAnotherName) {
    ExpectRejected(WriteScoreFile(dir.path(), {"班级", "语文", "总分"}, "成绩").string(),
                   kBadFormat);
}

TEST_F(ImportCommand, NotAWorkbook) {
    const fs::path text = dir.path() / "notes.xls";
    std::ofstream(text) << "班级,语文,总分\n1,90,90\n";
    ExpectRejected(text.string(), kBadFormat);
    ExpectRejected((dir.path() / "missing.xls").string(), kBadFormat);
}

TEST_F(ImportCommand, EmptyName) {
    ExpectRejected("", "请打开有效数据！！");
}

TEST_F(ImportCommand, LeavesTheFileUntouched) {
    const std::string before = FileBytes(good);
    ASSERT_TRUE(ImportScores(state, Choose(good.string()), labels, messages));
    EXPECT_EQ(FileBytes(good), before);
}

}  // namespace
}  // namespace cj
