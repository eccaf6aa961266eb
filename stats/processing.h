// "数据处理": the statistics of a whole grade, written into 汇总成绩.xls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/app_state.h"
#include "core/ports.h"
#include "platform/xls/workbook.h"
#include "stats/grade.h"

namespace cj {

class QueryRecordset;

// The message a finished run ends with.
inline constexpr const char* kRunFinished = "数据处理完毕，请查看！！！！";

// Which stored exam a run compares its exam with.
enum class CompareWith {
    Earlier,  // the newest exam stored before this one
    None,
    Named,  // RunOptions::compareName
};

// What a run does besides the summary.
struct RunOptions {
    bool analysis = true;  // write 成绩分析.xlsx
    // Store the exam in 成绩档案.db and compare it with an earlier one; off,
    // the run is a trial that neither stores nor compares.
    bool archive = true;
    // A stored exam of the same name from another file or with other settings
    // is replaced (otherwise the run refuses before writing anything).
    bool replace = false;
    CompareWith compare = CompareWith::Earlier;  // only with the analysis
    std::string compareName;
};

enum class RunEnd {
    Failed,             // a warning has been shown; no file was changed
    Finished,           // ended with kRunFinished
    ArchiveNotUpdated,  // summary (and analysis) written, the exam not stored: a warning says why
    NameClash,          // refused before writing: the name is an other stored exam's
};

// Runs the whole processing over ScoreFilePath, under the exam name
// CurrentExamName(state): the summary, then the exam stored in the archive,
// then the analysis with its comparison. The summary never depends on the
// archive. `importedScores` is the score workbook as the import has just read
// it from ScoreFilePath (the command line imports and processes in one go),
// `grade` its grade model when the import report has read it (LoadScoreGrade,
// with 姓名 for an analysis or the archive).
RunEnd ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages,
                     const RunOptions& options, std::optional<xls::Workbook> importedScores = {},
                     std::shared_ptr<const GradeModel> grade = nullptr);

// The run with the default options. Returns true when the summary was
// written (the archive may not have been: a warning has said so); on every
// failure a warning has been shown and the summary workbook is unchanged.
bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages);

// --- The steps of a run: first every figure of a subject is computed through
// the statements on the score sheet, then the figures are written. ---

// Whom a statistic is about: one class (its number) or the whole grade.
struct Scope {
    int classNumber = 0;  // 0 for the whole grade
    static Scope Grade() { return {0}; }
    static Scope Class(int k) { return {k}; }
    bool isGrade() const { return classNumber == 0; }
};

enum class CutOff { First, Second };

// What the run needs of the settings, read once.
struct RunSettings {
    int classCount = 0;
    std::string topNText[2];   // the two cut-offs as typed ("70")
    std::string topNLabel[2];  // their labels ("前70名")
    // Whether 语文 is a subject of the run: the whole grade's size then counts
    // its scores, otherwise the rows that carry a class number.
    bool sizeByChinese = true;
};

// The figures of one subject in one scope.
struct ScopeFigures {
    std::optional<double> average;                          // nullopt without scores
    double size = 0;                                        // students in the scope
    double excellent = 0, pass = 0, low = 0, positive = 0;  // counts against the lines
    double reaching[2] = {0, 0};                            // students at or above each cut-off
};

struct SubjectFigures {
    std::string subject;
    double fullMark = 0;
    std::optional<double> cutOff[2];    // the N-th best score of the grade
    std::vector<ScopeFigures> classes;  // classes 1 … classCount
    ScopeFigures grade;
    const ScopeFigures& Of(Scope scope) const {
        return scope.isGrade() ? grade : classes[scope.classNumber - 1];
    }
};

// Field 0 of the first row of a statement on the score sheet; nullopt when the
// value is empty (NULL). A failed statement is an error.
Result<std::optional<double>> QueryScoreValue(QueryRecordset& scores, std::string_view sql);

// Every figure of subject s (or 总分), each cut-off once for the subject.
Result<SubjectFigures> ComputeSubjectFigures(QueryRecordset& scores, const RunSettings& settings,
                                             const std::string& s, double fullMark);

// Writes `text` into `field` of the first summary row of subject `s` whose
// 项目 is `item`. Subject and item are bound as parameters.
Status WriteSummaryValue(QueryRecordset& summary, std::string_view s, std::string_view item,
                         std::string_view field, std::string_view text);

// 人平分: the average rounded to two decimals, or an empty cell when the scope
// has no score.
Status WriteAverage(QueryRecordset& summary, const SubjectFigures& f, Scope scope);

// 优秀率, 及格率, 低分率 (lines at 80 %, 60 % and 20 % of the full mark) and
// 综合指数. A scope without students leaves the four cells empty.
Status WriteRatesAndIndex(QueryRecordset& summary, const SubjectFigures& f, Scope scope);

// Gives the rows whose 项目 matches 前%名, in sheet order, alternately the first
// and the second cut-off's label (an odd last row gets the first label).
Status RelabelTopNRows(QueryRecordset& summary, const RunSettings& settings);

// A cut-off row: the number of the scope's students at or above the cut-off
// score M (the N-th best score of the grade, or the lowest score when fewer
// than N have one); a class's call also writes "≥M" into 分数段, M with every
// decimal it has, as it was compared ("≥89.996", "≥118.5", "≥120"). With no score
// at all 分数段 stays empty and the count is 0.
Status WriteTopNRow(QueryRecordset& summary, const SubjectFigures& f, Scope scope, CutOff cutOff,
                    const RunSettings& settings);

}  // namespace cj
