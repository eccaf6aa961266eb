// The score-entry workbook that the teachers fill in.
#pragma once

#include <filesystem>

#include "core/app_state.h"
#include "core/ports.h"
#include "common/result.h"
#include "platform/sheet/automation.h"

namespace cj {

// "生成EXCEL": a new workbook with the heading row for SelectedSubjects, shown
// in the desktop spreadsheet application; messages go through `messages`.
void GenerateScoreWorkbook(const AppState& state, SpreadsheetLauncher& launcher,
                           MessagePort& messages);

// Starts the desktop spreadsheet application with a new workbook that the user
// sees, as "生成EXCEL" and "打开查看" do. Without an application the message
// "你没有安装EXCEL程序，请安装后再查看" is shown (no icon) and false returned.
bool StartVisibleWorkbook(SpreadsheetApp& app, SpreadsheetWorkbook& book, MessagePort& messages);

// The same workbook written to a file (for the command line).
Status WriteScoreWorkbook(const AppState& state, const std::filesystem::path& out);

}  // namespace cj
