// chengji-cli show (to be written).
#include <iostream>

#include "cli/cli.h"

namespace cj::cli {
int CmdShow(Context&, const std::vector<std::string>&) {
    std::cerr << "命令 show 尚未实现\n";
    return kExitUsage;
}
}  // namespace cj::cli
