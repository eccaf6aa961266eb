// Which statements the fast path takes: the statistics' shapes with the blanks
// the program writes must be recognised (else every run falls back to the slow
// scan), and anything else must be left to SQLite.
#include <gtest/gtest.h>

#include "platform/query/sql_scan.h"

namespace cj::query {
namespace {

using Kind = FastStatement::Kind;

// Each case gives the source text and what RecogniseFastStatement should pull out of it. A leading
// `班级=N` condition becomes the group literal, and a second condition on the counted column becomes
// the filter. For example, `where 班级=2 and 数学<21.6` gives group "2", filter column 数学, op Less and
// literal "21.6". Upper-case keywords, spaces inside the parentheses, a bracketed column and a
// table name without brackets are all accepted.
TEST(FastStatements, RecognisedShapes) {
    struct Case {
        const char* sql;
        Kind kind;
        const char* column;
        const char* group;  // "" for none
        const char* filter;
        CompareOp op;
        const char* literal;
    } cases[] = {
        {"select avg(语文) from [Sheet1$] where 班级=3", Kind::Avg, "语文", "3", "",
         CompareOp::Equal, ""},
        {"select avg(总分) from [Sheet1$] ", Kind::Avg, "总分", "", "", CompareOp::Equal, ""},
        {"select count(班级) from [Sheet1$] where 班级=10 ", Kind::Count, "班级", "10", "",
         CompareOp::Equal, ""},
        {"select count(语文) from [Sheet1$] where  语文>=96", Kind::Count, "语文", "", "语文",
         CompareOp::GreaterEqual, "96"},
        {"select count(数学) from [Sheet1$] where 班级=2 and 数学<21.6", Kind::Count, "数学", "2",
         "数学", CompareOp::Less, "21.6"},
        {"select count(数学) from [Sheet1$] where 数学>-0.5", Kind::Count, "数学", "", "数学",
         CompareOp::Greater, "-0.5"},
        {"SELECT COUNT ( [数学] ) FROM sheet1$ WHERE 班级 = 1 AND 数学 >= 1e2", Kind::Count, "数学",
         "1", "数学", CompareOp::GreaterEqual, "1e2"},
        {"select  化学 from [Sheet1$] order by 化学 desc ", Kind::OrderDesc, "化学", "", "",
         CompareOp::Equal, ""},
    };
    for (const auto& c : cases) {
        auto fs = RecogniseFastStatement(c.sql);
        ASSERT_TRUE(fs) << c.sql;
        EXPECT_EQ(fs->kind, c.kind) << c.sql;
        EXPECT_EQ(fs->column, c.column) << c.sql;
        EXPECT_EQ(fs->groupLiteral, c.group) << c.sql;
        // filterColumn is optional. value_or("") turns "no filter" into "", so cases without a
        // filter write "" for it.
        EXPECT_EQ(fs->filterColumn.value_or(""), c.filter) << c.sql;
        // op and filterLiteral are only compared when a filter column was recognised. For the
        // other cases those two fields are not checked.
        if (fs->filterColumn) {
            EXPECT_EQ(fs->op, c.op) << c.sql;
            EXPECT_EQ(fs->filterLiteral, c.literal) << c.sql;
        }
    }
    // expression keeps the aggregate exactly as written, inner spaces included, rather than a
    // normalised form.
    EXPECT_EQ(RecogniseFastStatement("select avg( 语文 ) from [Sheet1$]")->expression,
              "avg( 语文 )");
}

// Each text breaks one rule of the recognised shapes. The filter must be on the counted column and
// come after the class condition, with at most one `and`. Literals must be plain decimal numbers.
// There may be no trailing `;` or comment. `order by` must sort the selected column, descending,
// with no limit.
TEST(FastStatements, OtherStatementsAreLeftToSQLite) {
    const char* others[] = {
        "select * from [Sheet1$]",
        "select count(姓名) from [Sheet1$] where 语文>=72",    // counts another column
        "select avg(语文) from [Sheet1$] where 语文>0",        // average of a filtered set
        "select count(语文) from [Sheet1$] where 语文>='72'",  // text literal
        "select count(语文) from [Sheet1$] where 语文>=?",     // parameter
        "select count(语文) from [Sheet1$] where 班级=1 or 语文>0",
        "select count(语文) from [Sheet1$] where 语文>0 and 班级=1",
        "select count(语文) from [Sheet1$] where 班级=1 and 语文>0 and 数学>0",
        "select count(语文) from [Sheet1$];",
        "select count(语文) from [Sheet1$] -- note",
        "select count(*) from [Sheet1$]",
        "select count(distinct 语文) from [Sheet1$]",
        "select 语文 from [Sheet1$] order by 数学 desc",
        "select 语文 from [Sheet1$] order by 语文",
        "select 语文 from [Sheet1$] order by 语文 desc limit 3",
        "select count(语文) from [Sheet1$] where 语文>=0x10",
        "select count(where) from [Sheet1$]",
    };
    // An empty result means the caller runs the statement through SQLite instead.
    for (const char* sql : others) EXPECT_FALSE(RecogniseFastStatement(sql)) << sql;
}

}  // namespace
}  // namespace cj::query
