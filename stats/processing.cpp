// The processing run: for every selected subject and for 总分, per class and for
// the whole grade, the average, the rates, the composite index and the top-N
// counts, computed by SQL on the score sheet and written as texts into sheet
// 成绩 of 汇总成绩.xls. Every check that can refuse the run happens before the
// first write, and the summary is saved only when the whole run succeeded, so a
// failed run leaves the old file as it was.
#include "stats/processing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/text.h"
#include "platform/query/query.h"
#include "platform/xls/workbook.h"
#include "settings/settings_file.h"

namespace cj {
namespace {

const char* const kNoScoreFile = "你没有打开任何数据，请打开数据后再处理！！！";
const char* const kFinished = "数据处理完毕，请查看！！！！";
const char* const kApplyFirst = "请先点击“设置”，再点击“应用”，生成汇总表后再处理！";

const char* const kGradeField = "合计";
const char* const kBandField = "分数段";

Error QueryError(std::string message) {
    return Error{ErrorCode::Query, std::move(message)};
}

std::string TargetField(Scope scope) {
    return scope.isGrade() ? std::string(kGradeField) : ClassColumnName(scope.classNumber);
}

std::string ClassCondition(Scope scope) {
    return "班级=" + std::to_string(scope.classNumber);
}

// The number of students at or above (`op` ">=", ">") or below ("<") a value,
// in the statement shapes the query engine answers fastest.
std::string CountStatement(const std::string& s, Scope scope, const char* op,
                           const std::string& value) {
    std::string sql = "select count(" + s + ") from [Sheet1$] where ";
    if (!scope.isGrade()) return sql + ClassCondition(scope) + " and " + s + op + value;
    // The whole grade's excellent and pass statements carry two blanks.
    if (std::string_view(op) == ">=") sql += " ";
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

// Appends 总分 to SelectedSubjects for the run and puts the list back exactly
// as it was, whichever way the run ends.
class TotalAppended {
  public:
    explicit TotalAppended(AppState& state) : state_(state), saved_(state.SelectedSubjects) {
        state_.SelectedSubjects.push_back(kTotalSubject);
    }
    ~TotalAppended() { state_.SelectedSubjects = saved_; }

  private:
    AppState& state_;
    std::vector<std::string> saved_;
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
    // Renames the file over `target`; without a file (nothing was written)
    // the target stays as it is.
    Status MoveTo(const std::filesystem::path& target) {
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec)) return Status::Ok();
        std::filesystem::rename(path_, target, ec);
        if (ec) {
            return Error{ErrorCode::WriteFailed, "无法替换文件“" + PathText(target) + "”（错误号 " +
                                                     std::to_string(ec.value()) + "）"};
        }
        return Status::Ok();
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
    std::vector<std::string> needed = {"科目", "项目", kBandField, kGradeField};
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

// The score sheet must (still) have the columns the run reads. Counting a
// column fails when it is missing.
Status CheckScoreSheet(QueryRecordset& scores, const std::vector<std::string>& subjects) {
    std::vector<std::string> needed = {"班级"};
    needed.insert(needed.end(), subjects.begin(), subjects.end());
    for (const auto& name : needed) {
        if (scores.Open("select count(" + name + ") from [Sheet1$] ") != 1)
            return QueryError("成绩表中没有“" + name + "”一栏。");
    }
    return Status::Ok();
}

// A column whose cells are mostly texts such as 缺考 is a text column to SQL,
// which would then average and compare its values as texts: wrong figures
// without a word. Such a column (the class column too) refuses the run; an
// empty one is fine, its figures are simply empty.
Status CheckScoreColumnsAreNumeric(QueryConnection& scores,
                                   const std::vector<std::string>& subjects) {
    std::vector<std::string> needed = {"班级"};
    needed.insert(needed.end(), subjects.begin(), subjects.end());
    for (const auto& name : needed) {
        if (scores.IsTextField("Sheet1$", name).value_or(false))
            return QueryError("成绩表中“" + name +
                              "”一栏大多不是数字（如“缺考”），无法统计，请核对后重新导入！");
    }
    return Status::Ok();
}

// Empties every value cell of sheet 成绩, whatever its row.
Status ClearSummary(RunContext& ctx, int classCount) {
    QueryRecordset& summary = ctx.summary;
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

Status RunAllSteps(RunContext& ctx, const std::vector<std::string>& subjects, int classCount) {
    if (Status st = ClearSummary(ctx, classCount); !st) return st;
    if (Status st = RelabelTopNRows(ctx); !st) return st;
    for (const auto& s : subjects) {
        std::vector<Scope> scopes;
        for (int k = 1; k <= classCount; ++k) scopes.push_back(Scope::Class(k));
        scopes.push_back(Scope::Grade());
        for (Scope scope : scopes) {
            Status st = WriteAverage(ctx, s, scope);
            if (st) st = WriteTopNRow(ctx, s, scope, CutOff::First);
            if (st) st = WriteTopNRow(ctx, s, scope, CutOff::Second);
            if (st) st = WriteRatesAndIndex(ctx, s, scope);
            if (!st) return st;
        }
    }
    return ctx.summary.Update();
}

}  // namespace

Result<std::optional<double>> QueryScoreValue(QueryRecordset& scores, std::string_view sql) {
    if (scores.Open(sql) != 1) return scores.LastError();
    if (scores.IsNull()) return std::optional<double>();
    return std::optional<double>(scores.ReadNumber());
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

Status WriteAverage(RunContext& ctx, const std::string& s, Scope scope) {
    std::string sql = "select avg(" + s + ") from [Sheet1$] ";
    if (!scope.isGrade())
        sql = "select avg(" + s + ") from [Sheet1$] where " + ClassCondition(scope);
    auto average = QueryScoreValue(ctx.scores, sql);
    if (!average) return average.error();
    const std::string text = average->has_value() ? FormatFigure(**average) : std::string();
    return WriteSummaryValue(ctx.summary, s, "人平分", TargetField(scope), text);
}

Status WriteRatesAndIndex(RunContext& ctx, const std::string& s, Scope scope) {
    const std::string field = TargetField(scope);
    std::string sizeSql;
    if (!scope.isGrade())
        sizeSql = "select count(班级) from [Sheet1$] where " + ClassCondition(scope) + " ";
    else if (ctx.hasChineseColumn)
        sizeSql = "select count(语文) from [Sheet1$] ";
    else
        sizeSql = "select count(班级) from [Sheet1$] ";
    auto size = QueryCount(ctx.scores, sizeSql);
    if (!size) return size.error();
    if (*size <= 0) {
        // Nobody to divide by: the four cells stay empty.
        for (const char* item : {"优秀率", "及格率", "低分率", "综合指数"}) {
            if (Status st = WriteSummaryValue(ctx.summary, s, item, field, ""); !st) return st;
        }
        return Status::Ok();
    }

    const double fullMark = NumberValue(ReadSetting(ctx.state.AppDir, s + "满分"));
    struct Rate {
        const char* item;
        double factor;
        const char* op;
        double fraction = 0;
    } rates[] = {{"优秀率", 0.8, ">="}, {"及格率", 0.6, ">="}, {"低分率", 0.2, "<"}};
    for (Rate& rate : rates) {
        const std::string line = FormatLine(fullMark * rate.factor);
        auto count = QueryCount(ctx.scores, CountStatement(s, scope, rate.op, line));
        if (!count) return count.error();
        rate.fraction = *count / *size;
        const std::string text = FormatFigure(*count / *size * 100) + "%";
        if (Status st = WriteSummaryValue(ctx.summary, s, rate.item, field, text); !st) return st;
    }
    auto positive = QueryCount(ctx.scores, CountStatement(s, scope, ">", "0"));
    if (!positive) return positive.error();
    const double z = *positive / *size;
    const double index = (z + rates[0].fraction + rates[1].fraction - rates[2].fraction) / 3.0;
    return WriteSummaryValue(ctx.summary, s, "综合指数", field, FormatFigure(index));
}

Status RelabelTopNRows(RunContext& ctx) {
    QueryRecordset& summary = ctx.summary;
    if (summary.Open("select * from [成绩$] where 项目 LIKE  '前%名'") != 1)
        return summary.LastError();
    while (!summary.IsEof()) {
        if (Status st = summary.WriteFieldByName("项目", ctx.state.TopN1Label); !st) return st;
        summary.MoveNext();
        if (summary.IsEof()) break;  // an odd last row keeps the first label
        if (Status st = summary.WriteFieldByName("项目", ctx.state.TopN2Label); !st) return st;
        summary.MoveNext();
    }
    return Status::Ok();
}

Status WriteTopNRow(RunContext& ctx, const std::string& s, Scope scope, CutOff cutOff) {
    const bool first = cutOff == CutOff::First;
    const std::string& label = first ? ctx.state.TopN1Label : ctx.state.TopN2Label;
    const std::string& cutOffText = first ? ctx.state.TopN1Text : ctx.state.TopN2Text;
    QueryRecordset& scores = ctx.scores;

    // Walk the grade's scores from the best down to the N-th. Empty scores sort
    // last; when the walk reaches them or the end, the cut-off is the lowest
    // score there is.
    if (scores.Open("select  " + s + " from [Sheet1$] order by " + s + " desc ") != 1)
        return scores.LastError();
    std::optional<double> cut;
    if (!scores.IsEof() && !scores.IsNull()) cut = scores.ReadNumber();
    const double steps = std::trunc(NumberValue(cutOffText) - 1.0);
    for (double i = 0; i < steps && cut; ++i) {
        scores.MoveNext();
        if (scores.IsEof() || scores.IsNull()) break;
        cut = scores.ReadNumber();
    }

    const std::string field = TargetField(scope);
    // The band is the grade's, the same for every class; each class call
    // writes it again, the whole grade's call leaves it be.
    if (!scope.isGrade()) {
        const std::string band = cut ? "≥" + FormatFigure(*cut) : std::string();
        if (Status st = WriteSummaryValue(ctx.summary, s, label, kBandField, band); !st) return st;
    }
    double count = 0;
    if (cut) {
        const std::string sql =
            scope.isGrade()
                ? "select count(" + s + ") from [Sheet1$] where " + s + ">=" + FormatExact(*cut)
                : "select count(" + s + ") from [Sheet1$] where " + ClassCondition(scope) +
                      " and " + s + ">=" + FormatExact(*cut);
        auto n = QueryCount(scores, sql);
        if (!n) return n.error();
        count = *n;
    }
    return WriteSummaryValue(ctx.summary, s, label, field, FormatFigure(count));
}

namespace {

bool Run(AppState& state, WaitWindowPort& wait, MessagePort& messages,
         std::optional<xls::Workbook> importedScores) {
    auto warn = [&](const std::string& text) { messages.ShowMessage(text, MessageIcon::Warning); };
    if (state.ScoreFilePath.empty()) {
        warn(kNoScoreFile);
        return false;
    }
    std::vector<std::string> subjects = state.SelectedSubjects;
    subjects.push_back(kTotalSubject);
    for (const auto& s : subjects) {
        if (!IsKnownSubject(s)) {
            warn("“" + s + "”不是本系统的科目，请检查设置！");
            return false;
        }
    }
    const int classCount = std::max(0, ClassCount(state.ClassCountText));

    // 数据库连接 / 记录集: the summary workbook, built by the settings apply.
    // The run writes into a scratch copy beside it, which replaces the summary
    // only when every value is in (the connection saves what was written when
    // it closes, also after a failed step).
    const auto summaryPath = SummaryWorkbookPath(state.AppDir);
    ScratchFile scratch(AppFile(state.AppDir, "~汇总成绩.xls.tmp"));
    QueryConnection summaryConnection;
    QueryRecordset summary;
    {
        auto book = xls::ReadWorkbook(summaryPath);
        Status st = book ? summaryConnection.Open(std::move(*book), scratch.path(), true)
                         : Status(book.error());
        if (!st) {
            warn("无法打开汇总表“汇总成绩.xls”（" + st.error().message + "）。" + kApplyFirst);
            return false;
        }
    }
    summary.SetConnection(summaryConnection);
    if (Status st = CheckSummarySheet(summary, subjects, classCount); !st) {
        warn("汇总表“汇总成绩.xls”与当前设置不符：" + st.error().message + kApplyFirst);
        return false;
    }

    // 数据库连接1 / 记录集1: the imported score workbook, only read.
    QueryConnection scoreConnection;
    QueryRecordset scores;
    const auto scorePath = std::filesystem::u8path(state.ScoreFilePath);
    if (Status st = importedScores
                        ? scoreConnection.Open(std::move(*importedScores), scorePath, false)
                        : scoreConnection.Open(scorePath, false);
        !st) {
        warn("成绩文件“" + state.ScoreFilePath + "”无法打开（" + st.error().message +
             "），它可能已被删除或改动，请重新导入成绩！");
        return false;
    }
    scores.SetConnection(scoreConnection);
    if (Status st = CheckScoreSheet(scores, subjects); !st) {
        warn("成绩文件“" + state.ScoreFilePath + "”与当前设置不符：" + st.error().message +
             "请编辑核对后重新导入成绩！");
        return false;
    }
    if (Status st = CheckScoreColumnsAreNumeric(scoreConnection, subjects); !st) {
        warn(st.error().message);
        return false;
    }
    const bool hasChinese = std::find(subjects.begin(), subjects.end(), "语文") != subjects.end() ||
                            scores.Open("select count(语文) from [Sheet1$] ") == 1;

    WaitWindowShown waitWindow(wait);
    Status run;
    {
        TotalAppended total(state);
        RunContext ctx{state, scores, summary, hasChinese};
        run = RunAllSteps(ctx, subjects, classCount);
    }
    summary.Close();
    scores.Close();
    scoreConnection.Close();
    Status saved = summaryConnection.Close();
    if (!run) {
        waitWindow.Close();
        warn("数据处理出错，汇总表没有改动：" + run.error().message);
        return false;
    }
    if (saved) saved = scratch.MoveTo(summaryPath);
    waitWindow.Close();
    if (!saved) {
        warn("汇总表“汇总成绩.xls”无法保存，原文件保持不变（" + saved.error().message +
             "）。如果它正在其他程序中打开，请先关闭后再处理！");
        return false;
    }
    warn(kFinished);
    return true;
}

}  // namespace

bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages) {
    return Run(state, wait, messages, std::nullopt);
}

bool ProcessingRun(AppState& state, WaitWindowPort& wait, MessagePort& messages,
                   xls::Workbook importedScores) {
    return Run(state, wait, messages, std::move(importedScores));
}

}  // namespace cj
