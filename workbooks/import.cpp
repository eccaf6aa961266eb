// "导入成绩": the user picks a filled score workbook (.xls, .xlsx, .xlsm, .ods
// or .csv); its sheet Sheet1 must open and its headings must hold 班级, 总分
// and every selected subject. Only an accepted workbook becomes ScoreFilePath,
// the file the processing run reads. A refused one is explained: the reason
// and the fix follow the refusal's first line.
#include "workbooks/import.h"

#include <algorithm>
#include <vector>

#include "common/encoding.h"
#include "common/text.h"
#include "platform/files/spreadsheet.h"
#include "platform/query/query.h"
#include "platform/xls/workbook.h"
#include "workbooks/score_file.h"

namespace cj {
namespace {

const char* const kBadFormat = "对不起，你打开的文件格式不对，请编辑核对后，再打开！！";
const char* const kNoFile = "请打开有效数据！！";

// The names of the fields that [Sheet1$] has in the query engine: the texts of
// row 1 (SQL finds the sheet without regard to ASCII case; a field under no
// text has no name, which no check looks for). Read straight from row 1 of the
// workbook: loading a grade of tens of thousands of rows into SQL, or walking
// them for the sheet's width, only to look at its headings would be most of a
// processing run.
std::optional<std::vector<std::string>> ScoreSheetHeadings(const xls::Workbook& book) {
    for (const xls::Sheet& sheet : book.sheets()) {
        if (!EqualIgnoringAsciiCase(sheet.name(), "Sheet1")) continue;
        std::vector<std::string> headings;
        if (sheet.rows().empty()) return headings;
        for (const xls::Sheet::CellData& cell : sheet.rows()[0])
            if (cell.kind == xls::CellKind::Text) headings.emplace_back(sheet.text_of(cell));
        return headings;
    }
    return std::nullopt;
}

std::vector<std::string> ExpectedHeadings(const AppState& state) {
    std::vector<std::string> expected = state.SelectedSubjects;
    expected.push_back("班级");
    expected.push_back(kTotalSubject);
    return expected;
}

int CheckHeadings(const AppState& state, const std::vector<std::string>& fields) {
    const std::vector<std::string> expected = ExpectedHeadings(state);
    // Each expected heading exactly once: a missing column is never made up for
    // by another one that occurs twice, and a doubled one leaves it unclear
    // which column holds the scores.
    for (const auto& name : expected) {
        if (std::count(fields.begin(), fields.end(), name) != 1) return 0;
    }
    return 1;
}

// A heading as a clerk would read it: blanks (ASCII, ideographic, no-break)
// left out, full-width letters, digits and signs made ASCII, ASCII letters in
// lower case. Equal compact forms are near misses of each other.
std::string Compact(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const std::optional<char32_t> c = NextUtf8Char(text, i);
        if (!c || *c == 0x3000 || *c == 0xA0 || *c == ' ' || (*c >= '\t' && *c <= '\r')) continue;
        const char32_t ascii = *c >= 0xFF01 && *c <= 0xFF5E ? *c - 0xFEE0 : *c;
        if (ascii < 0x80)
            out += static_cast<char>(std::tolower(static_cast<int>(ascii)));
        else
            out += text.substr(start, i - start);
    }
    return out;
}

// Other names a column is often given.
const std::vector<std::string>& OtherNames(const std::string& heading) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kNames = {
        {"英语", {"外语", "英文"}},
        {"政治", {"道德与法治", "道法", "思想品德", "思品"}},
        {"总分", {"总成绩", "合计", "总计", "总和"}},
        {"班级", {"班", "班别", "班号", "班次"}},
    };
    static const std::vector<std::string> kNone;
    for (const auto& [name, others] : kNames)
        if (name == heading) return others;
    return kNone;
}

std::string Quoted(std::string_view text) {
    return "“" + std::string(text) + "”";
}

// The texts of a row, as the check reads headings.
std::vector<std::string> RowTexts(const xls::Sheet& sheet, uint32_t row) {
    std::vector<std::string> texts;
    const uint16_t columns = sheet.col_count();
    for (uint16_t c = 0; c < columns; ++c) texts.emplace_back(sheet.text(row, c));
    return texts;
}

// The line on one expected heading that row 1 lacks or holds more than once.
std::optional<std::string> HeadingProblem(const std::string& name,
                                          const std::vector<std::string>& row1) {
    std::vector<size_t> at;
    for (size_t c = 0; c < row1.size(); ++c)
        if (row1[c] == name) at.push_back(c);
    if (at.size() == 1) return std::nullopt;
    if (at.size() > 1) {
        std::string cells;
        for (size_t c : at) cells += (cells.empty() ? "" : "、") + files::CellName(0, c);
        return Quoted(name) + "在第 1 行出现了 " + std::to_string(at.size()) + " 次（单元格 " +
               cells + "）：只能有一栏，请删去多余的一栏或改正它的表头。";
    }
    for (size_t c = 0; c < row1.size(); ++c) {
        if (row1[c].empty() || Compact(row1[c]) != Compact(name)) continue;
        return "没有" + Quoted(name) + "一栏：单元格 " + files::CellName(0, c) + " 写的是" +
               Quoted(row1[c]) + "，多了空格或用了全角字符，请改为" + Quoted(name) + "。";
    }
    for (size_t c = 0; c < row1.size(); ++c) {
        const auto& others = OtherNames(name);
        if (std::find(others.begin(), others.end(), Compact(row1[c])) == others.end()) continue;
        return "没有" + Quoted(name) + "一栏：单元格 " + files::CellName(0, c) + " 写的是" +
               Quoted(row1[c]) + "，如果这一栏就是" + name + "，请把表头改为" + Quoted(name) + "。";
    }
    if (name == kTotalSubject)
        return "没有“总分”一栏：请在第 1 行加上“总分”，下面填每个学生的总分（可以用求和公式）。";
    if (name == "班级")
        return "没有“班级”一栏：请在第 1 行加上“班级”，下面填每个学生的班号（如 1、2、3）。";
    return "没有" + Quoted(name) + "一栏：设置中选了" + name + "，请在第 1 行加上" + Quoted(name) +
           "并填上成绩，或者在设置中取消这门学科。";
}

}  // namespace

std::vector<std::string> ExplainReadFailure(const Error& error) {
    std::string fix;
    switch (error.code) {
        case ErrorCode::NotFound:
            fix = "请确认文件没有被移动、改名或删除，再重新选择。";
            break;
        case ErrorCode::Encrypted:
            fix = "请在电子表格程序中打开它，去掉打开密码后另存，再导入。";
            break;
        case ErrorCode::TooLarge:
            fix = "请只保留 Sheet1 中成绩所在的行和列，另存后再导入。";
            break;
        case ErrorCode::Unreadable:
            fix = "请确认文件可以读取（没有被其他程序独占，有读取权限），再重新选择。";
            break;
        default:
            fix =
                "能导入的是 .xls、.xlsx、.xlsm、.ods 和 .csv 文件：请用电子表格程序打开它，另存为"
                "其中一种（例如“Excel 97-2003 工作簿”），再导入。";
    }
    return {error.message + "。", fix};
}

std::vector<std::string> ExplainHeadingProblems(const xls::Workbook& book,
                                                const std::vector<std::string>& expected) {
    if (book.codepageDoubted)
        return {"这个文件的文字编码已损坏：它是 Excel 95 格式，声明的编码与其中的文字不符，"
                "工作表名或表头读不出来。",
                "请用电子表格程序打开它，另存为“Excel 97-2003 工作簿”(.xls) 或 .xlsx 文件，"
                "再导入。"};
    const xls::Sheet* sheet = nullptr;
    for (const xls::Sheet& s : book.sheets()) {
        if (EqualIgnoringAsciiCase(s.name(), "Sheet1")) {
            sheet = &s;
            break;
        }
    }
    if (!sheet) {
        std::string names;
        std::string nearName;
        for (const xls::Sheet& s : book.sheets()) {
            names += (names.empty() ? "" : "、") + Quoted(s.name());
            if (nearName.empty() && Compact(s.name()) == "sheet1") nearName = s.name();
        }
        std::vector<std::string> lines = {
            "成绩必须放在名为“Sheet1”的工作表中，这个文件没有；它的工作表是：" + names + "。"};
        if (!nearName.empty())
            lines.push_back("工作表" + Quoted(nearName) +
                            "的名字多了空格或用了全角字符：请改名为“Sheet1”，再导入。");
        else
            lines.push_back(
                "请把放成绩的工作表改名为“Sheet1”（在工作表标签上右击，选“重命名”），再导入。");
        return lines;
    }

    // Headings under a title: a later row holding more of them than row 1.
    auto found = [&](const std::vector<std::string>& row) {
        size_t n = 0;
        for (const auto& name : expected) n += std::count(row.begin(), row.end(), name) > 0;
        return n;
    };
    const std::vector<std::string> row1 = RowTexts(*sheet, 0);
    const size_t onRow1 = found(row1);
    const uint32_t lastTry = std::min<uint32_t>(sheet->row_count(), 20);
    for (uint32_t r = 1; r < lastTry; ++r) {
        if (found(RowTexts(*sheet, r)) <= onRow1) continue;
        const std::string row = std::to_string(r + 1);
        return {"表头在第 " + row + " 行，上面还有 " + std::to_string(r) +
                    " 行（标题或空行）：表头必须在第 1 行。",
                "请删除第 1 行" + (r > 1 ? "到第 " + std::to_string(r) + " 行" : std::string()) +
                    "，让表头成为第 1 行，另存后再导入。"};
    }

    std::vector<std::string> lines;
    for (const auto& name : expected)
        if (auto line = HeadingProblem(name, row1)) lines.push_back(*line);
    return lines;
}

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
    auto book = files::ReadSpreadsheet(std::filesystem::u8path(path));
    Status prepared = book ? PrepareScoreSheet(state, *book) : Status::Ok();
    const auto headings = book ? ScoreSheetHeadings(*book) : std::nullopt;
    if (!headings || CheckHeadings(state, *headings) == 0) {
        std::string text = kBadFormat;
        for (const std::string& line : book ? ExplainHeadingProblems(*book, ExpectedHeadings(state))
                                            : ExplainReadFailure(book.error()))
            text += "\n" + line;
        messages.ShowMessage(text, MessageIcon::Warning);
        return false;
    }
    if (!prepared) {
        messages.ShowMessage(std::string(kBadFormat) + "\n" + prepared.error().message,
                             MessageIcon::Warning);
        return false;
    }
    if (keep) *keep = std::move(*book);
    state.ScoreFilePath = path;
    labels.SetScoreFileLabel(path);
    return true;
}

bool ImportScores(AppState& state, FileDialogPort& files, MainLabelsPort& labels,
                  MessagePort& messages, xls::Workbook* keep) {
    std::optional<std::string> chosen = files.ChooseScoreWorkbook();
    if (!chosen) return false;  // cancelled: nothing changes
    return ImportScoreFile(state, *chosen, labels, messages, keep);
}

}  // namespace cj
