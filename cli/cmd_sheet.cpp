// chengji-cli sheet OUT.xls: writes the score-entry workbook for the current
// subjects (the heading row of "生成EXCEL") to a file. An existing file is kept
// unless --force is given, since it may be a sheet the teachers already filled.
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "workbooks/score_sheet.h"

namespace cj::cli {

namespace {

const char kUsage[] =
    "用法：chengji-cli [--dir 文件夹] sheet [--force] 输出文件.xls\n"
    "  按当前设置的学科写出成绩录入表；--force 覆盖已有的文件。\n"
    "usage: chengji-cli [--dir DIR] sheet [--force] OUT.xls\n";

}  // namespace

int CmdSheet(Context& ctx, const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg == "--help") {
            std::cout << kUsage;
            return kExitOk;
        }
        if (arg == "--force") {
            force = true;
        } else if (arg.starts_with("-") || arg.empty()) {
            std::cerr << "chengji-cli sheet：未知的参数“" << arg << "”\n" << kUsage;
            return kExitUsage;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        std::cerr << "chengji-cli sheet：需要且只需要一个输出文件\n" << kUsage;
        return kExitUsage;
    }
    const std::filesystem::path out = std::filesystem::u8path(files[0]);
    std::error_code ec;
    if (!force && std::filesystem::exists(out, ec)) {
        ctx.messages.ShowMessage(
            "文件“" + PathText(out) + "”已经存在，没有覆盖；要覆盖请加 --force",
            MessageIcon::Warning);
        return kExitFailure;
    }
    if (Status s = WriteScoreWorkbook(ctx.state, out); !s.ok()) {
        ctx.messages.ShowMessage(s.error().message, MessageIcon::Warning);
        return kExitFailure;
    }
    std::cout << "成绩录入表已写入：" << PathText(out) << "\n";
    return kExitOk;
}

}  // namespace cj::cli
