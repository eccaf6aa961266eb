// chengji-cli apply (to be written).
#include <iostream>

#include "cli/cli.h"

namespace cj::cli {
int CmdApply(Context&, const std::vector<std::string>&) {
    std::cerr << "命令 apply 尚未实现\n";
    return kExitUsage;
}
}  // namespace cj::cli
