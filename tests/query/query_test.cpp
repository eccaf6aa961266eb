// The query engine: the statements the program sends, the typing of sheet
// columns, recordset reads and writes, saving on close, and failures. Most
// cases run twice, with the fast path and with SQLite alone.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/query/query.h"
#include "platform/query/sheet_model.h"
#include "platform/query/table.h"
#include "query/query_helpers.h"
#include "xls/peers.h"

namespace cj {
namespace {

using namespace query_test;
namespace fs = std::filesystem;

struct Session {
    QueryConnection connection;
    QueryRecordset rs;

    explicit Session(xls::Workbook wb, bool fast = true, bool writable = false,
                     fs::path path = fs::temp_directory_path() / "cj_query_unused.xls") {
        connection.SetFastPathEnabled(fast);
        EXPECT_TRUE(connection.Open(std::move(wb), path, writable).ok());
        rs.SetConnection(connection);
    }
    // Field 0 of the first record as text.
    std::string Text(std::string_view sql, const std::vector<std::string>& params = {}) {
        EXPECT_EQ(rs.Open(sql, params), 1) << sql << ": " << rs.LastError().message;
        return rs.ReadText();
    }
    std::vector<std::string> Column(std::string_view sql) {
        std::vector<std::string> out;
        EXPECT_EQ(rs.Open(sql), 1) << sql << ": " << rs.LastError().message;
        for (; !rs.IsEof(); rs.MoveNext()) out.push_back(rs.ReadText());
        return out;
    }
};

class BothPaths : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Query, BothPaths, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fast" : "SQLite"; });

TEST_P(BothPaths, StatisticsStatementsAsTheProgramSendsThem) {
    Session q(ScoreBook(), GetParam());
    struct Case {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"select avg(语文) from [Sheet1$] where 班级=1", "90.5"},  // " 85 " counts, 缺考 not
        {"select avg(语文) from [Sheet1$] ", "55.4"},
        {"select avg(数学) from [Sheet1$] where 班级=2", "97.75"},
        {"select avg(语文) from [Sheet1$] where 班级=3", ""},  // nobody has a score: NULL
        {"select count(班级) from [Sheet1$] where 班级=1 ", "3"},
        {"select count(班级) from [Sheet1$] where 班级=3 ", "1"},
        {"select count(语文) from [Sheet1$] ", "5"},
        {"select count(语文) from [Sheet1$] where 班级=1 and 语文>=96", "1"},
        {"select count(语文) from [Sheet1$] where 班级=2 and 语文>=72", "1"},
        {"select count(语文) from [Sheet1$] where  语文>=72", "3"},
        {"select count(语文) from [Sheet1$] where 语文<24", "1"},  // the line itself is not low
        {"select count(语文) from [Sheet1$] where 班级=2 and 语文<24", "1"},
        {"select count(语文) from [Sheet1$] where 语文>0", "4"},
        {"select count(语文) from [Sheet1$] where 班级=2 and 语文>0", "2"},
        {"select count(总分) from [Sheet1$] where 班级=9 and 总分>=0", "0"},
        {"select count(总分) from [Sheet1$] where 总分>=95.5", "4"},
        {"SELECT COUNT(数学) FROM [sheet1$] WHERE 数学 < -1", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(q.Text(c.sql), c.expected) << c.sql;

    EXPECT_EQ(q.Column("select  语文 from [Sheet1$] order by 语文 desc "),
              (std::vector<std::string>{"96", "85", "72", "24", "0", "", ""}));
    EXPECT_EQ(q.rs.RecordCount(), 7);
    EXPECT_EQ(q.rs.FieldName(0), "语文");
}

TEST_P(BothPaths, ReadsOfCountsAveragesAndNull) {
    Session q(ScoreBook(), GetParam());
    ASSERT_EQ(q.rs.Open("select count(语文) from [Sheet1$] "), 1);
    EXPECT_EQ(q.rs.RecordCount(), 1);
    EXPECT_EQ(q.rs.ReadText(), "5");
    EXPECT_EQ(q.rs.ReadInt(), 5);
    EXPECT_EQ(q.rs.ReadNumber(), 5.0);
    EXPECT_FALSE(q.rs.IsNull());

    ASSERT_EQ(q.rs.Open("select avg(数学) from [Sheet1$] where 班级=1"), 1);
    EXPECT_EQ(q.rs.ReadText(), "51.833333333333336");  // shortest text that reads back exactly
    EXPECT_EQ(q.rs.ReadInt(), 51);
    EXPECT_DOUBLE_EQ(q.rs.ReadNumber(), 155.5 / 3);

    ASSERT_EQ(q.rs.Open("select avg(语文) from [Sheet1$] where 班级=3"), 1);
    EXPECT_TRUE(q.rs.IsNull());
    EXPECT_EQ(q.rs.ReadNumber(), 0);
    EXPECT_EQ(q.rs.ReadInt(), 0);

    // Walking past the end stays at the end and reads as NULL.
    ASSERT_EQ(q.rs.Open("select  总分 from [Sheet1$] order by 总分 desc "), 1);
    for (int i = 0; i < 10; ++i) q.rs.MoveNext();
    EXPECT_TRUE(q.rs.IsEof());
    EXPECT_EQ(q.rs.ReadText(), "");
    EXPECT_EQ(q.rs.ReadNumber(), 0);
}

TEST(QueryTyping, ColumnsAreNumericOrTextByTheirCells) {
    xls::Workbook wb;
    xls::Sheet& sheet = AddSheet(wb, "Sheet1",
                                 {{T("班级"), T("语文"), E(), T("语文"), T("备注"), T("Rowid")},
                                  {N(1), N(80), N(5), N(1), T("转学"), N(1)},
                                  {T("2"), T("缺考"), E(), N(2), N(3), N(2)},
                                  {N(1),
                                   T("\xE3\x80\x80"
                                     "90 "),
                                   E(), N(3), T("请假"), N(3)},
                                  {N(2), E(), E(), N(4), E(), N(4)}});
    sheet.set_style(9, 0, xls::CellStyle{});  // a framed cell alone adds no record
    Session q(std::move(wb));

    ASSERT_EQ(q.rs.Open("select * from [Sheet1$]"), 1);
    EXPECT_EQ(q.rs.RecordCount(), 4);
    std::vector<std::string> names;
    for (int i = 0; i < q.rs.FieldCount(); ++i) names.push_back(q.rs.FieldName(i));
    // Duplicates stay as the sheet has them; an empty heading is named by its column.
    EXPECT_EQ(names, (std::vector<std::string>{"班级", "语文", "F3", "语文", "备注", "Rowid"}));

    EXPECT_EQ(q.Text("select count(班级) from [Sheet1$] where 班级=2"), "2");
    EXPECT_EQ(q.Text("select count(语文) from [Sheet1$]"), "2");
    EXPECT_EQ(q.Text("select avg(语文) from [Sheet1$]"), "85");
    EXPECT_EQ(q.Text("select sum(F3) from [Sheet1$]"), "5");
    // A mostly-text column keeps its numbers as texts.
    EXPECT_EQ(q.Column("select typeof(语文) || '/' || typeof(备注) from [Sheet1$]"),
              (std::vector<std::string>{"real/text", "null/text", "real/text", "null/null"}));
    EXPECT_EQ(q.Text("select count(*) from [Sheet1$] where 备注='3'"), "1");
}

TEST(QuerySummary, SelectsRowsByTextAndPattern) {
    Session q(SummaryBook());
    ASSERT_EQ(q.rs.Open("select * from [成绩$] "), 1);
    EXPECT_EQ(q.rs.RecordCount(), 14);
    EXPECT_EQ(q.rs.FieldCount(), 6);
    EXPECT_EQ(q.rs.ReadText(), "总分");

    EXPECT_EQ(q.Column("select 项目 from [成绩$] where 项目 LIKE  '前%名'"),
              (std::vector<std::string>{"前70名", "前140名", "前70名", "前140名"}));
    ASSERT_EQ(q.rs.Open("select * from [成绩$] where 科目='语文' and 项目='人平分'"), 1);
    EXPECT_EQ(q.rs.RecordCount(), 1);
    EXPECT_EQ(q.rs.FieldName(4), "一班");
    // Texts from outside go in as parameters: a quote in them is just a character.
    ASSERT_EQ(
        q.rs.Open("select * from [成绩$] where 科目=? and 项目=?", {"语文", "人平分' or '1'='1"}),
        1);
    EXPECT_EQ(q.rs.RecordCount(), 0);
}

// The summary finds the row of each value it writes by 科目 and 项目: SQLite,
// SQLite through an index and the fast path find the same rows, in the same
// order, and a write lands in the row found.
TEST(QuerySummary, RowsByKeyAgreeOnEveryPath) {
    auto book = [] {
        xls::Workbook wb = SummaryBook();
        xls::Sheet& sheet = wb.sheets()[0];
        sheet.set_text(15, 0, "语文");  // 语文 人平分 once more
        sheet.set_text(15, 2, "人平分");
        sheet.set_text(16, 0, "语文");  // and a row without 项目
        return wb;
    };
    Session plain(book(), false, true), indexed(book(), false, true), fast(book(), true, true);
    ASSERT_TRUE(indexed.connection.IndexColumns("成绩$", {"科目", "项目"}).ok());
    std::vector<query::StatementLogEntry> log;
    query::SetStatementLog(&log);
    const char* sql = "select * from [成绩$] where 科目=? and 项目=?";
    int written = 0;
    for (const std::vector<std::string>& key : std::vector<std::vector<std::string>>{
             {"语文", "人平分"}, {"总分", "前140名"}, {"语文", "没有"}, {"没有", "人平分"},
             {"语文", ""}, {"", ""}, {"语文 ", "人平分"}, {"语文", "人平分"}}) {
        const std::string value = std::to_string(++written);
        for (Session* q : {&plain, &indexed, &fast}) {
            ASSERT_EQ(q->rs.Open(sql, key), 1) << q->rs.LastError().message;
            ASSERT_EQ(q->rs.RecordCount(), plain.rs.RecordCount()) << key[0] << key[1];
            ASSERT_EQ(q->rs.FieldCount(), 6);
            for (int f = 0; f < 6; ++f) EXPECT_EQ(q->rs.FieldName(f), plain.rs.FieldName(f));
            for (; !q->rs.IsEof(); q->rs.MoveNext()) {
                EXPECT_EQ(q->rs.ReadText(), key[0]);
                ASSERT_TRUE(q->rs.WriteFieldByName("一班", value).ok());
            }
        }
    }
    query::SetStatementLog(nullptr);
    size_t fastOnes = 0;
    for (const auto& entry : log) fastOnes += entry.fast;
    EXPECT_EQ(fastOnes, 8u);  // the fast session's, each
    const char* all =
        "select 科目 || '/' || ifnull(项目, '') || '=' || ifnull(一班, '') from [成绩$]";
    const std::vector<std::string> want = plain.Column(all);
    EXPECT_EQ(want[12], "语文/人平分=8");  // both rows of this key, written last by the last key
    EXPECT_EQ(want[14], "语文/人平分=8");
    EXPECT_EQ(want[1], "总分/前140名=2");
    EXPECT_EQ(indexed.Column(all), want);
    EXPECT_EQ(fast.Column(all), want);
}

// An index on 科目 (the summary's writes look rows up by it) changes no result.
TEST(QuerySummary, AnIndexChangesNoResult) {
    Session plain(SummaryBook(), false), indexed(SummaryBook(), false, true);
    ASSERT_TRUE(indexed.connection.IndexColumns("成绩$", {"科目", "项目"}).ok());
    ASSERT_TRUE(indexed.connection.IndexColumns("成绩$", {"科目", "项目"}).ok());  // a second time is harmless
    ASSERT_TRUE(indexed.connection.IndexColumns("成绩$", {"科目"}).ok());
    const char* sql = "select * from [成绩$] where 科目=? and 项目=?";
    for (const std::vector<std::string>& key : std::vector<std::vector<std::string>>{
             {"语文", "人平分"}, {"总分", "前140名"}, {"语文", "没有"}, {"没有", "人平分"}}) {
        ASSERT_EQ(plain.rs.Open(sql, key), 1);
        ASSERT_EQ(indexed.rs.Open(sql, key), 1);
        ASSERT_EQ(indexed.rs.RecordCount(), plain.rs.RecordCount()) << key[0] << key[1];
        for (int f = 0; f < plain.rs.FieldCount(); ++f)
            EXPECT_EQ(indexed.rs.FieldName(f), plain.rs.FieldName(f));
        EXPECT_EQ(indexed.rs.ReadText(), plain.rs.ReadText());
    }
    // A write by key is found again by key.
    ASSERT_EQ(indexed.rs.Open(sql, {"语文", "人平分"}), 1);
    ASSERT_TRUE(indexed.rs.WriteFieldByName("一班", "88.5").ok());
    EXPECT_EQ(indexed.Column("select 一班 from [成绩$] where 科目='语文' and 项目='人平分'"),
              std::vector<std::string>{"88.5"});

    EXPECT_FALSE(indexed.connection.IndexColumns("没有$", {"科目"}).ok());
    EXPECT_FALSE(indexed.connection.IndexColumns("成绩$", {"科目", "没有"}).ok());
    EXPECT_FALSE(indexed.connection.IndexColumns("成绩$", {}).ok());
}

TEST(QueryFailures, FailedStatementsReturnZeroWithAReason) {
    Session q(ScoreBook(), true, true);
    const char* bad[] = {
        "select avg(英语) from [Sheet1$] ",                // no such column
        "select count(语文) from [Sheet2$] ",              // no such sheet
        "select count(语文) from [Sheet1$] where 语文>=",  // broken
        "update [Sheet1$] set 语文=0",                     // SQL may only read
        "select 1; select 2",
        "",
    };
    for (const char* sql : bad) {
        ASSERT_EQ(q.rs.Open("select * from [Sheet1$]"), 1);
        EXPECT_EQ(q.rs.Open(sql), 0) << sql;
        EXPECT_FALSE(q.rs.LastError().message.empty()) << sql;
        // The old result is gone: no record to read or write.
        EXPECT_TRUE(q.rs.IsEof());
        EXPECT_EQ(q.rs.FieldCount(), 0);
        EXPECT_FALSE(q.rs.WriteFieldByName("语文", "1").ok());
    }
    EXPECT_EQ(q.Text("select count(语文) from [Sheet1$] where 语文=0"), "1");  // unchanged
    EXPECT_EQ(q.rs.Open("select * from [Sheet1$] where 班级=?", {}), 0);       // parameter missing

    QueryRecordset unbound;
    EXPECT_EQ(unbound.Open("select 1"), 0);
    EXPECT_FALSE(unbound.LastError().message.empty());
}

TEST(QueryFailures, MissingOrUnreadableFile) {
    xls_test::TempDir dir;
    QueryConnection connection;
    Status st = connection.Open(dir / "没有.xls", true);
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(st.error().message.empty());
    EXPECT_FALSE(connection.IsOpen());
    QueryRecordset rs;
    rs.SetConnection(connection);
    EXPECT_EQ(rs.Open("select * from [Sheet1$]"), 0);

    std::ofstream(dir / "坏.xls") << "not a workbook";
    EXPECT_FALSE(connection.Open(dir / "坏.xls", true).ok());
    EXPECT_EQ(rs.Open("select * from [Sheet1$]"), 0);
    EXPECT_TRUE(connection.Close().ok());
    EXPECT_TRUE(fs::exists(dir / "坏.xls"));
}

// Writes go to the sheet row behind the current record, in the workbook and in
// what later statements see, on both paths.
TEST_P(BothPaths, WritesReachLaterStatements) {
    Session q(ScoreBook(), GetParam(), true);
    EXPECT_EQ(q.Text("select count(班级) from [Sheet1$] where 班级=3 "), "1");  // builds the index
    ASSERT_EQ(q.rs.Open("select * from [Sheet1$] where 姓名=?", {"张一"}), 1);
    ASSERT_TRUE(q.rs.WriteFieldByName("班级", "3").ok());
    ASSERT_TRUE(q.rs.WriteFieldByName("语文", "缺考").ok());
    EXPECT_EQ(q.rs.ReadText(), "1");  // 考号 untouched
    EXPECT_EQ(q.Text("select count(班级) from [Sheet1$] where 班级=3 "), "2");
    EXPECT_EQ(q.Text("select count(语文) from [Sheet1$] where 语文>=96"), "0");
    EXPECT_EQ(q.Column("select  语文 from [Sheet1$] order by 语文 desc ").front(), "85");
    // A cell written twice before the next statement: SQLite gets the last.
    ASSERT_EQ(q.rs.Open("select * from [Sheet1$] where 姓名=?", {"张一"}), 1);
    ASSERT_TRUE(q.rs.WriteFieldByName("班级", "5").ok());
    ASSERT_TRUE(q.rs.WriteFieldByName("班级", "").ok());
    EXPECT_EQ(q.Text("select count(班级) from [Sheet1$] where 班级=3 "), "1");
    EXPECT_EQ(q.Text("select count(*) from [Sheet1$] where 班级 is null"), "1");
}

TEST(QueryWrites, TextCellsKeepTheirFormat) {
    xls_test::TempDir dir;
    xls::Workbook book = SummaryBook();
    xls::CellStyle framed;
    framed.border = true;
    framed.halign = xls::HAlign::Center;
    book.sheets()[0].set_style(13, 4, framed);
    Session q(std::move(book), true, true, dir / "汇总成绩.xls");
    ASSERT_EQ(q.rs.Open("select * from [成绩$] where 科目=? and 项目=?", {"语文", "人平分"}), 1);
    ASSERT_TRUE(q.rs.WriteFieldByName("一班", "85.46").ok());
    ASSERT_TRUE(q.rs.WriteFieldByName("合计", "1").ok());
    ASSERT_TRUE(q.rs.WriteFieldByName("合计", "").ok());  // empties it again
    EXPECT_EQ(q.Text("select 一班 from [成绩$] where 科目='语文' and 项目='人平分'"), "85.46");
    EXPECT_EQ(q.Text("select count(合计) from [成绩$]"), "0");
    ASSERT_TRUE(q.connection.Close().ok());

    // What another reader sees: the written cell is a text with the old format.
    const std::string dump = xls_test::XlrdDump(dir / "汇总成绩.xls");
    EXPECT_TRUE(xls_test::Contains(dump, "cell 0 13 4 text 85.46")) << dump;
    EXPECT_NE(dump.find("style 0 13 4 h=2 b=1111"), std::string::npos) << dump;
    EXPECT_TRUE(xls_test::Contains(dump, "cell 0 13 2 text 人平分")) << dump;
    EXPECT_EQ(dump.find("cell 0 13 5 text"), std::string::npos) << dump;
}

TEST(QueryWrites, RefusedWritesChangeNothing) {
    xls_test::TempDir dir;
    const fs::path path = dir / "汇总成绩.xls";
    {
        Session q(SummaryBook(), true, true, path);
        ASSERT_EQ(q.rs.Open("select * from [成绩$] where 项目='无此项'"), 1);
        EXPECT_EQ(q.rs.WriteFieldByName("一班", "1").error().code, ErrorCode::NotFound);
        ASSERT_EQ(q.rs.Open("select * from [成绩$] "), 1);
        EXPECT_EQ(q.rs.WriteFieldByName("二班", "1").error().code, ErrorCode::NotFound);
        ASSERT_EQ(q.rs.Open("select 一班 from [成绩$] "), 1);
        EXPECT_FALSE(q.rs.WriteFieldByName("一班", "1").ok());  // no sheet row behind it
        ASSERT_TRUE(q.connection.Close().ok());
    }
    EXPECT_FALSE(fs::exists(path));  // nothing written, nothing saved

    Session readOnly(SummaryBook(), true, false, path);
    ASSERT_EQ(readOnly.rs.Open("select * from [成绩$] "), 1);
    EXPECT_FALSE(readOnly.rs.WriteFieldByName("一班", "1").ok());
}

// Writes before and after another sheet is first copied into SQLite all stay,
// and a statement run again sees each of them.
TEST(QueryWrites, WritesStayWhenAnotherSheetIsCopiedIn) {
    xls::Workbook book = SummaryBook();
    AddSheet(book, "其他", {{T("名称")}, {T("甲")}});
    Session q(std::move(book), true, true);
    const char* sql = "select * from [成绩$] where 科目=? and 项目=?";
    ASSERT_EQ(q.rs.Open(sql, {"语文", "人平分"}), 1);
    ASSERT_TRUE(q.rs.WriteFieldByName("一班", "88.5").ok());
    EXPECT_EQ(q.Column("select 名称 from [其他$]"), std::vector<std::string>{"甲"});
    ASSERT_EQ(q.rs.Open(sql, {"语文", "人平分"}), 1);
    ASSERT_TRUE(q.rs.WriteFieldByName("合计", "90").ok());
    EXPECT_EQ(q.Column("select 一班 || '/' || 合计 from [成绩$] where 科目='语文' and 项目='人平分'"),
              std::vector<std::string>{"88.5/90"});
}

// The relabelling walk writes into the rows it walks over.
TEST(QueryWrites, WalkAndWriteEveryMatchingRow) {
    Session q(SummaryBook(), true, true);
    ASSERT_EQ(q.rs.Open("select * from [成绩$] where 项目 LIKE  '前%名'"), 1);
    while (!q.rs.IsEof()) {
        ASSERT_TRUE(q.rs.WriteFieldByName("项目", "前50名").ok());
        q.rs.MoveNext();
        ASSERT_TRUE(q.rs.WriteFieldByName("项目", "前100名").ok());
        q.rs.MoveNext();
    }
    EXPECT_EQ(q.rs.WriteFieldByName("项目", "x").error().code, ErrorCode::NotFound);
    EXPECT_EQ(q.Column("select 科目 || 项目 from [成绩$] where 项目 LIKE  '前%名'"),
              (std::vector<std::string>{"总分前50名", "总分前100名", "语文前50名", "语文前100名"}));
}

TEST(QuerySaving, FailedSaveIsReportedByClose) {
    xls_test::TempDir dir;
    std::ofstream(dir / "folder") << "a file where a folder should be";
    Session q(SummaryBook(), true, true, dir / "folder" / "汇总成绩.xls");
    ASSERT_EQ(q.rs.Open("select * from [成绩$] "), 1);
    ASSERT_TRUE(q.rs.WriteFieldByName("合计", "1").ok());
    Status st = q.connection.Close();
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(st.error().message.empty());
    EXPECT_FALSE(q.connection.IsOpen());
    // The recordset outlives its connection without harm.
    EXPECT_FALSE(q.rs.WriteFieldByName("合计", "2").ok());
    q.rs.Close();
}

TEST(QuerySaving, WriteCloseReopenReadBack) {
    xls_test::TempDir dir;
    const fs::path path = dir / "汇总成绩.xls";
    ASSERT_TRUE(xls::WriteWorkbook(SummaryBook(), path).ok());
    {
        QueryConnection connection;
        ASSERT_TRUE(connection.Open(path, true).ok());
        QueryRecordset rs;
        rs.SetConnection(connection);
        ASSERT_EQ(rs.Open("select * from [成绩$] where 科目=? and 项目=?", {"总分", "优秀率"}), 1);
        ASSERT_TRUE(rs.WriteFieldByName("一班", "30%").ok());
        // Opening another file closes this one, saving it.
        ASSERT_TRUE(connection.Open(path, false).ok());
        rs.SetConnection(connection);
        ASSERT_EQ(rs.Open("select 一班 from [成绩$] where 项目='优秀率'"), 1);
        EXPECT_EQ(rs.ReadText(), "30%");
        EXPECT_EQ(rs.RecordCount(), 2);
    }
}

TEST(QuerySaving, StatementsOnAFileMadeByAnotherProgram) {
    QueryConnection connection;
    ASSERT_TRUE(connection.Open(fs::path(CJ_FIXTURES) / "query" / "scores.xls", false).ok());
    QueryRecordset rs;
    rs.SetConnection(connection);
    ASSERT_EQ(rs.Open("select avg(语文) from [Sheet1$] where 班级=1"), 1);
    EXPECT_EQ(rs.ReadText(), "90.5");
    ASSERT_EQ(rs.Open("select count(语文) from [Sheet1$] where  语文>=72"), 1);
    EXPECT_EQ(rs.ReadText(), "3");
    ASSERT_EQ(rs.Open("select * from [Sheet1$]"), 1);
    EXPECT_EQ(rs.RecordCount(), 7);
    EXPECT_EQ(rs.FieldName(3), "语文");
}

}  // namespace
}  // namespace cj
