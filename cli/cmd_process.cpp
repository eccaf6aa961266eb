// chengji-cli process SCORES: the import check of the score workbook, then
// the processing run into 汇总成绩.xls of the chosen folder.
#include <iostream>

#include "cli/cli.h"
#include "common/atomic_file.h"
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
        "用法：chengji-cli [--dir 文件夹] process [--no-analysis] [--strict] [--details] 成绩文件\n"
        "检查成绩文件（.xls、.xlsx、.xlsm、.ods 或 .csv）的表头（导入成绩），在标准错误列出\n"
        "需要核对的地方（导入报告），再把统计结果写入汇总成绩.xls（数据处理），并在同一\n"
        "文件夹写出成绩分析.xlsx。\n"
        "  --no-analysis  只写汇总成绩.xls，不写成绩分析.xlsx\n"
        "  --strict       导入报告有任何一项时不处理，退出码 1\n"
        "  --details      导入报告列出每一处，而不只是每类的前几处\n"
        "Usage: chengji-cli [--dir DIR] process [--no-analysis] [--strict] [--details] SCORES\n"
        "Checks the score workbook's headings (.xls, .xlsx, .xlsm, .ods or .csv), lists on\n"
        "stderr what in it should be looked at (the import report), then fills 汇总成绩.xls\n"
        "and writes 成绩分析.xlsx beside it (not with --no-analysis). With --strict any\n"
        "finding of the report stops before processing with exit code 1; --details lists\n"
        "every place of the report.\n";
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return kExitOk;
    }
    bool withAnalysis = true, strict = false, details = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--no-analysis")
            withAnalysis = false;
        else if (a == "--strict")
            strict = true;
        else if (a == "--details")
            details = true;
        else
            files.push_back(a);
    }
    if (files.size() != 1 || files[0].empty() || files[0].starts_with("-")) {
        std::cerr << usage;
        return kExitUsage;
    }
    // The run takes the workbook as the import read it, rather than reading it twice.
    xls::Workbook scores;
    if (!ImportScoreFile(ctx.state, files[0], ctx.labels, ctx.messages, &scores))
        return kExitFailure;
    // The import report: one stderr line for its summary and one per kind.
    // The run takes the grade model the report has read.
    std::shared_ptr<const GradeModel> grade;
    if (auto loaded = LoadScoreGrade(ctx.state, scores, withAnalysis)) {
        grade = std::make_shared<const GradeModel>(std::move(*loaded));
        if (const ImportReport report = MakeImportReport(ctx.state, *grade, scores.notes()); !report.empty()) {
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
    if (!ProcessingRun(ctx.state, ctx.wait, messages, std::move(scores), withAnalysis,
                        std::move(grade)))
        return kExitFailure;
    ctx.messages.ShowMessage(kRunFinished, MessageIcon::None);
    std::cout << "汇总表：" << PathText(SummaryWorkbookPath(ctx.state.AppDir)) << "\n";
    if (const auto after = std::filesystem::last_write_time(analysis, ec); !ec && after != before)
        std::cout << "成绩分析：" << PathText(analysis) << "\n";
    return kExitOk;
}

}  // namespace cj::cli
