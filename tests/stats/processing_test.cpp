// The processing run end to end: score workbooks written by other programs go
// through the import and the run, and the whole summary sheet is compared with
// an independent computation (reference_summary.py); then the ways a run must
// refuse to start and leave the summary as it was.
#include "stats/processing.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/query/query.h"
#include "platform/xls/workbook.h"
#include "run_support.h"
#include "settings/settings_file.h"
#include "workbooks/import.h"

namespace cj {
namespace {

using namespace cj::testing;
namespace fs = std::filesystem;

const char* const kFinished = "数据处理完毕，请查看！！！！";
const std::vector<std::string> kAllSubjects = {"语文", "数学", "英语", "物理", "思品",
                                               "历史", "地理", "生物", "化学"};

std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// The verdict of a reference computation (a script of this folder) on the
// files of a run in `appDir`.
int RunReference(const char* script, const std::string& appDir, const fs::path& scores,
                 const std::vector<std::string>& subjects) {
    const std::string command = "/usr/bin/python3 '" CJ_SOURCE_DIR "/tests/stats/" +
                                std::string(script) + "' '" + appDir + "' '" + scores.string() +
                                "' '" + Join(subjects) + "'";
    return std::system(command.c_str());
}

// The summary in `appDir` (reference_summary.py).
int CompareWithReference(const std::string& appDir, const fs::path& scores,
                         const std::vector<std::string>& subjects) {
    return RunReference("reference_summary.py", appDir, scores, subjects);
}

// 成绩分析.xlsx in `appDir` (reference_analysis.py, openpyxl over our file).
int CompareAnalysisWithReference(const std::string& appDir, const fs::path& scores,
                                 const std::vector<std::string>& subjects) {
    return RunReference("reference_analysis.py", appDir, scores, subjects);
}

// The text of one cell of sheet 成绩, found by 科目, 项目 and column heading.
std::string SummaryCell(const std::string& appDir, const std::string& subject,
                        const std::string& item, const std::string& field) {
    auto book = xls::ReadWorkbook(SummaryWorkbookPath(appDir));
    if (!book) return "<" + book.error().message + ">";
    const xls::Sheet* sheet = book->find_sheet("成绩");
    if (!sheet) return "<no sheet>";
    uint16_t col = 0;
    while (col < sheet->col_count() && sheet->value(0, col).text != field) ++col;
    for (uint32_t r = 1; r < sheet->row_count(); ++r) {
        if (sheet->value(r, 0).text == subject && sheet->value(r, 2).text == item)
            return sheet->value(r, col).text;
    }
    return "<no row>";
}

struct RunOutcome {
    bool finished = false;
    RecordingMessages messages;
    RecordingWait wait;
};

RunOutcome ProcessOnce(AppState& state) {
    RunOutcome out;
    const auto before = state.SelectedSubjects;
    out.finished = ProcessingRun(state, out.wait, out.messages);
    EXPECT_EQ(state.SelectedSubjects, before);
    EXPECT_EQ(out.wait.shown, out.wait.closed);
    return out;
}

bool Import(AppState& state, const fs::path& file) {
    RecordingLabels labels;
    RecordingMessages messages;
    return ImportScoreFile(state, file.string(), labels, messages);
}

struct SummaryCase {
    const char* name;
    fs::path scores;
    GradeSettings settings;
    // Cut-offs written to the settings after the summary was built, so that the
    // run must relabel the top-N rows ("" keeps the built ones).
    const char* laterTop1 = "";
    const char* laterTop2 = "";
    // The file the reference reads, when it cannot read `scores` (an .ods, a
    // formula without its result): the same grade as another program saved it.
    fs::path reference = {};
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryMatchesReference : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryMatchesReference, WholeSheet) {
    const SummaryCase& c = GetParam();
    TempDir dir;
    AppState state = ApplyGrade(dir.str(), c.settings);
    if (*c.laterTop1) {
        ASSERT_TRUE(WriteSetting(dir.str(), "成绩项目1", c.laterTop1).ok());
        ASSERT_TRUE(WriteSetting(dir.str(), "成绩项目2", c.laterTop2).ok());
        state.TopN1Text = c.laterTop1, state.TopN1Label = std::string("前") + c.laterTop1 + "名";
        state.TopN2Text = c.laterTop2, state.TopN2Label = std::string("前") + c.laterTop2 + "名";
    }
    ASSERT_TRUE(Import(state, c.scores));
    // A second run over the same inputs must give the same sheet.
    for (int run = 0; run < 2; ++run) {
        RunOutcome out = ProcessOnce(state);
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.messages.texts, std::vector<std::string>{kFinished});
        EXPECT_EQ(out.wait.shown, 1);
    }
    // The analysis names the exam by the score file: the reference's copy
    // takes its name.
    fs::path reference = c.scores;
    if (!c.reference.empty()) {
        reference = dir.path() / (c.scores.stem().string() + c.reference.extension().string());
        fs::copy_file(c.reference, reference, fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(CompareWithReference(dir.str(), reference, c.settings.subjects), 0);
    EXPECT_EQ(CompareAnalysisWithReference(dir.str(), reference, c.settings.subjects), 0);
}

std::map<std::string, std::string> Marks(std::initializer_list<std::pair<const char*, int>> m) {
    std::map<std::string, std::string> out;
    for (auto [s, v] : m) out[s] = std::to_string(v);
    return out;
}

fs::path SheetsFixture(const char* name) {
    return fs::path(CJ_FIXTURES) / "sheets" / name;
}

const GradeSettings kMergedSettings{
    {"语文", "数学", "英语"}, Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}), "3", "2", "4"};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SummaryMatchesReference,
    ::testing::Values(
        // xlwt: 缺考, empty cells, text scores, a class beyond the count, ties.
        SummaryCase{"basic",
                    Fixture("basic.xls"),
                    {{"语文", "数学", "英语"},
                     Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                     "3",
                     "10",
                     "20"}},
        SummaryCase{"equal_cut_offs",
                    Fixture("basic.xls"),
                    {{"语文", "数学", "英语"},
                     Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                     "3",
                     "10",
                     "10"}},
        // Texts with fractions: 3.9 classes are 3, the cut-off 10.9 is the 10th.
        SummaryCase{"fractions",
                    Fixture("basic.xls"),
                    {{"英语", "语文"}, Marks({{"语文", 120}, {"英语", 100}}), "3.9", "10.9", "1"}},
        SummaryCase{"no_classes",
                    Fixture("basic.xls"),
                    {{"语文"}, Marks({{"语文", 120}}), "0", "10", "20"}},
        SummaryCase{"relabelled",
                    Fixture("basic.xls"),
                    {{"数学"}, Marks({{"数学", 120}}), "4", "70", "140"},
                    "5",
                    "8"},
        // LibreOffice: 总分 as formulas, shuffled and extra columns, custom order.
        SummaryCase{"formulas_shuffled",
                    Fixture("formulas_lo.xls"),
                    {{"英语", "语文", "物理"},
                     Marks({{"英语", 150}, {"语文", 150}, {"物理", 100}}),
                     "2",
                     "5",
                     "12"}},
        // The grade of tests/fixtures/files as LibreOffice saves it in .xlsx
        // (the reference reads it with openpyxl).
        SummaryCase{"xlsx",
                    fs::path(CJ_FIXTURES) / "files" / "lo_grade.xlsx",
                    {{"语文", "数学", "英语"},
                     Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                     "3",
                     "2",
                     "4"}},
        // 班级 typed once per class and merged down its rows; a merged score.
        SummaryCase{"merged_openpyxl", SheetsFixture("merged.xlsx"), kMergedSettings},
        SummaryCase{"merged_lo_xls", SheetsFixture("lo_merged.xls"), kMergedSettings},
        SummaryCase{"merged_lo_xlsx", SheetsFixture("lo_merged.xlsx"), kMergedSettings},
        SummaryCase{"merged_lo_ods", SheetsFixture("lo_merged.ods"), kMergedSettings, "", "",
                    SheetsFixture("lo_merged.xlsx")},
        SummaryCase{"merged_gnumeric", SheetsFixture("gnumeric_merged.xls"), kMergedSettings},
        // 总分 as formulas whose results were never stored (openpyxl, xlwt) or
        // stored as 0 in a workbook that asks for a recalculation
        // (xlsxwriter): against the results LibreOffice computed.
        SummaryCase{"formulas_openpyxl", SheetsFixture("openpyxl_formulas.xlsx"), kMergedSettings,
                    "", "", SheetsFixture("lo_formulas.xls")},
        SummaryCase{"formulas_xlsxwriter_zeros", SheetsFixture("xlsxwriter_zeros.xlsx"),
                    kMergedSettings, "", "", SheetsFixture("lo_formulas.xls")},
        SummaryCase{"formulas_xlwt", SheetsFixture("xlwt_formulas.xls"), kMergedSettings, "", "",
                    SheetsFixture("lo_formulas.xls")},
        // Headings with the full mark or a note in brackets.
        SummaryCase{"decorated", SheetsFixture("decorated.xls"),
                    {{"语文", "数学", "英语"}, Marks({{"语文", 120}, {"数学", 150}, {"英语", 100}}),
                     "3", "2", "4"}},
        SummaryCase{"worked_example",
                    Fixture("worked_example.xls"),
                    {{"语文"}, Marks({{"语文", 120}}), "1", "10", "30"}},
        // No 语文 column, an empty class, fewer students than the cut-offs.
        SummaryCase{"no_chinese",
                    Fixture("no_chinese.xls"),
                    {{"数学", "英语"}, Marks({{"数学", 115}, {"英语", 100}}), "3", "100", "200"}},
        // A subject most students missed (缺考), and classes typed as "3班".
        SummaryCase{"mostly_absent",
                    Fixture("mostly_absent.xls"),
                    {{"语文", "数学", "英语"}, Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                     "3", "2", "4"}},
        SummaryCase{"class_as_text",
                    Fixture("class_as_text.xls"),
                    {{"语文", "数学", "英语"}, Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                     "3", "2", "4"}},
        SummaryCase{"headings_only",
                    Fixture("headings_only.xls"),
                    {{"语文"}, Marks({{"语文", 120}}), "2", "10", "20"}},
        SummaryCase{"sample_grade",
                    fs::path(CJ_SOURCE_DIR) / "examples" / fs::u8path("初二期中成绩.xls"),
                    {kAllSubjects,
                     Marks({{"语文", 120},
                            {"数学", 120},
                            {"英语", 120},
                            {"物理", 100},
                            {"思品", 100},
                            {"历史", 100},
                            {"地理", 100},
                            {"生物", 100},
                            {"化学", 100}}),
                     "7", "70", "140"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The office's own example, checked cell by cell without the reference script.
TEST(WorkedExample, RatesAndIndexOfOneClass) {
    TempDir dir;
    AppState state = ApplyGrade(dir.str(), {{"语文"}, Marks({{"语文", 120}}), "1", "10", "30"});
    ASSERT_TRUE(Import(state, Fixture("worked_example.xls")));
    ASSERT_TRUE(ProcessOnce(state).finished);
    for (const char* subject : {"语文", "总分"}) {
        EXPECT_EQ(SummaryCell(dir.str(), subject, "优秀率", "一班"), "30%");
        EXPECT_EQ(SummaryCell(dir.str(), subject, "及格率", "一班"), "80%");
        EXPECT_EQ(SummaryCell(dir.str(), subject, "低分率", "一班"), "6%");
        EXPECT_EQ(SummaryCell(dir.str(), subject, "综合指数", "合计"), "0.67");
        EXPECT_EQ(SummaryCell(dir.str(), subject, "前10名", "分数段"), "≥100");
        EXPECT_EQ(SummaryCell(dir.str(), subject, "前30名", "合计"), "35");  // ties at 80
    }
}

// Two faults once seen: with 语文 not a subject, a few stray 语文 entries made
// the whole grade's size and gave rates above 100 %; and the band showed the
// cut-off rounded (≥90) while the counts compared with 89.996.
TEST(GradeFigures, SizeWithoutChineseAndExactBand) {
    TempDir dir;
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("Sheet1");
    const char* headings[] = {"考号", "姓名", "班级", "物理", "语文", "总分"};
    for (uint16_t c = 0; c < std::size(headings); ++c) sheet.set_text(0, c, headings[c]);
    const double physics[] = {95, 89.996, 89.5, 70};
    for (uint32_t r = 1; r <= 4; ++r) {
        sheet.set_number(r, 0, r);
        sheet.set_text(r, 1, "学生" + std::to_string(r));
        sheet.set_number(r, 2, 1);
        sheet.set_number(r, 3, physics[r - 1]);
        sheet.set_number(r, 5, physics[r - 1]);
    }
    sheet.set_number(1, 4, 100);  // one stray 语文 score
    const fs::path scores = dir.path() / "scores.xls";
    ASSERT_TRUE(xls::WriteWorkbook(book, scores).ok());
    AppState state = ApplyGrade(dir.str(), {{"物理"}, Marks({{"物理", 100}}), "1", "2", "3"});
    ASSERT_TRUE(Import(state, scores));
    ASSERT_TRUE(ProcessOnce(state).finished);
    EXPECT_EQ(SummaryCell(dir.str(), "物理", "优秀率", "合计"), "75%");  // 3 of 4, not 3 of 1
    EXPECT_EQ(SummaryCell(dir.str(), "物理", "前2名", "分数段"), "≥89.996");
    EXPECT_EQ(SummaryCell(dir.str(), "物理", "前2名", "合计"), "2");
    EXPECT_EQ(SummaryCell(dir.str(), "物理", "前3名", "分数段"), "≥89.5");
}

// Students with 数学 and 总分 but no 语文 (they missed it, or joined late):
// the grade's size for a subject is at least its own scores, so 合计 rates
// stay within 100 %, and 语文's own figures keep counting 语文 scores.
TEST(GradeFigures, ScoresWithoutChineseKeepRatesWithin100) {
    TempDir dir;
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("Sheet1");
    const char* headings[] = {"考号", "班级", "语文", "数学", "总分"};
    for (uint16_t c = 0; c < std::size(headings); ++c) sheet.set_text(0, c, headings[c]);
    const double math[] = {90, 80, 70, 10};
    for (uint32_t r = 1; r <= 4; ++r) {
        sheet.set_number(r, 0, r);
        sheet.set_number(r, 1, 1);
        if (r <= 2) sheet.set_number(r, 2, 85);
        sheet.set_number(r, 3, math[r - 1]);
        sheet.set_number(r, 4, math[r - 1] + (r <= 2 ? 85 : 0));
    }
    sheet.set_number(5, 0, 5);  // a fifth student, without class, with 数学 only
    sheet.set_number(5, 3, 100);
    sheet.set_number(5, 4, 100);
    const fs::path scores = dir.path() / "scores.xls";
    ASSERT_TRUE(xls::WriteWorkbook(book, scores).ok());
    const GradeSettings settings{{"语文", "数学"}, Marks({{"语文", 100}, {"数学", 100}}), "1", "2", "3"};
    AppState state = ApplyGrade(dir.str(), settings);
    ASSERT_TRUE(Import(state, scores));
    ASSERT_TRUE(ProcessOnce(state).finished);
    EXPECT_EQ(SummaryCell(dir.str(), "数学", "及格率", "合计"), "80%");   // 4 of 5, not of 2
    EXPECT_EQ(SummaryCell(dir.str(), "数学", "低分率", "合计"), "20%");
    EXPECT_EQ(SummaryCell(dir.str(), "语文", "优秀率", "合计"), "100%");  // 2 of 2
    EXPECT_EQ(SummaryCell(dir.str(), "数学", "及格率", "一班"), "75%");
    EXPECT_EQ(CompareWithReference(dir.str(), scores, settings.subjects), 0);
}

// Everything a run refuses, before it writes: a warning, no completion message,
// and the summary file exactly as it was.
class RefusedRun : public ::testing::Test {
  protected:
    void SetUp() override {
        state = ApplyGrade(dir.str(), {{"语文", "数学", "英语"},
                                       Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                                       "3",
                                       "10",
                                       "20"});
        scores = dir.path() / "scores.xls";
        fs::copy_file(Fixture("basic.xls"), scores);
    }
    void ExpectRefused(const char* fragment, bool summaryExists = true) {
        const std::string before =
            summaryExists ? FileBytes(SummaryWorkbookPath(dir.str())) : std::string();
        RunOutcome out = ProcessOnce(state);
        EXPECT_FALSE(out.finished);
        ASSERT_EQ(out.messages.texts.size(), 1u);
        EXPECT_NE(out.messages.texts[0].find(fragment), std::string::npos) << out.messages.texts[0];
        EXPECT_EQ(out.messages.icons[0], MessageIcon::Warning);
        EXPECT_EQ(out.wait.shown, 0);
        EXPECT_EQ(fs::exists(SummaryWorkbookPath(dir.str())), summaryExists);
        if (summaryExists) {
            EXPECT_EQ(FileBytes(SummaryWorkbookPath(dir.str())), before);
        }
    }
    TempDir dir;
    AppState state;
    fs::path scores;
};

TEST_F(RefusedRun, NothingImported) {
    ExpectRefused("你没有打开任何数据，请打开数据后再处理！！！");
}

TEST_F(RefusedRun, SettingsNeverApplied) {
    ASSERT_TRUE(Import(state, scores));
    fs::remove(SummaryWorkbookPath(dir.str()));
    ExpectRefused("“应用”", /*summaryExists=*/false);
}

TEST_F(RefusedRun, SubjectTickedSinceTheSummaryWasBuilt) {
    ASSERT_TRUE(Import(state, scores));
    state.SelectedSubjects.push_back("物理");  // ticked, not applied
    ExpectRefused("“应用”");
}

TEST_F(RefusedRun, SummaryIsNotAWorkbook) {
    ASSERT_TRUE(Import(state, scores));
    std::ofstream(SummaryWorkbookPath(dir.str())) << "not a workbook";
    ExpectRefused("“应用”");
}

TEST_F(RefusedRun, ScoreFileDeletedSinceImport) {
    ASSERT_TRUE(Import(state, scores));
    fs::remove(scores);
    ExpectRefused("重新导入");
}

TEST_F(RefusedRun, ScoreFileLostAColumnSinceImport) {
    ASSERT_TRUE(Import(state, scores));
    fs::copy_file(Fixture("no_chinese.xls"), scores, fs::copy_options::overwrite_existing);
    ExpectRefused("重新导入");
}

// A summary that cannot be saved (here: its scratch copy cannot be written)
// gives a warning after the run, no completion message, and the old file.
TEST_F(RefusedRun, SummaryCannotBeSaved) {
    ASSERT_TRUE(Import(state, scores));
    const fs::path blocker = dir.path() / fs::u8path("~汇总成绩.xls.tmp");
    fs::create_directories(blocker / "x");
    const std::string before = FileBytes(SummaryWorkbookPath(dir.str()));
    RunOutcome out = ProcessOnce(state);
    EXPECT_FALSE(out.finished);
    ASSERT_EQ(out.messages.texts.size(), 1u);
    EXPECT_NE(out.messages.texts[0].find("无法保存"), std::string::npos) << out.messages.texts[0];
    EXPECT_EQ(FileBytes(SummaryWorkbookPath(dir.str())), before);
}

// chengji-cli process: the import check, then the run; exit 0 only after the
// completion message, and the summary unchanged by every failure.
TEST(ProcessCommand, ExitCodes) {
    TempDir dir;
    AppState state = ApplyGrade(dir.str(), {{"语文", "数学", "英语"},
                                            Marks({{"语文", 120}, {"数学", 120}, {"英语", 100}}),
                                            "3",
                                            "10",
                                            "20"});
    const std::string cli = CJ_BINARY_DIR "/cli/chengji-cli --dir '" + dir.str() + "' process ";
    auto run = [&](const std::string& args) {
        const int status = std::system((cli + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string built = FileBytes(SummaryWorkbookPath(dir.str()));
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("'" + Fixture("no_chinese.xls").string() + "'"), 1);  // headings do not match
    EXPECT_EQ(run("'" + (dir.path() / "missing.xls").string() + "'"), 1);
    EXPECT_EQ(FileBytes(SummaryWorkbookPath(dir.str())), built);
    EXPECT_EQ(run("'" + Fixture("basic.xls").string() + "'"), 0);
    EXPECT_EQ(CompareWithReference(dir.str(), Fixture("basic.xls"), state.SelectedSubjects), 0);
}

}  // namespace
}  // namespace cj

namespace cj {
namespace {

// A summary sheet with an odd number of top-N rows, as a hand-edited file may
// have: the rows take the labels alternately, the last one the first label.
TEST(RelabelTopNRows, OddNumberOfRows) {
    xls::Workbook book;
    xls::Sheet& sheet = book.add_sheet("成绩");
    const char* items[] = {"项目", "前70名", "前140名", "优秀率", "前名"};
    for (uint32_t r = 0; r < std::size(items); ++r) {
        sheet.set_text(r, 0, r == 0 ? "科目" : "总分");
        sheet.set_text(r, 2, items[r]);
    }
    TempDir dir;
    QueryConnection connection;
    ASSERT_TRUE(connection.Open(std::move(book), dir.path() / "s.xls", /*writable=*/true).ok());
    QueryRecordset summary;
    summary.SetConnection(connection);
    RunSettings settings;
    settings.topNLabel[0] = "前5名";
    settings.topNLabel[1] = "前8名";
    Status st = RelabelTopNRows(summary, settings);
    ASSERT_TRUE(st.ok()) << st.error().message;
    ASSERT_EQ(summary.Open("select 项目 from [成绩$]"), 1);
    std::vector<std::string> got;
    for (; !summary.IsEof(); summary.MoveNext()) got.push_back(summary.ReadText());
    EXPECT_EQ(got, (std::vector<std::string>{"前5名", "前8名", "优秀率", "前5名"}));
}

}  // namespace
}  // namespace cj
