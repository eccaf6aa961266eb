// chengji-cli as a script sees it: help, usage errors and exit codes, run as a
// separate process in a temporary folder.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace cj {
namespace {

using cj::testing::TempDir;

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs chengji-cli with `args` (already quoted for the shell) inside `dir`.
Outcome RunCli(const TempDir& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.str() + "' && '" CJ_BINARY_DIR "/cli/chengji-cli' " +
                            args + " >out.txt 2>err.txt </dev/null";
    int status = std::system(cmd.c_str());
    Outcome o;
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    o.out = Slurp(dir.path() / "out.txt");
    o.err = Slurp(dir.path() / "err.txt");
    return o;
}

TEST(Cli, HelpInChineseAndEnglish) {
    TempDir dir;
    for (const char* flag : {"--help", "-h", "--dir . --help"}) {
        Outcome o = RunCli(dir, flag);
        EXPECT_EQ(o.exitCode, 0) << flag;
        EXPECT_NE(o.out.find("用法：chengji-cli"), std::string::npos) << flag;
        EXPECT_NE(o.out.find("Usage: chengji-cli"), std::string::npos) << flag;
        for (const char* command : {"apply", "sheet", "process", "show"})
            EXPECT_NE(o.out.find(command), std::string::npos) << command;
        EXPECT_EQ(o.err, "") << flag;
    }
}

TEST(Cli, UsageErrors) {
    struct Case {
        const char* args;
        const char* chinese;
    } cases[] = {
        {"", "缺少命令"},
        {"--dir . ", "缺少命令"},
        {"frobnicate", "未知的命令“frobnicate”"},
        {"--verbose show", "未知的选项“--verbose”"},
        {"--dir", "--dir 后面缺少文件夹"},
        {"--dir no/such/folder show", "文件夹“no/such/folder”不存在"},
        {"--dir= show", "不存在"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Outcome o = RunCli(dir, c.args);
        EXPECT_EQ(o.exitCode, 2) << c.args;
        EXPECT_NE(o.err.find(c.chinese), std::string::npos) << c.args << "\n" << o.err;
        EXPECT_NE(o.err.find("chengji-cli --help"), std::string::npos) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
        // Nothing is written for a wrong command line.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "sys.ini")) << c.args;
    }
}

TEST(Cli, FailureReportedByTheSystemExitsOne) {
    TempDir dir;
    Outcome o = RunCli(dir, "--dir . process missing.xls");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("[警告] "), std::string::npos) << o.err;
}

// The same grade saved as .xls, .xlsx, .ods and .csv by several programs
// gives the same summary, byte for byte.
TEST(Cli, EveryKindOfScoreFileGivesTheSameSummary) {
    const std::filesystem::path fixtures = std::filesystem::path(CJ_FIXTURES) / "files";
    std::string reference;
    for (const char* name : {"lo_grade.xls", "lo_grade.xlsx", "lo_grade.ods", "lo_grade.csv",
                             "grade_gbk.csv", "gnumeric_grade.xlsx", "gnumeric_grade.ods",
                             "openpyxl_grade.xlsx", "xlsxwriter_grade.xlsx"}) {
        TempDir dir;
        ASSERT_EQ(
            RunCli(dir, "--dir . apply --subjects 语文,数学,英语 --classes 3 --top 2,4").exitCode,
            0);
        Outcome o = RunCli(dir, "--dir . process '" + (fixtures / name).string() + "'");
        ASSERT_EQ(o.exitCode, 0) << name << ": " << o.err;
        const std::string summary = Slurp(dir.path() / "汇总成绩.xls");
        ASSERT_FALSE(summary.empty());
        if (reference.empty()) reference = summary;
        EXPECT_EQ(summary, reference) << name;
    }
}

TEST(Cli, RefusedScoreFileSaysWhyOnStderr) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, "--dir . apply --subjects 语文,数学,英语 --classes 3").exitCode, 0);
    std::ofstream(dir.path() / "成绩.csv") << "初二成绩\n考号,姓名,班级,语文,数学,英语,总分\n";
    Outcome o = RunCli(dir, "--dir . process 成绩.csv");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("对不起，你打开的文件格式不对，请编辑核对后，再打开！！\n表头在第 2 行"),
              std::string::npos)
        << o.err;
}

}  // namespace
}  // namespace cj
