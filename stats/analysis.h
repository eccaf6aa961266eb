// 成绩分析.xlsx: the ranking list and the per-subject figures of a grade, the
// score bands and two charts, written beside 汇总成绩.xls after every run.
// Every figure comes from the grade model through statistics.h.
//
// Sheets:
//   成绩排名  one row per student: 考号, 姓名, 班级, the subjects, 总分, 年级名次,
//             班级名次, a 名次 per subject; best 总分 first, no 总分 last.
//             Printed at full size with grid lines: the scores on one page,
//             the ranks on the next (考号, 姓名, 班级 repeated)
//   成绩条    a slip per student (headings, the student's row, an empty row
//             to cut along), class by class, a page break before each class
//   临界生    per class and line of 总分 (the two cut-offs, 优秀, 及格), the
//             students within the margin below and above it
//   学科分析  per subject (and 总分) and scope (一班 … and 合计): 参考人数,
//             缺考人数, 最高分, 最低分, 平均分, 标准差, 优秀人数, 及格人数, 低分人数
//   分数段    per subject and band of a tenth of the full mark, the students of
//             each class and of the grade ("108–120", then "96–<108" …)
//   图表      the classes' averages per subject, and the two charts
// and with a comparison with an earlier exam (stats/comparison.h):
//   进退步    one row per student: both exams' 总分 and ranks, the rank changes,
//             class by class, the largest rise first, a class to a page
//   班级对比  per subject of both exams (and 总分) and scope: both exams' 人平分,
//             均分比值, 优秀率, 及格率 with their changes, and the top-N counts
//   对比说明  the exam compared, the students matched per rule, the students of
//             one exam only and the 考号 standing for two names
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/app_state.h"
#include "settings/settings_file.h"
#include "stats/grade.h"

namespace cj {

struct Comparison;

inline std::filesystem::path AnalysisWorkbookPath(const std::string& appDir) {
    return AppFile(appDir, "成绩分析.xlsx");
}

// The text columns the analysis shows: load the grade model with these as its
// text headings (GradeModel::Load's third argument), in this order.
inline const std::vector<std::string>& AnalysisTextHeadings() {
    static const std::vector<std::string> kHeadings = {"考号", "姓名"};
    return kHeadings;
}

struct AnalysisSubject {
    std::string name;
    double fullMark = 0;
};

struct AnalysisSettings {
    int classCount = 0;
    // The selected subjects in their order, then 总分 (always last). The grade
    // model must have read each of them.
    std::vector<AnalysisSubject> subjects;
    // The print header of every sheet: the exam's name and the processing date.
    std::string examName;
    std::string processedOn;
    // The two cut-offs (the N of 前N名) for 临界生; a cut-off below 1 is left out.
    double topN[2] = {0, 0};
    // 临界分差: how far below or above a line a student counts as near it.
    double margin = kDefaultMargin;
};

// Writes the workbook to `target` whole or not at all (a temporary file in the
// same folder, renamed over it), so a failure leaves an old file as it was.
// With a comparison with an earlier exam, its sheets follow the others.
Status WriteAnalysisWorkbook(const GradeModel& grade, const AnalysisSettings& settings,
                             const std::filesystem::path& target,
                             const Comparison* comparison = nullptr);

}  // namespace cj
