// What the settings window does, without the window: filling its boxes, a
// click on a subject check box, and the apply.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/ports.h"
#include "common/result.h"
#include "workbooks/summary.h"

namespace cj {

// What the settings window shows and the user typed or ticked.
struct SettingsForm {
    std::map<std::string, std::string> fullMarkText;  // subject -> text of its full-mark box
    // subject -> check box state; a subject missing here keeps the box's initial state (clear)
    std::map<std::string, bool> ticked;
    std::string classCountText;
    std::string topN1Text;  // 编辑框2
    std::string topN2Text;  // 编辑框1
    std::string marginText;  // 临界分差; empty means the default
};

// The window's boxes when it opens: full marks and ticks from sys.ini, the class
// count and cut-offs from the state.
SettingsForm LoadSettingsWindow(const AppState& state);

// A click on a subject's check box, which now shows `ticked`. Stores the choice
// and updates SelectedSubjects (clearing removes the first equal entry, ticking
// appends).
Status ToggleSubject(AppState& state, const std::string& subject, bool ticked);

// What the apply checks before its first write: sys.ini (in appDir) rewritable,
// the class count, both cut-offs and the full mark of every ticked subject
// given, 临界分差 empty or a number above 0, every text storable in it, the total full mark within the 32-bit range and
// the class count within what the summary holds. The error says why, in Chinese.
Status CheckSettingsForm(const std::string& appDir, const SettingsForm& form);

// The apply: stores the full marks, 总分满分, class count, cut-offs and 临界分差, refreshes
// the state and the main window's labels, and rebuilds the summary workbook.
// Failures (sys.ini or the workbook cannot be written) are shown as warnings
// through `messages` and also returned.
// A form CheckSettingsForm refuses is refused with a warning before anything
// changes.
// `buildSummary` rebuilds the summary workbook (tests pass a recorder).
using SummaryBuilder =
    std::function<Status(const AppState&, std::string_view topN1Text, std::string_view topN2Text)>;
Status ApplySettings(AppState& state, const SettingsForm& form, MainLabelsPort& labels,
                     MessagePort& messages, const SummaryBuilder& buildSummary);
inline Status ApplySettings(AppState& state, const SettingsForm& form, MainLabelsPort& labels,
                            MessagePort& messages) {
    return ApplySettings(state, form, labels, messages, BuildSummaryTemplate);
}

}  // namespace cj
