// What the libraries the readers and the analysis stand on take by themselves,
// with nothing of ours in between: the floor under our figures.
//   library_floors xlsx FILE   inflates every XML part of an .xlsx with libzip
//                              and parses it with libxml2's SAX2 push parser,
//                              the handlers empty
//   library_floors xlsxwriter ROWS OUT
//                              writes the cells of the ranking sheet of ROWS
//                              students (2 texts and 22 numbers a row) with
//                              libxlsxwriter in constant-memory mode
// Prints the milliseconds of each step.
#include <libxml/parser.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

int Xlsx(const char* path) {
    int err = 0;
    zip_t* zip = zip_open(path, ZIP_RDONLY, &err);
    if (!zip) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    double inflate = 0, parse = 0, megabytes = 0;
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (!name.ends_with(".xml")) continue;
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int,
                                const xmlChar**, int, int, const xmlChar**) {};
        sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
        sax.characters = [](void*, const xmlChar*, int) {};
        xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
        xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        for (;;) {
            auto t = Clock::now();
            const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
            inflate += Ms(t);
            if (n <= 0) break;
            megabytes += static_cast<double>(n) / 1e6;
            t = Clock::now();
            xmlParseChunk(parser, buffer.data(), static_cast<int>(n), 0);
            parse += Ms(t);
        }
        xmlParseChunk(parser, nullptr, 0, 1);
        xmlFreeParserCtxt(parser);
        zip_fclose(entry);
    }
    zip_discard(zip);
    std::printf("libraries alone on the .xlsx (%.0f MB of XML): inflating %.0f ms, libxml2 %.0f ms\n",
                megabytes, inflate, parse);
    return 0;
}

int XlsxWriter(long rows, const char* out) {
    const auto t = Clock::now();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(out, &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "成绩排名");
    unsigned seed = 1;
    for (long r = 1; r <= rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        worksheet_write_string(sheet, row, 0, std::to_string(r).c_str(), nullptr);
        worksheet_write_string(sheet, row, 1, ("学生" + std::to_string(r)).c_str(), nullptr);
        for (lxw_col_t c = 2; c < 24; ++c) {
            seed = seed * 1103515245u + 12345u;
            worksheet_write_number(sheet, row, c, (seed >> 16) % 120, nullptr);
        }
    }
    const double cells = Ms(t);
    const lxw_error closed = workbook_close(book);
    std::printf("libxlsxwriter alone, %ld rows of the ranking sheet: the cells %.0f ms, "
                "closing (compressing) %.0f ms, in all %.0f ms\n",
                rows, cells, Ms(t) - cells, Ms(t));
    return closed == LXW_NO_ERROR ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "xlsx" && argc == 3) return Xlsx(argv[2]);
    if (what == "xlsxwriter" && argc == 4) return XlsxWriter(std::atol(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: library_floors xlsx FILE | xlsxwriter ROWS OUT\n");
    return 2;
}
