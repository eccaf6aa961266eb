// "打开查看" and "成绩分析": hand 汇总成绩.xls or 成绩分析.xlsx to the desktop
// spreadsheet application.
#include <filesystem>

#include "app/commands.h"
#include "common/atomic_file.h"
#include "stats/analysis.h"
#include "workbooks/score_sheet.h"

namespace cj {
namespace {

// Opens `file` in the spreadsheet application, or says `missing` (after the
// file's name) when there is no such file yet.
void OpenInSpreadsheet(const std::filesystem::path& file, const std::string& missing,
                       SpreadsheetLauncher& launcher, MessagePort& messages) {
    SpreadsheetApp app(&launcher);
    SpreadsheetWorkbook book;
    if (!StartVisibleWorkbook(app, book, messages)) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        messages.ShowMessage(missing, MessageIcon::Warning);
        return;
    }
    // The application stays open with the workbook for the user.
    if (Status s = book.Open(file); !s.ok())
        messages.ShowMessage(s.error().message, MessageIcon::Warning);
}

}  // namespace

void ViewSummary(const AppState& state, SpreadsheetLauncher& launcher, MessagePort& messages) {
    const std::filesystem::path summary = SummaryWorkbookPath(state.AppDir);
    OpenInSpreadsheet(
        summary,
        "还没有汇总成绩文件“" + PathText(summary) + "”，请先在“设置”中点击“应用”生成汇总表",
        launcher, messages);
}

void ViewAnalysis(const AppState& state, SpreadsheetLauncher& launcher, MessagePort& messages) {
    const std::filesystem::path analysis = AnalysisWorkbookPath(state.AppDir);
    OpenInSpreadsheet(analysis,
                      "还没有成绩分析文件“" + PathText(analysis) +
                          "”，请先导入成绩并点击“数据处理”，处理完毕后即可查看成绩分析",
                      launcher, messages);
}

}  // namespace cj
