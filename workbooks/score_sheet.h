// The score-entry workbook that the teachers fill in.
#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "app/ports.h"
#include "common/result.h"

namespace cj {

// "生成EXCEL": a new workbook with the heading row for SelectedSubjects, shown
// in the desktop spreadsheet application; messages go through `messages`.
void GenerateScoreWorkbook(const AppState& state, SpreadsheetLauncher& launcher,
                           MessagePort& messages);

// The same workbook written to a file (for the command line).
Status WriteScoreWorkbook(const AppState& state, const std::filesystem::path& out);

}  // namespace cj
