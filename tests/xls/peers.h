// Helpers for checking our .xls files with independent programs: xlrd (through
// Debian's python), gnumeric's ssconvert and LibreOffice. Each returns what the
// peer saw as plain text so that tests can compare it with what they wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/xls/workbook.h"

namespace xls {
// Readable test failures for cell values.
inline void PrintTo(const CellValue& v, std::ostream* os) {
    static const char* kinds[] = {"Empty", "Number", "Text", "Boolean", "Error"};
    *os << kinds[static_cast<int>(v.kind)] << "(" << v.number << ", \"" << v.text << "\")";
}
}  // namespace xls

namespace xls_test {

namespace fs = std::filesystem;

// A fresh directory under the build tree, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::path(CJ_BINARY_DIR) / "tmp" /
                ("xls-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Runs a shell command (built from our own paths only) and returns its output.
inline std::string Run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int st = ::pclose(p);
    if (status) *status = st;
    return out;
}

inline std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whether every peer must be there: scripts/test sets CHENGJI_REQUIRE_PEERS=1
// so that a missing peer fails the run, while a developer's partial setup
// leaves out the checks that need it.
inline bool PeersRequired() {
    const char* v = std::getenv("CHENGJI_REQUIRE_PEERS");
    return v && *v && std::string(v) != "0";
}

// `present` as it is, after recording a failure when the peer is missing and
// required: a check that needs the peer runs only when this is true.
inline bool UsePeer(bool present, const std::string& name) {
    if (!present && PeersRequired())
        ADD_FAILURE() << name << " is missing; scripts/install-deps --test installs it";
    return present;
}

inline bool HaveXlrd() {
    int st = -1;
    Run("/usr/bin/python3 -c 'import xlrd' 2>/dev/null", &st);
    return st == 0;
}
inline bool HaveProgram(const std::string& name) {
    int st = -1;
    Run("command -v " + name + " >/dev/null 2>&1", &st);
    return st == 0;
}

// What xlrd sees, in the line format of xlrd_dump.py; empty with a failure
// message in `error` when xlrd cannot read the file.
inline std::string XlrdDump(const fs::path& file, int* status = nullptr) {
    return Run("/usr/bin/python3 " CJ_SOURCE_DIR "/tests/xls/xlrd_dump.py " + Quote(file) + " 2>&1",
               status);
}

// Sheet `index` (0-based) as CSV, as gnumeric reads it.
inline std::string SsconvertCsv(const TempDir& dir, const fs::path& file, int index) {
    fs::path home = dir / "gnumeric-home";
    fs::create_directories(home);
    Run("HOME=" + Quote(home) + " ssconvert -S " + Quote(file) + " " + Quote(dir / "gn_%n.csv") +
        " >/dev/null 2>&1");
    return ReadText(dir / ("gn_" + std::to_string(index) + ".csv"));
}

// The first sheet as UTF-8 CSV, as LibreOffice reads it.
inline std::string SofficeCsv(const TempDir& dir, const fs::path& file) {
    fs::path out = dir / "lo";
    Run("soffice --headless --norestore -env:UserInstallation=file://" +
        (dir / "lo-profile").string() +
        " --infilter='MS Excel 97' --convert-to "
        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false' --outdir " +
        Quote(out) + " " + Quote(file) + " >/dev/null 2>&1");
    return ReadText(out / (file.stem().string() + ".csv"));
}

inline bool Contains(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

}  // namespace xls_test
