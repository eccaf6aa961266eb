// How the fuzzers of the .xlsx/.ods and .csv readers feed an input to the
// readers; the replay test (tests/files) runs recorded inputs the same way.
// A zip input's first byte chooses what the rest is:
//   0  a whole file, as ReadSpreadsheetFromMemory gets it (zip structure);
//   1  the parts of an .xlsx separated by 0xFF bytes (a byte no XML text
//      holds): the sheet, the shared strings, workbook.xml; stored in a zip
//      made here, so that the mutations reach the XML;
//   2  the content.xml of an .ods, stored in a zip made here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "make_zip.h"
#include "platform/files/spreadsheet.h"

namespace files_test {

inline std::vector<std::string> SplitParts(std::string_view rest) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = rest.find('\xFF', start);
        parts.emplace_back(rest.substr(start, bar - start));
        if (bar == std::string_view::npos) return parts;
        start = bar + 1;
    }
}

inline cj::Result<xls::Workbook> ReadZipInput(std::string_view input) {
    const uint8_t mode = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % 3;
    const std::string_view rest = input.empty() ? input : input.substr(1);
    std::string bytes;
    if (mode == 0) {
        bytes = std::string(rest);
    } else if (mode == 1) {
        std::vector<std::string> parts = SplitParts(rest);
        parts.resize(3);
        bytes = XlsxOf(parts[0], parts[1], "Sheet1", parts[2]);
    } else {
        bytes = OdsOf(std::string(rest));
    }
    return files::ReadSpreadsheetFromMemory(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "fuzz");
}

// What every workbook a reader returns must keep to.
inline bool WithinLimits(const xls::Workbook& book) {
    size_t cells = 0;
    for (const xls::Sheet& sheet : book.sheets()) {
        if (sheet.row_count() > xls::Sheet::kMaxRows || sheet.col_count() > xls::Sheet::kMaxCols ||
            sheet.out_of_range())
            return false;
        for (const auto& row : sheet.rows()) cells += row.size();
    }
    return cells <= xls::kMaxCells;
}

}  // namespace files_test
