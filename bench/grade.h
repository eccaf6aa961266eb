// The benchmarks' score workbook at the .xls row limit: 65,535 students x 13
// columns (exam number, name, class, nine subjects, total), random but the same
// every time.
#pragma once

#include <random>
#include <string>

#include "platform/xls/workbook.h"

namespace bench {

inline xls::Workbook ScoreWorkbook() {
    xls::Workbook wb;
    xls::Sheet& s = wb.add_sheet("Sheet1");
    const char* heads[] = {"考号", "姓名", "班级", "语文", "数学", "英语", "物理",
                           "思品", "历史", "地理", "生物", "化学", "总分"};
    for (uint16_t c = 0; c < 13; ++c) s.set_text(0, c, heads[c]);
    const char* family[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳"};
    std::mt19937 rng(42);
    for (uint32_t r = 1; r < 65536; ++r) {
        s.set_number(r, 0, 20240000 + r);
        s.set_text(r, 1, std::string(family[rng() % 10]) + given[rng() % 12] + given[rng() % 12]);
        s.set_number(r, 2, 1 + rng() % 12);
        double total = 0;
        for (uint16_t c = 3; c < 12; ++c) {
            double v = (rng() % 301) / 2.0;  // 0 to 150 in halves
            s.set_number(r, c, v);
            total += v;
        }
        s.set_number(r, 12, total);
    }
    return wb;
}

}  // namespace bench
