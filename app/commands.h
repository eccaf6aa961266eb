// Startup and the view command: the parts of the application shell that need
// no window.
#pragma once

#include <filesystem>
#include <string>

#include "core/app_state.h"
#include "core/ports.h"

namespace cj {

// The folder for sys.ini and 汇总成绩.xls: the program's own folder when it is
// writable, else the per-user data folder (created when missing).
std::string DefaultAppDir(const std::filesystem::path& programFile);

// Fills the state from sys.ini in `appDir` and sets the main window's labels.
void OnMainWindowCreated(AppState& state, const std::string& appDir, MainLabelsPort& labels);

// "打开查看": opens 汇总成绩.xls in the desktop spreadsheet application.
void ViewSummary(const AppState& state, SpreadsheetLauncher& launcher, MessagePort& messages);

// "成绩分析": opens 成绩分析.xlsx (written by each processing run) the same way;
// a warning when no run has written it yet.
void ViewAnalysis(const AppState& state, SpreadsheetLauncher& launcher, MessagePort& messages);

}  // namespace cj
