// Writes and then reads a score workbook at the format's row limit: 65,535
// students x 13 columns (exam number, name, class, nine subjects, total), as
// the processing run reads it. Prints the time of each and the file size.
#include <benchmark/benchmark.h>

#include <string>

#include "grade.h"
#include "platform/xls/workbook.h"

namespace {

const xls::Workbook& Book() {
    static const xls::Workbook wb = bench::ScoreWorkbook();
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
