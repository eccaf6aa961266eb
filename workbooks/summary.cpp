// Building 汇总成绩.xls: the table of sheet "成绩" with its headings, blocks,
// merged name cells and frames, empty value cells and sheet protection, made
// in process from the template "mufa" (see summary.h).
#include "workbooks/summary.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "platform/sheet/automation.h"
#include "settings/settings_file.h"
#include "workbooks/summary_layout.h"

#ifndef CHENGJI_BUILD_TEMPLATE
#define CHENGJI_BUILD_TEMPLATE ""
#endif

namespace cj {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kColA = 0, kColB = 1, kColC = 2, kColD = 3, kColE = 4;
// Row heights in twips: the 12-point texts with room above and below.
constexpr uint16_t kHeadingHeight = kHeadingRowPoints * 20, kBlockRowHeight = 20 * 20;
constexpr uint32_t kMaxRows = 65536;

// Where the template may be: beside the program data; in share/chengji beside
// the program's bin folder, wherever the package was unpacked; the copy the
// build made; the configured install folder.
std::vector<fs::path> TemplateCandidates(const std::string& appDir) {
    std::vector<fs::path> out{SummaryTemplatePath(appDir)};
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) out.push_back(program.parent_path().parent_path() / "share" / "chengji" / "mufa");
    if (*CHENGJI_BUILD_TEMPLATE) out.emplace_back(CHENGJI_BUILD_TEMPLATE);
    out.push_back(fs::path(CHENGJI_DATADIR) / "mufa");
    return out;
}

// Opens the first template that can be read; false when none can.
bool OpenTemplate(SpreadsheetWorkbook& book, const std::string& appDir) {
    for (const fs::path& candidate : TemplateCandidates(appDir)) {
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) continue;
        if (book.Open(candidate).ok()) return true;
    }
    return false;
}

class TableWriter {
  public:
    explicit TableWriter(SpreadsheetWorkbook& book) : book_(book) {}

    void Range(uint32_t r0, uint16_t c0, uint32_t r1, uint16_t c1) {
        book_.RangeStart(CellAddress(r0, c0));
        book_.RangeEnd(CellAddress(r1, c1));
    }
    void Cell(uint32_t row, uint16_t col) { Range(row, col, row, col); }
    void Write(uint32_t row, uint16_t col, const std::string& text) {
        Cell(row, col);
        book_.RangeValue(text);
    }
    void Frame(uint32_t row, uint16_t col) {
        Cell(row, col);
        book_.SetBorders(1, 2, 0);
    }
    void Heading(uint16_t col, const std::string& text, int shade) {
        Cell(0, col);
        book_.CellFormatCode(shade);
        book_.CellFormatFlag(1);
        book_.HAlign(kHAlignCenter);
        book_.RangeValue(text);
        if (col != kColA) book_.SetBorders(1, 2, 0);
    }
    void Width(uint16_t c0, uint16_t c1, double characters) {
        Range(0, c0, 0, c1);
        book_.ColumnWidth(characters);
    }

  private:
    SpreadsheetWorkbook& book_;
};

}  // namespace

xls::PageSetup SummaryPageSetup() {
    xls::PageSetup page;
    page.landscape = true;
    page.fitWidth = 1;
    page.fitHeight = 0;
    page.centerHorizontally = true;
    page.footer = "&C第 &P 页";
    page.titleRows = 1;
    return page;
}

std::string SummaryPassword(const std::string& appDir) {
    std::string password = ReadSetting(appDir, "保护密码", "汇总表");
    return password.empty() ? "qivo" : password;
}

namespace {

// Writes the table into the first sheet of the bound workbook and protects it;
// the workbook's first failure says whether it all went in.
Status FillSummary(SpreadsheetWorkbook& book, const AppState& state, int classes,
                   std::string_view topN1Text, std::string_view topN2Text) {
    const size_t subjects = state.SelectedSubjects.size();
    book.SheetIndex(1);
    book.SheetName("成绩");

    TableWriter t(book);
    const auto total = static_cast<uint16_t>(kColE + classes);  // the 合计 column
    t.Heading(kColA, kSubjectField, kHeadingShadeYellow);
    t.Heading(kColB, "学科", kHeadingShadeBlue);
    t.Heading(kColC, kItemField, kHeadingShadeBlue);
    t.Heading(kColD, kBandField, kHeadingShadeBlue);
    for (int m = 1; m <= classes; ++m)
        t.Heading(static_cast<uint16_t>(kColE + m - 1), ClassColumnName(m), kHeadingShadeYellow);
    t.Heading(total, kGradeField, kHeadingShadeYellow);

    const std::string cut1 = TopNLabelOf(std::string(topN1Text));
    const std::string cut2 = TopNLabelOf(std::string(topN2Text));
    for (size_t b = 0; b <= subjects; ++b) {
        const std::string& name =
            b == 0 ? std::string(kTotalSubject) : state.SelectedSubjects[b - 1];
        const auto first = static_cast<uint32_t>(kBlockRowCount * b + 1);  // 0-based row of 8b + 2
        t.Range(first, kColB, first + kBlockRowCount - 1, kColB);
        book.Merge();
        book.CellFormatFlag(1);
        book.HAlign(kHAlignCenter);
        book.VAlign(kVAlignCenter);  // the name stands in the middle of its eight rows
        book.RangeValue(name);
        book.SetBorders(1, 2, 0);
        for (uint32_t j = 0; j < kBlockRowCount; ++j) {
            t.Write(first + j, kColA, name);
            t.Write(first + j, kColC, BlockRowItem(kBlockRows[j], name, cut1, cut2));
            t.Frame(first + j, kColC);
        }
    }
    const auto lastRow = static_cast<uint32_t>(kBlockRowCount * (subjects + 1));  // 0-based row 8k + 9
    for (uint32_t r = 1; r <= lastRow; ++r) t.Frame(r, kColD);
    for (uint32_t r = 1; r <= lastRow; ++r)
        for (uint16_t c = kColE; c <= total; ++c) t.Frame(r, c);
    // The figures stand in the middle of their cells, so the columns line up.
    t.Range(1, kColD, lastRow, total);
    book.HAlign(kHAlignCenter);

    // Widths that show every text in full: a Chinese character takes two.
    t.Width(kColA, kColB, 8);
    t.Width(kColC, kColC, 11);
    t.Width(kColD, kColD, 9);
    t.Width(kColE, total, 9);

    book.Protect(SummaryPassword(state.AppDir));
    return book.first_error();
}

}  // namespace

Status CheckSummaryClassCount(std::string_view classCountText) {
    const int classes = ClassCount(classCountText);
    if (classes < 0 || classes > kMaxSummaryClasses)
        return Error{ErrorCode::Invalid, "班级数“" + std::string(classCountText) +
                                             "”无效：汇总表最多容纳 " +
                                             std::to_string(kMaxSummaryClasses) + " 个班"};
    return Status::Ok();
}

Result<xls::Workbook> MakeSummaryWorkbook(const AppState& state, std::string_view topN1Text,
                                          std::string_view topN2Text) {
    if (Status s = CheckSummaryClassCount(state.ClassCountText); !s) return s.error();
    const int classes = ClassCount(state.ClassCountText);
    const size_t subjects = state.SelectedSubjects.size();
    if ((subjects + 1) * kBlockRowCount + 1 > kMaxRows)
        return Error{ErrorCode::Invalid, "选择的学科太多，汇总表超出了工作表的行数"};

    SpreadsheetApp app;
    app.Create();
    SpreadsheetWorkbook book;
    book.New(app);
    app.Visible(0);
    // A template that cannot hold the table (a merge in its way, a second
    // sheet named 成绩) is dropped for a blank workbook.
    bool fromTemplate = OpenTemplate(book, state.AppDir) &&
                        FillSummary(book, state, classes, topN1Text, topN2Text).ok();
    if (!fromTemplate) {
        book.New(app);
        FillSummary(book, state, classes, topN1Text, topN2Text);
    }
    if (!book.first_error().ok()) return book.first_error().error();
    xls::Workbook result = *book.workbook();
    book.Close();
    app.Quit();
    // Rows high enough for the 12-point texts; the template gives the page
    // setup, a blank workbook gets the same.
    xls::Sheet& sheet = result.sheets()[0];
    sheet.set_row_height(0, kHeadingHeight);
    for (uint32_t r = 1; r <= kBlockRowCount * (subjects + 1); ++r)
        sheet.set_row_height(r, kBlockRowHeight);
    if (!fromTemplate) sheet.set_page_setup(SummaryPageSetup());
    return result;
}

Status BuildSummaryTemplate(const AppState& state, std::string_view topN1Text,
                            std::string_view topN2Text) {
    Result<xls::Workbook> book = MakeSummaryWorkbook(state, topN1Text, topN2Text);
    // Written whole or not at all, so the old file stays when anything failed.
    Status saved =
        book.ok() ? xls::WriteWorkbook(*book, SummaryWorkbookPath(state.AppDir)) : book.status();
    if (!saved.ok())
        return Error{saved.error().code, "汇总成绩.xls 未能生成：" + saved.error().message};
    return Status::Ok();
}

}  // namespace cj
