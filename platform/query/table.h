// A sheet seen as a table: the headings of row 1 become field names, every
// further row up to the last one holding a value becomes a record, and each
// column gets one type, as a spreadsheet driver types it. A column whose
// non-empty cells are mostly numbers (or texts that read as numbers once
// trimmed) is numeric and its other texts are NULL; every other column is
// text. A sheet model gives the values of the columns it knows instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xls/workbook.h"

namespace cj::query {

enum class ColumnType : uint8_t { Real, Text };

struct Column {
    std::string heading;  // exactly as row 1 has it; F<n> for an empty heading
    std::string sqlName;  // unique (without regard to ASCII case) within the table
    uint16_t sheetCol = 0;
    ColumnType type = ColumnType::Text;
    std::vector<double> numbers;     // Real: one per record, NaN for NULL
    std::vector<std::string> texts;  // Text: one per record
    std::vector<uint8_t> textNull;   // Text: 1 for NULL

    bool IsNull(size_t record) const;
};

struct Table {
    std::string name;        // "<sheet name>$"
    size_t recordCount = 0;  // record i is sheet row i + 1
    std::vector<Column> columns;

    int FindColumn(std::string_view sqlName) const;   // -1 when absent
    int FindHeading(std::string_view heading) const;  // exact, first match; -1 when absent
    // Stores a text written into a record, typed by the column's rule: "" is NULL.
    void SetText(size_t record, size_t column, std::string_view text);
};

class SheetModel;

// The records of a sheet are its rows 1 … `records`; `columns` is one past
// the last column holding a value (at least 1).
struct SheetExtent {
    size_t records = 0;
    uint16_t columns = 1;
};
SheetExtent ExtentOf(const xls::Sheet& sheet);
// The records alone, from the sheet's end.
size_t RecordsOf(const xls::Sheet& sheet);

Table LoadTable(const xls::Sheet& sheet, const SheetModel* model = nullptr);

}  // namespace cj::query
