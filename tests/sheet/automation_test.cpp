// Spreadsheet automation on the workbook model: addresses, values on merged
// and plain ranges, the first failure that stops a save, sheet names, and the
// hand-over of workbooks to the desktop application.
#include "platform/sheet/automation.h"

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "common/temp_dir.h"
#include "sheet/recording_launcher.h"

namespace cj {
namespace {

using Cell = std::pair<uint32_t, uint16_t>;

// ParseCellAddress returns a zero-based (row, column) pair. Letters may be either case, columns
// run from a to iv (0–255) and rows from 1 to 65536. One leading blank is allowed but two are not,
// and leading zeros or trailing text are refused. For example, "aa10" gives row 9, column 26.
TEST(CellAddresses, ParseTheFormsInUse) {
    struct Case {
        const char* text;
        std::optional<Cell> cell;
    } cases[] = {
        {"a1", Cell{0, 0}},         {" b9", Cell{8, 1}},
        {"D1", Cell{0, 3}},         {"iv65536", Cell{65535, 255}},
        {"aa10", Cell{9, 26}},      {"iw1", std::nullopt},
        {"a0", std::nullopt},       {"a65537", std::nullopt},
        {"a01", std::nullopt},      {"1a", std::nullopt},
        {"a", std::nullopt},        {"", std::nullopt},
        {"  a1", std::nullopt},     {"abc1", std::nullopt},
        {"a1b", std::nullopt},      {"a-1", std::nullopt},
        {"a9999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCellAddress(c.text), c.cell) << c.text;
}

// CellAddress writes lower-case letters and a one-based row. Every column of row 7 must parse back
// to the same pair.
TEST(CellAddresses, EveryColumnRoundTrips) {
    EXPECT_EQ(CellAddress(0, 25), "z1");
    EXPECT_EQ(CellAddress(99, 26), "aa100");
    EXPECT_EQ(CellAddress(65535, 255), "iv65536");
    for (uint16_t c = 0; c < 256; ++c)
        EXPECT_EQ(ParseCellAddress(CellAddress(7, c)), Cell(7, c)) << c;
}

// Each test starts from a new workbook with one sheet. Range sets both ends of the current range
// and stops the test if either address is refused.
class Book : public ::testing::Test {
  protected:
    void SetUp() override { book.New(app); }
    void Range(const char* a, const char* b) {
        ASSERT_TRUE(book.RangeStart(a).ok());
        ASSERT_TRUE(book.RangeEnd(b).ok());
    }
    const xls::Sheet& sheet() { return book.workbook()->sheets()[0]; }

    SpreadsheetApp app;
    SpreadsheetWorkbook book;
    testing::TempDir dir;
};

TEST_F(Book, NewWorkbookHasSheet1) {
    ASSERT_EQ(book.workbook()->sheets().size(), 1u);
    EXPECT_EQ(sheet().name(), "Sheet1");
}

// On a plain range the value goes into every cell. After a merge only the top-left cell gets it
// and the covered cells stay empty. The merge is stored as rows 1–8 of column 4, from "e2" to
// "e9".
TEST_F(Book, ValueFillsARangeButOnlyTheVisibleCellOfAMerge) {
    Range("b2", "c3");
    ASSERT_TRUE(book.RangeValue("x").ok());
    for (Cell c : {Cell{1, 1}, Cell{1, 2}, Cell{2, 1}, Cell{2, 2}})
        EXPECT_EQ(sheet().value(c.first, c.second), xls::CellValue::Text("x"));
    Range("e2", " e9");
    ASSERT_TRUE(book.Merge().ok());
    ASSERT_TRUE(book.RangeValue("语文").ok());
    EXPECT_EQ(sheet().value(1, 4), xls::CellValue::Text("语文"));
    for (uint32_t r = 2; r <= 8; ++r) EXPECT_TRUE(sheet().value(r, 4).empty()) << r;
    EXPECT_EQ(sheet().merges(), (std::vector<xls::Range>{{1, 8, 4, 4}}));
}

// Each format call adds to the style already on the cell instead of replacing it. A later shade
// changes only the fill of b1.
TEST_F(Book, FormatsCombineOnEachCell) {
    Range("a1", "b1");
    ASSERT_TRUE(book.CellFormatCode(kHeadingShadeYellow).ok());
    ASSERT_TRUE(book.CellFormatFlag(1).ok());
    ASSERT_TRUE(book.HAlign(kHAlignCenter).ok());
    ASSERT_TRUE(book.SetBorders(1, 2, 0).ok());
    xls::CellStyle want{xls::HAlign::Center, true, 0x2B, true, true};
    EXPECT_EQ(sheet().style(0, 0), want);
    EXPECT_EQ(sheet().style(0, 1), want);
    Range("b1", "b1");
    ASSERT_TRUE(book.CellFormatCode(kHeadingShadeBlue).ok());
    EXPECT_EQ(sheet().style(0, 1)->fill, 0x29);
    // An alignment code outside the known ones is refused.
    EXPECT_FALSE(book.HAlign(7).ok());
}

// A failed step makes the workbook unusable: it is neither saved nor shown,
// and an old file of that name stays as it was.
TEST_F(Book, FirstFailureStopsSaveAndShow) {
    // An old out.xls is written first, so each case can check that a failed save leaves it as it
    // was.
    const auto out = dir.path() / "out.xls";
    ASSERT_TRUE(WriteFileAtomically(out, "old").ok());
    struct Step {
        const char* what;
        std::function<Status(SpreadsheetWorkbook&)> run;
    } steps[] = {
        {"bad address", [](auto& b) { return b.RangeStart("a0"); }},
        {"overlapping merge",
         [](auto& b) {
             // The comma operator discards the first calls' results. Only the second merge is
             // checked, and it fails because a3:c3 crosses the merged b2:b9 at b3.
             b.RangeStart("b2"), b.RangeEnd("b9"), b.Merge();
             b.RangeStart("a3"), b.RangeEnd("c3");
             return b.Merge();
         }},
        {"no second sheet", [](auto& b) { return b.SheetIndex(2); }},
        {"sheet name with a slash", [](auto& b) { return b.SheetName("成绩/1"); }},
        {"sheet name of 32 characters", [](auto& b) { return b.SheetName(std::string(32, 'x')); }},
        {"value without range", [](auto& b) { return b.RangeValue("x"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        book.New(app);
        EXPECT_FALSE(step.run(book).ok());
        // Calls after the failure still succeed on their own. SaveAs reports the first recorded
        // error, not a later one.
        book.RangeStart("a1"), book.RangeEnd("a1");
        EXPECT_TRUE(book.RangeValue("later writes still run").ok());
        Status saved = book.SaveAs(out);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, book.first_error().error().message);
        EXPECT_FALSE(book.Show().ok());
        EXPECT_EQ(*ReadWholeFile(out), "old");
    }
}

// Names must be unique only within one workbook: another workbook already holding 成绩 does not
// block it, but the opened file's own sheet of that name does.
TEST_F(Book, SheetNamesMustBeUnique) {
    SpreadsheetWorkbook other;
    ASSERT_TRUE(other.New(app).ok());
    ASSERT_TRUE(other.SheetName("成绩").ok());
    xls::Workbook two;
    two.add_sheet("Sheet1");
    two.add_sheet("成绩");
    ASSERT_TRUE(xls::WriteWorkbook(two, dir.path() / "two.xls").ok());
    ASSERT_TRUE(book.Open(dir.path() / "two.xls").ok());
    ASSERT_TRUE(book.SheetIndex(1).ok());
    EXPECT_FALSE(book.SheetName("成绩").ok());
}

// An app without a launcher can always build workbooks. With a launcher, Create follows whether
// the launcher reports an application.
TEST(SpreadsheetApps, CreateNeedsAnApplicationOnlyForShowing) {
    SpreadsheetApp builder;
    EXPECT_TRUE(builder.Create());
    RecordingLauncher none(false), some(true);
    EXPECT_FALSE(SpreadsheetApp(&none).Create());
    EXPECT_TRUE(SpreadsheetApp(&some).Create());
}

// Once the app is visible, Open hands the file to the launcher without reading it, so content that
// is not a workbook still opens. A missing file fails with NotFound before any hand-over.
TEST(SpreadsheetApps, VisibleOpenHandsTheFileOverUnread) {
    testing::TempDir dir;
    const auto file = dir.path() / "汇总成绩.xls";
    ASSERT_TRUE(WriteFileAtomically(file, "not even a workbook").ok());
    RecordingLauncher launcher;
    SpreadsheetApp app(&launcher);
    ASSERT_TRUE(app.Create());
    SpreadsheetWorkbook book;
    book.New(app);
    app.Visible(1);
    ASSERT_TRUE(book.Open(file).ok());
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].file, file);
    EXPECT_FALSE(launcher.calls[0].asNewDocument);
    Status missing = book.Open(dir.path() / "missing.xls");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_EQ(launcher.calls.size(), 1u);
}

// Show writes the new workbook to a file, hands it over as a new document, and leaves the file
// behind. The test reads it back to check the cell, then removes it.
TEST(SpreadsheetApps, ShowingANewWorkbookHandsOverACopyAsNewDocument) {
    RecordingLauncher launcher;
    SpreadsheetApp app(&launcher);
    ASSERT_TRUE(app.Create());
    SpreadsheetWorkbook book;
    book.New(app);
    app.Visible(1);
    book.RangeStart("a1"), book.RangeEnd("a1"), book.RangeValue("考号");
    ASSERT_TRUE(book.Show().ok());
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_TRUE(launcher.calls[0].asNewDocument);
    Result<xls::Workbook> shown = xls::ReadWorkbook(launcher.calls[0].file);
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    EXPECT_EQ(shown->sheets()[0].value(0, 0), xls::CellValue::Text("考号"));
    std::filesystem::remove(launcher.calls[0].file);
}

}  // namespace
}  // namespace cj
