// Writes and then reads a score workbook at the format's row limit: 65,535
// students x 13 columns (exam number, name, class, nine subjects, total), as
// the processing run reads it. Prints the time of each and the file size.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/xls/workbook.h"

namespace {

xls::Workbook ScoreWorkbook() {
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

const xls::Workbook& Book() {
    static const xls::Workbook wb = ScoreWorkbook();
    return wb;
}

const std::vector<uint8_t>& File() {
    static const std::vector<uint8_t> bytes = *xls::WriteWorkbookToMemory(Book());
    return bytes;
}

void BM_Write65535x13(benchmark::State& state) {
    const xls::Workbook& wb = Book();
    for (auto _ : state) {
        auto bytes = xls::WriteWorkbookToMemory(wb);
        benchmark::DoNotOptimize(bytes);
        state.counters["file_MB"] = static_cast<double>(bytes->size()) / 1e6;
    }
}

void BM_Read65535x13(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = File();
    for (auto _ : state) {
        auto wb = xls::ReadWorkbookFromMemory(bytes);
        if (!wb.ok() || wb->sheets()[0].row_count() != 65536) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(wb);
    }
}

}  // namespace

BENCHMARK(BM_Write65535x13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read65535x13)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
