// Helpers for the tests of import and processing: recording ports, a fresh
// program folder per test, and settings applied as the settings window would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/ports.h"
#include "app/settings_commands.h"

namespace cj::testing {

struct RecordingMessages : MessagePort {
    std::vector<std::string> texts;
    std::vector<MessageIcon> icons;
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        texts.push_back(text);
        icons.push_back(icon);
    }
};

struct RecordingWait : WaitWindowPort {
    int shown = 0;
    int closed = 0;
    void Show() override { ++shown; }
    void Close() override { ++closed; }
};

using RecordingLabels = MainLabelTexts;

// A new empty folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("cj_stats_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

struct GradeSettings {
    std::vector<std::string> subjects;             // in the order of SelectedSubjects
    std::map<std::string, std::string> fullMarks;  // subject -> full-mark text
    std::string classes;
    std::string top1, top2;
};

// Applies the settings in `appDir` through the settings window's apply, which
// also builds 汇总成绩.xls; returns the state the main window would then hold.
inline AppState ApplyGrade(const std::string& appDir, const GradeSettings& g) {
    AppState state;
    state.AppDir = appDir;
    state.SelectedSubjects = g.subjects;
    SettingsForm form;
    form.fullMarkText = g.fullMarks;
    for (const auto& s : StartupSubjectOrder()) {
        form.ticked[s] = std::find(g.subjects.begin(), g.subjects.end(), s) != g.subjects.end();
        EXPECT_TRUE(ToggleSubject(state, s, form.ticked[s]).ok());
    }
    state.SelectedSubjects = g.subjects;  // the clicks above only stored the choices
    form.classCountText = g.classes;
    form.topN1Text = g.top1;
    form.topN2Text = g.top2;
    RecordingLabels labels;
    RecordingMessages messages;
    Status st = ApplySettings(state, form, labels, messages);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    EXPECT_TRUE(messages.texts.empty());
    return state;
}

inline std::string FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::filesystem::path Fixture(const char* name) {
    return std::filesystem::path(CJ_FIXTURES) / "stats" / std::filesystem::u8path(name);
}

}  // namespace cj::testing
