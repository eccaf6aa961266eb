// How the fuzzers of the .xlsx/.ods and .csv readers feed an input to the
// readers; the replay test (tests/files) runs recorded inputs the same way.
// A zip input's first byte chooses what the rest is:
//   0  a whole file, as ReadSpreadsheetFromMemory gets it (zip structure);
//   1  the parts of an .xlsx separated by 0xFF bytes (a byte no XML text
//      holds): the sheet, the shared strings, workbook.xml; deflated into a
//      zip made here, so that the mutations reach the XML;
//   2  the content.xml of an .ods, deflated into a zip made here.
// In the parts of modes 1 and 2, 0xFE n repeats the text before it (since
// the previous repeat, at most 256 bytes) 2^(n % 24) times, up to
// kMaxExpanded in all parts: a short input grows to the sizes where the
// readers' budgets matter (half a million sheets, a comment of megabytes),
// as a few kilobytes of a deflated entry do, while making the input stays
// cheap next to reading it.
// The readers apply their budgets; WithinLimits checks what they return
// against the same limits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "make_zip.h"
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files_test {

inline constexpr size_t kMaxExpanded = size_t{4} << 20;

// Expands `part` with what is left of `budget` (the bytes all parts may grow
// by).
inline std::string Expand(std::string_view part, size_t& budget) {
    std::string out;
    size_t from = 0;  // where the text a repeat copies may start
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '\xFE' || i + 1 == part.size()) {
            out += part[i];
            continue;
        }
        const size_t start = std::max(from, out.size() > 256 ? out.size() - 256 : size_t{0});
        const std::string unit = out.substr(start);
        const uint64_t times = uint64_t{1} << (static_cast<uint8_t>(part[++i]) % 24);
        for (uint64_t t = 1; t < times && unit.size() <= budget; ++t) {
            out += unit;
            budget -= unit.size();
        }
        from = out.size();
    }
    return out;
}

inline std::vector<std::string> SplitParts(std::string_view rest, size_t& budget) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = rest.find('\xFF', start);
        parts.push_back(Expand(rest.substr(start, bar - start), budget));
        if (bar == std::string_view::npos) return parts;
        start = bar + 1;
    }
}

inline cj::Result<xls::Workbook> ReadZipInput(std::string_view input) {
    const uint8_t mode = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % 3;
    const std::string_view rest = input.empty() ? input : input.substr(1);
    std::string bytes;
    size_t budget = kMaxExpanded;
    if (mode == 0) {
        bytes = std::string(rest);
    } else if (mode == 1) {
        std::vector<std::string> parts = SplitParts(rest, budget);
        parts.resize(3);
        bytes = XlsxOf(parts[0], parts[1], "Sheet1", parts[2], true);
    } else {
        bytes = OdsOf(Expand(rest, budget), true);
    }
    return files::ReadSpreadsheetFromMemory(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "fuzz");
}

// A markup input's first byte chooses its reader: 0 an HTML page, 1 an XML
// Spreadsheet 2003, 2 a flat .fods; the rest is the file.
inline cj::Result<xls::Workbook> ReadMarkupInput(std::string_view input) {
    const uint8_t mode = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % 3;
    const std::string_view rest = input.empty() ? input : input.substr(1);
    if (mode == 0) return files::ReadHtml(rest, "fuzz");
    if (mode == 1) return files::ReadSpreadsheet2003(rest, "fuzz");
    return files::ReadFods(rest, "fuzz");
}

// What every workbook a reader returns must keep to.
inline bool WithinLimits(const xls::Workbook& book) {
    if (book.sheets().size() > files::kMaxSheets) return false;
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
