// Running chengji-cli from a test as a script would: inside a temporary folder,
// its exit code and what it wrote to stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"

namespace cj::testing {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs chengji-cli with `args` (already quoted for the shell) inside `dir`.
inline Outcome RunCli(const TempDir& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.str() + "' && '" CJ_BINARY_DIR "/cli/chengji-cli' " +
                            args + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(cmd.c_str());
    Outcome o;
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    o.out = Slurp(dir.path() / "out.txt");
    o.err = Slurp(dir.path() / "err.txt");
    return o;
}

}  // namespace cj::testing
