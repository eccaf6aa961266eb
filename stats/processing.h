// "数据处理": the statistics of a whole grade, written into 汇总成绩.xls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/ports.h"
#include "common/result.h"
#include "platform/xls/workbook.h"

namespace cj {

class QueryRecordset;

// Runs the whole processing over ScoreFilePath. Returns true when it ended with
// "数据处理完毕，请查看！！！！"; on every failure a warning has been shown and the
// summary workbook is unchanged.
bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages);

// The same over the score workbook as the import has just read it from
// ScoreFilePath (the command line imports and processes in one go).
bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages,
                   xls::Workbook importedScores);

// --- The steps of a run, each over the two open recordsets. ---

// Whom a statistic is about: one class (its number) or the whole grade.
struct Scope {
    int classNumber = 0;  // 0 for the whole grade
    static Scope Grade() { return {0}; }
    static Scope Class(int k) { return {k}; }
    bool isGrade() const { return classNumber == 0; }
};

enum class CutOff { First, Second };

// What every step needs: the state (settings texts, AppDir), the recordset on
// the score sheet (记录集1) and the one on the summary sheet (记录集).
struct RunContext {
    const AppState& state;
    QueryRecordset& scores;
    QueryRecordset& summary;
    // Whether the score sheet has a 语文 column; the whole grade's size counts
    // its non-empty cells, or else the rows that carry a class number.
    bool hasChineseColumn = true;
};

// Field 0 of the first row of a statement on the score sheet; nullopt when the
// value is empty (NULL). A failed statement is an error.
Result<std::optional<double>> QueryScoreValue(QueryRecordset& scores, std::string_view sql);

// Writes `text` into `field` of the first summary row of subject `s` whose
// 项目 is `item`. Subject and item are bound as parameters.
Status WriteSummaryValue(QueryRecordset& summary, std::string_view s, std::string_view item,
                         std::string_view field, std::string_view text);

// 人平分 of one subject and scope: the average rounded to two decimals, or an
// empty cell when the scope has no score.
Status WriteAverage(RunContext& ctx, const std::string& s, Scope scope);

// 优秀率, 及格率, 低分率 (lines at 80 %, 60 % and 20 % of the full mark) and
// 综合指数. A scope without students leaves the four cells empty.
Status WriteRatesAndIndex(RunContext& ctx, const std::string& s, Scope scope);

// Gives the rows whose 项目 matches 前%名, in sheet order, alternately the first
// and the second cut-off's label (an odd last row gets the first label).
Status RelabelTopNRows(RunContext& ctx);

// The cut-off score M of the cut-off (the N-th best score of the grade in s, or
// the lowest score when fewer than N have one), written by a class as "≥M" into
// 分数段, and the number of the scope's students at or above M. With no score
// at all 分数段 stays empty and the count is 0.
Status WriteTopNRow(RunContext& ctx, const std::string& s, Scope scope, CutOff cutOff);

}  // namespace cj
