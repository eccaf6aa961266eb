// Running a peer program from a test (xlrd, gnumeric, LibreOffice): the exit
// status and everything it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

namespace cj {

inline std::pair<int, std::string> RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A shell word for any text without a single quote (our temporary paths).
inline std::string ShellQuote(const std::string& s) {
    return "'" + s + "'";
}

}  // namespace cj
