// chengji-cli process SCORES.xls: the import check of the score workbook, then
// the processing run into 汇总成绩.xls of the chosen folder.
#include <iostream>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "stats/analysis.h"
#include "stats/processing.h"
#include "workbooks/import.h"

namespace cj::cli {

namespace {

// The text a finished processing run ends with. The desktop program shows it
// with the warning icon; on the command line a finished run is a message on
// stdout, printed after the run has returned success, and warnings stay for
// real problems.
const char kFinished[] = "数据处理完毕，请查看！！！！";

class WithoutFinishedWarning : public MessagePort {
  public:
    explicit WithoutFinishedWarning(MessagePort& terminal) : terminal_(terminal) {}
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        if (text != kFinished) terminal_.ShowMessage(text, icon);
    }

  private:
    MessagePort& terminal_;
};

}  // namespace

int CmdProcess(Context& ctx, const std::vector<std::string>& args) {
    const char* usage =
        "用法：chengji-cli [--dir 文件夹] process 成绩文件.xls\n"
        "检查成绩文件的表头（导入成绩），再把统计结果写入汇总成绩.xls（数据处理）。\n"
        "Usage: chengji-cli [--dir DIR] process SCORES.xls\n"
        "Checks the score workbook's headings, then fills 汇总成绩.xls.\n";
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return kExitOk;
    }
    if (args.size() != 1 || args[0].empty() || args[0].starts_with("-")) {
        std::cerr << usage;
        return kExitUsage;
    }
    // The run takes the workbook as the import read it, rather than reading it twice.
    xls::Workbook scores;
    if (!ImportScoreFile(ctx.state, args[0], ctx.labels, ctx.messages, &scores))
        return kExitFailure;
    // The analysis workbook is named when this run wrote it (a warning has
    // said so when it could not).
    const auto analysis = AnalysisWorkbookPath(ctx.state.AppDir);
    std::error_code ec;
    const auto before = std::filesystem::last_write_time(analysis, ec);
    WithoutFinishedWarning messages(ctx.messages);
    if (!ProcessingRun(ctx.state, ctx.wait, messages, std::move(scores))) return kExitFailure;
    ctx.messages.ShowMessage(kFinished, MessageIcon::None);
    std::cout << "汇总表：" << PathText(SummaryWorkbookPath(ctx.state.AppDir)) << "\n";
    if (const auto after = std::filesystem::last_write_time(analysis, ec); !ec && after != before)
        std::cout << "成绩分析：" << PathText(analysis) << "\n";
    return kExitOk;
}

}  // namespace cj::cli
