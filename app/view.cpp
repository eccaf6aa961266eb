// "打开查看": hands 汇总成绩.xls to the desktop spreadsheet application.
#include <filesystem>

#include "app/commands.h"
#include "common/atomic_file.h"
#include "workbooks/score_sheet.h"

namespace cj {

void ViewSummary(const AppState& state, SpreadsheetLauncher& launcher, MessagePort& messages) {
    SpreadsheetApp app(&launcher);
    SpreadsheetWorkbook book;
    if (!StartVisibleWorkbook(app, book, messages)) return;
    const std::filesystem::path summary = SummaryWorkbookPath(state.AppDir);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(summary, ec)) {
        messages.ShowMessage(
            "还没有汇总成绩文件“" + PathText(summary) + "”，请先在“设置”中点击“应用”生成汇总表",
            MessageIcon::Warning);
        return;
    }
    // The application stays open with the workbook for the user.
    if (Status s = book.Open(summary); !s.ok())
        messages.ShowMessage(s.error().message, MessageIcon::Warning);
}

}  // namespace cj
