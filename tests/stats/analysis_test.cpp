// 成绩分析.xlsx beyond its figures (which processing_test compares with
// reference_analysis.py): LibreOffice prints it and the summary as a school
// hands them out, a run whose analysis cannot be
// written keeps its summary, the "成绩分析" command and the command line.
#include "stats/analysis.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "app/commands.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "run_support.h"
#include "settings/settings_file.h"
#include "stats/processing.h"
#include "workbooks/import.h"

namespace cj {
namespace {

using namespace cj::testing;
namespace fs = std::filesystem;

const char* const kFinished = "数据处理完毕，请查看！！！！";

const GradeSettings kBasic{
    {"语文", "数学", "英语"}, {{"语文", "120"}, {"数学", "120"}, {"英语", "100"}}, "3", "10", "20"};

// Settings applied and basic.xls imported in `dir`.
AppState ImportedBasic(const TempDir& dir) {
    AppState state = ApplyGrade(dir.str(), kBasic);
    RecordingLabels labels;
    RecordingMessages messages;
    EXPECT_TRUE(ImportScoreFile(state, Fixture("basic.xls").string(), labels, messages));
    return state;
}

// Runs a shell command; its exit code and what it printed on stdout.
std::pair<int, std::string> RunShell(const std::string& command, const fs::path& out) {
    const int status = std::system((command + " >'" + out.string() + "' 2>/dev/null").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileBytes(out)};
}

// Converts `file` to PDF with LibreOffice in `dir`; the PDF's path, empty when
// LibreOffice could not load the file.
fs::path PrintToPdf(const TempDir& dir, const fs::path& file) {
    const fs::path pdf = dir.path() / "pdf";
    const std::string convert = "soffice --headless --norestore -env:UserInstallation=file://" +
                                (dir.path() / "profile").string() + " --convert-to pdf --outdir '" +
                                pdf.string() + "' '" + file.string() + "'";
    if (RunShell(convert, dir.path() / "soffice.txt").first != 0) return {};
    fs::path printed = pdf / file.filename();
    printed.replace_extension(".pdf");
    return fs::exists(printed) ? printed : fs::path();
}

// The smallest font size of each page (pdftohtml's XML gives every text its
// font, every font its size as printed) whose texts include `marker`.
std::vector<int> SmallestFontOfPagesWith(const TempDir& dir, const fs::path& pdf,
                                         const std::string& marker) {
    const std::string xml =
        RunShell("pdftohtml -xml -i -stdout -zoom 1 '" + pdf.string() + "'", dir.path() / "x.xml")
            .second;
    const std::regex font(R"re(<fontspec id="(\d+)" size="(\d+)")re");
    const std::regex text(R"re(<text [^>]*font="(\d+)"[^>]*>(.*)</text>)re");
    std::map<std::string, int> sizeOf;
    std::vector<int> smallest;
    int pageSmallest = 0;
    bool marked = false;
    auto endPage = [&] {
        if (marked) smallest.push_back(pageSmallest);
        pageSmallest = INT32_MAX;
        marked = false;
    };
    std::istringstream lines(xml);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.starts_with("<page ")) {
            endPage();
        } else if (std::regex_search(line, m, font)) {
            sizeOf[m[1]] = std::stoi(m[2]);
        } else if (std::regex_search(line, m, text)) {
            pageSmallest = std::min(pageSmallest, sizeOf[m[1]]);
            marked |= m[2].str().find(marker) != std::string::npos;
        }
    }
    endPage();
    return smallest;
}

// Both workbooks as LibreOffice prints them on A4: every page names the exam
// (an "&" in its name printed as typed), 成绩条 and 临界生 list the students
// the reference computes, each slip whole on one page (reference_analysis.py
// reads the printed text), and 成绩排名 prints at 9 points or more.
TEST(AnalysisWorkbook, PrintedPagesNameTheExamAndListTheRightStudents) {
    TempDir dir;
    AppState state = ImportedBasic(dir);
    state.ExamName = "初二期中 A&B";
    ASSERT_TRUE(WriteSetting(dir.str(), kMarginKey, "15").ok());
    RecordingMessages messages;
    RecordingWait wait;
    ASSERT_TRUE(ProcessingRun(state, wait, messages));

    const fs::path analysis = PrintToPdf(dir, AnalysisWorkbookPath(dir.str()));
    ASSERT_FALSE(analysis.empty()) << "LibreOffice could not load the workbook";
    const fs::path text = dir.path() / "analysis.txt";
    ASSERT_EQ(RunShell("pdftotext -layout '" + analysis.string() + "' '" + text.string() + "'",
                       dir.path() / "out.txt")
                  .first,
              0);
    const std::string reference =
        "/usr/bin/python3 '" CJ_SOURCE_DIR "/tests/stats/reference_analysis.py' '" + dir.str() +
        "' '" + Fixture("basic.xls").string() + "' 语文,数学,英语 '" + state.ExamName + "' '" +
        text.string() + "'";
    auto [differences, report] = RunShell(reference, dir.path() / "reference.txt");
    EXPECT_EQ(differences, 0) << report;
    const std::string printed = FileBytes(text);
    for (const char* expected :
         {"学科分析", "分数段", "各班各科平均分", "年级总分分布", "标准差", "108–120", "96–<108"})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected;

    const std::vector<int> rankPages = SmallestFontOfPagesWith(dir, analysis, "成绩排名");
    EXPECT_GE(rankPages.size(), 2u);  // the scores, then the ranks
    for (int size : rankPages) EXPECT_GE(size, 9);

    const fs::path summary = PrintToPdf(dir, SummaryWorkbookPath(dir.str()));
    ASSERT_FALSE(summary.empty());
    auto [code, pages] = RunShell("pdftotext -layout '" + summary.string() + "' -", text);
    ASSERT_EQ(code, 0);
    size_t count = 0;
    for (size_t from = 0; from < pages.size();) {
        size_t end = pages.find('\f', from);
        if (end == std::string::npos) end = pages.size();
        const std::string page = pages.substr(from, end - from);
        if (page.find_first_not_of(" \n") != std::string::npos) {
            ++count;
            EXPECT_NE(page.find(state.ExamName), std::string::npos) << page;
            EXPECT_NE(page.find(TodayText()), std::string::npos) << page;
        }
        from = end + 1;
    }
    EXPECT_GE(count, 1u);
}

TEST(AnalysisWorkbook, UnwritableAnalysisKeepsTheSummaryAndWarns) {
    TempDir dir;
    AppState state = ImportedBasic(dir);
    // A folder where the file should go: the rename over it fails.
    fs::create_directories(AnalysisWorkbookPath(dir.str()) / "keep");
    const std::string built = FileBytes(SummaryWorkbookPath(dir.str()));
    RecordingMessages messages;
    RecordingWait wait;
    EXPECT_TRUE(ProcessingRun(state, wait, messages));
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_NE(messages.texts[0].find("成绩分析.xlsx"), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find("汇总表已保存"), std::string::npos) << messages.texts[0];
    EXPECT_EQ(messages.icons[0], MessageIcon::Warning);
    EXPECT_EQ(messages.texts[1], kFinished);
    EXPECT_EQ(wait.shown, wait.closed);
    EXPECT_NE(FileBytes(SummaryWorkbookPath(dir.str())), built);  // the figures are in
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".~") || name.starts_with("~")) << name << " left behind";
    }
}

TEST(AnalysisWorkbook, ARunReplacesTheOldFileWhole) {
    TempDir dir;
    AppState state = ImportedBasic(dir);
    ASSERT_TRUE(WriteFileAtomically(AnalysisWorkbookPath(dir.str()), "old").ok());
    RecordingMessages messages;
    RecordingWait wait;
    ASSERT_TRUE(ProcessingRun(state, wait, messages));
    EXPECT_EQ(messages.texts, std::vector<std::string>{kFinished});
    EXPECT_EQ(FileBytes(AnalysisWorkbookPath(dir.str())).substr(0, 2), "PK");  // a zip package
}

struct RecordingLauncher : SpreadsheetLauncher {
    std::vector<fs::path> opened;
    bool Available() override { return true; }
    Status Open(const fs::path& file, bool asNewDocument) override {
        EXPECT_FALSE(asNewDocument);
        opened.push_back(file);
        return Status::Ok();
    }
};

TEST(ViewAnalysis, OpensTheFileOrSaysHowToMakeIt) {
    TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    RecordingLauncher launcher;
    RecordingMessages messages;
    ViewAnalysis(state, launcher, messages);
    EXPECT_TRUE(launcher.opened.empty());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.icons[0], MessageIcon::Warning);
    EXPECT_NE(messages.texts[0].find("数据处理"), std::string::npos) << messages.texts[0];

    ASSERT_TRUE(WriteFileAtomically(AnalysisWorkbookPath(dir.str()), "x").ok());
    ViewAnalysis(state, launcher, messages);
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(launcher.opened, std::vector<fs::path>{AnalysisWorkbookPath(dir.str())});
}

// chengji-cli process names the files it wrote; show --analysis prints the
// sheets as the file holds them.
TEST(AnalysisCommandLine, ProcessNamesTheFileAndShowPrintsIt) {
    TempDir dir;
    ApplyGrade(dir.str(), kBasic);
    const std::string cli = CJ_BINARY_DIR "/cli/chengji-cli --dir '" + dir.str() + "' ";
    const fs::path out = dir.path() / "out.txt";
    EXPECT_EQ(RunShell(cli + "show --analysis", out).first, 1);  // nothing processed yet

    auto [code, printed] = RunShell(cli + "process '" + Fixture("basic.xls").string() + "'", out);
    ASSERT_EQ(code, 0);
    EXPECT_NE(printed.find("成绩分析：" + AnalysisWorkbookPath(dir.str()).string()),
              std::string::npos)
        << printed;

    auto [shown, table] = RunShell(cli + "show --analysis", out);
    ASSERT_EQ(shown, 0);
    for (const char* expected :
         {"【成绩排名】", "【学科分析】", "【分数段】", "【图表】", "合计", "108–120"})
        EXPECT_NE(table.find(expected), std::string::npos) << expected;
    EXPECT_EQ(RunShell(cli + "show --analysis --format csv", out).first, 2);

    // A damaged file is named, not printed.
    ASSERT_TRUE(WriteFileAtomically(AnalysisWorkbookPath(dir.str()), "not a zip").ok());
    EXPECT_EQ(RunShell(cli + "show --analysis", out).first, 1);
}

}  // namespace
}  // namespace cj
