// Startup: where the program keeps its files, and the state and main-window
// labels that sys.ini gives at the creation of the main window.
#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "common/encoding.h"
#include "common/recorders.h"
#include "common/temp_dir.h"
#include "app/settings_commands.h"

namespace cj {
namespace {

using cj::testing::LabelRecorder;
using cj::testing::TempDir;
using Subjects = std::vector<std::string>;

void PutSettings(const TempDir& dir, const std::string& utf8) {
    std::ofstream(dir.path() / "sys.ini", std::ios::binary) << Utf8ToGbk(utf8).value();
}

TEST(OnMainWindowCreated, WithoutSettingsFile) {
    TempDir dir;
    AppState state;
    LabelRecorder labels;
    OnMainWindowCreated(state, dir.str() + "/", labels);
    EXPECT_EQ(state.AppDir, dir.str());  // no trailing separator
    EXPECT_TRUE(state.SelectedSubjects.empty());
    EXPECT_EQ(state.ClassCountText, "");
    EXPECT_EQ(state.TopN1Label, "前名");
    EXPECT_EQ(labels.classCount, "未设置");  // not "一共个班"
    EXPECT_EQ(labels.topN, "未设置");        // not "前名     前名"
    EXPECT_EQ(labels.subjectList, "");
    ASSERT_EQ(labels.fullMark.size(), 9u);
    for (const auto& [subject, caption] : labels.fullMark) EXPECT_EQ(caption, subject);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sys.ini"));  // nothing written
}

TEST(OnMainWindowCreated, ReadsTheSettings) {
    TempDir dir;
    PutSettings(dir,
                "[学科状态]\r\n化学=是\r\n数学=是的\r\n英语=否\r\n物理=\r\n语文=是\r\n"
                "语文满分=0\r\n数学满分=\r\n化学满分=40\r\n班级数=abc\r\n成绩项目1=70\r\n"
                "成绩项目2=140\r\n");
    AppState state;
    LabelRecorder labels;
    OnMainWindowCreated(state, dir.str(), labels);
    // Only the exact "是" selects, in the fixed order whatever the file order.
    EXPECT_EQ(state.SelectedSubjects, (Subjects{"语文", "化学"}));
    EXPECT_EQ(labels.subjectList, "语文  化学  ");
    EXPECT_EQ(labels.fullMark["语文"], "语文0");
    EXPECT_EQ(labels.fullMark["数学"], "数学");
    EXPECT_EQ(labels.fullMark["化学"], "化学40");
    EXPECT_EQ(state.ClassCountText, "abc");
    EXPECT_EQ(labels.classCount, "一共abc个班");
    EXPECT_EQ(state.TopN1Text, "70");
    EXPECT_EQ(state.TopN2Label, "前140名");
    EXPECT_EQ(labels.topN, "前70名     前140名");
}

TEST(OnMainWindowCreated, NewStartRestoresTheFixedOrder) {
    TempDir dir;
    PutSettings(dir, "[学科状态]\r\n语文=是\r\n数学=是\r\n英语=是\r\n");
    AppState first;
    LabelRecorder labels;
    OnMainWindowCreated(first, dir.str(), labels);
    ASSERT_TRUE(ToggleSubject(first, "语文", false).ok());
    ASSERT_TRUE(ToggleSubject(first, "化学", true).ok());
    ASSERT_TRUE(ToggleSubject(first, "语文", true).ok());
    EXPECT_EQ(first.SelectedSubjects, (Subjects{"数学", "英语", "化学", "语文"}));

    AppState second;
    OnMainWindowCreated(second, dir.str(), labels);
    EXPECT_EQ(second.SelectedSubjects, (Subjects{"语文", "数学", "英语", "化学"}));
    EXPECT_EQ(labels.subjectList, "语文  数学  英语  化学  ");
}

// Sets an environment variable for the length of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DefaultAppDir, ProgramFolderElseUserDataFolder) {
    TempDir dir;
    EXPECT_EQ(DefaultAppDir(dir.path() / "chengji"), dir.str());

    // A program folder that cannot be written (here: one that does not exist).
    const std::filesystem::path program = dir.path() / "no" / "such" / "chengji";
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir.str() + "/data").c_str());
        EXPECT_EQ(DefaultAppDir(program), dir.str() + "/data/chengji");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data" / "chengji"));
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", (dir.str() + "/home").c_str());
        EXPECT_EQ(DefaultAppDir(program), dir.str() + "/home/.local/share/chengji");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "home/.local/share/chengji"));
    }
}

// Installed under a system prefix, the program keeps its files in the user's
// folder even when it could write beside itself (root can): files there would
// outlive the package's removal.
TEST(DefaultAppDir, SystemPrefixAlwaysUserDataFolder) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", (dir.str() + "/data").c_str());
    for (const char* program : {"/usr/bin/chengji", "/usr/local/bin/chengji-cli",
                                "/opt/chengji/bin/chengji", "/usr/../opt/x/chengji"})
        EXPECT_EQ(DefaultAppDir(program), dir.str() + "/data/chengji") << program;
    std::filesystem::create_directories(dir.path() / "usr");  // a portable install's folder
    EXPECT_EQ(DefaultAppDir(dir.path() / "usr" / "chengji"), dir.str() + "/usr");
}

}  // namespace
}  // namespace cj
