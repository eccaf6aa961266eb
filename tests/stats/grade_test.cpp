// The grade model's score rules and the statistics functions over it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <tuple>

#include "query/query_helpers.h"
#include "stats/grade.h"
#include "stats/import_report.h"
#include "stats/statistics.h"

namespace cj {
namespace {

using namespace query_test;


TEST(GradeModel, ScoreRulesPerCell) {
    xls::Workbook wb;
    xls::Sheet& sheet = AddSheet(wb, "Sheet1", {{T("班级"), T("语文")}});
    struct Case {
        xls::CellValue cell;
        std::optional<double> score;
    } cases[] = {
        {N(85), 85},
        {N(-0.5), -0.5},
        {T(" 72.5 "), 72.5},
        {T("\u3000" "60"), 60},
        {T("８５"), 85},  // full-width digits, point and minus
        {T("７２．５"), 72.5},
        {T("－３"), -3},
        {T("8五"), std::nullopt},
        {T("缺考"), std::nullopt},
        {T(""), std::nullopt},
        {E(), std::nullopt},
        {T("85分"), std::nullopt},
        {{xls::CellKind::Boolean, 1, {}}, std::nullopt},  // TRUE is no score of 1
        {{xls::CellKind::Error, 7, {}}, std::nullopt},
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) sheet.set_value(i + 1, 1, cases[i].cell);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const auto* cell = sheet.find(i + 1, 1);
        const std::optional<double> got = cell ? ReadScore(sheet, *cell) : std::nullopt;
        EXPECT_EQ(got, cases[i].score) << i;
    }
}

TEST(GradeModel, ClassesAndRecords) {
    xls::Workbook wb;
    Rows rows = ScoreRows();
    AddSheet(wb, "Sheet1", rows);
    auto grade = GradeModel::Load(wb.sheets()[0], {"语文", "数学", "总分"});
    ASSERT_TRUE(grade.ok());
    EXPECT_EQ(grade->RecordCount(), 7u);
    const int chinese = grade->ColumnOf("语文");
    EXPECT_EQ(grade->ScoreCount(chinese), 5u);  // 缺考 and an empty cell are no score
    ASSERT_EQ(grade->Findings().size(), 0u);  // 缺考 is an absence, not a finding
    EXPECT_EQ(grade->Class(chinese, 1).Ascending(), (std::vector<double>{85, 96}));
    EXPECT_EQ(grade->Class(chinese, 2).sum(), 96.0);
    EXPECT_TRUE(grade->Class(chinese, 4).empty());
    EXPECT_EQ(grade->Class(grade->ColumnOf("班级"), 2).size(), 3u);

    // Text columns as the cells show them; a column the sheet lacks is empty.
    rows = ScoreRows();
    rows[1][0] = N(20240001.5);
    rows[2][0] = T("0012");
    rows[3][1] = E();
    xls::Workbook texts;
    AddSheet(texts, "Sheet1", rows);
    auto named = GradeModel::Load(texts.sheets()[0], {"语文"}, {"姓名", "备注", "考号"});
    ASSERT_TRUE(named.ok());
    ASSERT_EQ(named->TextColumnCount(), 3u);
    EXPECT_EQ(named->Texts(0)[0], "张一");
    EXPECT_EQ(named->Texts(0)[2], "");
    ASSERT_EQ(named->Texts(1).size(), 7u);
    for (size_t r = 0; r < 7; ++r) EXPECT_EQ(named->Texts(1)[r], "");
    EXPECT_EQ(named->Texts(2)[0], "20240001.5");
    EXPECT_EQ(named->Texts(2)[1], "0012");
    EXPECT_EQ(named->Texts(2)[6], "7");

    auto missing = GradeModel::Load(wb.sheets()[0], {"语文", "物理"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "成绩表中没有“物理”一栏。");
}

TEST(GradeModel, ClassRules) {
    xls::Workbook wb;
    xls::Sheet& sheet = AddSheet(wb, "Sheet1", {{T("班级")}});
    struct Case {
        xls::CellValue cell;
        std::optional<double> k;
    } cases[] = {
        {N(3), 3},           {T("3"), 3},          {T("03"), 3},         {T("3班"), 3},
        {T("三班"), 3},      {T("初二(3)班"), 3},  {T("初二（3）班"), 3}, {T("初二三班"), 3},
        {T("十一班"), 11},   {T("二十班"), 20},    {T("一百零一班"), 101}, {T("３班"), 3},
        {T("高一"), 1},      {T("1班2组"), std::nullopt}, {T("班"), std::nullopt},
        {T("x"), std::nullopt}, {{xls::CellKind::Boolean, 1, {}}, std::nullopt},
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) sheet.set_value(i + 1, 0, cases[i].cell);
    for (uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReadClass(sheet, *sheet.find(i + 1, 0)), cases[i].k) << i;
}

// Every scope's set holds its scores in order, whatever the values: wholes and
// halves (counted), other fractions, a wide range and a negative zero (sorted),
// with rows in no class and absent scores among them; classes numbered 1 … 4,
// or with values no table holds. Sums go in sheet order.
TEST(GradeModel, SetsHoldEachScopesScoresInOrder) {
    std::mt19937 random(7);
    const std::function<double()> kinds[] = {
        [&] { return static_cast<double>(random() % 121); },
        [&] { return static_cast<double>(random() % 241) / 2 - 10; },
        [&] { return static_cast<double>(random() % 400) / 4; },
        [&] {  // beyond what int64_t holds, too
            const unsigned pick = random() % 5;
            return pick == 0 ? 1e300 : pick % 2 ? 1e5 : -1e5 + static_cast<double>(random() % 3);
        },
        [&] { return random() % 3 ? 0.5 * static_cast<double>(random() % 5) : -0.0; },
    };
    const double plain[] = {0, 1, 2, 3, 4}, odd[] = {0, -1, 2.5, 5000, 7};  // [0]: no class
    for (size_t run = 0; run < 2 * std::size(kinds); ++run) {
        const size_t kind = run % std::size(kinds);
        const double* classValue = run < std::size(kinds) ? plain : odd;
        Rows rows = {{T("考号"), T("班级"), T("语文")}};
        for (int r = 1; r <= 3000; ++r) {
            const int k = static_cast<int>(random() % 5);
            const bool absent = random() % 17 == 0;
            rows.push_back(
                {N(r), k ? N(classValue[k]) : E(), absent ? T("缺考") : N(kinds[kind]())});
        }
        xls::Workbook wb;
        AddSheet(wb, "Sheet1", rows);
        auto grade = GradeModel::Load(wb.sheets()[0], {"语文"});
        ASSERT_TRUE(grade.ok());
        const int chinese = grade->ColumnOf("语文");
        for (int k = 0; k <= 4; ++k) {  // 0: the whole grade
            std::vector<double> want;
            double sum = 0;
            for (size_t r = 1; r < rows.size(); ++r) {
                if (rows[r][2].kind != xls::CellKind::Number) continue;
                if (k && !(rows[r][1].kind == xls::CellKind::Number &&
                           rows[r][1].number == classValue[k]))
                    continue;
                want.push_back(rows[r][2].number);
                sum += rows[r][2].number;
            }
            std::sort(want.begin(), want.end(), [](double a, double b) {  // -0 before 0
                return a < b || (a == b && std::signbit(a) && !std::signbit(b));
            });
            const ScoreSet& got = k ? grade->Class(chinese, classValue[k]) : grade->Grade(chinese);
            ASSERT_EQ(got.size(), want.size()) << kind << " " << k;
            const std::vector<double> listed = got.Ascending();
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i]))
                    << kind << " " << k << " " << i;
                ASSERT_EQ(std::bit_cast<uint64_t>(listed[i]), std::bit_cast<uint64_t>(want[i]));
            }
            EXPECT_EQ(got.sum(), sum) << kind << " " << k;
            // Counting against a line: as a search of the sorted scores, on the
            // scores, between them, beyond them, and at NaN.
            std::vector<double> lines = {-1e9, 1e9, -0.0, 0.0, 72 * 0.6, 0.25, std::nan("")};
            for (size_t i = 0; i < want.size(); i += 97)
                lines.insert(lines.end(), {want[i], std::nextafter(want[i], -1e9),
                                           std::nextafter(want[i], 1e9)});
            for (double line : lines) {
                EXPECT_EQ(got.Lower(line), static_cast<size_t>(std::lower_bound(want.begin(), want.end(), line) - want.begin()))
                    << kind << " " << k << " " << line;
                EXPECT_EQ(got.Upper(line), static_cast<size_t>(std::upper_bound(want.begin(), want.end(), line) - want.begin()))
                    << kind << " " << k << " " << line;
            }
        }
    }
}

// A class column of 考号 (a class per student) beside a column of halves over
// a wide range: counting every class's scores would take tens of gigabytes,
// so the sets are lists, and right.
TEST(GradeModel, AClassPerStudentAndAWideRange) {
    Rows rows = {{T("班级"), T("总分")}};
    for (int r = 1; r <= 65535; ++r) rows.push_back({N(r), N((r * 4 - 131070) / 2.0)});
    xls::Workbook wb;
    AddSheet(wb, "Sheet1", rows);
    auto grade = GradeModel::Load(wb.sheets()[0], {"总分"});
    ASSERT_TRUE(grade.ok());
    const int total = grade->ColumnOf("总分");
    EXPECT_EQ(grade->Grade(total).size(), 65535u);
    EXPECT_EQ(grade->Grade(total)[0], -65533.0);
    EXPECT_EQ(grade->Class(total, 7).Ascending(), std::vector<double>{-65521.0});
}

// What a clerk must look at, and rows that are no students.
TEST(GradeModel, FindingsAndNonStudentRows) {
    xls::Workbook wb;
    AddSheet(wb, "Sheet1",
             {{T("考号"), T("姓名"), T("班级"), T("语文"), T("总分")},
              {N(1), T("甲"), T("3班"), T("8五"), N(0)},
              {N(2), T("乙"), T("x"), {xls::CellKind::Boolean, 1, {}}, N(0)},
              {E(), E(), E(), E(), N(0)},  // a filled-down 总分 formula
              {E(), E(), E(), T("缺考"), N(0)},
              {E(), E(), E(), N(70), N(70)}});
    auto grade = GradeModel::Load(wb.sheets()[0], {"语文", "总分"});
    ASSERT_TRUE(grade.ok());
    EXPECT_EQ(grade->RecordCount(), 5u);
    EXPECT_TRUE(grade->IsStudent(0) && grade->IsStudent(1) && grade->IsStudent(4));
    EXPECT_FALSE(grade->IsStudent(2) || grade->IsStudent(3));
    const int total = grade->ColumnOf("总分");
    EXPECT_EQ(grade->ScoreCount(total), 3u);  // the two non-students' zeros count nowhere
    using K = CellFinding::Kind;
    std::vector<std::tuple<K, uint32_t, uint16_t, std::string>> got;
    for (const auto& f : grade->Findings()) got.emplace_back(f.kind, f.row, f.col, f.text);
    EXPECT_EQ(got, (decltype(got){{K::ClassFromText, 1, 2, "3班"},
                                  {K::NotAScore, 1, 3, "8五"},
                                  {K::NoClass, 2, 2, "x"},
                                  {K::TruthOrError, 2, 3, "TRUE"}}));
}

TEST(Statistics, CountsAverageAndNthBest) {
    const ScoreSet s = ScoreSet::Of({96, 72, 72, 23.5, 0, 100});
    EXPECT_EQ(CountAtLeast(s, 72), 4u);
    EXPECT_EQ(CountAbove(s, 72), 2u);
    EXPECT_EQ(CountBelow(s, 24), 2u);
    EXPECT_EQ(CountAtMost(s, 0), 1u);
    EXPECT_EQ(CountEqual(s, 72), 2u);
    EXPECT_EQ(Average(s), (96 + 72 + 72 + 23.5 + 0 + 100) / 6);
    EXPECT_EQ(Average(ScoreSet{}), std::nullopt);
    struct Case {
        double n;
        double best;
    } nth[] = {{1, 100}, {2, 96}, {3, 72}, {4, 72}, {2.9, 96}, {0, 100}, {-5, 100}, {6, 0},
               {70, 0},  {1e300, 0}};
    for (const auto& c : nth) EXPECT_EQ(NthBest(s, c.n), c.best) << c.n;
    EXPECT_EQ(NthBest(ScoreSet{}, 3), std::nullopt);
}

TEST(Statistics, StandardDeviationIsThePopulationOne) {
    EXPECT_DOUBLE_EQ(*StandardDeviation(ScoreSet::Of({2, 4, 4, 4, 5, 5, 7, 9})), 2.0);
    EXPECT_EQ(StandardDeviation(ScoreSet::Of({85})), 0.0);
    EXPECT_EQ(StandardDeviation(ScoreSet{}), std::nullopt);
    // Large scores with a small spread keep their precision.
    EXPECT_NEAR(*StandardDeviation(ScoreSet::Of({1e9 + 1, 1e9 + 2, 1e9 + 3})), std::sqrt(2.0 / 3), 1e-6);
}

TEST(Statistics, BandsOfATenthOfTheFullMark) {
    // 120: [108, 120] first … [0, 12) last; band edges belong to the band above.
    const ScoreSet s = ScoreSet::Of({120, 108, 107.5, 96, 12, 11.5, 0, 125, -3});
    EXPECT_EQ(BandCounts(s, 120), (std::vector<size_t>{3, 2, 0, 0, 0, 0, 0, 0, 1, 3}));
    EXPECT_EQ(BandCounts(ScoreSet::Of({69, 115}), 115), (std::vector<size_t>{1, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(Statistics, RanksAsASpreadsheetRanks) {
    const double none = std::nan("");
    EXPECT_EQ(Ranks({90, 80, 90, none, 70, 80}), (std::vector<int>{1, 3, 1, 0, 5, 3}));
    EXPECT_EQ(Ranks({}), (std::vector<int>{}));
}

// The import report: each kind with its places, in the order a clerk reads them.
TEST(ImportReport, EveryKindWithItsPlaces) {
    xls::Workbook wb;
    AddSheet(wb, "Sheet1",
             {{T("考号"), T("姓名"), T("班级"), T("语文"), T("数学"), T("总分")},
              {N(1), T("甲"), T("3班"), T("8五"), N(90), N(98)},
              {N(2), T("乙"), N(1), {xls::CellKind::Boolean, 1, {}}, N(130), N(130)},
              {N(2), T("丙"), N(5), T("缺考"), N(-1), N(0)},
              {E(), E(), E(), E(), E(), N(0)},
              {N(4), T("戊"), E(), N(60), N(60), N(120)}});
    AppState state;
    state.SelectedSubjects = {"语文", "数学"};
    state.ClassCountText = "3";  // no sys.ini: no full mark, so only scores below 0 count
    auto report = MakeImportReport(state, wb);
    ASSERT_TRUE(report.ok());
    std::vector<std::vector<std::string>> places;
    for (const auto& f : report->findings) places.push_back(f.places);
    EXPECT_EQ(places, (std::vector<std::vector<std::string>>{{"D2“8五”"},
                                                             {"D3“TRUE”"},
                                                             {"E4“-1”"},
                                                             {"C2“3班”"},
                                                             {"C4“5”"},
                                                             {"第 6 行"},
                                                             {"第 4 行与第 3 行“2”"},
                                                             {"第 5 行"}}));
    EXPECT_EQ(report->Summary(), "成绩已导入，但有 8 处需要核对：");
    EXPECT_NE(report->Details(3).find("· 重复的考号，共 1 处：第 4 行与第 3 行“2”\n"),
              std::string::npos);

    // Every later row of a 考号 counts, in sheet order, a number and a text
    // id alike; a row without one is never a duplicate.
    xls::Workbook many;
    std::vector<std::vector<xls::CellValue>> rows = {
        {T("考号"), T("班级"), T("语文"), T("数学"), T("总分")}};
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        const int id = i % 97;
        xls::CellValue key = id == 0 ? E() : id % 2 ? N(id) : T("K" + std::to_string(id));
        rows.push_back({key, N(1), N(60), N(60), N(120)});
        if (i >= 97 && id != 0)
            expected.push_back("第 " + std::to_string(i + 2) + " 行与第 " + std::to_string(id + 2) +
                               " 行“" +
                               (id % 2 ? std::to_string(id) : "K" + std::to_string(id)) + "”");
    }
    AddSheet(many, "Sheet1", rows);
    auto repeated = MakeImportReport(state, many);
    ASSERT_TRUE(repeated.ok());
    ASSERT_EQ(repeated->findings.size(), 1u);
    EXPECT_EQ(repeated->findings[0].places, expected);

    // A clean grade has nothing to report, and shows nothing.
    xls::Workbook clean;
    AddSheet(clean, "Sheet1", {{T("班级"), T("语文"), T("数学"), T("总分")}, {N(1), N(80), N(70), N(150)}});
    auto none = MakeImportReport(state, clean);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    // What the reader noted comes first, each kind with its places.
    clean.add_note("按 GBK 编码读取的行", "第 3 行");
    clean.add_note("按 GBK 编码读取的行", "第 9 行");
    auto noted = MakeImportReport(state, clean);
    ASSERT_TRUE(noted.ok());
    EXPECT_EQ(noted->Details(0), "· 按 GBK 编码读取的行，共 2 处：第 3 行、第 9 行\n");
}

}  // namespace
}  // namespace cj
