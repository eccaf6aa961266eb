// "导入成绩": the user picks a filled score workbook; its sheet Sheet1 must open
// and its headings must hold 班级, 总分 and every selected subject. Only an
// accepted workbook becomes ScoreFilePath, the file the processing run reads.
#include "workbooks/import.h"

#include <algorithm>
#include <vector>

#include "platform/query/query.h"

namespace cj {
namespace {

const char* const kBadFormat = "对不起，你打开的文件格式不对，请编辑核对后，再打开！！";
const char* const kNoFile = "请打开有效数据！！";

}  // namespace

int CheckScoreColumns(const AppState& state, const QueryRecordset& recordset) {
    std::vector<std::string> fields;
    for (int f = 0; f < recordset.FieldCount(); ++f) fields.push_back(recordset.FieldName(f));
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

bool ImportScoreFile(AppState& state, const std::string& path, MainLabelsPort& labels,
                     MessagePort& messages) {
    if (path.empty()) {
        messages.ShowMessage(kNoFile, MessageIcon::Warning);
        return false;
    }
    QueryConnection connection;  // 数据库连接1
    QueryRecordset recordset;    // 记录集1
    // Read-only: the import never changes the teachers' file.
    Status opened = connection.Open(std::filesystem::u8path(path), /*writable=*/false);
    if (opened) recordset.SetConnection(connection);
    if (!opened || recordset.Open("select * from [Sheet1$]") != 1 ||
        CheckScoreColumns(state, recordset) == 0) {
        messages.ShowMessage(kBadFormat, MessageIcon::Warning);
        return false;
    }
    recordset.Close();
    connection.Close();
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
