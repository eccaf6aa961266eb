// "导入成绩": the user picks a filled score workbook; its sheet Sheet1 must open
// and its headings must hold 班级, 总分 and every selected subject. Only an
// accepted workbook becomes ScoreFilePath, the file the processing run reads.
#include "workbooks/import.h"

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "platform/query/query.h"
#include "platform/xls/workbook.h"

namespace cj {
namespace {

const char* const kBadFormat = "对不起，你打开的文件格式不对，请编辑核对后，再打开！！";
const char* const kNoFile = "请打开有效数据！！";

// The field names that [Sheet1$] has in the query engine: the texts of row 1
// (SQL finds the sheet without regard to ASCII case). Read straight from the
// workbook: loading a grade of tens of thousands of rows into SQL only to look
// at its headings would take longer than the whole processing run.
std::optional<std::vector<std::string>> ScoreSheetHeadings(const xls::Workbook& book) {
    for (const xls::Sheet& sheet : book.sheets()) {
        if (!EqualIgnoringAsciiCase(sheet.name(), "Sheet1")) continue;
        std::vector<std::string> headings;
        const uint16_t columns = sheet.col_count();  // a walk over every row: once
        for (uint16_t c = 0; c < columns; ++c) {
            const xls::CellValue& v = sheet.value(0, c);
            headings.push_back(v.kind == xls::CellKind::Text ? v.text : std::string());
        }
        return headings;
    }
    return std::nullopt;
}

int CheckHeadings(const AppState& state, const std::vector<std::string>& fields) {
    std::vector<std::string> expected = state.SelectedSubjects;
    expected.push_back("班级");
    expected.push_back(kTotalSubject);
    // Each expected heading exactly once: a missing column is never made up for
    // by another one that occurs twice, and a doubled one leaves it unclear
    // which column holds the scores.
    for (const auto& name : expected) {
        if (std::count(fields.begin(), fields.end(), name) != 1) return 0;
    }
    return 1;
}

}  // namespace

int CheckScoreColumns(const AppState& state, const QueryRecordset& recordset) {
    std::vector<std::string> fields;
    for (int f = 0; f < recordset.FieldCount(); ++f) fields.push_back(recordset.FieldName(f));
    return CheckHeadings(state, fields);
}

bool ImportScoreFile(AppState& state, const std::string& path, MainLabelsPort& labels,
                     MessagePort& messages, xls::Workbook* keep) {
    if (path.empty()) {
        messages.ShowMessage(kNoFile, MessageIcon::Warning);
        return false;
    }
    // Only read: the import never changes the teachers' file.
    auto book = xls::ReadWorkbook(std::filesystem::u8path(path));
    const auto headings = book ? ScoreSheetHeadings(*book) : std::nullopt;
    if (!headings || CheckHeadings(state, *headings) == 0) {
        messages.ShowMessage(kBadFormat, MessageIcon::Warning);
        return false;
    }
    if (keep) *keep = std::move(*book);
    state.ScoreFilePath = path;
    labels.SetScoreFileLabel(path);
    return true;
}

bool ImportScores(AppState& state, FileDialogPort& files, MainLabelsPort& labels,
                  MessagePort& messages) {
    std::optional<std::string> chosen = files.ChooseScoreWorkbook();
    if (!chosen) return false;  // cancelled: nothing changes
    return ImportScoreFile(state, *chosen, labels, messages);
}

}  // namespace cj
