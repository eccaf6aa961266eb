// chengji-cli process (to be written).
#include <iostream>

#include "cli/cli.h"

namespace cj::cli {
int CmdProcess(Context&, const std::vector<std::string>&) {
    std::cerr << "命令 process 尚未实现\n";
    return kExitUsage;
}
}  // namespace cj::cli
