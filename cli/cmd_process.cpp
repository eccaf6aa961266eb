// chengji-cli process SCORES: the import check of the score workbook, then
// the processing run into 汇总成绩.xls of the chosen folder.
#include <iostream>

#include "cli/cli.h"
#include "stats/processing.h"
#include "workbooks/import.h"

namespace cj::cli {

int CmdProcess(Context& ctx, const std::vector<std::string>& args) {
    const char* usage =
        "用法：chengji-cli [--dir 文件夹] process 成绩文件\n"
        "检查成绩文件（.xls、.xlsx、.xlsm、.ods 或 .csv）的表头（导入成绩），\n"
        "再把统计结果写入汇总成绩.xls（数据处理）。\n"
        "Usage: chengji-cli [--dir DIR] process SCORES\n"
        "Checks the score workbook's headings (.xls, .xlsx, .xlsm, .ods or .csv),\n"
        "then fills 汇总成绩.xls.\n";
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
    return ProcessingRun(ctx.state, ctx.wait, ctx.messages, std::move(scores)) ? kExitOk
                                                                               : kExitFailure;
}

}  // namespace cj::cli
