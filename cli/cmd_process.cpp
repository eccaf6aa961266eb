// chengji-cli process SCORES: the import check of the score workbook, then
// the processing run into 汇总成绩.xls of the chosen folder.
#include <iostream>

#include "archive/archive.h"
#include "cli/cli.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "stats/analysis.h"
#include "stats/import_report.h"
#include "stats/processing.h"
#include "workbooks/import.h"

namespace cj::cli {

namespace {

// The desktop program shows the text a finished run ends with, with the
// warning icon; on the command line a finished run is a message on stdout,
// printed after the run has returned success, and warnings stay for real
// problems.
class WithoutFinishedWarning : public MessagePort {
  public:
    explicit WithoutFinishedWarning(MessagePort& terminal) : terminal_(terminal) {}
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        if (text != kRunFinished) terminal_.ShowMessage(text, icon);
    }

  private:
    MessagePort& terminal_;
};

}  // namespace

int CmdProcess(Context& ctx, const std::vector<std::string>& args) {
    const char* usage =
        "用法：chengji-cli [--dir 文件夹] process [--no-analysis] [--strict] [--details]\n"
        "           [--exam 考试名称] [--replace] [--compare 考试名称 | --no-compare]\n"
        "           [--no-archive] 成绩文件\n"
        "检查成绩文件（.xls、.xlsx、.xlsm、.ods 或 .csv）的表头（导入成绩），在标准错误列出\n"
        "需要核对的地方（导入报告），再把统计结果写入汇总成绩.xls（数据处理），把这次考试\n"
        "存入成绩档案.db，并在同一文件夹写出成绩分析.xlsx（含与上一次考试的对比）。\n"
        "  --no-analysis  只写汇总成绩.xls 并存入档案，不写成绩分析.xlsx，不对比\n"
        "  --strict       导入报告有任何一项时不处理，退出码 1\n"
        "  --details      导入报告列出每一处，而不只是每类的前几处\n"
        "  --exam 名称    考试名称（默认：成绩文件名去掉扩展名）；档案中已有同名考试而成绩\n"
        "                 文件或设置不同时不处理，退出码 1\n"
        "  --replace      覆盖档案中的同名考试（保留它原来的处理时间）\n"
        "  --compare 名称 与档案中的这次考试对比（默认：这次考试之前最近的一次）\n"
        "  --no-compare   不对比\n"
        "  --no-archive   试算：不存入档案，也不对比\n"
        "退出码：0 成功；1 处理失败；2 用法错误；3 汇总表已写好，但考试没有存入成绩档案\n"
        "Usage: chengji-cli [--dir DIR] process [--no-analysis] [--strict] [--details]\n"
        "           [--exam NAME] [--replace] [--compare NAME | --no-compare] [--no-archive] "
        "SCORES\n"
        "Checks the score workbook's headings (.xls, .xlsx, .xlsm, .ods or .csv), lists on\n"
        "stderr what in it should be looked at (the import report), then fills 汇总成绩.xls,\n"
        "stores the exam in 成绩档案.db and writes 成绩分析.xlsx beside it with the comparison\n"
        "with the previous exam (not with --no-analysis). With --strict any finding of the\n"
        "report stops before processing with exit code 1; --details lists every place of the\n"
        "report. --exam names the exam (default: the file's name without extension); a stored\n"
        "exam of that name from another file or with other settings is replaced only with\n"
        "--replace. --compare NAME compares with that stored exam, --no-compare with none;\n"
        "--no-archive is a trial run that neither stores nor compares. Exit code 3: the\n"
        "summary was written but the exam could not be stored in the archive.\n";
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return kExitOk;
    }
    bool strict = false, details = false, noCompare = false;
    bool examGiven = false, compareGiven = false;
    RunOptions options;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option with a value: "--exam 名称" or "--exam=名称".
        auto value = [&](const char* option, std::string& into) {
            const std::string prefix = std::string(option) + "=";
            if (a == option && i + 1 < args.size()) {
                into = args[++i];
                return true;
            }
            if (a.starts_with(prefix)) {
                into = a.substr(prefix.size());
                return true;
            }
            return false;
        };
        if (a == "--no-analysis")
            options.analysis = false;
        else if (a == "--strict")
            strict = true;
        else if (a == "--details")
            details = true;
        else if (a == "--no-archive")
            options.archive = false;
        else if (a == "--replace")
            options.replace = true;
        else if (a == "--no-compare")
            noCompare = true;
        else if (value("--exam", ctx.state.ExamName))
            examGiven = true;
        else if (value("--compare", options.compareName))
            compareGiven = true;
        else
            files.push_back(a);
    }
    if (files.size() != 1 || files[0].empty() || files[0].starts_with("-")) {
        std::cerr << usage;
        return kExitUsage;
    }
    auto usageError = [](const std::string& text) {
        std::cerr << "chengji-cli：" << text << "\n运行“chengji-cli process --help”查看用法。\n";
        return kExitUsage;
    };
    if (compareGiven && noCompare) return usageError("--compare 和 --no-compare 不能同时使用。");
    if (compareGiven && !options.archive)
        return usageError("--no-archive 的试算不对比，不能同时使用 --compare。");
    if (examGiven) {
        auto name = CheckExamName(ctx.state.ExamName);
        if (!name) return usageError(name.error().message);
        ctx.state.ExamName = *name;
    }
    if (noCompare) options.compare = CompareWith::None;
    if (compareGiven) {
        options.compare = CompareWith::Named;
        AppState named = ctx.state;
        named.ScoreFilePath = files[0];
        if (TrimBlanks(options.compareName) == CurrentExamName(named))
            return usageError("--compare 不能是这次考试自己的名称“" + CurrentExamName(named) +
                              "”。");
        // A name the archive does not hold is a mistake on the command line;
        // an archive that cannot be read is reported by the run.
        auto archive = ExamArchive::Open(ArchivePath(ctx.state.AppDir), ExamArchive::Access::Read);
        if (archive) {
            auto found = archive->Find(options.compareName);
            if (found && !*found)
                return usageError("成绩档案中没有考试“" + options.compareName +
                                  "”（chengji-cli exams 列出档案中的考试）。");
        }
    }
    // The run takes the workbook as the import read it, rather than reading it twice.
    xls::Workbook scores;
    if (!ImportScoreFile(ctx.state, files[0], ctx.labels, ctx.messages, &scores))
        return kExitFailure;
    // The import report: one stderr line for its summary and one per kind.
    // The run takes the grade model the report has read.
    std::shared_ptr<const GradeModel> grade;
    if (auto loaded = LoadScoreGrade(ctx.state, scores, options.analysis || options.archive)) {
        grade = std::make_shared<const GradeModel>(std::move(*loaded));
        if (const ImportReport report = MakeImportReport(ctx.state, *grade, scores.notes());
            !report.empty()) {
            std::cerr << "[提示] " << report.Summary() << "\n" << report.Details(details ? 0 : 5);
            if (strict) {
                std::cerr << "[警告] 导入报告中有需要核对的地方（--strict），没有处理。\n";
                return kExitFailure;
            }
        }
    }
    // The analysis workbook is named when this run wrote it (a warning has
    // said so when it could not).
    const auto analysis = AnalysisWorkbookPath(ctx.state.AppDir);
    std::error_code ec;
    const auto before = std::filesystem::last_write_time(analysis, ec);
    WithoutFinishedWarning messages(ctx.messages);
    const RunEnd end =
        ProcessingRun(ctx.state, ctx.wait, messages, options, std::move(scores), std::move(grade));
    if (end == RunEnd::NameClash) {
        std::cerr << "[警告] 要覆盖档案中的考试，请加 --replace；要另存为一次新的考试，请用 --exam "
                     "另起名称。\n";
        return kExitFailure;
    }
    if (end == RunEnd::Failed) return kExitFailure;
    ctx.messages.ShowMessage(kRunFinished, MessageIcon::None);
    std::cout << "汇总表：" << PathText(SummaryWorkbookPath(ctx.state.AppDir)) << "\n";
    if (end == RunEnd::Finished && options.archive)
        std::cout << "成绩档案：" << PathText(ArchivePath(ctx.state.AppDir)) << "（考试“"
                  << CurrentExamName(ctx.state) << "”）\n";
    if (const auto after = std::filesystem::last_write_time(analysis, ec); !ec && after != before)
        std::cout << "成绩分析：" << PathText(analysis) << "\n";
    return end == RunEnd::ArchiveNotUpdated ? kExitArchiveNotUpdated : kExitOk;
}

}  // namespace cj::cli
