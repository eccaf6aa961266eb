// The summary workbook 汇总成绩.xls: built empty from the template at every
// apply of the settings, filled by the processing run.
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "common/result.h"

namespace cj {

// Builds AppDir/汇总成绩.xls for SelectedSubjects and ClassCountText of `state`,
// with the cut-off labels "前" + topN1Text + "名" and "前" + topN2Text + "名".
// On failure the old file is unchanged and the error says why, in Chinese.
Status BuildSummaryTemplate(const AppState& state, std::string_view topN1Text,
                            std::string_view topN2Text);

}  // namespace cj
