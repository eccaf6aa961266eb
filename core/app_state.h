// The one application-wide state that every command reads and some change, and
// the fixed names and paths of the system's own files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cj {

struct AppState {
    std::vector<std::string> SelectedSubjects;  // subject names, in processing order
    std::string AppDir;         // folder of sys.ini and 汇总成绩.xls, no trailing separator
    std::string ScoreFilePath;  // last accepted score workbook
    std::string ExamName;       // 考试名称 as typed; empty: the score file's name
    std::string ClassCountText;
    std::string TopN1Text;
    std::string TopN2Text;
    std::string TopN1Label;  // always "前" + TopN1Text + "名"
    std::string TopN2Label;  // always "前" + TopN2Text + "名"
};

// The name of the exam a run processes: the typed 考试名称, else the score
// file's name without its folder and extension ("初二期中成绩").
inline std::string CurrentExamName(const AppState& state) {
    if (!state.ExamName.empty()) return state.ExamName;
    const auto stem = std::filesystem::u8path(state.ScoreFilePath).stem().u8string();
    return std::string(stem.begin(), stem.end());
}

// The nine subjects in the order of a fresh start (the order of SelectedSubjects).
inline const std::vector<std::string>& StartupSubjectOrder() {
    static const std::vector<std::string> kOrder = {"语文", "数学", "英语", "物理", "思品",
                                                    "历史", "地理", "生物", "化学"};
    return kOrder;
}

inline const char* const kTotalSubject = "总分";

// The columns a run computes: the selected subjects in their order, then 总分.
inline std::vector<std::string> RunSubjects(const AppState& state) {
    std::vector<std::string> subjects = state.SelectedSubjects;
    subjects.push_back(kTotalSubject);
    return subjects;
}

// The texts of the main window's setting labels, the same at startup and after
// an apply of the settings.
inline std::string TopNLabelOf(const std::string& topNText) {
    return "前" + topNText + "名";
}
// A setting never given (a first start without sys.ini) shows as "未设置",
// not as the empty caption "一共个班" or "前名".
inline constexpr const char* kNotSetCaption = "未设置";
inline std::string TopNCaption(const AppState& state) {
    if (state.TopN1Text.empty() && state.TopN2Text.empty()) return kNotSetCaption;
    auto part = [](const std::string& text, const std::string& label) {
        return text.empty() ? std::string(kNotSetCaption) : label;
    };
    return part(state.TopN1Text, state.TopN1Label) + "     " +  // five blanks
           part(state.TopN2Text, state.TopN2Label);
}
inline std::string ClassCountCaption(const std::string& classCountText) {
    if (classCountText.empty()) return kNotSetCaption;
    return "一共" + classCountText + "个班";
}
inline std::string SubjectListCaption(const std::vector<std::string>& subjects) {
    std::string caption;
    for (const std::string& s : subjects) caption += s + "  ";  // two blanks after each
    return caption;
}
inline std::string FullMarkCaption(const std::string& subject, const std::string& fullMarkText) {
    return subject + fullMarkText;
}
inline std::string FullMarkKey(const std::string& subject) {
    return subject + "满分";
}

inline std::filesystem::path AppFile(const std::string& appDir, const char* name) {
    return std::filesystem::path(appDir) / std::filesystem::u8path(name);
}
inline std::filesystem::path SettingsFilePath(const std::string& appDir) {
    return AppFile(appDir, "sys.ini");
}
inline std::filesystem::path SummaryWorkbookPath(const std::string& appDir) {
    return AppFile(appDir, "汇总成绩.xls");
}
inline std::filesystem::path SummaryTemplatePath(const std::string& appDir) {
    return AppFile(appDir, "mufa");
}

}  // namespace cj
