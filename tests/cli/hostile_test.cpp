// Hostile score files replayed against chengji-cli as a child process: each
// (made again by tests/files/make_hostile.py) is refused, or read right,
// within a memory budget, and a refusal leaves the summary as it was. Besides
// them, the files that are not files (FIFOs), a read-only summary and a score
// file cut short while it is read. The peak memory comes from wait4; the only
// time limit is a generous one against a hang.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "run_cli.h"

namespace {

namespace fs = std::filesystem;
using cj::testing::Slurp;
using cj::testing::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr long kBudgetKb = 1200 * 1024;  // the sanitizer's shadow and quarantine
#else
constexpr long kBudgetKb = 300 * 1024;
#endif
constexpr auto kHang = std::chrono::seconds(120);

struct Outcome {
    int exitCode = -1;  // -1: killed (a hang)
    std::string err;
    long peakKb = 0;
};

// Runs chengji-cli --dir `dir` with `args`, the extra environment `env`
// ("NAME=value") added, an ASAN_OPTIONS of it appended to the one the tests
// run with (whose suppressions must stay); stdin from /dev/null.
Outcome RunCli(const fs::path& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) {
    const std::string cli = CJ_BINARY_DIR "/cli/chengji-cli";
    std::vector<std::string> argv = {cli, "--dir", dir.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> envStrings = env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool merged = false;
        for (std::string& added : envStrings) {
            const size_t eq = added.find('=');
            if (!entry.starts_with(added.substr(0, eq + 1))) continue;
            if (added.starts_with("ASAN_OPTIONS="))
                added += ":" + std::string(entry.substr(eq + 1));
            merged = true;
        }
        if (!merged) envStrings.emplace_back(entry);
    }
    std::vector<char*> cenv;
    for (auto& e : envStrings) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const fs::path errFile = dir / "stderr.txt";

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    Outcome run;
    int status = 0;
    struct rusage usage {};
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (std::chrono::steady_clock::now() - start > kHang) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            run.err = Slurp(errFile);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = Slurp(errFile);
    run.peakKb = usage.ru_maxrss;
    return run;
}

// A data folder set up for 语文 and 数学 in 3 classes, as the hostile files'
// headings have them.
fs::path DataFolder(const TempDir& dir, const std::string& subjects = "语文,数学") {
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    const Outcome apply = RunCli(data, {"apply", "--subjects", subjects, "--full-mark", "语文=120",
                                        "数学=120", "英语=100", "--classes", "3", "--top", "1,2"});
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    return data;
}

fs::path SummaryOf(const fs::path& data) {
    return data / "汇总成绩.xls";
}

class HostileFiles : public ::testing::Test {
  protected:
    static fs::path Folder() { return fs::path(CJ_BINARY_DIR) / "hostile-files"; }
    // Made once per build tree, again when the script changes.
    static void SetUpTestSuite() {
        const fs::path script = fs::path(CJ_SOURCE_DIR) / "tests/files/make_hostile.py";
        const fs::path stamp = Folder() / "made";
        std::error_code ec;
        if (fs::exists(stamp, ec) && fs::last_write_time(stamp) > fs::last_write_time(script))
            return;
        const std::string cmd = "python3 '" + script.string() + "' '" + Folder().string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ofstream(stamp) << "made by make_hostile.py\n";
    }
};

TEST_F(HostileFiles, RefusedOrReadRightWithinBudget) {
    struct Case {
        const char* file;
        int exitCode;
        const char* says;  // in the refusal
    } cases[] = {
        {"token-comment-64MB.xlsx", 1, "超过 1 MB 的标记或注释"},
        {"token-comment-256MB.xlsx", 1, "超过 1 MB 的标记或注释"},
        {"token-attribute-64MB.xlsx", 1, "超过 1 MB 的标记或注释"},
        {"sheets-1M.xlsx", 1, "工作表超过 1024 张"},
        {"sheets-60M.xlsx", 1, "工作表超过 1024 张"},
        {"tables-1M.ods", 1, "工作表超过 1024 张"},
        {"tables-36M.ods", 1, "工作表超过 1024 张"},
        {"ods-stringvalue-4MB-x256.ods", 1, "超过 1 MB"},
        {"ods-stringvalue-100MB-x256.ods", 1, "超过 1 MB"},
        {"zip-dup-names-evil-first.xlsx", 1, "两个同名的条目"},
        {"zip-2M-entries.xlsx", 1, "条目超过 10000 个"},
        {"csv-utf8-cut-mid-char.csv", 1, "第 32 行"},
        {"csv-utf16-nul.csv", 1, "空字符"},
        // A thousand sheets, each claiming the largest size: read as they are.
        {"dimension-1000sheets.xlsx", 0, ""},
    };
    TempDir dir;
    const fs::path data = DataFolder(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = Slurp(SummaryOf(data));
        const Outcome run =
            RunCli(data, {"process", "--no-analysis", (Folder() / c.file).string()});
        ASSERT_NE(run.exitCode, -1) << "hangs";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_LT(run.peakKb, kBudgetKb);
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_EQ(Slurp(SummaryOf(data)), before);
        }
    }
}

// A FIFO opened for reading waits for a writer: as the score file, the
// summary or sys.ini it is refused at once, saying what it is.
TEST(HostileCli, FifosAreRefusedWithoutWaiting) {
    TempDir dir;
    const fs::path data = DataFolder(dir, "语文,数学,英语");
    const std::string scores = CJ_FIXTURES "/stats/basic.xls";

    const fs::path fifo = dir.path() / "成绩.xls";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Outcome run = RunCli(data, {"process", "--no-analysis", fifo.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("管道"), std::string::npos) << run.err;

    const fs::path summary = SummaryOf(data);
    fs::rename(summary, dir.path() / "saved.xls");
    ASSERT_EQ(::mkfifo(summary.c_str(), 0600), 0);
    run = RunCli(data, {"process", "--no-analysis", scores});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("管道"), std::string::npos) << run.err;
    fs::remove(summary);
    fs::rename(dir.path() / "saved.xls", summary);

    const fs::path ini = data / "sys.ini";
    fs::remove(ini);
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    run = RunCli(data, {"apply", "--classes", "4"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("管道"), std::string::npos) << run.err;
    run = RunCli(data, {"process", "--no-analysis", scores});
    EXPECT_NE(run.exitCode, -1) << "hangs";
}

// The mode bits say read-only (root may write it all the same): the summary
// is not replaced, and the message says why and what to do. A summary that
// may be written is replaced with its mode kept.
TEST(HostileCli, AReadOnlySummaryIsKept) {
    TempDir dir;
    const fs::path data = DataFolder(dir, "语文,数学,英语");
    const std::string scores = CJ_FIXTURES "/stats/basic.xls";
    const fs::path summary = SummaryOf(data);
    const std::string before = Slurp(summary);
    ASSERT_EQ(::chmod(summary.c_str(), 0444), 0);
    Outcome run = RunCli(data, {"process", "--no-analysis", scores});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("只读"), std::string::npos) << run.err;
    EXPECT_EQ(Slurp(summary), before);
    struct stat st {};
    ASSERT_EQ(::stat(summary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    ASSERT_EQ(::chmod(summary.c_str(), 0640), 0);
    run = RunCli(data, {"process", "--no-analysis", scores});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(Slurp(summary), before);
    ASSERT_EQ(::stat(summary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Another program cuts the score file while it is read, by a few bytes
// (inside its last page) or by most of it: refused, never read as zeros.
TEST(HostileCli, AScoreFileCutWhileReadIsRefused) {
    TempDir dir;
    const fs::path data = DataFolder(dir, "语文,数学,英语");
    for (const char* by : {"7", "100000000"}) {
        SCOPED_TRACE(by);
        const fs::path scores = dir.path() / "成绩.xls";
        fs::copy_file(CJ_FIXTURES "/stats/basic.xls", scores, fs::copy_options::overwrite_existing);
        const std::string before = Slurp(SummaryOf(data));
        const Outcome run =
            RunCli(data, {"process", "--no-analysis", scores.string()},
                   {"LD_PRELOAD=" CJ_SHRINK_SHIM, "SHRINK_PATH=" + scores.string(),
                    std::string("SHRINK_BY=") + by, "ASAN_OPTIONS=verify_asan_link_order=0"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("在读取时被其他程序改动了"), std::string::npos) << run.err;
        EXPECT_EQ(Slurp(SummaryOf(data)), before);
    }
}

}  // namespace
