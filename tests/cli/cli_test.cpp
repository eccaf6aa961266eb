// chengji-cli as a script sees it: help, usage errors, exit codes, where the
// messages go and what a refusal leaves, run as a separate process in a
// temporary folder.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/temp_dir.h"
#include "platform/xls/workbook.h"
#include "run_cli.h"

namespace cj {
namespace {

using cj::testing::Outcome;
using cj::testing::RunCli;
using cj::testing::Slurp;
using cj::testing::TempDir;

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

// A refused apply changes no file: the class count kept in sys.ini is beyond
// what the summary holds, so nothing of the new subjects or full marks is stored.
TEST(Cli, RefusedApplyLeavesSysIniByteForByte) {
    TempDir dir;
    const std::string before = Utf8ToGbk("[学科状态]\r\n语文=是\r\n班级数=300\r\n").value();
    std::ofstream(dir.path() / "sys.ini", std::ios::binary) << before;
    Outcome o = RunCli(dir, "--dir . apply --subjects 语文,数学 --full-mark 语文=90 数学=80");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "[警告] 班级数“300”无效：汇总表最多容纳 251 个班，设置没有保存\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Slurp(dir.path() / "sys.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "汇总成绩.xls"));
}

// A sys.ini saved by a text editor in UTF-8 stays UTF-8 with one [学科状态].
TEST(Cli, ApplyKeepsAUtf8SysIniInUtf8) {
    TempDir dir;
    std::ofstream(dir.path() / "sys.ini", std::ios::binary)
        << "\xEF\xBB\xBF[学科状态]\r\n语文=是\r\n语文满分=120\r\n";
    Outcome o = RunCli(
        dir, "--dir . apply --subjects 语文,数学 --full-mark 数学=100 --classes 2 --top 1,2");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(Slurp(dir.path() / "sys.ini"),
              "\xEF\xBB\xBF[学科状态]\r\n语文=是\r\n语文满分=120\r\n数学=是\r\n数学满分=100\r\n"
              "英语满分=\r\n思品满分=\r\n历史满分=\r\n化学满分=\r\n地理满分=\r\n"
              "生物满分=\r\n物理满分=\r\n总分满分=220\r\n班级数=2\r\n成绩项目1=1\r\n"
              "成绩项目2=2\r\n临界分差=\r\n");
    EXPECT_NE(o.out.find("处理的学科：语文  数学"), std::string::npos) << o.out;
}

// A finished run is a message on stdout, as --help says; nothing on stderr.
TEST(Cli, FinishedRunIsAMessageOnStdout) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir,
                     "--dir . apply --subjects 语文,数学,英语 --full-mark 语文=120 数学=120 "
                     "英语=100 --classes 3 --top 5,10")
                  .exitCode,
              0);
    Outcome o = RunCli(dir, "--dir . process '" CJ_FIXTURES "/stats/basic.xls'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // Only the import report (classes beyond the class count), no warning.
    EXPECT_TRUE(o.err.starts_with("[提示] 成绩已导入")) << o.err;
    EXPECT_EQ(o.err.find("[警告]"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("[消息] 数据处理完毕，请查看！！！！\n"), std::string::npos) << o.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "成绩分析.xlsx"));

    // Only the summary, when asked so.
    std::filesystem::remove(dir.path() / "成绩分析.xlsx");
    o = RunCli(dir, "--dir . process --no-analysis '" CJ_FIXTURES "/stats/basic.xls'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.find("成绩分析"), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "成绩分析.xlsx"));
    EXPECT_EQ(RunCli(dir, "--dir . process --no-analysis").exitCode, 2);
}

std::vector<std::string> FirstColumnOrRow(const std::filesystem::path& file, bool row) {
    std::vector<std::string> texts;
    Result<xls::Workbook> book = xls::ReadWorkbook(file);
    if (!book.ok()) return {"unreadable: " + book.error().message};
    const xls::Sheet& sheet = book->sheets()[0];
    if (row) {
        for (uint16_t c = 0; c < sheet.col_count(); ++c) texts.push_back(sheet.value(0, c).text);
    } else {
        for (uint32_t r = 1; r < sheet.row_count(); r += 8) texts.push_back(sheet.value(r, 0).text);
    }
    return texts;
}

// What the help says of --subjects: the rebuilt summary follows the given
// order, every later command (a new start) the fixed one.
TEST(Cli, SubjectOrderOfApplyAndOfLaterCommands) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, "--dir . apply --subjects 数学,语文 --full-mark 语文=120 数学=120 "
                                "--classes 1 --top 1,2").exitCode, 0);
    EXPECT_EQ(FirstColumnOrRow(dir.path() / "汇总成绩.xls", false),
              (std::vector<std::string>{"总分", "数学", "语文"}));
    ASSERT_EQ(RunCli(dir, "--dir . sheet 录入.xls").exitCode, 0);
    EXPECT_EQ(FirstColumnOrRow(dir.path() / "录入.xls", true),
              (std::vector<std::string>{"考号", "姓名", "班级", "语文", "数学", "总分"}));
    EXPECT_NE(RunCli(dir, "apply --help").out.find("按上面的固定顺序取用学科"), std::string::npos);
}

// The same grade saved as .xls, .xlsx, .ods, .fods, .csv (several dialects),
// a web page and an XML Spreadsheet 2003 by several programs gives the same
// summary, byte for byte (each copied to a file of the same
// name: the exam's name, printed above the summary, is the file's).
TEST(Cli, EveryKindOfScoreFileGivesTheSameSummary) {
    const std::filesystem::path fixtures = std::filesystem::path(CJ_FIXTURES) / "files";
    std::string reference;
    for (const char* name :
         {"lo_grade.xls", "lo_grade.xlsx", "lo_grade.ods", "lo_grade.csv", "grade_gbk.csv",
          "gnumeric_grade.xlsx", "gnumeric_grade.ods", "openpyxl_grade.xlsx",
          "xlsxwriter_grade.xlsx", "lo_grade.fods", "lo_grade.html", "lo_grade_2003.xml",
          "xml2003_grade.xml", "lo_grade_semicolon.csv", "lo_grade_utf16.csv", "grade_sep.csv",
          "grade_gbk_lines.csv"}) {
        TempDir dir;
        ASSERT_EQ(
            RunCli(dir, "--dir . apply --subjects 语文,数学,英语 --full-mark 语文=120 数学=120 "
                        "英语=100 --classes 3 --top 2,4")
                .exitCode,
            0);
        const std::filesystem::path copy =
            dir.path() / ("成绩" + std::filesystem::path(name).extension().string());
        std::filesystem::copy_file(fixtures / name, copy);
        Outcome o = RunCli(dir, "--dir . process '" + copy.string() + "'");
        ASSERT_EQ(o.exitCode, 0) << name << ": " << o.err;
        const std::string summary = Slurp(dir.path() / "汇总成绩.xls");
        ASSERT_FALSE(summary.empty());
        if (reference.empty()) reference = summary;
        EXPECT_EQ(summary, reference) << name;
    }
}

TEST(Cli, RefusedScoreFileSaysWhyOnStderr) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, "--dir . apply --subjects 语文,数学,英语 --full-mark 语文=120 数学=120 "
                          "英语=100 --classes 3 --top 1,2")
                  .exitCode,
              0);
    std::ofstream(dir.path() / "成绩.csv") << "初二成绩\n考号,姓名,班级,语文,数学,英语,总分\n";
    Outcome o = RunCli(dir, "--dir . process 成绩.csv");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("对不起，你打开的文件格式不对，请编辑核对后，再打开！！\n表头在第 2 行"),
              std::string::npos)
        << o.err;
}

// The import report goes to stderr, the run goes on; --strict stops before it.
TEST(Cli, ImportReportOnStderrAndStrict) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir,
                     "--dir . apply --subjects 语文,数学 --full-mark 语文=120 数学=120 "
                     "--classes 3 --top 1,2")
                  .exitCode,
              0);
    std::ofstream(dir.path() / "成绩.csv") << "考号,姓名,班级,语文,数学,总分\n"
                                              "1,甲,3班,8五,90,98\n"
                                              "2,乙,1,85,130,215\n";
    Outcome o = RunCli(dir, "--dir . process --no-analysis 成绩.csv");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err,
              "[提示] 成绩已导入，但有 3 处需要核对：\n"
              "· 成绩栏中既不是分数也不是缺考标记的文字（不算成绩），共 1 处：D2“8五”\n"
              "· 超过满分或低于 0 的分数，共 1 处：E3“130”\n"
              "· 按其中的数字读作班级号的班级文字，共 1 处：C2“3班”\n");
    const std::string summary = Slurp(dir.path() / "汇总成绩.xls");
    o = RunCli(dir, "--dir . process --strict 成绩.csv");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("--strict"), std::string::npos) << o.err;
    EXPECT_EQ(Slurp(dir.path() / "汇总成绩.xls"), summary);  // nothing processed
}

// A damaged workbook gets our message only: nothing from the libraries that
// read it (GLib's "…-WARNING **", "…-CRITICAL **" lines) reaches the terminal.
TEST(Cli, DamagedWorkbookShowsOnlyOurMessage) {
    TempDir dir;
    Outcome o = RunCli(
        dir, "--dir . process '" CJ_SOURCE_DIR "/tests/fuzz/crashers/directory-cycle-leak.xls'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("[警告] "), std::string::npos) << o.err;
    for (const char* noise : {"libgsf", "CRITICAL", "WARNING **", "GLib"})
        EXPECT_EQ(o.err.find(noise), std::string::npos) << o.err;
}

// The manual page names every option and command that --help and each
// command's --help name, and the files the program writes.
TEST(Cli, ManPageNamesEveryOptionOfTheHelp) {
    TempDir dir;
    std::string man = Slurp(CJ_SOURCE_DIR "/packaging/chengji-cli.1");
    for (size_t at; (at = man.find("\\-")) != std::string::npos;) man.erase(at, 1);  // "\-" is "-"
    const char* commands[] = {"apply", "sheet", "process", "show", "exams"};
    std::string help = RunCli(dir, "--help").out;
    for (const char* command : commands) {
        help += RunCli(dir, std::string(command) + " --help").out;
        EXPECT_NE(man.find(std::string(".B ") + command), std::string::npos) << command;
    }
    const std::regex option("--[a-z][a-z-]*");
    size_t options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it, ++options)
        EXPECT_NE(man.find(it->str()), std::string::npos) << it->str() << " is not in the man page";
    EXPECT_GT(options, 15u);
    for (const char* file : {"sys.ini", "汇总成绩.xls", "成绩分析.xlsx", "成绩档案.db"})
        EXPECT_NE(man.find(file), std::string::npos) << file;
}

// The demo keeps its files in a folder it names at the end: every file path it
// printed still holds the file.
TEST(Cli, DemoKeepsTheFilesItNames) {
    TempDir dir;
    const std::string cmd = "cd '" CJ_SOURCE_DIR "' && CHENGJI_CLI='" CJ_BINARY_DIR
                            "/cli/chengji-cli' CHENGJI_DEMO_DIR='" +
                            dir.str() + "/demo' scripts/demo >'" + dir.str() + "/out.txt' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir.path() / "out.txt");
    const std::string out = Slurp(dir.path() / "out.txt");
    EXPECT_NE(out.find("示例的文件保存在 " + dir.str() + "/demo"), std::string::npos) << out;
    const std::regex path("(" + dir.str() + "/demo/\\S+?\\.(xlsx|xls|db))");
    size_t paths = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), path);
         it != std::sregex_iterator(); ++it, ++paths)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(it->str(1)))) << it->str(1);
    EXPECT_GE(paths, 2u) << out;
}

}  // namespace
}  // namespace cj
