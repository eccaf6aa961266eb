// chengji-cli: the commands of the desktop program without windows.
//   chengji-cli [--dir DIR] COMMAND [ARGS…]
// The options are read here, the state is filled from sys.ini as at the start
// of the desktop program, and the command runs with terminal versions of the
// window ports. Exit codes: 0 done, 1 the system reported a failure, 2 the
// command line is wrong, 3 the summary was written but the exam not stored.
#include <malloc.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands.h"
#include "cli/cli.h"
#include "platform/sheet/launcher.h"

namespace cj::cli {
namespace {

const char kHelp[] =
    "用法：chengji-cli [--dir 文件夹] 命令 [参数…]\n"
    "\n"
    "成绩处理系统的命令行版本：与桌面程序做同样的事，但不打开窗口。\n"
    "\n"
    "选项：\n"
    "  --dir 文件夹   存放 sys.ini 和 汇总成绩.xls 的文件夹（默认：程序所在的文件夹；\n"
    "                 程序安装在 /usr、/opt 下或该文件夹不可写时为 ~/.local/share/chengji）\n"
    "  --help, -h     显示本帮助\n"
    "  --version      显示版本号\n"
    "\n"
    "命令（参数不对时，命令会说明它的用法）：\n"
    "  apply     应用设置：学科、各科满分、班级数、前N名，并重建汇总成绩.xls；\n"
    "            汇总表中各科按 --subjects 给出的顺序排列，之后的每条命令按固定顺序\n"
    "            （语文 数学 英语 物理 思品 历史 地理 生物 化学）取用学科\n"
    "  sheet     生成成绩录入表（生成EXCEL）\n"
    "  process   导入成绩表并进行数据处理，结果写入汇总成绩.xls 和 成绩分析.xlsx，\n"
    "            并把这次考试存入成绩档案.db（process [--no-analysis] [--exam 名称]\n"
    "            [--replace] [--compare 名称 | --no-compare] [--no-archive] 成绩文件）\n"
    "  show      显示当前设置和汇总结果\n"
    "  exams     列出成绩档案中的考试（exams [--rename 原名称 新名称 | --delete 名称]）\n"
    "\n"
    "退出码：0 成功；1 处理失败（原因写在标准错误输出）；2 命令行用法错误；\n"
    "3 汇总表已写好，但这次考试没有存入成绩档案（原因和办法写在标准错误输出）。\n"
    "消息以“[消息] ”开头写到标准输出，警告以“[警告] ”开头写到标准错误输出。\n"
    "\n"
    "Usage: chengji-cli [--dir DIR] COMMAND [ARGS...]\n"
    "\n"
    "The score processing tool without windows.\n"
    "\n"
    "Options:\n"
    "  --dir DIR    folder of sys.ini and 汇总成绩.xls (default: the program's folder;\n"
    "               ~/.local/share/chengji when the program is installed under /usr or\n"
    "               /opt, or its folder is not writable)\n"
    "  --help, -h   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Commands (a command given wrong arguments prints its own usage):\n"
    "  apply     apply the settings (subjects, full marks, classes, top-N cut-offs)\n"
    "            and rebuild 汇总成绩.xls, its subjects in the order given to --subjects;\n"
    "            every later command takes the subjects in the fixed order\n"
    "  sheet     generate the score-entry workbook\n"
    "  process   import a filled score workbook, fill 汇总成绩.xls, write 成绩分析.xlsx and\n"
    "            store the exam in 成绩档案.db (process [--no-analysis] [--exam NAME]\n"
    "            [--replace] [--compare NAME | --no-compare] [--no-archive] SCORES)\n"
    "  show      print the current settings and the summary\n"
    "  exams     list the stored exams (exams [--rename OLD NEW | --delete NAME])\n"
    "\n"
    "Exit codes: 0 success, 1 the system reported a failure (message on stderr),\n"
    "2 usage error, 3 the summary was written but the exam could not be stored in the\n"
    "archive (why and what to do on stderr). Messages go to stdout prefixed \"[消息] \", warnings "
    "to stderr\n"
    "prefixed \"[警告] \".\n";

const char kUsageHint[] =
    "运行“chengji-cli --help”查看用法。 Run \"chengji-cli --help\" for usage.\n";

int UsageError(const std::string& chinese, const std::string& english) {
    std::cerr << "chengji-cli：" << chinese << "\nchengji-cli: " << english << "\n" << kUsageHint;
    return kExitUsage;
}

class TerminalMessages : public MessagePort {
  public:
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        if (icon == MessageIcon::Warning)
            std::cerr << "[警告] " << text << std::endl;
        else
            std::cout << "[消息] " << text << std::endl;
    }
};

class SilentWaitWindow : public WaitWindowPort {
  public:
    void Show() override {}
    void Close() override {}
};

std::filesystem::path ProgramFile(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(argv0) : self;
}

using Command = int (*)(Context&, const std::vector<std::string>&);

Command FindCommand(const std::string& name) {
    if (name == "apply") return CmdApply;
    if (name == "sheet") return CmdSheet;
    if (name == "process") return CmdProcess;
    if (name == "show") return CmdShow;
    if (name == "exams") return CmdExams;
    return nullptr;
}

int Run(int argc, char** argv) {
    std::string dir;
    bool dirGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return kExitOk;
        }
        if (arg == "--version") {
            std::cout << "chengji-cli " CHENGJI_VERSION "\n";
            return kExitOk;
        }
        if (arg == "--dir") {
            if (i + 1 >= argc) return UsageError("--dir 后面缺少文件夹", "--dir needs a folder");
            dir = argv[++i];
            dirGiven = true;
        } else if (arg.rfind("--dir=", 0) == 0) {
            dir = arg.substr(6);
            dirGiven = true;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("未知的选项“" + arg + "”", "unknown option '" + arg + "'");
        } else {
            break;
        }
    }
    if (i >= argc) return UsageError("缺少命令", "no command given");
    const std::string name = argv[i];
    Command command = FindCommand(name);
    if (command == nullptr)
        return UsageError("未知的命令“" + name + "”", "unknown command '" + name + "'");
    std::vector<std::string> args(argv + i + 1, argv + argc);

    if (dirGiven) {
        std::error_code ec;
        if (dir.empty() || !std::filesystem::is_directory(dir, ec))
            return UsageError("文件夹“" + dir + "”不存在", "no such folder '" + dir + "'");
        dir = std::filesystem::absolute(dir).lexically_normal().string();
    } else {
        dir = DefaultAppDir(ProgramFile(argv[0]));
    }

    AppState state;
    TerminalLabels labels;
    TerminalMessages messages;
    SilentWaitWindow wait;
    DesktopSpreadsheetLauncher launcher;
    OnMainWindowCreated(state, dir, labels);
    Context ctx{state, messages, labels, wait, launcher};
    return command(ctx, args);
}

}  // namespace
}  // namespace cj::cli

int main(int argc, char** argv) {
    // A run reads a file, parses it and builds the grade from it. Blocks the
    // early steps free (the file's bytes, the workbook stream) serve the later
    // ones when the C library keeps them, instead of handing them back to the
    // system and having fresh pages faulted in for the grade: a tenth of a
    // large grade's run.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return cj::cli::Run(argc, argv);
}
