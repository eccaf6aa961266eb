// chengji-cli and the exam archive, as a script sees them: process stores the
// exam, exams lists, renames and deletes; name clashes and wrong options; and
// an archive that cannot be used (damaged, newer, locked, a FIFO) costs
// neither the summary nor the file itself, and the run exits 3.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "run_cli.h"

namespace cj {
namespace {

using cj::testing::Outcome;
using cj::testing::Slurp;
using cj::testing::TempDir;
namespace fs = std::filesystem;

// chengji-cli over the folder it runs in.
Outcome RunHere(const TempDir& dir, const std::string& args) {
    // --dir . makes the CLI keep sys.ini, the summary and the archive in the test's folder.
    return cj::testing::RunCli(dir, "--dir . " + args);
}

// Single-quoted because RunCli passes the arguments through a shell and the fixture path may
// contain spaces.
const std::string kScores = "'" CJ_FIXTURES "/stats/basic.xls'";
// Three subjects, three classes and top 2 and 4. Every Folder starts from these settings, so runs
// in different folders give the same summary.
const char* const kApply =
    "apply --subjects 语文,数学,英语 --full-mark 语文=120 数学=120 英语=100 --classes 3 --top 2,4";

// A folder with the settings applied.
struct Folder {
    TempDir dir;
    Folder() { EXPECT_EQ(RunHere(dir, kApply).exitCode, 0); }
    fs::path archive() const { return dir.path() / "成绩档案.db"; }
    fs::path summary() const { return dir.path() / "汇总成绩.xls"; }
    Outcome Run(const std::string& args) { return RunHere(dir, args); }
};

TEST(CliArchive, ProcessStoresExamsListsRenamesAndDeletes) {
    Folder f;
    Outcome o = f.Run("process " + kScores);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("成绩档案："), std::string::npos) << o.out;
    // With no --exam, the exam takes its name from the score file, here "basic".
    EXPECT_NE(o.out.find("（考试“basic”）"), std::string::npos) << o.out;
    o = f.Run("exams");
    ASSERT_EQ(o.exitCode, 0);
    const std::string firstList = o.out;
    // rfind with position 0 tests that the listing starts with the header line, followed directly
    // by the basic row.
    EXPECT_EQ(firstList.rfind("考试名称\t处理时间\t学生人数\t学科\nbasic\t", 0), 0u) << firstList;
    EXPECT_NE(firstList.find("\t语文 数学 英语\n"), std::string::npos) << firstList;

    // The same file again: replaced silently, its time kept.
    ASSERT_EQ(f.Run("process --no-analysis " + kScores).exitCode, 0);
    // Re-running the same file under the same settings replaces the stored exam silently. The
    // listing, including the processing time, is unchanged byte for byte.
    EXPECT_EQ(f.Run("exams").out, firstList);

    // A second exam from the same file, then a rename and a delete.
    ASSERT_EQ(f.Run("process --exam ' 初二期末 ' " + kScores).exitCode, 0);
    ASSERT_EQ(f.Run("exams --rename 初二期末 期末").exitCode, 0);
    o = f.Run("exams");
    // The renamed exam's row starts right after the header line, which shows that the newest exam
    // is listed first.
    EXPECT_EQ(o.out.find("期末\t"), o.out.find('\n') + 1) << o.out;  // newest first
    o = f.Run("exams --delete basic");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.out.find("考试“basic”已从成绩档案中删除。"), std::string::npos) << o.out;
    o = f.Run("exams --delete basic");
    // Deleting an exam that is gone is a failure (exit 1), not a usage error.
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("成绩档案中没有考试“basic”"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(f.dir.path() / "成绩档案.db-journal"));
}

TEST(CliArchive, ClashOfNamesIsRefusedBeforeAnythingIsWrittenUnlessReplace) {
    Folder f;
    ASSERT_EQ(f.Run("process " + kScores).exitCode, 0);
    const std::string list = f.Run("exams").out;
    // Other settings under the same name.
    ASSERT_EQ(f.Run("apply --top 3,5").exitCode, 0);
    const std::string summary = Slurp(f.summary()), archive = Slurp(f.archive());
    Outcome o = f.Run("process " + kScores);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("成绩档案中已有考试“basic”（"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("--replace"), std::string::npos) << o.err;
    // The refusal comes before the summary is rebuilt: both files keep their bytes.
    EXPECT_TRUE(Slurp(f.summary()) == summary);
    EXPECT_TRUE(Slurp(f.archive()) == archive);

    o = f.Run("process --replace " + kScores);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // With --replace, the listing is unchanged because the exam keeps the earlier time.
    EXPECT_EQ(f.Run("exams").out, list);  // the same exam, the same time
}

TEST(CliArchive, UsageErrors) {
    Folder f;
    ASSERT_EQ(f.Run("process --exam 期中 " + kScores).exitCode, 0);
    struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"process --no-archive --compare 期中 " + kScores, "--no-archive"},
        {"process --compare 期中 --no-compare " + kScores, "不能同时使用"},
        {"process --compare 月考 " + kScores, "成绩档案中没有考试“月考”"},
        {"process --exam 期中 --compare 期中 " + kScores, "自己的名称"},
        {"process --compare basic " + kScores, "自己的名称"},
        {"process --exam '　 ' " + kScores, "不能为空"},
        {"exams --rename 期中", "用法"},
        {"exams --purge", "用法"},
    };
    const std::string summary = Slurp(f.summary()), archive = Slurp(f.archive());
    // Every case is a usage error (exit 2) and leaves the summary and the archive untouched. This
    // covers conflicting options, comparing with a missing exam or with the exam's own name,
    // whether given by --exam or taken from the file name, a blank name, and a malformed exams
    // command.
    for (const auto& c : cases) {
        Outcome o = f.Run(c.args);
        EXPECT_EQ(o.exitCode, 2) << c.args << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << "\n" << o.err;
    }
    EXPECT_TRUE(Slurp(f.summary()) == summary);
    EXPECT_TRUE(Slurp(f.archive()) == archive);
}

// The summary of a trial run (--no-archive), the one every case must match.
std::string TrialSummary() {
    Folder f;
    EXPECT_EQ(f.Run("process --no-archive " + kScores).exitCode, 0);
    EXPECT_FALSE(fs::exists(f.archive()));
    return Slurp(f.summary());
}

TEST(CliArchive, UnusableArchiveCostsNeitherTheSummaryNorTheFile) {
    const std::string expected = TrialSummary();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;
    } cases[] = {
        {"damaged",
         [](const fs::path& p) { std::ofstream(p) << "SQLite format 3" << std::string(3000, 'z'); },
         "已损坏"},
        {"newer",
         [](const fs::path& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // A user_version of 7, above the archive's own version, is what marks the file as
             // newer.
             sqlite3_exec(db, "CREATE TABLE exam(x); PRAGMA user_version=7", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         },
         "更新版本"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "命名管道"},
    };
    for (const Case& c : cases) {
        Folder f;
        c.make(f.archive());
        // A FIFO is not read, since opening it would wait for a writer; its byte check below is
        // skipped.
        const std::string archive = fs::is_fifo(f.archive()) ? "" : Slurp(f.archive());
        const auto start = std::chrono::steady_clock::now();
        Outcome o = f.Run("process " + kScores);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
        // Exit 3: the summary and the analysis were written, and only the archiving failed.
        EXPECT_EQ(o.exitCode, 3) << c.name << "\n" << o.err;
        EXPECT_NE(o.err.find("汇总表和成绩分析表已保存，但这次的考试“basic”没有存入成绩档案"),
                  std::string::npos)
            << c.name << "\n"
            << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << "\n" << o.err;
        EXPECT_TRUE(Slurp(f.summary()) == expected) << c.name;
        EXPECT_TRUE(fs::exists(f.dir.path() / "成绩分析.xlsx")) << c.name;
        if (!archive.empty()) {
            EXPECT_TRUE(Slurp(f.archive()) == archive) << c.name;
        }
        EXPECT_FALSE(fs::exists(f.dir.path() / "成绩档案.db-journal")) << c.name;
        // exams refuses it too, naming the problem.
        o = f.Run("exams");
        // exams reports the same problem, but as a failure with exit 1, since it has nothing else
        // to save.
        EXPECT_EQ(o.exitCode, 1) << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << "\n" << o.err;
    }
}

TEST(CliArchive, LockedArchiveWaitsThenExitsThreeWithTheSummaryWritten) {
    const std::string expected = TrialSummary();
    Folder f;
    ASSERT_EQ(f.Run("process --exam 期中 " + kScores).exitCode, 0);
    // Read first: closing any descriptor of the file would drop this
    // process's locks on it.
    const std::string archive = Slurp(f.archive());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(f.archive().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // The other connection holds the write lock, so the run waits for it, gives up with exit 3,
    // and still writes the summary.
    Outcome o = f.Run("process " + kScores);
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find("正在被另一个程序使用"), std::string::npos) << o.err;
    EXPECT_TRUE(Slurp(f.summary()) == expected);
    EXPECT_TRUE(Slurp(f.archive()) == archive);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the lock is released, the same run stores the exam and exits 0.
    EXPECT_EQ(f.Run("process " + kScores).exitCode, 0);
}

}  // namespace
}  // namespace cj
