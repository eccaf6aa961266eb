// Startup without a window: where the program keeps its files, and filling the
// application state and the main window's labels from sys.ini once the main
// window exists.
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/commands.h"
#include "settings/settings_file.h"

namespace cj {
namespace {

// The per-user data folder: $XDG_DATA_HOME/chengji, else ~/.local/share/chengji.
std::filesystem::path UserDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "chengji";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = (home != nullptr && home[0] != '\0') ? home : "/tmp";
    return base / ".local" / "share" / "chengji";
}

// The folder as AppDir holds it: absolute, without a trailing separator.
std::string DirText(const std::filesystem::path& dir) {
    std::string text = std::filesystem::absolute(dir).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Whether a folder lies under a system prefix (/usr, /usr/local, /opt), where
// a package installs the program: files written there outlive its removal,
// even when the folder is writable (as it is to root).
bool IsSystemFolder(const std::filesystem::path& dir) {
    const std::filesystem::path normal = dir.lexically_normal();
    auto part = normal.begin();
    if (part == normal.end() || *part != "/") return false;
    ++part;
    return part != normal.end() && (*part == "usr" || *part == "opt");
}

}  // namespace

std::string DefaultAppDir(const std::filesystem::path& programFile) {
    std::filesystem::path programDir = std::filesystem::absolute(programFile).parent_path();
    // A portable install keeps its files beside the program, as on Windows.
    if (!IsSystemFolder(programDir) && ::access(programDir.c_str(), W_OK) == 0)
        return DirText(programDir);
    std::filesystem::path userDir = UserDataDir();
    std::error_code ec;
    std::filesystem::create_directories(userDir, ec);  // a failure shows at the first write
    return DirText(userDir);
}

void OnMainWindowCreated(AppState& state, const std::string& appDir, MainLabelsPort& labels) {
    state.AppDir = appDir;
    while (state.AppDir.size() > 1 && state.AppDir.back() == '/') state.AppDir.pop_back();

    state.ClassCountText = ReadSetting(state.AppDir, "班级数");
    state.TopN1Text = ReadSetting(state.AppDir, "成绩项目1");
    state.TopN2Text = ReadSetting(state.AppDir, "成绩项目2");

    for (const std::string& subject : StartupSubjectOrder())
        labels.SetFullMarkLabel(
            subject, FullMarkCaption(subject, ReadSetting(state.AppDir, FullMarkKey(subject))));

    state.TopN1Label = TopNLabelOf(state.TopN1Text);
    state.TopN2Label = TopNLabelOf(state.TopN2Text);
    labels.SetTopNLabel(TopNCaption(state));
    labels.SetClassCountLabel(ClassCountCaption(state.ClassCountText));

    // Only the exact text "是" selects a subject; the order is always the fixed one.
    state.SelectedSubjects.clear();
    for (const std::string& subject : StartupSubjectOrder())
        if (ReadSetting(state.AppDir, subject) == "是") state.SelectedSubjects.push_back(subject);
    labels.SetSubjectListLabel(SubjectListCaption(state.SelectedSubjects));
}

}  // namespace cj
