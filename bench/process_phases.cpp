// Where the time of one processing run goes, on a score workbook given on the
// command line (scripts/bench makes a grade of 65,535 students):
//   process_phases APPDIR SCORES.xls RUNS
// APPDIR holds the applied settings and 汇总成绩.xls. Prints the median of RUNS
// runs for each phase: reading the workbook, loading the grade model, the
// statistics (every figure of every subject through the query interface), and
// the rest of the run (checks, writing and saving the summary).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands.h"
#include "common/text.h"
#include "platform/query/query.h"
#include "settings/settings_file.h"
#include "stats/analysis.h"
#include "stats/grade.h"
#include "stats/grade_query.h"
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
        std::fprintf(stderr, "usage: process_phases APPDIR SCORES.xls RUNS\n");
        return 2;
    }
    const std::string appDir = argv[1], scores = argv[2];
    const int runs = std::max(1, std::atoi(argv[3]));
    cj::AppState state;
    cj::MainLabelTexts labels;
    cj::OnMainWindowCreated(state, appDir, labels);
    state.ScoreFilePath = scores;
    std::vector<std::string> subjects = state.SelectedSubjects;
    subjects.push_back(cj::kTotalSubject);
    cj::RunSettings settings;
    settings.classCount = cj::ClassCount(state.ClassCountText);
    settings.topNText[0] = state.TopN1Text;
    settings.topNText[1] = state.TopN2Text;

    cj::AnalysisSettings analysisSettings{settings.classCount, {}};
    for (const auto& s : subjects)
        analysisSettings.subjects.push_back(
            {s, cj::NumberValue(cj::ReadSetting(appDir, cj::FullMarkKey(s)))});

    std::vector<double> read, load, statistics, analysis, rest;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        auto book = xls::ReadWorkbook(scores);
        read.push_back(Seconds(t));
        if (!book) return Fail(book.error().message);

        t = Clock::now();
        auto grade = cj::GradeModel::Load(book->sheets()[0], subjects, cj::AnalysisTextHeadings());
        load.push_back(Seconds(t));
        if (!grade) return Fail(grade.error().message);

        t = Clock::now();
        cj::QueryConnection connection;
        auto model = std::make_shared<const cj::GradeModel>(std::move(*grade));
        if (cj::Status st = connection.Open(*book, scores, false, cj::GradeSheetModel(model, "Sheet1"));
            !st)
            return Fail(st.error().message);
        cj::QueryRecordset rs;
        rs.SetConnection(connection);
        for (const auto& s : subjects) {
            const double full = cj::NumberValue(cj::ReadSetting(appDir, cj::FullMarkKey(s)));
            if (auto f = cj::ComputeSubjectFigures(rs, settings, s, full); !f)
                return Fail(f.error().message);
        }
        statistics.push_back(Seconds(t));

        t = Clock::now();
        if (!cj::WriteAnalysisWorkbook(*model, analysisSettings, cj::AnalysisWorkbookPath(appDir)))
            return 1;
        analysis.push_back(Seconds(t));

        // The whole run on the workbook as read; the rest is what is not above.
        SilentPorts ports;
        t = Clock::now();
        if (!cj::ProcessingRun(state, ports, ports, std::move(*book))) return Fail(ports.last);
        rest.push_back(
            std::max(0.0, Seconds(t) - load.back() - statistics.back() - analysis.back()));
    }
    std::printf(
        "phases (median of %d): read %.1f ms, load %.1f ms, statistics %.1f ms, "
        "analysis workbook %.1f ms, checks and writing the summary %.1f ms\n",
        runs, Median(read) * 1e3, Median(load) * 1e3, Median(statistics) * 1e3,
        Median(analysis) * 1e3, Median(rest) * 1e3);
    return 0;
}
