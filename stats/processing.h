// "数据处理": the statistics of a whole grade, written into 汇总成绩.xls.
#pragma once

#include "app/app_state.h"
#include "app/ports.h"

namespace cj {

// Runs the whole processing over ScoreFilePath. Returns true when it ended with
// "数据处理完毕，请查看！！！！"; on every failure a warning has been shown and the
// summary workbook is unchanged.
bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages);

}  // namespace cj
