// The desktop spreadsheet application (see launcher.h).
#include "platform/sheet/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "platform/sheet/automation.h"

// Passed to execve so the started programs get this process's environment.
extern char** environ;

namespace cj {

namespace {

namespace fs = std::filesystem;

// Programs in the order we prefer them.
constexpr const char* kLibreOffice[] = {"libreoffice", "soffice", "localc"};
constexpr const char* kOthers[] = {"et", "gnumeric"};  // WPS 表格, gnumeric

// Without PATH or with an empty one, a fixed list of system folders is searched. Empty entries are
// skipped rather than read as the current folder, and the first executable regular file wins.
std::optional<fs::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Runs a program to completion and returns what it printed, or nullopt.
std::optional<std::string> RunAndRead(const std::vector<std::string>& argv) {
    int fds[2];
    // The pipe is close-on-exec, but the copy made by dup2 onto descriptor 1 is not, so the
    // program writes its output into it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (devnull >= 0) ::dup2(devnull, 0), ::dup2(devnull, 2);
        ::dup2(fds[1], 1);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    ::close(fds[1]);
    if (devnull >= 0) ::close(devnull);
    std::string out;
    if (pid > 0) {
        char buf[512];
        ssize_t n;
        // Reads until end of file; an interrupted read is retried and any other error stops
        // reading.
        while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    if (pid < 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or a non-zero exit (127 also when the exec failed) discards the output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool DesktopHasXlsApp() {
    auto mime = FindOnPath("xdg-mime");
    if (!mime) return false;
    // Asks for the default handler of the .xls MIME type; only an answer naming a .desktop entry
    // counts, so empty output means none.
    auto out = RunAndRead({mime->string(), "query", "default", "application/vnd.ms-excel"});
    return out && out->find(".desktop") != std::string::npos;
}

// The documents folder of the XDG user directories, else ~/Documents, else home.
fs::path UserDocumentsFolder() {
    const char* homeEnv = std::getenv("HOME");
    fs::path home = homeEnv && *homeEnv ? fs::path(homeEnv) : fs::temp_directory_path();
    const char* configEnv = std::getenv("XDG_CONFIG_HOME");
    fs::path config = configEnv && *configEnv ? fs::path(configEnv) : home / ".config";
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(dirs, line)) {
        // Only lines beginning with the key count; surrounding quotes are removed and a leading
        // $HOME is expanded, e.g. "$HOME/文档" becomes /home/u/文档 for home /home/u.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
        // A relative value, or one equal to home itself, is skipped and the search goes on; the
        // folder is not checked for existence here.
        if (!value.empty() && value[0] == '/' && fs::path(value) != home) return value;
    }
    std::error_code ec;
    if (fs::is_directory(home / "Documents", ec)) return home / "Documents";
    return home;
}

Error StartError(const std::string& program, int err) {
    return Error{ErrorCode::Invalid,
                 "无法启动电子表格程序“" + program + "”：" + SystemErrorReason(err)};
}

}  // namespace

Status StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error{ErrorCode::Invalid, "没有要启动的程序"};
    // Everything the children need is prepared here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int report[2];
    // Close-on-exec: a successful exec closes the grandchild's write end, so the parent reads end
    // of file instead of an errno.
    if (::pipe2(report, O_CLOEXEC) != 0) return StartError(argv[0], errno);
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(report[0]), ::close(report[1]);
        if (devnull >= 0) ::close(devnull);
        return StartError(argv[0], err);
    }
    if (child == 0) {
        // The middle process starts the program in a session of its own and
        // ends at once, so the program is never our child to wait for.
        ::setsid();
        if (::fork() == 0) {
            if (devnull >= 0) ::dup2(devnull, 0), ::dup2(devnull, 1), ::dup2(devnull, 2);
            ::execve(args[0], args.data(), environ);
            int err = errno;
            ssize_t unused = ::write(report[1], &err, sizeof err);
            (void)unused;
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    if (devnull >= 0) ::close(devnull);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec; a failed one writes its errno.
    int err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // Exactly one whole errno means the exec failed; end of file, or any other result, is taken as
    // success.
    if (n == static_cast<ssize_t>(sizeof err)) return StartError(argv[0], err);
    return Status::Ok();
}

Result<fs::path> CopyAsScoreSheet(const fs::path& source, const fs::path& folder) {
    Result<std::string> bytes = ReadWholeFile(source);
    if (!bytes.ok()) return bytes.error();
    std::error_code ec;
    // Errors here are ignored; a folder that still cannot be used makes the open below fail with
    // its reason.
    fs::create_directories(folder, ec);
    for (int n = 1; n < 10000; ++n) {
        // Names run 成绩录入表.xls, 成绩录入表(2).xls, … up to (9999); each taken name moves on to the next.
        std::string name = n == 1 ? "成绩录入表.xls" : "成绩录入表(" + std::to_string(n) + ").xls";
        fs::path target = folder / fs::u8path(name);
        // O_EXCL: the name is ours only if nobody has it, not even a link.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0)
            return Error{
                ErrorCode::WriteFailed,
                "无法在“" + PathText(folder) + "”中保存成绩录入表：" + SystemErrorReason(errno)};
        if (Status st = FinishNewFile(fd, target, *bytes); !st) return st.error();
        return target;
    }
    return Error{ErrorCode::WriteFailed,
                 "“" + PathText(folder) + "”中的成绩录入表太多，请整理后再试"};
}

bool LibreOfficeShowsWindows(const fs::path& program) {
    std::error_code ec;
    // Links are resolved so the check looks at the real installation folder.
    const fs::path folder = fs::canonical(program, ec).parent_path();
    // When resolution fails or the folder has no soffice.bin, the program is assumed to show
    // windows; only a soffice.bin without any libvclplug_ file in its folder returns false.
    if (ec || !fs::is_regular_file(folder / "soffice.bin", ec)) return true;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("libvclplug_", 0) == 0) return true;
    return false;
}

// Bundles the system functions above into the environment the launcher calls through env_.
LaunchEnvironment SystemLaunchEnvironment() {
    return LaunchEnvironment{FindOnPath, DesktopHasXlsApp, StartDetached, UserDocumentsFolder,
                             LibreOfficeShowsWindows};
}

// Order of search: the first LibreOffice name whose installation shows windows, then et or
// gnumeric, and last xdg-open, taken only when a default .xls handler exists.
std::optional<DesktopSpreadsheetLauncher::Choice> DesktopSpreadsheetLauncher::Choose() {
    // A LibreOffice without its desktop part would start and show nothing.
    for (const char* name : kLibreOffice)
        if (auto p = env_.findProgram(name); p && env_.libreOfficeShowsWindows(*p))
            return Choice{*p, true, false};
    for (const char* name : kOthers)
        if (auto p = env_.findProgram(name)) return Choice{*p, false, false};
    if (auto p = env_.findProgram("xdg-open"); p && env_.hasDefaultXlsApp())
        return Choice{*p, false, true};
    return std::nullopt;
}

// Runs the whole search each time, including the xdg-mime query.
bool DesktopSpreadsheetLauncher::Available() {
    return Choose().has_value();
}

Status DesktopSpreadsheetLauncher::Open(const fs::path& file, bool asNewDocument) {
    std::optional<Choice> app = Choose();
    if (!app) return Error{ErrorCode::NotFound, kNoSpreadsheetMessage};
    // An absolute path: a file name that begins with "-" is never taken for an option.
    std::error_code ec;
    fs::path target = fs::absolute(file, ec);
    if (ec) target = file;
    std::vector<std::string> argv{app->program.string()};
    // LibreOffice opens the file in Calc; with -n it uses the file as a template for a new,
    // untitled document.
    if (app->libreOffice) {
        argv.push_back("--calc");
        if (asNewDocument) argv.push_back("-n");
    } else if (asNewDocument) {
        Result<fs::path> copy = CopyAsScoreSheet(target, env_.documentsFolder());
        if (!copy.ok()) return copy.error();
        target = *copy;
    }
    argv.push_back(target.string());
    return env_.startProcess(argv);
}

}  // namespace cj
