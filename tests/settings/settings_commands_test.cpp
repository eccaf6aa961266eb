// The settings window's logic: loading the boxes, subject clicks and the apply,
// checked through sys.ini, the state, the main window's labels and messages.
#include "app/settings_commands.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/recorders.h"
#include "common/temp_dir.h"
#include "settings/settings_file.h"

namespace cj {
namespace {

using cj::testing::LabelRecorder;
using cj::testing::MessageRecorder;
using cj::testing::TempDir;

// Reads sys.ini as raw bytes, so tests can check that a file was left unchanged byte for byte,
// encoding included.
std::string FileBytes(const TempDir& dir) {
    std::ifstream in(dir.path() / "sys.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Converts the UTF-8 test text to GBK before writing, so the file looks like one the program
// itself creates. value() is taken without a check, so the text must be representable in GBK.
void PutSettings(const TempDir& dir, const std::string& utf8) {
    std::ofstream(dir.path() / "sys.ini", std::ios::binary) << Utf8ToGbk(utf8).value();
}

// Records the calls of the summary builder and answers with `result`.
struct BuilderRecorder {
    // A snapshot of the state and the two cut-off texts as they were when ApplySettings called the
    // builder.
    struct Call {
        std::vector<std::string> subjects;
        std::string classCount, topN1, topN2;
    };
    std::vector<Call> calls;
    // Returned by every recorded call. The tests that expect a successful apply leave it
    // default-constructed.
    Status result;
    // The returned callable captures this, so the recorder must outlive every use of the
    // SummaryBuilder it hands out.
    SummaryBuilder fn() {
        return [this](const AppState& s, std::string_view t1, std::string_view t2) {
            calls.push_back(
                {s.SelectedSubjects, s.ClassCountText, std::string(t1), std::string(t2)});
            return result;
        };
    }
};

// Ticks are read from sys.ini, and only the exact values 是 and 否 produce an entry: 英语=是的 and 物理=
// are left out of the map. The class count and cut-offs come from the state, so the file's 班级数=5
// is ignored in favour of "7".
TEST(LoadSettingsWindow, TicksFromTheFileNumbersFromTheState) {
    TempDir dir;
    PutSettings(dir,
                "[学科状态]\r\n语文=是\r\n数学=否\r\n英语=是的\r\n物理=\r\n语文满分=120\r\n"
                "班级数=5\r\n成绩项目1=10\r\n");
    const std::string before = FileBytes(dir);
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = {"数学"};  // differs from the file on purpose
    state.ClassCountText = "7";
    state.TopN1Text = "70";
    state.TopN2Text = "140";

    SettingsForm form = LoadSettingsWindow(state);
    EXPECT_EQ(form.ticked, (std::map<std::string, bool>{{"语文", true}, {"数学", false}}));
    EXPECT_EQ(form.fullMarkText["语文"], "120");
    // A subject with no full-mark line reads as an empty text, not as a missing entry.
    EXPECT_EQ(form.fullMarkText["化学"], "");
    EXPECT_EQ(form.classCountText, "7");
    EXPECT_EQ(form.topN1Text, "70");
    EXPECT_EQ(form.topN2Text, "140");
    // Opening and closing the window changes nothing.
    EXPECT_EQ(FileBytes(dir), before);
    // Loading the window must not copy the file's ticks into SelectedSubjects. The list stays as
    // the state had it.
    EXPECT_EQ(state.SelectedSubjects, std::vector<std::string>{"数学"});
}

// ToggleSubject writes 是 or 否 at once and edits SelectedSubjects. Clearing a subject removes it
// and keeps the others in order. Ticking it again appends it at the end, so 语文 moves from first to
// last.
TEST(ToggleSubject, StoresAtOnceAndMovesToTheEnd) {
    TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = {"语文", "数学", "英语"};

    ASSERT_TRUE(ToggleSubject(state, "语文", false).ok());
    EXPECT_EQ(ReadSetting(dir.str(), "语文"), "否");
    EXPECT_EQ(state.SelectedSubjects, (std::vector<std::string>{"数学", "英语"}));
    ASSERT_TRUE(ToggleSubject(state, "语文", true).ok());
    EXPECT_EQ(ReadSetting(dir.str(), "语文"), "是");
    EXPECT_EQ(state.SelectedSubjects, (std::vector<std::string>{"数学", "英语", "语文"}));

    // Clearing a subject that is not in the list stores the choice only.
    ASSERT_TRUE(ToggleSubject(state, "物理", false).ok());
    EXPECT_EQ(ReadSetting(dir.str(), "物理"), "否");
    EXPECT_EQ(state.SelectedSubjects, (std::vector<std::string>{"数学", "英语", "语文"}));
}

// 总分 cannot be toggled: the call returns Invalid, leaves the list empty and creates no sys.ini.
TEST(ToggleSubject, Failures) {
    TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    Status s = ToggleSubject(state, "总分", true);
    EXPECT_EQ(s.error().code, ErrorCode::Invalid);
    EXPECT_TRUE(state.SelectedSubjects.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sys.ini"));

    // sys.ini cannot be written: reported, while the session follows the box.
    state.AppDir = (dir.path() / "missing").string();
    s = ToggleSubject(state, "化学", true);
    EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
    EXPECT_EQ(state.SelectedSubjects, std::vector<std::string>{"化学"});
}

// Builds a form with fixed class count 7 and cut-offs 70 and 140. marginText keeps its default,
// which the tests below rely on being accepted.
SettingsForm Form(std::map<std::string, std::string> marks, std::map<std::string, bool> ticked) {
    SettingsForm form;
    form.fullMarkText = std::move(marks);
    form.ticked = std::move(ticked);
    form.classCountText = "7";
    form.topN1Text = "70";
    form.topN2Text = "140";
    return form;
}

// The apply stores every full mark and the total, refreshes the labels and state, and calls the
// builder once with the updated state.
TEST(ApplySettings, StoresRefreshesAndRebuilds) {
    TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = {"数学", "英语", "语文"};  // 语文 was cleared and ticked again
    LabelRecorder labels;
    MessageRecorder messages;
    BuilderRecorder builder;
    const SettingsForm form =
        Form({{"语文", "120"}, {"数学", "120"}, {"英语", "100"}, {"物理", "60"}, {"化学", ""}},
             {{"语文", true}, {"数学", true}, {"英语", true}, {"物理", false}});

    ASSERT_TRUE(ApplySettings(state, form, labels, messages, builder.fn()).ok());
    // Only ticked subjects are summed: 120 + 120 + 100 = 340. The unticked 物理's 60 is still stored
    // under its own key.
    EXPECT_EQ(ReadSetting(dir.str(), "总分满分"), "340");  // the unticked 60 does not count
    EXPECT_EQ(ReadSetting(dir.str(), "物理满分"), "60");
    EXPECT_EQ(ReadSetting(dir.str(), "班级数"), "7");
    EXPECT_EQ(ReadSetting(dir.str(), "成绩项目1"), "70");
    EXPECT_EQ(ReadSetting(dir.str(), "成绩项目2"), "140");
    // An empty box is stored as an empty value, not left out.
    EXPECT_NE(FileBytes(dir).find(Utf8ToGbk("\r\n化学满分=\r\n").value()), std::string::npos);
    // Choices are stored by the clicks, not by the apply.
    EXPECT_EQ(ReadSetting(dir.str(), "语文"), "");

    EXPECT_EQ(labels.fullMark["物理"], "物理60");
    // A subject with an empty full mark is labelled with its name alone. Nine labels show that the
    // apply sets one label for every subject it knows, not only the ones in the form.
    EXPECT_EQ(labels.fullMark["化学"], "化学");
    EXPECT_EQ(labels.fullMark.size(), 9u);
    // Subjects follow SelectedSubjects order, each followed by two spaces.
    EXPECT_EQ(labels.subjectList, "数学  英语  语文  ");
    EXPECT_EQ(labels.classCount, "一共7个班");
    // The two cut-off labels are joined by five spaces.
    EXPECT_EQ(labels.topN, "前70名     前140名");
    EXPECT_EQ(state.ClassCountText, "7");
    EXPECT_EQ(state.TopN1Label, "前70名");
    EXPECT_EQ(state.TopN2Label, "前140名");
    EXPECT_EQ(state.TopN2Text, "140");
    EXPECT_TRUE(messages.shown.empty());

    ASSERT_EQ(builder.calls.size(), 1u);
    EXPECT_EQ(builder.calls[0].subjects, state.SelectedSubjects);
    EXPECT_EQ(builder.calls[0].classCount, "7");
    EXPECT_EQ(builder.calls[0].topN1, "70");
    EXPECT_EQ(builder.calls[0].topN2, "140");
    // A second apply with the same form builds again; nothing is skipped when the settings are
    // unchanged.
    ASSERT_TRUE(ApplySettings(state, form, labels, messages, builder.fn()).ok());
    EXPECT_EQ(builder.calls.size(), 2u);
}

// The total is accumulated in a 32-bit int over the ticked subjects in order. Each full mark is
// truncated to an integer, so 0.6 + 0.6 gives 0 + 0. Non-numeric text counts as 0, so "abc", "x",
// "50" gives 50. Negatives are allowed. A running sum or single mark that leaves the int range
// refuses the whole apply.
TEST(ApplySettings, TotalFullMark) {
    struct Case {
        std::vector<std::string> ticked;  // full marks of the ticked subjects, in order
        const char* total;                // nullptr: refused
    } cases[] = {
        {{}, "0"},
        {{"120", "120", "100"}, "340"},
        {{"0.6", "0.6"}, "0"},  // each step truncates
        {{"abc", "x", "50"}, "50"},
        {{"-10", "30"}, "20"},
        {{"2147483647"}, "2147483647"},
        {{"2147483647", "1"}, nullptr},
        {{"-2147483648", "-1"}, nullptr},
        {{"1e12"}, nullptr},
        {{"1e999"}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        AppState state;
        state.AppDir = dir.str();
        LabelRecorder labels;
        MessageRecorder messages;
        BuilderRecorder builder;
        SettingsForm form = Form({}, {});
        // Marks go to 语文, 数学, 英语 in that order, so a case may list at most three.
        const char* order[] = {"语文", "数学", "英语"};
        for (size_t i = 0; i < c.ticked.size(); ++i) {
            form.fullMarkText[order[i]] = c.ticked[i];
            form.ticked[order[i]] = true;
        }
        Status s = ApplySettings(state, form, labels, messages, builder.fn());
        if (c.total != nullptr) {
            ASSERT_TRUE(s.ok()) << c.total;
            EXPECT_EQ(ReadSetting(dir.str(), "总分满分"), c.total);
            continue;
        }
        // Refused: a warning, and nothing stored, changed or rebuilt.
        ASSERT_FALSE(s.ok()) << c.ticked.back();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_NE(messages.shown[0].text.find("总分满分"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "sys.ini"));
        EXPECT_EQ(state.TopN1Text, "");
        // On a refusal the cut-off label is never updated.
        EXPECT_EQ(labels.topN, "(未设置)");
        EXPECT_TRUE(builder.calls.empty());
    }
}

// An empty class count, cut-off or full mark of a ticked subject would build a
// summary whose rows read "前名": refused, naming the field, before anything is
// stored. 临界分差 may be empty (10 points) but not something else.
TEST(ApplySettings, EmptySettingsAreRefusedNamingTheField) {
    // Each case edits the baseline form through a captureless lambda stored as a function pointer.
    // named is a piece of the expected warning, or nullptr when the apply must succeed.
    struct Case {
        void (*change)(SettingsForm&);
        const char* named;  // nullptr: accepted
    } cases[] = {
        {[](SettingsForm& f) { f.classCountText = ""; }, "班级数没有填写"},
        {[](SettingsForm& f) { f.topN1Text = " "; }, "第一个前N名没有填写"},
        {[](SettingsForm& f) { f.topN2Text = ""; }, "第二个前N名没有填写"},
        {[](SettingsForm& f) { f.fullMarkText["数学"] = ""; }, "数学已选择，但它的满分没有填写"},
        {[](SettingsForm& f) { f.marginText = "abc"; }, "临界分差“abc”不是大于 0 的数"},
        {[](SettingsForm& f) { f.marginText = "0"; }, "临界分差“0”"},
        {[](SettingsForm& f) { f.fullMarkText["英语"] = ""; }, nullptr},  // not ticked
        {[](SettingsForm& f) { f.marginText = "7.5"; }, nullptr},
        {[](SettingsForm& f) { f.marginText = ""; }, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        AppState state;
        state.AppDir = dir.str();
        LabelRecorder labels;
        MessageRecorder messages;
        BuilderRecorder builder;
        // 语文 and 数学 are ticked and 英语 is not, so emptying 英语's full mark must be accepted.
        SettingsForm form = Form({{"语文", "120"}, {"数学", "100"}}, {{"语文", true}, {"数学", true}});
        c.change(form);
        Status s = ApplySettings(state, form, labels, messages, builder.fn());
        if (!c.named) {
            EXPECT_TRUE(s.ok()) << s.error().message;
            // An accepted margin is stored exactly as typed, the empty text included.
            EXPECT_EQ(ReadSetting(dir.str(), kMarginKey), form.marginText);
            continue;
        }
        ASSERT_FALSE(s.ok()) << c.named;
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.shown[0].text.find(c.named), std::string::npos) << messages.shown[0].text;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "sys.ini"));
        EXPECT_TRUE(builder.calls.empty());
    }
}

// A cut-off text that cannot be written as GBK is refused before anything is written. The warning
// names GBK and the state keeps its old cut-off.
TEST(ApplySettings, RefusesTextsThatSysIniCannotHold) {
    TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    LabelRecorder labels;
    MessageRecorder messages;
    BuilderRecorder builder;
    SettingsForm form = Form({{"语文", "120"}}, {{"语文", true}});
    form.topN2Text = "14\xF0\x9F\x98\x80";
    EXPECT_EQ(ApplySettings(state, form, labels, messages, builder.fn()).error().code,
              ErrorCode::Invalid);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("GBK"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sys.ini"));
    EXPECT_EQ(state.TopN1Text, "");
    EXPECT_TRUE(builder.calls.empty());
}

// Everything a refusal is about is checked before the first write: a refused
// apply leaves sys.ini byte for byte, the state and the labels as they were and
// builds nothing.
TEST(ApplySettings, RefusedBeforeTheFirstWrite) {
    // The existing file content that every refused case must leave byte for byte.
    const std::string kept = Utf8ToGbk("[学科状态]\r\n语文满分=100\r\n班级数=300\r\n").value();
    struct Case {
        const char* what;
        std::string file;     // sys.ini before the apply
        const char* classes;  // the class count box
        const char* refusal;  // part of the warning; nullptr: applied
    } cases[] = {
        {"300 classes", kept, "300", "班级数“300”无效：汇总表最多容纳 251 个班，设置没有保存"},
        {"one class too many", kept, "252", "最多容纳 251 个班"},
        {"negative", kept, "-1", "班级数“-1”无效"},
        {"beyond int", kept, "1e30", "班级数“1e30”无效"},
        {"as many as fit", kept, "251", nullptr},
        {"sys.ini in neither encoding", "\xFF\r\n" + kept, "7", "既不是GBK编码也不是UTF-8编码"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Writes the case's bytes unconverted, so a damaged file reaches disk as given.
        std::ofstream(dir.path() / "sys.ini", std::ios::binary) << c.file;
        AppState state;
        state.AppDir = dir.str();
        // A value the refusal must leave in place, distinct from the form's, to show the state was
        // not touched.
        state.ClassCountText = "300";
        LabelRecorder labels;
        MessageRecorder messages;
        BuilderRecorder builder;
        SettingsForm form =
            Form({{"语文", "90"}, {"数学", "80"}}, {{"语文", true}, {"数学", true}});
        form.classCountText = c.classes;

        Status s = ApplySettings(state, form, labels, messages, builder.fn());
        if (c.refusal == nullptr) {
            EXPECT_TRUE(s.ok()) << c.what;
            EXPECT_EQ(ReadSetting(dir.str(), "班级数"), c.classes) << c.what;
            continue;
        }
        ASSERT_FALSE(s.ok()) << c.what;
        ASSERT_EQ(messages.shown.size(), 1u) << c.what;
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_NE(messages.shown[0].text.find(c.refusal), std::string::npos)
            << c.what << ": " << messages.shown[0].text;
        EXPECT_EQ(FileBytes(dir), c.file) << c.what;
        EXPECT_EQ(state.ClassCountText, "300") << c.what;
        EXPECT_EQ(state.TopN1Text, "") << c.what;
        EXPECT_TRUE(labels.fullMark.empty()) << c.what;
        EXPECT_EQ(labels.classCount, "(未设置)") << c.what;
        EXPECT_TRUE(builder.calls.empty()) << c.what;
    }
}

// Here both sys.ini and the builder fail. The apply does not stop at the write failure: it still
// refreshes the state and labels and runs the builder. It returns the sys.ini error, while showing
// one warning for each failure.
TEST(ApplySettings, FailuresAreShownAndReturned) {
    TempDir dir;
    AppState state;
    state.AppDir = (dir.path() / "missing").string();  // sys.ini cannot be written
    LabelRecorder labels;
    MessageRecorder messages;
    BuilderRecorder builder;
    // The builder's error text is shown as the second warning, unchanged.
    builder.result = Error{ErrorCode::WriteFailed, "无法写入文件“汇总成绩.xls”"};
    const SettingsForm form = Form({{"语文", "120"}}, {{"语文", true}});

    Status s = ApplySettings(state, form, labels, messages, builder.fn());
    EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
    EXPECT_NE(s.error().message.find("sys.ini"), std::string::npos);
    // One warning for sys.ini, one for the workbook; the state and the labels
    // still show what was applied, and the workbook was still rebuilt.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(messages.shown[0].text.find("sys.ini"), std::string::npos);
    EXPECT_EQ(messages.shown[1].text, "无法写入文件“汇总成绩.xls”");
    EXPECT_EQ(messages.shown[1].icon, MessageIcon::Warning);
    EXPECT_EQ(state.TopN1Label, "前70名");
    EXPECT_EQ(labels.fullMark["语文"], "语文120");
    EXPECT_EQ(builder.calls.size(), 1u);

    // The workbook alone failing is returned too.
    TempDir ok;
    // A writable folder leaves only the builder's error. That error becomes the returned status,
    // and it is the only warning shown.
    state.AppDir = ok.str();
    messages.shown.clear();
    s = ApplySettings(state, form, labels, messages, builder.fn());
    EXPECT_EQ(s.error().message, "无法写入文件“汇总成绩.xls”");
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(ApplySettings, BuildsTheSummaryWorkbook) {
    TempDir dir;
    AppState state;
    state.AppDir = dir.str();
    state.SelectedSubjects = {"语文", "数学"};
    LabelRecorder labels;
    MessageRecorder messages;
    const SettingsForm form =
        Form({{"语文", "120"}, {"数学", "120"}}, {{"语文", true}, {"数学", true}});
    // With no builder passed, ApplySettings uses its own, which writes 汇总成绩.xls into AppDir.
    Status s = ApplySettings(state, form, labels, messages);
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "汇总成绩.xls"));
    // 120 + 120 from the two ticked subjects.
    EXPECT_EQ(ReadSetting(dir.str(), "总分满分"), "240");
}

}  // namespace
}  // namespace cj
