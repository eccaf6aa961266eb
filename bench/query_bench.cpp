// Speed of the query engine on a full-size grade: 65,535 students in ten
// classes, 13 columns. Loads the sheet and answers a whole processing run's
// statements (ten subjects, ten classes and the grade), writes a run's values
// into a summary sheet, and for comparison answers a sample with SQLite alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "common/text.h"
#include "platform/query/query.h"

namespace {

const char* const kSubjects[] = {"语文", "数学", "英语", "物理", "思品",
                                 "历史", "地理", "生物", "化学", "总分"};
constexpr int kStudents = 65535;
constexpr int kClasses = 10;

const xls::Workbook& Grade() {
    static const xls::Workbook book = [] {
        xls::Workbook wb;
        xls::Sheet& sheet = wb.add_sheet("Sheet1");
        const char* fixed[] = {"考号", "姓名", "班级"};
        for (uint16_t c = 0; c < 3; ++c) sheet.set_text(0, c, fixed[c]);
        for (uint16_t c = 0; c < 10; ++c) sheet.set_text(0, 3 + c, kSubjects[c]);
        std::mt19937 rng(7);
        for (uint32_t r = 1; r <= kStudents; ++r) {
            sheet.set_number(r, 0, r);
            sheet.set_text(r, 1, "学生" + std::to_string(r));
            sheet.set_number(r, 2, 1 + r % kClasses);
            double total = 0;
            for (uint16_t c = 0; c < 9; ++c) {
                if (rng() % 200 == 0) {
                    sheet.set_text(r, 3 + c, "缺考");
                    continue;
                }
                const double score = static_cast<double>(rng() % 241) / 2;
                total += score;
                sheet.set_number(r, 3 + c, score);
            }
            sheet.set_number(r, 12, total);
        }
        return wb;
    }();
    return book;
}

xls::Workbook Summary() {
    xls::Workbook wb;
    xls::Sheet& sheet = wb.add_sheet("成绩");
    const char* heads[] = {"科目", "学科", "项目", "分数段"};
    for (uint16_t c = 0; c < 4; ++c) sheet.set_text(0, c, heads[c]);
    for (int k = 1; k <= kClasses; ++k) sheet.set_text(0, 3 + k, cj::ClassColumnName(k));
    sheet.set_text(0, 4 + kClasses, "合计");
    uint32_t r = 1;
    for (const char* s : kSubjects)
        for (const char* item : {"前70名", "前140名", "优秀率", "及格率", "低分率", "人平分",
                                 "综合指数", "任课教师"}) {
            sheet.set_text(r, 0, s);
            sheet.set_text(r, 1, s);
            sheet.set_text(r++, 2, item);
        }
    return wb;
}

double Read(cj::QueryRecordset& rs, const std::string& sql) {
    if (rs.Open(sql) != 1) std::abort();
    return rs.ReadNumber();
}

// The statements of one processing run on the score sheet, as the statistics
// send them; returns how many were sent.
int ScoreStatements(cj::QueryRecordset& rs) {
    int sent = 0;
    double sink = 0;
    for (const char* subject : kSubjects) {
        const std::string s = subject;
        for (int k = 1; k <= kClasses + 1; ++k) {
            const bool grade = k > kClasses;
            const std::string where = grade ? "" : "班级=" + std::to_string(k);
            sink += Read(rs, grade ? "select avg(" + s + ") from [Sheet1$] "
                                   : "select avg(" + s + ") from [Sheet1$] where " + where);
            for (int n : {70, 140}) {
                if (rs.Open("select  " + s + " from [Sheet1$] order by " + s + " desc ") != 1)
                    std::abort();
                for (int i = 1; i < n && !rs.IsEof(); ++i) rs.MoveNext();
                const std::string m = cj::FormatExact(rs.ReadNumber());
                sink +=
                    Read(rs, grade ? "select count(" + s + ") from [Sheet1$] where " + s + ">=" + m
                                   : "select count(" + s + ") from [Sheet1$] where " + where +
                                         " and " + s + ">=" + m);
                sent += 2;
            }
            sink += Read(rs, grade ? "select count(语文) from [Sheet1$] "
                                   : "select count(班级) from [Sheet1$] where " + where + " ");
            for (const char* tail : {">=96", ">=72", "<24", ">0"})
                sink += Read(rs, grade ? "select count(" + s + ") from [Sheet1$] where " + s + tail
                                       : "select count(" + s + ") from [Sheet1$] where " + where +
                                             " and " + s + tail);
            sent += 6;
        }
    }
    benchmark::DoNotOptimize(sink);
    return sent;
}

// Opening the grade (the sheet becomes a table on first use) and a whole run.
void BM_FullRunOnGrade(benchmark::State& state) {
    int sent = 0;
    for (auto _ : state) {
        cj::QueryConnection connection;
        if (!connection.Open(Grade(), "grade.xls", false).ok()) std::abort();
        cj::QueryRecordset rs;
        rs.SetConnection(connection);
        sent = ScoreStatements(rs);
    }
    state.counters["statements"] = sent;
}
BENCHMARK(BM_FullRunOnGrade)->Unit(benchmark::kMillisecond);

// The same from a file: what the command adds by reading the workbook.
void BM_FullRunFromFile(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "chengji-query-bench.xls";
    if (!xls::WriteWorkbook(Grade(), path).ok()) {
        state.SkipWithError("cannot write the grade");
        return;
    }
    for (auto _ : state) {
        cj::QueryConnection connection;
        if (!connection.Open(path, false).ok()) {
            state.SkipWithError("cannot read the grade");
            break;
        }
        cj::QueryRecordset rs;
        rs.SetConnection(connection);
        ScoreStatements(rs);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_FullRunFromFile)->Unit(benchmark::kMillisecond);

// A run's writes into the summary sheet: each value finds its row by subject
// and item (bound as parameters) and writes one cell; then the save.
void BM_SummaryWrites(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "chengji-query-bench-summary.xls";
    int writes = 0;
    for (auto _ : state) {
        cj::QueryConnection connection;
        if (!connection.Open(Summary(), path, true).ok()) std::abort();
        cj::QueryRecordset rs;
        rs.SetConnection(connection);
        writes = 0;
        for (const char* s : kSubjects)
            for (int k = 1; k <= kClasses + 1; ++k) {
                const std::string field = k > kClasses ? "合计" : cj::ClassColumnName(k);
                for (const char* item : {"人平分", "前70名", "前70名", "前140名", "前140名",
                                         "优秀率", "及格率", "低分率", "综合指数"}) {
                    if (rs.Open("select * from [成绩$] where 科目=? and 项目=?", {s, item}) != 1)
                        std::abort();
                    if (!rs.WriteFieldByName(field, "85.46").ok()) std::abort();
                    ++writes;
                }
            }
        if (!connection.Close().ok()) std::abort();  // saves the summary
    }
    std::filesystem::remove(path);
    state.counters["writes"] = writes;
}
BENCHMARK(BM_SummaryWrites)->Unit(benchmark::kMillisecond);

// The import check's statement: every record of the grade, for its field names.
void BM_SelectAllOfGrade(benchmark::State& state) {
    for (auto _ : state) {
        cj::QueryConnection connection;
        if (!connection.Open(Grade(), "grade.xls", false).ok()) std::abort();
        cj::QueryRecordset rs;
        rs.SetConnection(connection);
        if (rs.Open("select * from [Sheet1$]") != 1 || rs.FieldCount() != 13) std::abort();
    }
}
BENCHMARK(BM_SelectAllOfGrade)->Unit(benchmark::kMillisecond);

// For comparison: one subject's statements for one class and the grade with
// SQLite alone.
void BM_SampleWithSQLiteAlone(benchmark::State& state) {
    for (auto _ : state) {
        cj::QueryConnection connection;
        connection.SetFastPathEnabled(false);
        if (!connection.Open(Grade(), "grade.xls", false).ok()) std::abort();
        cj::QueryRecordset rs;
        rs.SetConnection(connection);
        double sink = 0;
        for (const std::string where : {" where 班级=1", ""}) {
            sink += Read(rs, "select avg(语文) from [Sheet1$]" + where);
            if (rs.Open("select  语文 from [Sheet1$] order by 语文 desc ") != 1) std::abort();
            for (const char* tail : {"语文>=96", "语文>=72", "语文<24", "语文>0"})
                sink += Read(rs, "select count(语文) from [Sheet1$]" +
                                     (where.empty() ? " where " : where + " and ") + tail);
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_SampleWithSQLiteAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
