// chengji-cli exams: the exams kept in 成绩档案.db, listed, renamed or deleted.
// Nothing is asked: a script may call it.
#include <iostream>

#include "archive/archive.h"
#include "cli/cli.h"

namespace cj::cli {

// The shape of the arguments picks the action: none lists, "--delete NAME" deletes and "--rename
// OLD NEW" renames. Any other shape, including extra arguments, prints the usage on stderr and
// exits 2.
int CmdExams(Context& ctx, const std::vector<std::string>& args) {
    const char* usage =
        "用法：chengji-cli [--dir 文件夹] exams [--rename 原名称 新名称 | --delete 名称]\n"
        "列出成绩档案（成绩档案.db）中的考试：名称、处理时间、学生人数、学科，最新的在前；\n"
        "--rename 给一次考试改名，--delete 从档案中删除一次考试（不再询问）。\n"
        "Usage: chengji-cli [--dir DIR] exams [--rename OLD NEW | --delete NAME]\n"
        "Lists the exams kept in 成绩档案.db (name, time, students, subjects), newest first;\n"
        "--rename renames an exam, --delete removes one (without asking).\n";
    // --help or -h is honoured only as the sole argument; anywhere else it falls to the usage
    // error.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return kExitOk;
    }
    const bool list = args.empty();
    const bool rename = args.size() == 3 && args[0] == "--rename";
    const bool remove = args.size() == 2 && args[0] == "--delete";
    if (!list && !rename && !remove) {
        std::cerr << usage;
        return kExitUsage;
    }
    const auto path = ArchivePath(ctx.state.AppDir);
    // Listing opens the archive for reading only; renaming and deleting need Access::Change.
    auto archive =
        ExamArchive::Open(path, list ? ExamArchive::Access::Read : ExamArchive::Access::Change);
    // Each failure, from opening onwards, is shown as a warning and ends with exit code 1.
    auto fail = [&](const Error& e) {
        ctx.messages.ShowMessage(e.message, MessageIcon::Warning);
        return kExitFailure;
    };
    if (!archive) return fail(archive.error());
    if (rename) {
        if (Status st = archive->Rename(args[1], args[2]); !st) return fail(st.error());
        // The message shows the new name as CheckExamName gives it back, not args[2] as typed.
        auto name = CheckExamName(args[2]);
        ctx.messages.ShowMessage("考试“" + args[1] + "”已改名为“" + *name + "”。",
                                 MessageIcon::None);
        return kExitOk;
    }
    if (remove) {
        if (Status st = archive->Delete(args[1]); !st) return fail(st.error());
        ctx.messages.ShowMessage("考试“" + args[1] + "”已从成绩档案中删除。", MessageIcon::None);
        return kExitOk;
    }
    auto exams = archive->List();
    if (!exams) return fail(exams.error());
    // An empty archive gives a message instead of a header line with no rows.
    if (exams->empty()) {
        ctx.messages.ShowMessage("成绩档案中还没有考试。", MessageIcon::None);
        return kExitOk;
    }
    // One line per exam, the fields separated by tabs.
    std::cout << "考试名称\t处理时间\t学生人数\t学科\n";
    for (const StoredExam& e : *exams) {
        std::cout << e.name << "\t" << e.time << "\t" << e.students << "\t";
        // The subjects are joined by single spaces inside the last tab-separated field.
        for (size_t i = 0; i < e.subjects.size(); ++i) std::cout << (i ? " " : "") << e.subjects[i];
        std::cout << "\n";
    }
    return kExitOk;
}

}  // namespace cj::cli
