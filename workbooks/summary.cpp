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

#ifndef CHENGJI_BUILD_TEMPLATE
#define CHENGJI_BUILD_TEMPLATE ""
#endif

namespace cj {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kColA = 0, kColB = 1, kColC = 2, kColD = 3, kColE = 4;
constexpr int kBlockRows = 8;
constexpr uint32_t kMaxRows = 65536;

// The item texts of rows 2 … 7 of a block; rows 0 and 1 are the cut-offs and
// row 7 names the teacher.
const char* const kMiddleItems[] = {"优秀率", "及格率", "低分率", "人平分", "综合指数"};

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
    t.Heading(kColA, "科目", kHeadingShadeYellow);
    t.Heading(kColB, "学科", kHeadingShadeBlue);
    t.Heading(kColC, "项目", kHeadingShadeBlue);
    t.Heading(kColD, "分数段", kHeadingShadeBlue);
    for (int m = 1; m <= classes; ++m)
        t.Heading(static_cast<uint16_t>(kColE + m - 1), ClassColumnName(m), kHeadingShadeYellow);
    t.Heading(total, "合计", kHeadingShadeYellow);

    const std::string cut1 = "前" + std::string(topN1Text) + "名";
    const std::string cut2 = "前" + std::string(topN2Text) + "名";
    for (size_t b = 0; b <= subjects; ++b) {
        const std::string& name =
            b == 0 ? std::string(kTotalSubject) : state.SelectedSubjects[b - 1];
        const auto first = static_cast<uint32_t>(kBlockRows * b + 1);  // 0-based row of 8b + 2
        t.Range(first, kColB, first + kBlockRows - 1, kColB);
        book.Merge();
        book.CellFormatFlag(1);
        book.HAlign(kHAlignCenter);
        book.VAlign(kVAlignCenter);  // the name stands in the middle of its eight rows
        book.RangeValue(name);
        book.SetBorders(1, 2, 0);
        for (uint32_t j = 0; j < kBlockRows; ++j) {
            std::string item = j == 0   ? cut1
                               : j == 1 ? cut2
                               : j == 7 ? (b == 0 ? "班主任" : "任课教师")
                                        : kMiddleItems[j - 2];
            t.Write(first + j, kColA, name);
            t.Write(first + j, kColC, item);
            t.Frame(first + j, kColC);
        }
    }
    const auto lastRow = static_cast<uint32_t>(kBlockRows * (subjects + 1));  // 0-based row 8k + 9
    for (uint32_t r = 1; r <= lastRow; ++r) t.Frame(r, kColD);
    for (uint32_t r = 1; r <= lastRow; ++r)
        for (uint16_t c = kColE; c <= total; ++c) t.Frame(r, c);

    // Widths that show every text in full: a Chinese character takes two.
    t.Width(kColA, kColB, 8);
    t.Width(kColC, kColC, 11);
    t.Width(kColD, kColD, 9);
    t.Width(kColE, total, 9);

    book.Protect(SummaryPassword(state.AppDir));
    return book.first_error();
}

}  // namespace

Result<xls::Workbook> MakeSummaryWorkbook(const AppState& state, std::string_view topN1Text,
                                          std::string_view topN2Text) {
    const int classes = ClassCount(state.ClassCountText);
    if (classes < 0 || classes > kMaxSummaryClasses)
        return Error{ErrorCode::Invalid, "班级数“" + state.ClassCountText +
                                             "”无效：汇总表最多容纳 " +
                                             std::to_string(kMaxSummaryClasses) + " 个班"};
    const size_t subjects = state.SelectedSubjects.size();
    if ((subjects + 1) * kBlockRows + 1 > kMaxRows)
        return Error{ErrorCode::Invalid, "选择的学科太多，汇总表超出了工作表的行数"};

    SpreadsheetApp app;
    app.Create();
    SpreadsheetWorkbook book;
    book.New(app);
    app.Visible(0);
    // A template that cannot hold the table (a merge in its way, a second
    // sheet named 成绩) is dropped for a blank workbook.
    if (!OpenTemplate(book, state.AppDir) ||
        !FillSummary(book, state, classes, topN1Text, topN2Text).ok()) {
        book.New(app);
        FillSummary(book, state, classes, topN1Text, topN2Text);
    }
    if (!book.first_error().ok()) return book.first_error().error();
    xls::Workbook result = *book.workbook();
    book.Close();
    app.Quit();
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
