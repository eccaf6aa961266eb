// The processing run: for every selected subject and for 总分, per class and for
// the whole grade, the average, the rates, the composite index and the top-N
// counts, computed by SQL on the score sheet and written as texts into sheet
// 成绩 of 汇总成绩.xls. Every check that can refuse the run happens before the
// first write, and the summary is saved only when the whole run succeeded, so a
// failed run leaves the old file as it was.
#include "stats/processing.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "archive/archive.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "platform/files/spreadsheet.h"
#include "platform/query/query.h"
#include "platform/xls/workbook.h"
#include "settings/settings_file.h"
#include "stats/analysis.h"
#include "stats/comparison.h"
#include "stats/exam_record.h"
#include "stats/grade.h"
#include "stats/grade_query.h"
#include "stats/import_report.h"
#include "workbooks/score_file.h"
#include "workbooks/summary.h"
#include "workbooks/summary_layout.h"

namespace cj {
namespace {

const char* const kNoScoreFile = "你没有打开任何数据，请打开数据后再处理！！！";
const char* const kApplyFirst = "请先点击“设置”，再点击“应用”，生成汇总表后再处理！";

Error QueryError(std::string message) {
    return Error{ErrorCode::Query, std::move(message)};
}

std::string TargetField(Scope scope) {
    return scope.isGrade() ? std::string(kGradeField) : ClassColumnName(scope.classNumber);
}

std::string ClassCondition(Scope scope) {
    return "班级=" + std::to_string(scope.classNumber);
}

// The number of the scope's students at or above (`op` ">=", ">") or below
// ("<") a value.
std::string CountStatement(const std::string& s, Scope scope, const char* op,
                           const std::string& value) {
    std::string sql = "select count(" + s + ") from [Sheet1$] where ";
    if (!scope.isGrade()) sql += ClassCondition(scope) + " and ";
    return sql + s + op + value;
}

// A count as a whole number; an empty result counts as 0.
Result<double> QueryCount(QueryRecordset& scores, const std::string& sql) {
    auto v = QueryScoreValue(scores, sql);
    if (!v) return v.error();
    return v->value_or(0.0);
}

bool IsKnownSubject(const std::string& s) {
    const auto& all = StartupSubjectOrder();
    return s == kTotalSubject || std::find(all.begin(), all.end(), s) != all.end();
}

// Shows the wait window for as long as it lives.
class WaitWindowShown {
  public:
    explicit WaitWindowShown(WaitWindowPort& wait) : wait_(wait) { wait_.Show(); }
    ~WaitWindowShown() { Close(); }
    void Close() {
        if (shown_) wait_.Close();
        shown_ = false;
    }

  private:
    WaitWindowPort& wait_;
    bool shown_ = true;
};

// A file that is removed when this goes out of scope, unless it was moved.
class ScratchFile {
  public:
    explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // Renames the file over `target`, keeping its mode; without a file
    // (nothing was written) the target stays as it is.
    Status MoveTo(const std::filesystem::path& target) {
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec)) return Status::Ok();
        return ReplaceFile(path_, target);
    }

  private:
    std::filesystem::path path_;
};

// The summary sheet must hold the columns and a block for every subject of the
// run; otherwise it was built for other settings (or not at all).
Status CheckSummarySheet(QueryRecordset& summary, const std::vector<std::string>& subjects,
                         int classCount) {
    if (summary.Open("select * from [成绩$] ") != 1)
        return QueryError("汇总表中没有工作表“成绩”。");
    std::vector<std::string> fields;
    for (int f = 0; f < summary.FieldCount(); ++f) fields.push_back(summary.FieldName(f));
    std::vector<std::string> needed = {kSubjectField, kItemField, kBandField, kGradeField};
    if (classCount > summary.FieldCount()) return QueryError("汇总表的班级数与当前设置不符。");
    for (int k = 1; k <= classCount; ++k) needed.push_back(ClassColumnName(k));
    for (const auto& name : needed) {
        if (std::find(fields.begin(), fields.end(), name) == fields.end())
            return QueryError("汇总表中缺少“" + name + "”一栏。");
    }
    for (const auto& s : subjects) {
        if (summary.Open("select * from [成绩$] where 科目=?", {s}) != 1 || summary.IsEof())
            return QueryError("汇总表中没有“" + s + "”一栏。");
    }
    return Status::Ok();
}

// Empties every value cell of sheet 成绩, whatever its row.
Status ClearSummary(QueryRecordset& summary, int classCount) {
    if (summary.Open("select * from [成绩$] ") != 1) return summary.LastError();
    std::vector<std::string> fields = {kBandField, kGradeField};
    for (int k = 1; k <= classCount; ++k) fields.push_back(ClassColumnName(k));
    const int rows = summary.RecordCount();
    for (int r = 0; r < rows && !summary.IsEof(); ++r) {
        for (const auto& f : fields) {
            if (Status st = summary.WriteFieldByName(f, ""); !st) return st;
        }
        summary.MoveNext();
    }
    return Status::Ok();
}

// The cut-off score of the grade: the walk from the best score down to the
// N-th. Empty scores sort last; when the walk reaches them or the end, the
// cut-off is the lowest score there is.
Result<std::optional<double>> QueryCutOff(QueryRecordset& scores, const std::string& s,
                                          const std::string& cutOffText) {
    if (scores.Open("select " + s + " from [Sheet1$] order by " + s + " desc ") != 1)
        return scores.LastError();
    std::optional<double> cut;
    if (!scores.IsEof() && !scores.IsNull()) cut = scores.ReadNumber();
    const double steps = std::trunc(NumberValue(cutOffText) - 1.0);
    for (double i = 0; i < steps && cut; ++i) {
        scores.MoveNext();
        if (scores.IsEof() || scores.IsNull()) break;
        cut = scores.ReadNumber();
    }
    return cut;
}

Result<ScopeFigures> ComputeScope(QueryRecordset& scores, const RunSettings& settings,
                                  const SubjectFigures& f, Scope scope) {
    const std::string& s = f.subject;
    ScopeFigures out;
    auto average = QueryScoreValue(
        scores, scope.isGrade()
                    ? "select avg(" + s + ") from [Sheet1$] "
                    : "select avg(" + s + ") from [Sheet1$] where " + ClassCondition(scope));
    if (!average) return average.error();
    out.average = *average;

    std::string sizeSql;
    if (!scope.isGrade())
        sizeSql = "select count(班级) from [Sheet1$] where " + ClassCondition(scope) + " ";
    else if (settings.sizeByChinese)
        sizeSql = "select count(语文) from [Sheet1$] ";
    else
        sizeSql = "select count(班级) from [Sheet1$] ";
    struct Count {
        double* into;
        std::string sql;
    } counts[] = {
        {&out.size, sizeSql},
        {&out.excellent, CountStatement(s, scope, ">=", FormatLine(f.fullMark * 0.8))},
        {&out.pass, CountStatement(s, scope, ">=", FormatLine(f.fullMark * 0.6))},
        {&out.low, CountStatement(s, scope, "<", FormatLine(f.fullMark * 0.2))},
        {&out.positive, CountStatement(s, scope, ">", "0")},
        {&out.reaching[0],
         f.cutOff[0] ? CountStatement(s, scope, ">=", FormatExact(*f.cutOff[0])) : std::string()},
        {&out.reaching[1],
         f.cutOff[1] ? CountStatement(s, scope, ">=", FormatExact(*f.cutOff[1])) : std::string()},
    };
    for (Count& c : counts) {
        if (c.sql.empty()) continue;  // no cut-off: nobody reaches it
        auto n = QueryCount(scores, c.sql);
        if (!n) return n.error();
        *c.into = *n;
    }
    // Students with this subject's score but no 语文 (or no class) still
    // count in the grade: its size is at least the subject's own scores, so
    // that no rate of 合计 exceeds 100 %. A class's rows hold all its scores.
    if (scope.isGrade()) {
        auto present = QueryCount(scores, "select count(" + s + ") from [Sheet1$] ");
        if (!present) return present.error();
        out.size = std::max(out.size, *present);
    }
    return out;
}

}  // namespace

Result<std::optional<double>> QueryScoreValue(QueryRecordset& scores, std::string_view sql) {
    if (scores.Open(sql) != 1) return scores.LastError();
    if (scores.IsNull()) return std::optional<double>();
    return std::optional<double>(scores.ReadNumber());
}

Result<SubjectFigures> ComputeSubjectFigures(QueryRecordset& scores, const RunSettings& settings,
                                             const std::string& s, double fullMark) {
    SubjectFigures f;
    f.subject = s;
    f.fullMark = fullMark;
    for (int i = 0; i < 2; ++i) {
        auto cut = QueryCutOff(scores, s, settings.topNText[i]);
        if (!cut) return cut.error();
        f.cutOff[i] = *cut;
    }
    for (int k = 1; k <= settings.classCount; ++k) {
        auto scope = ComputeScope(scores, settings, f, Scope::Class(k));
        if (!scope) return scope.error();
        f.classes.push_back(*scope);
    }
    auto grade = ComputeScope(scores, settings, f, Scope::Grade());
    if (!grade) return grade.error();
    f.grade = *grade;
    return f;
}

Status WriteSummaryValue(QueryRecordset& summary, std::string_view s, std::string_view item,
                         std::string_view field, std::string_view text) {
    if (summary.Open("select * from [成绩$] where 科目=? and 项目=?",
                     {std::string(s), std::string(item)}) != 1)
        return summary.LastError();
    if (summary.IsEof())
        return QueryError("汇总表中没有“" + std::string(s) + "”的“" + std::string(item) +
                          "”一行。");
    return summary.WriteFieldByName(field, text);
}

namespace {

Status WriteItem(QueryRecordset& summary, const SubjectFigures& f, BlockRow row,
                 const std::string& field, const std::string& text) {
    return WriteSummaryValue(summary, f.subject, BlockRowItem(row, f.subject, {}, {}), field, text);
}

}  // namespace

Status WriteAverage(QueryRecordset& summary, const SubjectFigures& f, Scope scope) {
    const std::optional<double>& a = f.Of(scope).average;
    return WriteItem(summary, f, BlockRow::Average, TargetField(scope),
                     a ? FormatFigure(*a) : std::string());
}

Status WriteRatesAndIndex(QueryRecordset& summary, const SubjectFigures& f, Scope scope) {
    const ScopeFigures& x = f.Of(scope);
    const std::string field = TargetField(scope);
    const BlockRow rows[] = {BlockRow::Excellent, BlockRow::Pass, BlockRow::Low, BlockRow::Index};
    if (x.size <= 0) {
        // Nobody to divide by: the four cells stay empty.
        for (BlockRow row : rows)
            if (Status st = WriteItem(summary, f, row, field, ""); !st) return st;
        return Status::Ok();
    }
    const double counts[] = {x.excellent, x.pass, x.low};
    for (int i = 0; i < 3; ++i) {
        const std::string text = FormatFigure(counts[i] / x.size * 100) + "%";
        if (Status st = WriteItem(summary, f, rows[i], field, text); !st) return st;
    }
    const double index =
        (x.positive / x.size + x.excellent / x.size + x.pass / x.size - x.low / x.size) / 3.0;
    return WriteItem(summary, f, BlockRow::Index, field, FormatFigure(index));
}

Status RelabelTopNRows(QueryRecordset& summary, const RunSettings& settings) {
    if (summary.Open("select * from [成绩$] where 项目 LIKE  '前%名'") != 1)
        return summary.LastError();
    while (!summary.IsEof()) {
        if (Status st = summary.WriteFieldByName(kItemField, settings.topNLabel[0]); !st) return st;
        summary.MoveNext();
        if (summary.IsEof()) break;  // an odd last row keeps the first label
        if (Status st = summary.WriteFieldByName(kItemField, settings.topNLabel[1]); !st) return st;
        summary.MoveNext();
    }
    return Status::Ok();
}

Status WriteTopNRow(QueryRecordset& summary, const SubjectFigures& f, Scope scope, CutOff cutOff,
                    const RunSettings& settings) {
    const int i = cutOff == CutOff::First ? 0 : 1;
    const std::string& label = settings.topNLabel[i];
    // The band is the grade's, the same for every class; each class writes
    // it, the whole grade leaves it be.
    if (!scope.isGrade()) {
        const std::string band = f.cutOff[i] ? "≥" + FormatExact(*f.cutOff[i]) : std::string();
        if (Status st = WriteSummaryValue(summary, f.subject, label, kBandField, band); !st)
            return st;
    }
    return WriteSummaryValue(summary, f.subject, label, TargetField(scope),
                             FormatFigure(f.Of(scope).reaching[i]));
}

namespace {

// Computes every figure, then writes them, subject by subject.
Status RunAllSteps(QueryRecordset& scores, QueryRecordset& summary, const RunSettings& settings,
                   const std::vector<std::string>& subjects, const std::vector<double>& fullMarks) {
    if (Status st = ClearSummary(summary, settings.classCount); !st) return st;
    if (Status st = RelabelTopNRows(summary, settings); !st) return st;
    for (size_t i = 0; i < subjects.size(); ++i) {
        auto f = ComputeSubjectFigures(scores, settings, subjects[i], fullMarks[i]);
        if (!f) return f.error();
        std::vector<Scope> scopes;
        for (int k = 1; k <= settings.classCount; ++k) scopes.push_back(Scope::Class(k));
        scopes.push_back(Scope::Grade());
        for (Scope scope : scopes) {
            Status st = WriteAverage(summary, *f, scope);
            if (st) st = WriteTopNRow(summary, *f, scope, CutOff::First, settings);
            if (st) st = WriteTopNRow(summary, *f, scope, CutOff::Second, settings);
            if (st) st = WriteRatesAndIndex(summary, *f, scope);
            if (!st) return st;
        }
    }
    return Status::Ok();
}

// The analysis workbook, with the comparison of this exam with `before` when
// there is one. A comparison that finds another grade is said in `warn` and
// left out.
Status WriteAnalysis(const GradeModel& model, const AnalysisSettings& analysis,
                     const std::filesystem::path& target, const ExamRecord* now,
                     const ExamRecord* before,
                     const std::function<void(const std::string&)>& warn) {
    std::optional<Comparison> comparison;
    if (now && before) {
        comparison = CompareExams(*now, *before);
        if (comparison->anotherGrade) {
            warn(AnotherGradeMessage(*comparison));
            comparison.reset();
        }
    }
    return WriteAnalysisWorkbook(model, analysis, target, comparison ? &*comparison : nullptr);
}

// Before anything is written: the exam's name, file and settings, and whether
// the name is free. An archive that cannot be read is no reason to stop here:
// the run reports it once the summary is saved.
std::variant<ExamRecord, RunEnd> PrepareExam(const AppState& state, const RunOptions& options,
                                             bool comparing,
                                             const std::function<void(const std::string&)>& warn) {
    auto exam = ExamHeader(state);
    if (!exam) {
        warn(exam.error().message);
        return RunEnd::Failed;
    }
    auto archive = ExamArchive::Open(ArchivePath(state.AppDir), ExamArchive::Access::Read);
    if (!archive) return std::move(*exam);
    if (auto clash = archive->Clash(*exam); clash && *clash && !options.replace) {
        warn("成绩档案中已有考试" + DescribeStoredExam(**clash) +
             "，它来自另一个成绩文件或另一套设置，没有处理。请换一个考试名称，或选择覆盖它。");
        return RunEnd::NameClash;
    }
    if (comparing && options.compare == CompareWith::Named) {
        auto found = archive->Find(options.compareName);
        if (found && !*found) {
            warn("成绩档案中没有考试“" + options.compareName + "”，无法与它对比，没有处理。");
            return RunEnd::Failed;
        }
    }
    return std::move(*exam);
}

// The stored exam to compare with; nullopt when there is none (the first exam).
Result<std::optional<ExamRecord>> EarlierExamOf(ExamArchive& archive, const ExamRecord& exam,
                                                const RunOptions& options) {
    std::string name = options.compareName;
    if (options.compare == CompareWith::Earlier) {
        auto stored = archive.LoadHeader(exam.name);
        if (!stored) return stored.error();
        const std::string time = *stored ? (*stored)->time : ArchiveTimeNow();
        auto earlier = archive.EarlierExam(exam.name, time);
        if (!earlier) return earlier.error();
        if (!*earlier) return std::optional<ExamRecord>();
        name = **earlier;
    }
    auto before = archive.Load(name);
    if (!before) return before.error();
    return std::optional<ExamRecord>(std::move(*before));
}

// Every page of the summary names the exam and the processing date above its
// fixed layout. The print titles stay the file's own (its defined name).
void PrintExamHeader(xls::Workbook& summary, const std::string& exam, const std::string& date) {
    for (xls::Sheet& sheet : summary.sheets()) {
        xls::PageSetup page = SummaryPageSetup();
        page.titleRows = 0;
        page.header = PageHeaderText(exam, sheet.name(), date);
        sheet.set_page_setup(std::move(page));
    }
}

RunEnd Run(AppState& state, WaitWindowPort& wait, MessagePort& messages,
           std::optional<xls::Workbook> importedScores, const RunOptions& options,
           std::shared_ptr<const GradeModel> model) {
    const bool writeAnalysis = options.analysis;
    auto warn = [&](const std::string& text) { messages.ShowMessage(text, MessageIcon::Warning); };
    if (state.ScoreFilePath.empty()) {
        warn(kNoScoreFile);
        return RunEnd::Failed;
    }
    const std::vector<std::string> subjects = RunSubjects(state);
    for (const auto& s : subjects) {
        if (!IsKnownSubject(s)) {
            warn("“" + s + "”不是本系统的科目，请检查设置！");
            return RunEnd::Failed;
        }
    }
    RunSettings settings;
    settings.classCount = std::max(0, ClassCount(state.ClassCountText));
    settings.topNText[0] = state.TopN1Text;
    settings.topNText[1] = state.TopN2Text;
    settings.topNLabel[0] = state.TopN1Label;
    settings.topNLabel[1] = state.TopN2Label;

    // 数据库连接 / 记录集: the summary workbook, built by the settings apply.
    // The run writes into a scratch copy beside it, which replaces the summary
    // only when every value is in (the connection saves what was written when
    // it closes, also after a failed step).
    const auto summaryPath = SummaryWorkbookPath(state.AppDir);
    if (Status replaceable = CheckReplaceable(summaryPath); !replaceable) {
        warn("汇总表无法更新：" + replaceable.error().message + "。");
        return RunEnd::Failed;
    }
    ScratchFile scratch(AppFile(state.AppDir, "~汇总成绩.xls.tmp"));
    QueryConnection summaryConnection;
    QueryRecordset summary;
    const std::string processedOn = TodayText();
    {
        auto book = xls::ReadWorkbook(summaryPath);
        if (book) PrintExamHeader(*book, CurrentExamName(state), processedOn);
        Status st = book ? summaryConnection.Open(std::move(*book), scratch.path(), true)
                         : Status(book.error());
        if (!st) {
            warn("无法打开汇总表“汇总成绩.xls”（" + st.error().message + "）。" + kApplyFirst);
            return RunEnd::Failed;
        }
    }
    summary.SetConnection(summaryConnection);
    if (Status st = CheckSummarySheet(summary, subjects, settings.classCount); !st) {
        warn("汇总表“汇总成绩.xls”与当前设置不符：" + st.error().message + kApplyFirst);
        return RunEnd::Failed;
    }
    // Every value the run writes finds its row by 科目 and 项目.
    if (Status st = summaryConnection.IndexColumns("成绩$", {kSubjectField, kItemField}); !st) {
        warn("无法打开汇总表“汇总成绩.xls”（" + st.error().message + "）。" + kApplyFirst);
        return RunEnd::Failed;
    }

    // 数据库连接1 / 记录集1: the imported score workbook, only read, with the
    // grade model read from it once.
    const auto scorePath = std::filesystem::u8path(state.ScoreFilePath);
    if (!importedScores) {
        auto book = files::ReadSpreadsheet(scorePath);
        if (!book) {
            warn("成绩文件“" + state.ScoreFilePath + "”无法打开（" + book.error().message +
                 "），它可能已被删除或改动，请重新导入成绩！");
            return RunEnd::Failed;
        }
        if (Status st = PrepareScoreSheet(state, *book); !st) {
            warn("成绩文件“" + state.ScoreFilePath + "”无法处理：" + st.error().message);
            return RunEnd::Failed;
        }
        importedScores = std::move(*book);
    }
    const xls::Sheet* sheet = ScoreSheet(*importedScores);
    if (!sheet) {
        warn("成绩文件“" + state.ScoreFilePath +
             "”与当前设置不符：成绩表中没有工作表“Sheet1”。请编辑核对后重新导入成绩！");
        return RunEnd::Failed;
    }
    // The whole grade's size counts the 语文 scores when 语文 is a subject of
    // the run; otherwise the rows with a class number (a 语文 column that is
    // not a subject may hold a few stray entries, and the rates would exceed
    // 100 %).
    settings.sizeByChinese = std::find(subjects.begin(), subjects.end(), "语文") != subjects.end();
    if (!model) {
        auto grade = LoadScoreGrade(state, *importedScores, writeAnalysis || options.archive);
        if (!grade) {
            warn("成绩文件“" + state.ScoreFilePath + "”与当前设置不符：" + grade.error().message +
                 "请编辑核对后重新导入成绩！");
            return RunEnd::Failed;
        }
        model = std::make_shared<const GradeModel>(std::move(*grade));
    }
    // The archive's checks, before the first write.
    std::optional<ExamRecord> exam;
    if (options.archive) {
        auto prepared = PrepareExam(state, options, writeAnalysis, warn);
        if (auto* end = std::get_if<RunEnd>(&prepared)) return *end;
        exam = std::move(std::get<ExamRecord>(prepared));
    }
    const std::string sheetName = sheet->name();
    QueryConnection scoreConnection;
    QueryRecordset scores;
    if (Status st = scoreConnection.Open(std::move(*importedScores), scorePath, false,
                                         GradeSheetModel(model, sheetName));
        !st) {
        warn("成绩文件“" + state.ScoreFilePath + "”无法打开（" + st.error().message +
             "），它可能已被删除或改动，请重新导入成绩！");
        return RunEnd::Failed;
    }
    scores.SetConnection(scoreConnection);

    // The full marks, read from sys.ini once for the run.
    std::vector<double> fullMarks;
    for (const auto& s : subjects)
        fullMarks.push_back(NumberValue(ReadSetting(state.AppDir, FullMarkKey(s))));

    WaitWindowShown waitWindow(wait);
    Status run = RunAllSteps(scores, summary, settings, subjects, fullMarks);
    summary.Close();
    scores.Close();
    scoreConnection.Close();
    Status saved = summaryConnection.Close();
    if (!run) {
        waitWindow.Close();
        warn("数据处理出错，汇总表没有改动：" + run.error().message);
        return RunEnd::Failed;
    }
    if (saved) saved = scratch.MoveTo(summaryPath);
    if (!saved) {
        waitWindow.Close();
        warn("汇总表“汇总成绩.xls”无法保存，原文件保持不变（" + saved.error().message +
             "）。如果它正在其他程序中打开，请先关闭后再处理！");
        return RunEnd::Failed;
    }
    // Then the exam goes into the archive, and the earlier exam comes out of
    // it for the comparison; neither can cost the summary.
    std::string notStored, notCompared;
    std::optional<ExamRecord> before;
    const bool comparing = writeAnalysis && options.compare != CompareWith::None;
    bool compared = false;  // the earlier exam was looked for
    if (exam) {
        AddExamStudents(*exam, *model);
        auto archive = ExamArchive::Open(ArchivePath(state.AppDir), ExamArchive::Access::Write);
        if (!archive) {
            notStored = archive.error().message;
        } else {
            if (comparing) {
                auto earlier = EarlierExamOf(*archive, *exam, options);
                compared = earlier.ok();
                if (earlier)
                    before = std::move(*earlier);
                else
                    notCompared = earlier.error().message;
            }
            if (Status st = archive->Store(*exam, options.replace); !st)
                notStored = st.error().message;
        }
    }
    // The analysis workbook beside the summary; the summary stands whether or
    // not it can be written.
    Status analysed;
    if (writeAnalysis) {
        AnalysisSettings analysis;
        analysis.classCount = settings.classCount;
        for (size_t i = 0; i < subjects.size(); ++i)
            analysis.subjects.push_back({subjects[i], fullMarks[i]});
        analysis.examName = CurrentExamName(state);
        analysis.processedOn = processedOn;
        analysis.topN[0] = NumberValue(state.TopN1Text);
        analysis.topN[1] = NumberValue(state.TopN2Text);
        analysis.margin =
            MarginValue(ReadSetting(state.AppDir, kMarginKey)).value_or(kDefaultMargin);
        analysed = WriteAnalysis(*model, analysis, AnalysisWorkbookPath(state.AppDir),
                                 exam ? &*exam : nullptr, before ? &*before : nullptr, warn);
    }
    waitWindow.Close();
    if (!analysed) {
        warn("汇总表已保存，但成绩分析表“成绩分析.xlsx”没有写成：" + analysed.error().message +
             "。如果它正在其他程序中打开，请先关闭后再处理。");
    }
    if (!notStored.empty()) {
        warn(std::string(writeAnalysis && analysed ? "汇总表和成绩分析表" : "汇总表") +
             "已保存，但这次的考试“" + exam->name + "”没有存入成绩档案" +
             (comparing && !compared ? "，也没有与以前的考试对比" : "") + "。" + notStored);
    } else if (!notCompared.empty()) {
        warn("这次的考试已存入成绩档案，但没有与以前的考试对比：" + notCompared);
    }
    warn(kRunFinished);
    return notStored.empty() ? RunEnd::Finished : RunEnd::ArchiveNotUpdated;
}

}  // namespace

RunEnd ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages,
                     const RunOptions& options, std::optional<xls::Workbook> importedScores,
                     std::shared_ptr<const GradeModel> grade) {
    return Run(state, wait, messages, std::move(importedScores), options, std::move(grade));
}

bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages) {
    const RunEnd end = Run(state, wait, messages, std::nullopt, RunOptions{}, nullptr);
    return end == RunEnd::Finished || end == RunEnd::ArchiveNotUpdated;
}

}  // namespace cj
