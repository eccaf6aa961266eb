// A score workbook as read from a file, made into what the import check, the
// grade model and the summary's statements read: headings with a bracketed
// note ("语文(120分)") read as their name, a 班级 merged down a class's rows
// given to each of its students, and the formulas of the columns read that
// have no usable result evaluated. What was read so is noted in the workbook
// for the import report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/app_state.h"
#include "platform/xls/workbook.h"

namespace cj {

// A heading that is one of `names` followed by a bracketed note, ASCII or
// full-width brackets ("语文(120分)", "数学（150）", "班级(必填)"): that name
// and the note; nullopt for anything else, the bare name included.
struct DecoratedHeading {
    std::string name;
    std::string note;  // what the brackets hold, trimmed
};
std::optional<DecoratedHeading> ReadDecoratedHeading(std::string_view text,
                                                     const std::vector<std::string>& names);

// Prepares sheet Sheet1 of `book` for the settings in `state` (nothing to do
// without one). The headings first; then, when row 1 holds every heading of
// the run once, the merged class cells and the formulas. An error names the
// first formula that has no usable result and cannot be evaluated here.
Status PrepareScoreSheet(const AppState& state, xls::Workbook& book);

}  // namespace cj
