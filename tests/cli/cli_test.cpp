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

// A damaged workbook gets our message only: nothing from the libraries that
// read it (GLib's "…-WARNING **", "…-CRITICAL **" lines) reaches the terminal.
TEST(Cli, DamagedWorkbookShowsOnlyOurMessage) {
    TempDir dir;
    Outcome o = RunCli(dir, "--dir . process '" CJ_SOURCE_DIR
                            "/tests/fuzz/crashers/directory-cycle-leak.xls'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("[警告] "), std::string::npos) << o.err;
    for (const char* noise : {"libgsf", "CRITICAL", "WARNING **", "GLib"})
        EXPECT_EQ(o.err.find(noise), std::string::npos) << o.err;
}

}  // namespace
}  // namespace cj
