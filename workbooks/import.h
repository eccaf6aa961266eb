// "导入成绩": choosing a filled score workbook and checking its headings.
#pragma once

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/ports.h"
#include "common/result.h"

namespace xls {
class Workbook;
}

namespace cj {

class QueryRecordset;

// 1 when the recordset's field names hold every selected subject, 班级 and 总分.
int CheckScoreColumns(const AppState& state, const QueryRecordset& recordset);

// Asks for a file, checks it, and on success stores it in ScoreFilePath and
// shows it in the main window. Returns true when the file was accepted.
bool ImportScores(AppState& state, FileDialogPort& files, MainLabelsPort& labels,
                  MessagePort& messages, xls::Workbook* keep = nullptr);

// The check alone, for a given path (the command line uses it): true when
// accepted; otherwise the warning has been shown and nothing changed. With
// `keep`, an accepted workbook is handed over as read, so that a processing run
// right after it need not read the file again.
bool ImportScoreFile(AppState& state, const std::string& path, MainLabelsPort& labels,
                     MessagePort& messages, xls::Workbook* keep = nullptr);

// What a refusal says under its first line: what is wrong, then how to fix it.
// For a file that could not be read:
std::vector<std::string> ExplainReadFailure(const Error& error);
// For a workbook whose Sheet1 or headings fail the check, given the headings
// expected on row 1 (the selected subjects, 班级, 总分): the missing sheet with
// the sheets there are, headings standing on a later row, or each missing or
// doubled heading with its near misses (blanks, full-width characters, another
// usual name). Empty when the workbook passes.
std::vector<std::string> ExplainHeadingProblems(const xls::Workbook& book,
                                                const std::vector<std::string>& expected);

}  // namespace cj
