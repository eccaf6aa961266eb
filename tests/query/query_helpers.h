// Workbooks built in memory for the query tests: a small grade and a small
// summary sheet, the same data as the committed fixtures.
#pragma once

#include <string>
#include <vector>

#include "platform/xls/workbook.h"

namespace query_test {

inline xls::CellValue N(double v) {
    return xls::CellValue::Number(v);
}
inline xls::CellValue T(std::string s) {
    return xls::CellValue::Text(std::move(s));
}
inline xls::CellValue E() {
    return {};
}

using Rows = std::vector<std::vector<xls::CellValue>>;

inline xls::Sheet& AddSheet(xls::Workbook& wb, std::string name, const Rows& rows) {
    xls::Sheet& sheet = wb.add_sheet(std::move(name));
    for (uint32_t r = 0; r < rows.size(); ++r)
        for (uint16_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty()) sheet.set_value(r, c, rows[r][c]);
    return sheet;
}

// Seven students in three classes; class 1 has a 缺考 and a score typed as
// text with blanks, class 2 a 0 and an empty 数学, class 3 an empty 语文.
inline Rows ScoreRows() {
    return {
        {T("考号"), T("姓名"), T("班级"), T("语文"), T("数学"), T("总分")},
        {N(1), T("张一"), N(1), N(96), N(72), N(168)},
        {N(2), T("张二"), N(1), T(" 85 "), N(60), N(145)},
        {N(3), T("张三"), N(1), T("缺考"), N(23.5), N(23.5)},
        {N(4), T("李一"), N(2), N(72), E(), N(72)},
        {N(5), T("李二"), N(2), N(24), N(100), N(124)},
        {N(6), T("李三"), N(2), N(0), N(95.5), N(95.5)},
        {N(7), T("王一"), N(3), E(), N(80), N(80)},
    };
}

inline xls::Workbook ScoreBook() {
    xls::Workbook wb;
    AddSheet(wb, "Sheet1", ScoreRows());
    return wb;
}

// Two blocks of the summary sheet 成绩 with one class; value cells carry the
// file format 21 as a built summary's framed cells do.
inline constexpr uint16_t kValueXf = 21;

inline xls::Workbook SummaryBook() {
    xls::Workbook wb;
    Rows rows = {{T("科目"), T("学科"), T("项目"), T("分数段"), T("一班"), T("合计")}};
    for (const char* subject : {"总分", "语文"})
        for (const char* item :
             {"前70名", "前140名", "优秀率", "及格率", "低分率", "人平分", "综合指数"})
            rows.push_back({T(subject), T(subject), T(item)});
    xls::Sheet& sheet = AddSheet(wb, "成绩", rows);
    for (uint32_t r = 1; r < rows.size(); ++r)
        for (uint16_t c = 3; c <= 5; ++c) sheet.at(r, c)->xf = kValueXf;
    return wb;
}

}  // namespace query_test
