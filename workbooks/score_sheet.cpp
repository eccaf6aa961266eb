// The score-entry workbook: row 1 of sheet "Sheet1" holds 考号, 姓名, 班级, the
// selected subjects in list order and 总分 (see score_sheet.h).
#include "workbooks/score_sheet.h"

#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "workbooks/summary_layout.h"

namespace cj {

namespace {

// Writes the heading row into the bound workbook. The first sheet is named
// "Sheet1" explicitly: not every spreadsheet program calls it so, and every
// reader of the file looks for it by that name.
void WriteScoreHeadings(SpreadsheetWorkbook& book, const std::vector<std::string>& subjects) {
    book.SheetIndex(1);
    book.SheetName("Sheet1");
    std::vector<std::string> headings{"考号", "姓名", "班级"};
    headings.insert(headings.end(), subjects.begin(), subjects.end());
    headings.push_back(kTotalSubject);
    for (size_t col = 0; col < headings.size(); ++col) {
        // Past column IV the address is refused and the workbook is not used.
        std::string cell = col < 256 ? CellAddress(0, static_cast<uint16_t>(col)) : "?";
        book.RangeStart(cell);
        book.RangeEnd(cell);
        book.RangeValue(headings[col]);
    }
    // The summary's heading height, so that no spreadsheet program cuts the
    // Chinese headings.
    book.RangeStart("A1");
    book.RangeEnd("A1");
    book.RowHeight(kHeadingRowPoints);
}

}  // namespace

bool StartVisibleWorkbook(SpreadsheetApp& app, SpreadsheetWorkbook& book, MessagePort& messages) {
    if (!app.Create()) {
        messages.ShowMessage(kNoSpreadsheetMessage, MessageIcon::None);
        return false;
    }
    book.New(app);
    app.Visible(1);
    return true;
}

void GenerateScoreWorkbook(const AppState& state, SpreadsheetLauncher& launcher,
                           MessagePort& messages) {
    SpreadsheetApp app(&launcher);
    SpreadsheetWorkbook book;
    if (!StartVisibleWorkbook(app, book, messages)) return;
    WriteScoreHeadings(book, state.SelectedSubjects);
    if (Status s = book.Show(); !s.ok()) {
        messages.ShowMessage(s.error().message, MessageIcon::Warning);
        return;
    }
    messages.ShowMessage("成绩录入表已保存为“" + PathText(book.shown_file()) +
                             "”，填好成绩并保存后，用“导入成绩”导入。",
                         MessageIcon::None);
}

Status WriteScoreWorkbook(const AppState& state, const std::filesystem::path& out) {
    SpreadsheetApp app;
    app.Create();
    SpreadsheetWorkbook book;
    book.New(app);
    WriteScoreHeadings(book, state.SelectedSubjects);
    return book.SaveAs(out);
}

}  // namespace cj
