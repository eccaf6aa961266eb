// Where the time of `chengji-cli process` goes, on a score workbook given on
// the command line (scripts/bench makes a grade of 65,535 students):
//   process_phases APPDIR SCORES RUNS
// APPDIR holds the applied settings and 汇总成绩.xls. Prints the median of RUNS
// runs of each step: reading the workbook, loading the grade model, the import
// report, the statistics with writing and saving the summary, the analysis
// workbook, and the comparison of the exam with an earlier one (the same
// grade with every 20th student renumbered, found again by name).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "common/text.h"
#include "platform/files/spreadsheet.h"
#include "settings/settings_file.h"
#include "stats/analysis.h"
#include "stats/comparison.h"
#include "stats/exam_record.h"
#include "stats/grade.h"
#include "stats/import_report.h"
#include "stats/processing.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct SilentPorts : cj::MessagePort, cj::WaitWindowPort {
    std::string last;
    void ShowMessage(const std::string& text, cj::MessageIcon) override { last = text; }
    void Show() override {}
    void Close() override {}
};

int Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: process_phases APPDIR SCORES RUNS\n");
        return 2;
    }
    const std::string appDir = argv[1], scores = argv[2];
    const int runs = std::max(1, std::atoi(argv[3]));
    cj::AppState state;
    cj::MainLabelTexts labels;
    cj::OnMainWindowCreated(state, appDir, labels);
    state.ScoreFilePath = scores;

    // The steps of `chengji-cli process`, each timed on its own.
    std::vector<double> read, load, report, summary, analysis, comparison;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        auto book = files::ReadSpreadsheet(std::filesystem::u8path(scores));
        read.push_back(Seconds(t));
        if (!book) return Fail(book.error().message);

        t = Clock::now();
        auto grade = cj::LoadScoreGrade(state, *book, true);
        load.push_back(Seconds(t));
        if (!grade) return Fail(grade.error().message);
        auto model = std::make_shared<const cj::GradeModel>(std::move(*grade));

        t = Clock::now();
        const cj::ImportReport findings = cj::MakeImportReport(state, *model);
        report.push_back(Seconds(t));

        SilentPorts ports;
        t = Clock::now();
        cj::RunOptions options;
        options.analysis = false;
        options.archive = false;
        if (cj::ProcessingRun(state, ports, ports, options, std::move(*book), model) !=
            cj::RunEnd::Finished)
            return Fail(ports.last);
        summary.push_back(Seconds(t));

        cj::AnalysisSettings settings;
        settings.classCount = cj::ClassCount(state.ClassCountText);
        for (const auto& s : cj::RunSubjects(state))
            settings.subjects.push_back(
                {s, cj::NumberValue(cj::ReadSetting(appDir, cj::FullMarkKey(s)))});
        t = Clock::now();
        if (!cj::WriteAnalysisWorkbook(*model, settings, cj::AnalysisWorkbookPath(appDir)))
            return Fail("成绩分析.xlsx");
        analysis.push_back(Seconds(t));

        auto now = cj::ExamHeader(state);
        if (!now) return Fail(now.error().message);
        cj::AddExamStudents(*now, *model);
        cj::ExamRecord before = *now;
        for (size_t k = 0; k < before.students.size(); k += 20)
            before.students[k].examNumber += "-";
        t = Clock::now();
        const cj::Comparison compared = cj::CompareExams(*now, before);
        comparison.push_back(Seconds(t));
        if (compared.anotherGrade) return Fail(cj::AnotherGradeMessage(compared));
    }
    std::printf(
        "phases (median of %d): read %.1f ms, grade model %.1f ms, import report %.1f ms, "
        "statistics and the summary %.1f ms, analysis workbook %.1f ms, comparison with an "
        "earlier exam (before its sheets) %.1f ms\n",
        runs, Median(read) * 1e3, Median(load) * 1e3, Median(report) * 1e3,
        Median(summary) * 1e3, Median(analysis) * 1e3, Median(comparison) * 1e3);
    return 0;
}
