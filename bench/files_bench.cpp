// Reading the 65,535-student score workbook (grade.h) as LibreOffice saves it
// in .xlsx, .ods and .csv, through ReadSpreadsheet; the .xls our writer makes
// for comparison. The files are made once with soffice into the build folder
// (bench/files_bench_data), which takes a few minutes the first time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "grade.h"
#include "platform/files/spreadsheet.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(CJ_BINARY_DIR) / "bench" / "files_bench_data";

// The grade saved by LibreOffice as `kind` ("xlsx", "ods", "csv"), or our .xls.
fs::path GradeFile(const std::string& kind) {
    const fs::path xls = kData / "grade.xls";
    if (!fs::exists(xls)) {
        fs::create_directories(kData);
        if (!xls::WriteWorkbook(bench::ScoreWorkbook(), xls).ok()) return {};
    }
    const fs::path file = kData / ("grade." + kind);
    if (kind != "xls" && !fs::exists(file)) {
        const std::string filter = kind == "xlsx"  ? "xlsx:Calc MS Excel 2007 XML"
                                   : kind == "csv" ? "csv:Text - txt - csv (StarCalc):44,34,76"
                                                   : "ods";
        const std::string command = "cd '" + kData.string() +
                                    "' && soffice --headless --norestore "
                                    "-env:UserInstallation=file://" +
                                    kData.string() + "/profile --convert-to '" + filter +
                                    "' grade.xls >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
    }
    return file;
}

void BM_Read(benchmark::State& state, const std::string& kind) {
    const fs::path file = GradeFile(kind);
    if (file.empty() || !fs::exists(file)) {
        state.SkipWithError("could not make the file (is LibreOffice installed?)");
        return;
    }
    for (auto _ : state) {
        auto book = files::ReadSpreadsheet(file);
        if (!book.ok() || book->sheets()[0].row_count() != 65536)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(book);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Read, xls_65535x13, std::string("xls"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, lo_xlsx_65535x13, std::string("xlsx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, lo_ods_65535x13, std::string("ods"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, lo_csv_65535x13, std::string("csv"))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
