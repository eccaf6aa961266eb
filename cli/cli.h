// The command line program's shared pieces: the context every command gets and
// the commands themselves, one file each.
#pragma once

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/ports.h"

namespace cj::cli {

// Exit codes of chengji-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the system reported a failure
inline constexpr int kExitUsage = 2;    // the command line itself is wrong
// The summary (and analysis) were written, the exam could not be stored.
inline constexpr int kExitArchiveNotUpdated = 3;

// The main window's labels on the terminal: nothing is printed, the texts are
// kept so that a command can show them.
using TerminalLabels = MainLabelTexts;

struct Context {
    AppState& state;         // filled from sys.ini of the chosen AppDir
    MessagePort& messages;   // prints the system's messages
    TerminalLabels& labels;  // prints nothing; keeps what the main window would show
    WaitWindowPort& wait;    // silent
    SpreadsheetLauncher& launcher;
};

// Each command gets the arguments after its name and returns an exit code.
int CmdApply(Context& ctx, const std::vector<std::string>& args);
int CmdSheet(Context& ctx, const std::vector<std::string>& args);
int CmdProcess(Context& ctx, const std::vector<std::string>& args);
int CmdShow(Context& ctx, const std::vector<std::string>& args);
int CmdExams(Context& ctx, const std::vector<std::string>& args);

}  // namespace cj::cli
