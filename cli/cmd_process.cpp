// chengji-cli process SCORES.xls: the import check of the score workbook, then
// the processing run into 汇总成绩.xls of the chosen folder.
#include <iostream>

#include "cli/cli.h"
#include "stats/processing.h"
#include "workbooks/import.h"

namespace cj::cli {

int CmdProcess(Context& ctx, const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0].starts_with("-")) {
        std::cerr << "用法：chengji-cli [--dir 目录] process 成绩文件.xls\n"
                     "usage: chengji-cli [--dir DIR] process SCORES.xls\n";
        return kExitUsage;
    }
    if (!ImportScoreFile(ctx.state, args[0], ctx.labels, ctx.messages)) return kExitFailure;
    return ProcessingRun(ctx.state, ctx.wait, ctx.messages) ? kExitOk : kExitFailure;
}

}  // namespace cj::cli
