// The grade model behind the query interface against SQLite on random grades:
// every statement shape the statistics send, and neighbours of those shapes
// that must fall back, give exactly the same answers both ways; and every
// statement a whole processing run sends to the score sheet is answered by
// the model.
#include <gtest/gtest.h>

#include <random>

#include "common/text.h"
#include "platform/query/query.h"
#include "platform/query/sheet_model.h"
#include "query/query_helpers.h"
#include "stats/grade_query.h"
#include "stats/processing.h"
#include "stats/run_support.h"

namespace cj {
namespace {

using namespace query_test;

// With `fractions` false every score is a whole number or a half, as most
// grades are; the fast path sorts such columns another way.
xls::Workbook RandomGrade(unsigned seed, int students, bool fractions = true) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Rows rows = {{T("班级"), T("语文"), T("数学"), T("总分"), T("姓名")}};
    for (int i = 0; i < students; ++i) {
        std::vector<xls::CellValue> row;
        // Classes 1 … 6, now and then none, 0 or a fraction.
        const int k = pick(40);
        row.push_back(k == 0   ? E()
                      : k == 1 ? N(0)
                      : k == 2 ? N(2.5)
                      : k == 3 ? T("4")
                               : N(1 + k % 6));
        for (int s = 0; s < 3; ++s) {
            const int kind = pick(20);
            const double score = s == 2 ? pick(600) * 0.5 : pick(241) * 0.5;
            if (kind == 0)
                row.push_back(E());
            else if (kind == 1)
                row.push_back(T("缺考"));
            else if (kind == 2)
                row.push_back(T(" " + FormatExact(score)));
            else if (kind == 3 && fractions)
                row.push_back(N(score + pick(1000) / 997.0));  // awkward fractions
            else if (kind == 4)
                row.push_back(N(-score));
            else
                row.push_back(N(score));
        }
        row.push_back(T("学生" + std::to_string(i)));
        rows.push_back(std::move(row));
    }
    xls::Workbook wb;
    AddSheet(wb, "Sheet1", rows);
    return wb;
}

struct Answer {
    int ok = 0;
    int records = 0;
    std::string name;
    std::vector<std::string> texts;
    std::vector<bool> nulls;
    double firstNumber = 0;
};

Answer Ask(QueryRecordset& rs, const std::string& sql, bool walk) {
    Answer a;
    a.ok = rs.Open(sql);
    if (!a.ok) return a;
    a.records = rs.RecordCount();
    a.name = rs.FieldName(0);
    a.firstNumber = rs.ReadNumber();
    for (; !rs.IsEof(); rs.MoveNext()) {
        a.texts.push_back(rs.ReadText());
        a.nulls.push_back(rs.IsNull());
        if (!walk) break;
    }
    return a;
}

std::shared_ptr<const query::SheetModel> ModelOf(const xls::Workbook& wb) {
    auto grade = GradeModel::Load(wb.sheets()[0], {"语文", "数学", "总分"});
    EXPECT_TRUE(grade.ok());
    return GradeSheetModel(std::make_shared<const GradeModel>(std::move(*grade)), "Sheet1");
}

// Statements in the shapes a run sends, on every column, scope and line.
std::vector<std::string> RunShapes() {
    std::vector<std::string> statements;
    const char* lines[] = {"0", "24", "72", "96", "96.5", "-3", "120.25", "1e2", "59.999999999999"};
    for (const char* s : {"语文", "数学", "总分"}) {
        const std::string S = s;
        statements.push_back("select avg(" + S + ") from [Sheet1$] ");
        statements.push_back("select count(" + S + ") from [Sheet1$] ");
        statements.push_back("select  " + S + " from [Sheet1$] order by " + S + " desc ");
        for (const char* op : {">=", ">", "<", "<="})
            for (const char* v : lines)
                statements.push_back("select count(" + S + ") from [Sheet1$] where  " + S + op + v);
        for (int k = 0; k <= 7; ++k) {
            const std::string K = std::to_string(k);
            statements.push_back("select avg(" + S + ") from [Sheet1$] where 班级=" + K);
            statements.push_back("select count(" + S + ") from [Sheet1$] where 班级=" + K + " ");
            for (const char* op : {">=", "<", ">"})
                for (const char* v : lines)
                    statements.push_back("select count(" + S + ") from [Sheet1$] where 班级=" + K +
                                         " and " + S + op + v);
        }
        statements.push_back("select count(班级) from [Sheet1$] where 班级=2 and " + S + ">=72");
    }
    statements.push_back("select count(班级) from [Sheet1$] where 班级=2.5");
    statements.push_back("select count(班级) from [Sheet1$] where 班级=4 ");
    statements.push_back("select count(班级) from [Sheet1$] ");
    return statements;
}

// Shapes close to those, which the model must leave to SQLite.
std::vector<std::string> Neighbours() {
    std::vector<std::string> statements;
    for (const char* s : {"语文", "数学", "总分"}) {
        const std::string S = s;
        statements.push_back("select count(姓名) from [Sheet1$] where " + S + ">=72");
        statements.push_back("select count(姓名) from [Sheet1$] where 班级=2.5");
        statements.push_back("select avg(" + S + ") from [Sheet1$] where 班级=1 and " + S + ">0");
        statements.push_back("select  " + S + " from [Sheet1$] order by " + S + " asc ");
        statements.push_back("select count(" + S + ") from [Sheet1$] where " + S + ">='72'");
        statements.push_back("select count(" + S + ") from [Sheet1$] where 姓名='学生1'");
        statements.push_back("select sum(" + S + ") from [Sheet1$]");
        statements.push_back("select count(" + S + ") from [Sheet1$] where " + S + "=72");
    }
    statements.push_back("select  姓名 from [Sheet1$] order by 姓名 desc ");
    statements.push_back("select count(物理) from [Sheet1$] ");
    return statements;
}

// Exact agreement: texts are the shortest exact form of each double.
TEST(GradeQuery, ModelAnswersExactlyAsSQLiteDoes) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        const int students = seed == 4 ? 3 : 400;
        const bool fractions = seed != 5;
        const xls::Workbook wb = RandomGrade(seed, students, fractions);
        QueryConnection fast, plain;
        ASSERT_TRUE(fast.Open(wb, "a.xls", false, ModelOf(wb)).ok());
        plain.SetFastPathEnabled(false);
        ASSERT_TRUE(plain.Open(wb, "b.xls", false, ModelOf(wb)).ok());
        QueryRecordset f, p;
        f.SetConnection(fast);
        p.SetConnection(plain);

        std::vector<query::StatementLogEntry> log;
        query::SetStatementLog(&log);
        const auto shapes = RunShapes(), neighbours = Neighbours();
        std::vector<std::string> statements = shapes;
        statements.insert(statements.end(), neighbours.begin(), neighbours.end());
        for (const auto& sql : statements) {
            const bool walk = sql.find("order by") != std::string::npos;
            log.clear();
            Answer a = Ask(f, sql, walk);
            const bool answeredFast = !log.empty() && log.front().fast;
            Answer b = Ask(p, sql, walk);
            ASSERT_EQ(a.ok, b.ok) << sql;
            EXPECT_EQ(a.records, b.records) << sql;
            EXPECT_EQ(a.name, b.name) << sql;
            EXPECT_EQ(a.nulls, b.nulls) << sql;
            EXPECT_EQ(a.texts, b.texts) << sql;
            const bool shape = std::find(shapes.begin(), shapes.end(), sql) != shapes.end();
            EXPECT_EQ(answeredFast, shape) << sql;
        }
        query::SetStatementLog(nullptr);
    }
}

// A whole run of the sample grade: every statement on the score sheet is
// answered by the model; on the summary, the keyed selects by its table and
// the rest by SQLite.
TEST(GradeQuery, EveryStatementOfARunTakesTheModel) {
    testing::TempDir dir;
    testing::GradeSettings g;
    g.subjects = {"语文", "数学", "英语", "物理", "思品", "历史", "地理", "生物", "化学"};
    for (const auto& s : g.subjects) g.fullMarks[s] = "120";
    g.classes = "7";
    g.top1 = "70";
    g.top2 = "140";
    AppState state = testing::ApplyGrade(dir.str(), g);
    state.ScoreFilePath = std::string(CJ_SOURCE_DIR) + "/examples/初二期中成绩.xls";
    testing::RecordingWait wait;
    testing::RecordingMessages messages;
    std::vector<query::StatementLogEntry> log;
    query::SetStatementLog(&log);
    const bool ran = ProcessingRun(state, wait, messages);
    query::SetStatementLog(nullptr);
    ASSERT_TRUE(ran) << (messages.texts.empty() ? "" : messages.texts.back());
    size_t scoreStatements = 0;
    for (const auto& entry : log) {
        if (entry.sql.find("[Sheet1$]") == std::string::npos) {
            // The summary: the row of each value written is found by key
            // from the table; the other statements go to SQLite.
            const bool keyed = entry.sql == "select * from [成绩$] where 科目=? and 项目=?";
            EXPECT_EQ(entry.fast, keyed) << entry.sql;
            continue;
        }
        ++scoreStatements;
        EXPECT_TRUE(entry.fast) << entry.sql;
    }
    // Each subject's two cut-offs are walked once, not once per class.
    size_t walks = 0;
    for (const auto& entry : log) walks += entry.sql.find("order by") != std::string::npos;
    EXPECT_EQ(walks, 2u * 10);
    EXPECT_GT(scoreStatements, 500u);
}

}  // namespace
}  // namespace cj
