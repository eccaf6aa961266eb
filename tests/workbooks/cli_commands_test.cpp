// chengji-cli apply, sheet and show, run as a user runs them: what they store
// in sys.ini, the workbooks they write, what they print, and that a wrong
// command line changes no file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "common/atomic_file.h"
#include "common/temp_dir.h"
#include "platform/xls/workbook.h"
#include "settings/settings_file.h"
#include "workbooks/run_command.h"

namespace cj {
namespace {

// Each test gets its own empty folder `dir`, passed to the program as --dir, so the settings file
// and summary the program writes land there and start from nothing.
class Cli : public ::testing::Test {
  protected:
    // The program path and the folder are quoted, but `args` is pasted in unquoted, so the shell
    // splits it into words. That is why tests can pass '' for an empty value or pipe the output
    // into python. RunCommand also catches stderr, and gives -1 when the program did not exit
    // normally.
    std::pair<int, std::string> Run(const std::string& args) {
        return RunCommand(CJ_BINARY_DIR "/cli/chengji-cli --dir " + ShellQuote(dir.str()) + " " +
                          args);
    }
    std::string Setting(const std::string& key) { return ReadSetting(dir.str(), key); }
    // Column A of the summary from row 2 on, one name per block.
    std::vector<std::string> SummaryBlocks() {
        // Reads the first sheet of the summary and returns column A of rows 1, 9, 17 and so on.
        // For example, with 数学 and 语文 ticked this gives 总分, 数学, 语文. A workbook that cannot be read
        // comes back as one "unreadable: …" entry, so the comparison fails with the reason.
        std::vector<std::string> names;
        Result<xls::Workbook> book = xls::ReadWorkbook(SummaryWorkbookPath(dir.str()));
        if (!book.ok()) return {"unreadable: " + book.error().message};
        const xls::Sheet& sheet = book->sheets()[0];
        // The step of 8 matches the eight rows of each block that show prints, from 前70名 down to
        // 班主任.
        for (uint32_t r = 1; r < sheet.row_count(); r += 8) names.push_back(sheet.value(r, 0).text);
        return names;
    }
    // Heading texts of row 0 on the first sheet, one per column, used to check what sheet wrote.
    std::vector<std::string> HeadingRow(const std::filesystem::path& file) {
        std::vector<std::string> out;
        Result<xls::Workbook> book = xls::ReadWorkbook(file);
        if (!book.ok()) return {"unreadable: " + book.error().message};
        const xls::Sheet& sheet = book->sheets()[0];
        for (uint16_t c = 0; c < sheet.col_count(); ++c) out.push_back(sheet.value(0, c).text);
        return out;
    }

    testing::TempDir dir;
};

TEST_F(Cli, ApplyStoresTheOptionsAndBuildsTheSummaryInTheListedOrder) {
    // --full-mark takes several subject=mark pairs after one flag and may also be repeated. 英语's
    // full mark is stored even though 英语 is not ticked.
    auto [code, out] =
        Run("apply --subjects 数学,语文 --full-mark 语文=120 数学=100 --full-mark 英语=90 "
            "--classes 3 --top 70,140");
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(Setting("数学"), "是");
    EXPECT_EQ(Setting("语文"), "是");
    EXPECT_EQ(Setting("语文满分"), "120");
    EXPECT_EQ(Setting("英语满分"), "90");
    // 120 from 语文 plus 100 from 数学.
    EXPECT_EQ(Setting("总分满分"), "220");  // 英语 is not ticked
    EXPECT_EQ(Setting("班级数"), "3");
    EXPECT_EQ(Setting("成绩项目1"), "70");
    EXPECT_EQ(Setting("成绩项目2"), "140");
    // The 总分 block comes first, then one block per subject in the order given to --subjects.
    EXPECT_EQ(SummaryBlocks(), (std::vector<std::string>{"总分", "数学", "语文"}));
    // The printed summary lists the chosen subjects separated by two spaces.
    EXPECT_NE(out.find("数学  语文"), std::string::npos) << out;

    // Options not given keep what sys.ini holds; --subjects replaces the whole choice.
    std::tie(code, out) = Run("apply --subjects 英语，物理 --full-mark 物理=60");
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(Setting("数学"), "否");
    EXPECT_EQ(Setting("语文"), "否");
    EXPECT_EQ(Setting("英语"), "是");
    EXPECT_EQ(Setting("语文满分"), "120");
    // 90 kept for 英语 from the first run plus 60 for 物理.
    EXPECT_EQ(Setting("总分满分"), "150");
    EXPECT_EQ(Setting("班级数"), "3");
    EXPECT_EQ(Setting("成绩项目2"), "140");
    EXPECT_EQ(SummaryBlocks(), (std::vector<std::string>{"总分", "英语", "物理"}));

    // No subject at all, and an empty full mark.
    std::tie(code, out) = Run("apply --subjects '' --full-mark 英语=");
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(Setting("英语"), "否");
    EXPECT_EQ(Setting("英语满分"), "");
    EXPECT_EQ(Setting("总分满分"), "0");
    EXPECT_EQ(SummaryBlocks(), (std::vector<std::string>{"总分"}));
}

TEST_F(Cli, WrongArgumentsAreUsageErrorsThatChangeNoFile) {
    // The cases are: a subject not in the list, a repeated subject, a missing value, more than 251
    // classes, non-numbers, a negative count, --top with one value, a full mark written without
    // "=" or as an exponent, a full mark for 总分, which apply sets itself, a full mark that is too
    // long, and options or arguments the commands do not take.
    const char* cases[] = {
        "apply --subjects 语文,音乐",
        "apply --subjects 语文,语文",
        "apply --subjects",
        "apply --classes 252",
        "apply --classes abc",
        "apply --classes -1",
        "apply --top 70",
        "apply --top 70,abc",
        "apply --full-mark 语文120",
        "apply --full-mark 语文=1e3",
        "apply --full-mark 总分=500",
        "apply --full-mark 语文=1234567",
        "apply --full-mark",
        "apply --color red",
        "sheet",
        "sheet a.xls b.xls",
        "sheet --overwrite a.xls",
        "show --format xml",
        "show extra",
    };
    for (const char* args : cases) {
        auto [code, out] = Run(args);
        // Usage errors exit with 2 and print text containing 用法. Errors found later exit with 1.
        EXPECT_EQ(code, 2) << args << "\n" << out;
        EXPECT_NE(out.find("用法"), std::string::npos) << args << "\n" << out;
    }
    // The folder started empty, so this proves that no case wrote sys.ini, a summary or a sheet.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Cli, TooManyClassesInTheSettingsFailWithTheReason) {
    // 400 is written straight into the settings, past the command-line check. A bare apply then
    // picks up that value and fails with exit 1 instead of 2, naming the limit 251, and leaves the
    // old summary bytes in place.
    ASSERT_TRUE(WriteSetting(dir.str(), "班级数", "400").ok());
    ASSERT_TRUE(WriteFileAtomically(SummaryWorkbookPath(dir.str()), "old").ok());
    auto [code, out] = Run("apply");
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("251"), std::string::npos) << out;
    EXPECT_EQ(*ReadWholeFile(SummaryWorkbookPath(dir.str())), "old");
}

// A full mark kept from sys.ini that the total cannot hold refuses the apply
// before the subject clicks are stored.
TEST_F(Cli, SettingsTheApplyRefusesLeaveSysIniAsItWas) {
    // This full mark is too large for the total that apply derives. The failure must come before
    // --subjects 语文 stores its ticks, so 数学 keeps its 是.
    ASSERT_TRUE(WriteSetting(dir.str(), "语文满分", "99999999999").ok());
    ASSERT_TRUE(WriteSetting(dir.str(), "数学", "是").ok());
    // A byte snapshot of the whole settings file, so any rewrite counts as a change, even one with
    // the same values.
    const std::string before = *ReadWholeFile(SettingsFilePath(dir.str()));
    auto [code, out] = Run("apply --subjects 语文");
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("总分满分"), std::string::npos) << out;
    EXPECT_EQ(*ReadWholeFile(SettingsFilePath(dir.str())), before);
    EXPECT_FALSE(std::filesystem::exists(SummaryWorkbookPath(dir.str())));
}

TEST_F(Cli, SheetWritesTheHeadingsAndKeepsAnExistingFile) {
    ASSERT_EQ(Run("apply --subjects 物理,化学 --full-mark 物理=100 化学=100 --classes 2 --top 1,2")
                  .first,
              0);
    const auto out = dir.path() / "录入.xls";
    // The headings are 考号, 姓名 and 班级, then the ticked subjects in the order given to apply, then
    // 总分.
    auto [code, text] = Run("sheet " + ShellQuote(out.string()));
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(HeadingRow(out),
              (std::vector<std::string>{"考号", "姓名", "班级", "物理", "化学", "总分"}));

    // An existing file is never replaced without --force. Sheet then exits with 1 and the
    // teachers' content stays byte for byte.
    ASSERT_TRUE(WriteFileAtomically(out, "filled by the teachers").ok());
    std::tie(code, text) = Run("sheet " + ShellQuote(out.string()));
    EXPECT_EQ(code, 1) << text;
    EXPECT_EQ(*ReadWholeFile(out), "filled by the teachers");
    std::tie(code, text) = Run("sheet --force " + ShellQuote(out.string()));
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(HeadingRow(out).size(), 6u);

    // A folder that does not exist is a failure (exit 1), not a usage error.
    std::tie(code, text) = Run("sheet " + ShellQuote((dir.path() / "missing" / "x.xls").string()));
    EXPECT_EQ(code, 1) << text;
}

TEST_F(Cli, ShowPrintsTheSheetAlignedForChineseText) {
    // No subjects and one class, so the summary holds only the eight 总分 rows and the columns 一班
    // and 合计.
    ASSERT_EQ(Run("apply --subjects '' --classes 1 --top 70,140").first, 0);
    auto [code, out] = Run("show");
    ASSERT_EQ(code, 0) << out;
    // Column widths count a Chinese character as two: 项目 is as wide as 综合指数 (8).
    const char* expected =
        "科目  学科  项目      分数段  一班  合计\n"
        "----------------------------------------\n"
        "总分  总分  前70名\n"
        "总分        前140名\n"
        "总分        优秀率\n"
        "总分        及格率\n"
        "总分        低分率\n"
        "总分        人平分\n"
        "总分        综合指数\n"
        "总分        班主任\n";
    // A substring search, because show prints more lines after the table, such as the class count
    // checked below.
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_NE(out.find("一共1个班"), std::string::npos) << out;

    std::tie(code, out) = Run("show --format csv");
    ASSERT_EQ(code, 0) << out;
    // Empty cells are kept as empty fields, so every row has the six columns of the heading. The
    // check cuts the output at the second data row.
    EXPECT_EQ(out.substr(0, out.find("总分,,前140名")),
              "科目,学科,项目,分数段,一班,合计\n总分,总分,前70名,,,\n");

    // The form --format=json is accepted as well. Python prints the sheet name, the row count (the
    // heading plus 8 rows) and the heading cells. The exit code is python's, as the last command
    // of the pipe.
    std::tie(code, out) =
        Run("show --format=json | /usr/bin/python3 -c 'import json, sys; d = json.load(sys.stdin); "
            "print(d[\"sheet\"], len(d[\"rows\"]), *d[\"rows\"][0])'");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "成绩 9 科目 学科 项目 分数段 一班 合计\n");
}

// Without a summary, show still shows the settings and says there is none;
// the data formats have nothing to print.
TEST_F(Cli, ShowWithoutSummarySaysWhatToDo) {
    // With nothing applied, the text form still exits 0. It shows the class count as 未设置 and
    // points to apply.
    auto [code, out] = Run("show");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("处理的班级数：未设置"), std::string::npos) << out;
    EXPECT_NE(out.find("还没有汇总表"), std::string::npos) << out;
    EXPECT_NE(out.find("apply"), std::string::npos) << out;
    // The csv form has no table to print and fails with exit 1. It fails the same way when the
    // summary file exists but is not a workbook.
    std::tie(code, out) = Run("show --format csv");
    EXPECT_EQ(code, 1) << out;
    ASSERT_TRUE(WriteFileAtomically(SummaryWorkbookPath(dir.str()), "not a workbook").ok());
    std::tie(code, out) = Run("show --format csv");
    EXPECT_EQ(code, 1) << out;
}

}  // namespace
}  // namespace cj
