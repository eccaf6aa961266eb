// What the settings window does, without the window: filling its boxes from
// sys.ini and the state, storing a subject click at once, and the apply, which
// stores everything else, refreshes the state and the main window's labels and
// rebuilds the summary workbook.
#include "app/settings_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "common/text.h"
#include "settings/settings_file.h"

namespace cj {
namespace {

// The order in which the apply stores the full marks and sums the total.
const char* const kApplyOrder[] = {"语文", "数学", "英语", "思品", "历史",
                                   "化学", "地理", "生物", "物理"};

bool IsSubject(const std::string& name) {
    const auto& all = StartupSubjectOrder();
    return std::find(all.begin(), all.end(), name) != all.end();
}

std::string TextOf(const std::map<std::string, std::string>& texts, const std::string& key) {
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
}

bool IsTicked(const SettingsForm& form, const std::string& subject) {
    auto it = form.ticked.find(subject);
    return it != form.ticked.end() && it->second;
}

// 总分满分: a 32-bit running total; each step adds the full mark in double
// precision and truncates toward zero. nullopt when a step leaves the int range.
std::optional<int> TotalFullMark(const SettingsForm& form) {
    int total = 0;
    for (const char* subject : kApplyOrder) {
        if (!IsTicked(form, subject)) continue;
        double sum = std::trunc(total + NumberValue(TextOf(form.fullMarkText, subject)));
        if (!(sum >= INT_MIN && sum <= INT_MAX)) return std::nullopt;  // also NaN
        total = static_cast<int>(sum);
    }
    return total;
}

}  // namespace

// Everything the apply will store must be storable, and the summary it
// rebuilds buildable, so that a refused apply leaves sys.ini, the state and the
// labels as they were.
Status CheckSettingsForm(const std::string& appDir, const SettingsForm& form) {
    if (Status s = CheckSettingsFile(appDir); !s) return s;
    if (!MarginValue(form.marginText))
        return Error{ErrorCode::Invalid, "临界分差“" + form.marginText +
                                             "”不是大于 0 的数（不填为 10 分），设置没有保存"};
    for (const char* subject : kApplyOrder) {
        if (Status s = CheckSetting(FullMarkKey(subject), TextOf(form.fullMarkText, subject)); !s)
            return s;
    }
    if (Status s = CheckSetting("班级数", form.classCountText); !s) return s;
    if (Status s = CheckSetting("成绩项目1", form.topN1Text); !s) return s;
    if (Status s = CheckSetting("成绩项目2", form.topN2Text); !s) return s;
    if (Status s = CheckSetting(kMarginKey, form.marginText); !s) return s;
    if (!TotalFullMark(form))
        return Error{ErrorCode::Invalid, "所选学科的满分之和太大，无法作为总分满分，设置没有保存"};
    if (Status s = CheckSummaryClassCount(form.classCountText); !s)
        return Error{s.error().code, s.error().message + "，设置没有保存"};
    // An empty setting would build a summary whose rows read "前名".
    auto missing = [](const std::string& field) {
        return Error{ErrorCode::Invalid, field + "没有填写，设置没有保存"};
    };
    for (const char* subject : kApplyOrder)
        if (IsTicked(form, subject) && TrimBlanks(TextOf(form.fullMarkText, subject)).empty())
            return missing(std::string(subject) + "已选择，但它的满分");
    if (TrimBlanks(form.classCountText).empty()) return missing("班级数");
    if (TrimBlanks(form.topN1Text).empty()) return missing("成绩项目的第一个前N名");
    if (TrimBlanks(form.topN2Text).empty()) return missing("成绩项目的第二个前N名");
    return Status::Ok();
}

SettingsForm LoadSettingsWindow(const AppState& state) {
    SettingsForm form;
    for (const std::string& subject : StartupSubjectOrder()) {
        form.fullMarkText[subject] = ReadSetting(state.AppDir, FullMarkKey(subject));
        const std::string choice = ReadSetting(state.AppDir, subject);
        if (choice == "是")
            form.ticked[subject] = true;
        else if (choice == "否")
            form.ticked[subject] = false;
    }
    form.classCountText = state.ClassCountText;
    form.topN1Text = state.TopN1Text;
    form.topN2Text = state.TopN2Text;
    form.marginText = ReadSetting(state.AppDir, kMarginKey);
    return form;
}

Status ToggleSubject(AppState& state, const std::string& subject, bool ticked) {
    if (!IsSubject(subject))
        return Error{ErrorCode::Invalid, "“" + subject + "”不是可以选择的学科"};
    // The list follows the check box even when sys.ini cannot be written, so
    // the rest of this session does what the window shows; the caller warns.
    Status stored = WriteSetting(state.AppDir, subject, ticked ? "是" : "否");
    auto& list = state.SelectedSubjects;
    if (ticked) {
        list.push_back(subject);
    } else {
        auto it = std::find(list.begin(), list.end(), subject);
        if (it != list.end()) list.erase(it);
    }
    return stored;
}

Status ApplySettings(AppState& state, const SettingsForm& form, MainLabelsPort& labels,
                     MessagePort& messages, const SummaryBuilder& buildSummary) {
    if (Status s = CheckSettingsForm(state.AppDir, form); !s) {
        messages.ShowMessage(s.error().message, MessageIcon::Warning);
        return s;
    }
    // Every step runs even after a failed write, as the user asked for all of
    // it; the first failure is shown once at the end.
    Status firstFailure;
    auto store = [&](const std::string& key, const std::string& value) {
        Status s = WriteSetting(state.AppDir, key, value);
        if (!s && firstFailure.ok()) firstFailure = s;
    };

    for (const char* subject : kApplyOrder)
        store(FullMarkKey(subject), TextOf(form.fullMarkText, subject));
    store("总分满分", std::to_string(*TotalFullMark(form)));
    for (const char* subject : kApplyOrder)
        labels.SetFullMarkLabel(subject,
                                FullMarkCaption(subject, TextOf(form.fullMarkText, subject)));

    state.ClassCountText = form.classCountText;
    state.TopN1Label = TopNLabelOf(form.topN1Text);
    state.TopN1Text = form.topN1Text;
    state.TopN2Label = TopNLabelOf(form.topN2Text);
    state.TopN2Text = form.topN2Text;
    store("班级数", state.ClassCountText);
    store("成绩项目1", state.TopN1Text);
    store("成绩项目2", state.TopN2Text);
    store(kMarginKey, std::string(TrimBlanks(form.marginText)));

    labels.SetSubjectListLabel(SubjectListCaption(state.SelectedSubjects));
    labels.SetClassCountLabel(ClassCountCaption(state.ClassCountText));
    labels.SetTopNLabel(TopNCaption(state));

    if (!firstFailure.ok())
        messages.ShowMessage(firstFailure.error().message, MessageIcon::Warning);

    Status built = buildSummary(state, form.topN1Text, form.topN2Text);
    if (!built.ok()) messages.ShowMessage(built.error().message, MessageIcon::Warning);
    return firstFailure.ok() ? built : firstFailure;
}

}  // namespace cj
