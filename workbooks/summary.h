// The summary workbook 汇总成绩.xls: built empty from the template at every
// apply of the settings, filled by the processing run.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.h"
#include "common/result.h"
#include "platform/xls/workbook.h"

namespace cj {

// The class columns run from E; an .xls sheet ends at column IV, which leaves
// room for 251 classes and the 合计 column.
inline constexpr int kMaxSummaryClasses = 251;

// Whether the summary can hold the class count `classCountText` gives: from 0
// to kMaxSummaryClasses. The error says why, in Chinese.
Status CheckSummaryClassCount(std::string_view classCountText);

// Builds AppDir/汇总成绩.xls for SelectedSubjects and ClassCountText of `state`,
// with the cut-off labels "前" + topN1Text + "名" and "前" + topN2Text + "名".
// On failure the old file is unchanged and the error says why, in Chinese.
Status BuildSummaryTemplate(const AppState& state, std::string_view topN1Text,
                            std::string_view topN2Text);

// The same workbook in memory, as BuildSummaryTemplate saves it.
Result<xls::Workbook> MakeSummaryWorkbook(const AppState& state, std::string_view topN1Text,
                                          std::string_view topN2Text);

// How the summary prints: landscape, all columns on one page wide, the heading
// row on every page, centred, page numbers at the foot. The template carries
// it, and so every summary built from the template; a summary built without
// the template gets it too.
xls::PageSetup SummaryPageSetup();

// The password that protects sheet 成绩: key "保护密码" of section "汇总表" in
// sys.ini, "qivo" when the key is missing or empty.
std::string SummaryPassword(const std::string& appDir);

}  // namespace cj
