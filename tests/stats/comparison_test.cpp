// Comparing two exams: which rule matches whom, the lists of students found
// once, and the ranks and class figures on small exams worked out by hand; then
// a pair of exams saved by other programs, whose comparison sheets in
// 成绩分析.xlsx reference_comparison.py checks.
#include "stats/comparison.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files/spreadsheet.h"
#include "run_support.h"
#include "stats/analysis.h"
#include "stats/exam_record.h"

namespace cj {
namespace {

using Scores = std::vector<std::optional<double>>;

ExamStudent Student(std::string number, std::string name, std::optional<int> klass,
                    Scores scores = {}, std::optional<double> total = std::nullopt) {
    ExamStudent s;
    s.examNumber = std::move(number);
    s.name = std::move(name);
    s.classNumber = klass;
    s.scores = std::move(scores);
    s.total = total;
    return s;
}

ExamRecord Exam(std::vector<ExamStudent> students, std::vector<std::string> subjects = {},
                int classCount = 3) {
    ExamRecord e;
    e.name = "期中";
    for (auto& s : subjects) e.subjects.push_back({s, 100});
    e.totalFullMark = 100.0 * static_cast<double>(subjects.size());
    e.classCount = classCount;
    e.topN[0] = 2;
    e.topN[1] = 3;
    for (auto& s : students) s.scores.resize(subjects.size());
    e.students = std::move(students);
    return e;
}

// The earlier student each student of `now` was matched with, by name; "-" for none.
std::vector<std::string> Partners(const Comparison& c) {
    std::vector<std::string> out;
    for (const ComparedStudent& s : c.students)
        out.push_back(s.Matched() ? c.before->students[s.before].examNumber : "-");
    return out;
}

TEST(CompareExams, ByExamNumberWithClashesLeftToTheNames) {
    const ExamRecord before = Exam({
        Student("101", "张三", 1),
        Student("102", "李四", 1),
        Student("103", "王五", 2),
        Student("104", "赵六", 2),
        Student("105", "钱七", 3),
        Student("106", "孙八", 3),
    });
    const ExamRecord now = Exam({
        Student(" 101 ", "张\u3000三", 2),  // trimmed 考号, a name with a blank, a new class
        Student("102", "李 四", 1),
        Student("103", "周九", 2),  // 103 reused for a newcomer: listed, not matched
        Student("107", "王五", 2),  // 王五 renumbered: found by name and class
        Student("104", "赵六", 2),
        Student("", "钱七", 1),  // no 考号, another class: found by name alone
    });
    const Comparison c = CompareExams(now, before);
    ASSERT_FALSE(c.anotherGrade);
    EXPECT_TRUE(c.byExamNumber);
    EXPECT_EQ(Partners(c), (std::vector<std::string>{"101", "102", "-", "103", "104", "105"}));
    EXPECT_EQ(c.matched[0], 3u);
    EXPECT_EQ(c.matched[1], 1u);
    EXPECT_EQ(c.matched[2], 1u);
    ASSERT_EQ(c.numberClashes.size(), 1u);
    EXPECT_EQ(c.numberClashes[0].examNumber, "103");
    EXPECT_EQ(now.students[c.numberClashes[0].now].name, "周九");
    EXPECT_EQ(before.students[c.numberClashes[0].before].name, "王五");
    EXPECT_EQ(c.onlyNow, (std::vector<uint32_t>{2}));
    EXPECT_EQ(c.onlyBefore, (std::vector<uint32_t>{5}));  // 孙八 left
}

TEST(CompareExams, RenumberedExamsMatchByNamesThatAreUniqueInBoth) {
    const ExamRecord before = Exam({
        Student("1", "王芳", 1),
        Student("2", "王芳", 3),
        Student("3", "刘洋", 1),
        Student("4", "陈静", 2),
        Student("5", "陈静", 2),
        Student("6", "杨光", 2),
        Student("7", "马丽", 1),
    });
    const ExamRecord now = Exam({
        Student("21", "王芳", 1),  // 王芳 twice in each exam, once in class 1 in each
        Student("22", "王芳", 2),  // this one moved from class 3: her name alone is not unique
        Student("23", "刘洋", 2),  // moved, name unique: found
        Student("24", "陈静", 2),  // twice in one class before: never guessed
        Student("25", "杨光", 2),
        Student("26", "马丽", 1),
    });
    const Comparison c = CompareExams(now, before);
    ASSERT_FALSE(c.anotherGrade);
    EXPECT_FALSE(c.byExamNumber);
    EXPECT_TRUE(c.numberClashes.empty());  // numbered afresh, no clash worth a line
    EXPECT_EQ(Partners(c), (std::vector<std::string>{"1", "-", "3", "-", "6", "7"}));
    EXPECT_EQ(c.matched[0], 0u);
    EXPECT_EQ(c.matched[1], 3u);
    EXPECT_EQ(c.matched[2], 1u);
}

TEST(CompareExams, AnotherGradeWhenFewerThanHalfMatch) {
    const ExamRecord before = Exam({Student("1", "甲", 1), Student("2", "乙", 1)});
    const ExamRecord now =
        Exam({Student("1", "甲", 1), Student("9", "丙", 1), Student("8", "丁", 1)});
    const Comparison c = CompareExams(now, before);
    EXPECT_TRUE(c.anotherGrade);
    EXPECT_TRUE(c.students.empty());
    EXPECT_TRUE(c.classes.empty());
    EXPECT_EQ(
        AnotherGradeMessage(c),
        "上次考试“期中”看来是另一个年级的成绩：本次 3 名学生中只有 1 名在其中找到，没有对比。");
    // Exactly half is enough.
    const ExamRecord half = Exam({Student("1", "甲", 1), Student("9", "丙", 1)});
    EXPECT_FALSE(CompareExams(half, before).anotherGrade);
}

// Two classes, 语文 in both exams, 数学 only now, 英语 only before; ties.
TEST(CompareExams, RanksAndClassFigures) {
    const ExamRecord before = Exam(
        {
            Student("1", "甲", 1, {90, 70}, 160),  // 语文, 英语
            Student("2", "乙", 1, {60, 80}, 140),
            Student("3", "丙", 2, {80, 90}, 170),
            Student("4", "丁", 2, {50, 60}, 110),
            Student("5", "戊", 2, {std::nullopt, 50}, 50),
        },
        {"语文", "英语"}, 2);
    const ExamRecord now = Exam(
        {
            Student("1", "甲", 1, {70, 90}, 160),  // 语文, 数学
            Student("2", "乙", 1, {85, 90}, 175),
            Student("3", "丙", 1, {80, 80}, 160),  // moved to class 1; ties 甲 on 总分
            Student("4", "丁", 2, {40, 30}, 70), Student("6", "己", 2, {60, 50}, 110),  // new
        },
        {"语文", "数学"}, 2);
    const Comparison c = CompareExams(now, before);
    ASSERT_FALSE(c.anotherGrade);
    ASSERT_EQ(c.subjects.size(), 1u);  // 语文 only
    EXPECT_EQ(c.subjects[0].now, 0u);
    EXPECT_EQ(c.subjects[0].before, 0u);

    struct Row {
        int grade, klass, gradeBefore, classBefore;
        std::optional<int> change, chineseChange;
    } want[] = {
        {2, 2, 2, 1, 0, 1 - 3},
        {1, 1, 3, 2, 2, 3 - 1},
        {2, 2, 1, 1, -1, 2 - 2},
        {5, 2, 4, 2, -1, 4 - 5},
        {4, 1, 0, 0, std::nullopt, std::nullopt},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        const ComparedStudent& s = c.students[i];
        EXPECT_EQ(s.gradeRank[kNow], want[i].grade) << i;
        EXPECT_EQ(s.classRank[kNow], want[i].klass) << i;
        EXPECT_EQ(s.gradeRank[kBefore], want[i].gradeBefore) << i;
        EXPECT_EQ(s.classRank[kBefore], want[i].classBefore) << i;
        EXPECT_EQ(s.RankChange(), want[i].change) << i;
        EXPECT_EQ(c.SubjectRankChange(i, 0), want[i].chineseChange) << i;
    }

    ASSERT_EQ(c.classes.size(), 2u);
    EXPECT_EQ(c.classes[0].name, "语文");
    EXPECT_EQ(c.classes[1].name, "总分");
    ASSERT_EQ(c.classes[0].scopes.size(), 3u);  // 一班, 二班, 合计
    const ClassComparison& chinese1 = c.classes[0].scopes[0];
    EXPECT_DOUBLE_EQ(*chinese1.average[kNow], 235.0 / 3);
    EXPECT_DOUBLE_EQ(*chinese1.average[kBefore], 75);
    EXPECT_DOUBLE_EQ(*chinese1.ratio[kNow], (235.0 / 3) / 67);
    EXPECT_DOUBLE_EQ(*chinese1.ratio[kBefore], 75 / 70.0);
    EXPECT_DOUBLE_EQ(*chinese1.excellentRate[kNow], 2 / 3.0);  // 85, 80 reach 80
    EXPECT_DOUBLE_EQ(*chinese1.excellentRate[kBefore], 0.5);
    EXPECT_DOUBLE_EQ(*chinese1.passRate[kNow], 1);
    // The grade's 2nd and 3rd best 语文 now: 80 and 70; before 80 and 60.
    EXPECT_EQ(chinese1.top[0][kNow], 2u);
    EXPECT_EQ(chinese1.top[1][kNow], 3u);
    EXPECT_EQ(chinese1.top[0][kBefore], 1u);
    EXPECT_EQ(chinese1.top[1][kBefore], 2u);
    // Class 2 before: 戊 without a 语文 score still counts among the students.
    const ClassComparison& chinese2 = c.classes[0].scopes[1];
    EXPECT_DOUBLE_EQ(*chinese2.passRate[kBefore], 1 / 3.0);
    // 总分 at N1 = 2 now: 175 and the tie at 160 all count.
    const ClassComparison& totalGrade = c.classes[1].scopes[2];
    EXPECT_EQ(totalGrade.top[0][kNow], 3u);
    EXPECT_DOUBLE_EQ(*totalGrade.ratio[kNow], 1);
    EXPECT_DOUBLE_EQ(*totalGrade.passRate[kBefore], 0.6);  // 160, 140, 170 reach 120 of 200
}

// A fixture as the run reads it: the grade model and the exam record.
struct LoadedExam {
    GradeModel grade;
    ExamRecord exam;
};

LoadedExam Load(const char* fixture, const std::vector<ExamSubject>& subjects) {
    auto book = files::ReadSpreadsheet(testing::Fixture(fixture));
    EXPECT_TRUE(book.ok()) << fixture;
    std::vector<std::string> headings;
    for (const auto& s : subjects) headings.push_back(s.name);
    headings.push_back(GradeModel::kTotalHeading);
    auto grade = GradeModel::Load(*ScoreSheet(*book), headings, AnalysisTextHeadings());
    EXPECT_TRUE(grade.ok()) << fixture;
    LoadedExam out{std::move(*grade), {}};
    ExamRecord& e = out.exam;
    e.name = fixture;
    e.subjects = subjects;
    for (const auto& s : subjects) e.totalFullMark += s.fullMark;
    e.classCount = 3;
    e.topN[0] = 10;
    e.topN[1] = 20;
    AddExamStudents(e, out.grade);
    return out;
}

// reference_comparison.py's verdict on the comparison sheets of `analysis`.
int CompareWithReference(const std::filesystem::path& analysis) {
    const std::string command = "/usr/bin/python3 '" CJ_SOURCE_DIR
                                "/tests/stats/reference_comparison.py' '" +
                                testing::Fixture("exam_now.xlsx").string() + "' '" +
                                testing::Fixture("exam_before.xls").string() + "' '" +
                                analysis.string() + "' 3 10 20 语文=120,数学=120,英语=100,物理=100";
    return std::system(command.c_str());
}

TEST(CompareExams, FixturePairAgainstTheReference) {
    const LoadedExam before =
        Load("exam_before.xls", {{"语文", 120}, {"数学", 120}, {"物理", 100}});
    const LoadedExam now = Load("exam_now.xlsx", {{"语文", 120}, {"数学", 120}, {"英语", 100}});
    const Comparison c = CompareExams(now.exam, before.exam);
    ASSERT_FALSE(c.anotherGrade);
    // What the fixture script built: renumbered students by name, 王芳 of class 1
    // moved and renumbered (not guessed), 2025021 given to a newcomer.
    EXPECT_TRUE(c.byExamNumber);
    EXPECT_EQ(c.matched[1], 2u);
    EXPECT_EQ(c.matched[2], 1u);
    EXPECT_EQ(c.onlyNow.size(), 4u);
    EXPECT_EQ(c.onlyBefore.size(), 3u);
    ASSERT_EQ(c.numberClashes.size(), 1u);
    EXPECT_EQ(c.numberClashes[0].examNumber, "2025021");

    testing::TempDir dir;
    const auto target = dir.path() / "analysis.xlsx";
    AnalysisSettings settings{3, {{"语文", 120}, {"数学", 120}, {"英语", 100}, {"总分", 340}}};
    ASSERT_TRUE(WriteAnalysisWorkbook(now.grade, settings, target, &c).ok());
    EXPECT_EQ(CompareWithReference(target), 0);
}

// The same pair through chengji-cli: two exams stored, the second compared
// with the first, the sheets in the run's 成绩分析.xlsx.
TEST(CompareExams, CommandLineRunComparesWithTheStoredExam) {
    testing::TempDir dir;
    const std::string cli = CJ_BINARY_DIR "/cli/chengji-cli --dir '" + dir.str() + "' ";
    auto run = [&](const std::string& args) {
        return std::system((cli + args + " >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(run("apply --subjects 语文,数学,物理 --full-mark 语文=120 数学=120 物理=100 "
                  "--classes 3 --top 10,20"),
              0);
    ASSERT_EQ(run("process --exam 期中 '" + testing::Fixture("exam_before.xls").string() + "'"), 0);
    ASSERT_EQ(run("apply --subjects 语文,数学,英语 --full-mark 英语=100"), 0);
    ASSERT_EQ(run("process --exam 期末 --compare 期中 '" +
                  testing::Fixture("exam_now.xlsx").string() + "'"),
              0);
    EXPECT_EQ(CompareWithReference(AnalysisWorkbookPath(dir.str())), 0);
}

}  // namespace
}  // namespace cj
