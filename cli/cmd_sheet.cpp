// chengji-cli sheet (to be written).
#include <iostream>

#include "cli/cli.h"

namespace cj::cli {
int CmdSheet(Context&, const std::vector<std::string>&) {
    std::cerr << "命令 sheet 尚未实现\n";
    return kExitUsage;
}
}  // namespace cj::cli
