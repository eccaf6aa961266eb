// The import report: after a score file passed the import check, what in it a
// clerk should look at (texts that are not scores, scores above the full mark,
// classes outside the settings, duplicate 考号 …), each kind counted with its
// first cells. A report, not a refusal: the import succeeds. Every finding
// comes from the grade model's loader, so the report, the summary and the
// analysis read the file alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/app_state.h"
#include "core/ports.h"
#include "platform/xls/workbook.h"
#include "stats/grade.h"

namespace cj {

struct ImportFinding {
    std::string what;                // "成绩栏中既不是分数也不是缺考标记的文字"
    std::vector<std::string> places;  // every place: "D17“8五”", "第 5 行"
};

struct ImportReport {
    std::vector<ImportFinding> findings;
    bool empty() const { return findings.empty(); }
    // One line: how many places of how many kinds.
    std::string Summary() const;
    // One line per kind with its count and its first `perKind` places (all
    // with perKind 0).
    std::string Details(size_t perKind) const;
};

// The grade model of sheet Sheet1 of an accepted score workbook, as the run
// reads it: the run's subjects and 总分, and 考号 as text; with `names` 姓名
// too, which the analysis workbook shows. The command line reads it once for
// the report and the run.
Result<GradeModel> LoadScoreGrade(const AppState& state, const xls::Workbook& book, bool names);

// The report on that grade, with the full marks from sys.ini and the class
// count of the state; what the reader did in a special way (the workbook's
// notes) comes first.
ImportReport MakeImportReport(const AppState& state, const GradeModel& grade,
                              const std::vector<xls::ReadNote>& readerNotes = {});
// The same on sheet Sheet1 of the workbook (an error when it cannot be read).
Result<ImportReport> MakeImportReport(const AppState& state, const xls::Workbook& book);

// Shows the report, when there is anything in it, as one message: the summary
// line and the first places of each kind, the full list as its details.
void ShowImportReport(const ImportReport& report, MessagePort& messages);

}  // namespace cj
