// The desktop spreadsheet application: finds LibreOffice Calc (one that can
// show windows), WPS 表格, gnumeric or the desktop's default application for
// .xls files and starts it on a workbook, with an argument list and never
// through a shell.
//
// A workbook that should open as a new untitled document goes to LibreOffice as
// a template (-n). The other applications cannot do that, so the file is first
// copied into the user's documents folder as 成绩录入表.xls (成绩录入表(2).xls
// and so on when the name is taken; nothing is overwritten) and that copy opens.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ports.h"
#include "common/result.h"

namespace cj {

// What the launcher needs of the system, replaceable in tests.
struct LaunchEnvironment {
    // The full path of a program found on PATH, or nullopt.
    std::function<std::optional<std::filesystem::path>(const std::string& name)> findProgram;
    // Whether the desktop names a default application for .xls files.
    std::function<bool()> hasDefaultXlsApp;
    // Starts a program detached from us: argv[0] is its full path.
    std::function<Status(const std::vector<std::string>& argv)> startProcess;
    // The user's documents folder.
    std::function<std::filesystem::path()> documentsFolder;
    // Whether a LibreOffice program found on PATH can show a window.
    std::function<bool(const std::filesystem::path& program)> libreOfficeShowsWindows;
};

// The environment of this machine.
LaunchEnvironment SystemLaunchEnvironment();

class DesktopSpreadsheetLauncher : public SpreadsheetLauncher {
  public:
    explicit DesktopSpreadsheetLauncher(LaunchEnvironment env = SystemLaunchEnvironment())
        : env_(std::move(env)) {}

    bool Available() override;
    Status Open(const std::filesystem::path& file, bool asNewDocument) override;

  private:
    struct Choice {
        std::filesystem::path program;
        bool libreOffice = false;
        bool xdgOpen = false;
    };
    std::optional<Choice> Choose();

    LaunchEnvironment env_;
};

// Whether the LibreOffice that `program` starts can show a window. The
// desktop part of LibreOffice is a window plugin (libvclplug_gtk3lo.so, _kf5,
// _qt5, _qt6, _gen) beside soffice.bin in its program folder; an installation
// without one (Debian's headless "-nogui" packages) starts and shows nothing.
// True when the program is not in such a folder: it is tried.
bool LibreOfficeShowsWindows(const std::filesystem::path& program);

// Copies `source` into `folder` as 成绩录入表.xls, or 成绩录入表(n).xls with the
// smallest n >= 2 whose name is free; never replaces a file.
Result<std::filesystem::path> CopyAsScoreSheet(const std::filesystem::path& source,
                                               const std::filesystem::path& folder);

// Starts a program detached (it outlives us and is never waited for), with
// stdin, stdout and stderr on /dev/null. An error when it cannot be started.
Status StartDetached(const std::vector<std::string>& argv);

}  // namespace cj
