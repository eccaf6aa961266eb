// What the reader keeps of a file beyond the model, so that the writer can put
// it back: the records it does not interpret, in file order, with slots where
// the writer places the records it generates from the model.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/xls/biff.h"
#include "platform/xls/workbook.h"

namespace xls {

enum class Slot : uint8_t {
    None,         // a kept record
    BoundSheets,  // globals: one BOUNDSHEET per sheet
    NewFonts,     // globals: fonts added for new styles (after the last FONT)
    NewXfs,       // globals: XFs added for new styles (after the last XF)
    Sst,          // globals: SST and EXTSST
    Names,        // globals: SUPBOOK, EXTERNSHEET, NAME for print titles set by code
    PageSetup,    // sheet: WSBOOL, FOOTER, HCENTER, SETUP when code set the page setup
    Protection,   // sheet: PROTECT, SCENPROTECT, OBJPROTECT, PASSWORD
    ColInfo,      // sheet: COLINFO
    Cells,        // sheet: DIMENSIONS, rows and cells
    Merges,       // sheet: MERGEDCELLS
};

// The sheet records that a page setup set by code writes in place of a read
// file's own.
inline bool IsPageSetupRecord(uint16_t type) {
    return type == biff::kWsBool || type == biff::kHeader || type == biff::kFooter ||
           type == biff::kHCenter || type == biff::kSetup;
}

struct KeptRecord {
    Slot slot = Slot::None;
    uint16_t type = 0;
    std::vector<uint8_t> data;
};

struct RetainedData {
    std::vector<KeptRecord> records;  // without BOF and EOF

    // Globals.
    uint16_t fontCount = 0;      // FONT records in the file
    uint16_t xfCount = 0;        // XF records in the file
    std::vector<uint8_t> font0;  // FONT 0's data, the base of a bold font we add
    std::shared_ptr<const std::vector<CellStyle>> xfStyles;  // decoded XFs

    // Sheet.
    uint8_t visibility = 0;                      // BOUNDSHEET hsState
    std::map<uint16_t, uint16_t> widthsRead;     // column widths as read
    std::vector<std::vector<uint8_t>> colInfos;  // COLINFO data as read
    // ROW data (heights, row formats), sorted by row: one flat array, as a
    // large sheet has a ROW record for every one of its rows.
    using RowRecord = std::array<uint8_t, 16>;
    std::vector<std::pair<uint32_t, RowRecord>> rowRecords;
    const RowRecord* rowRecord(uint32_t row) const {
        auto it = std::lower_bound(rowRecords.begin(), rowRecords.end(), row,
                                   [](const auto& e, uint32_t r) { return e.first < r; });
        return it != rowRecords.end() && it->first == row ? &it->second : nullptr;
    }
};

}  // namespace xls
