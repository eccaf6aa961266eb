// A sheet seen as a table: the headings of row 1 become field names, every
// further row up to the last one holding a value becomes a record, and each
// column gets one type. A column whose non-empty cells are mostly numbers (or
// texts that read as numbers once trimmed) is numeric: its other texts count as
// empty, so a "缺考" is in no average and no count. Every other column is text.
// The statement engines (SQLite and the fast path) both read this one snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xls/workbook.h"

namespace cj::query {

enum class ColumnType : uint8_t { Real, Text };

// The number a whole text stands for once blanks (ASCII, the ideographic blank
// and the no-break blank) are trimmed: an optional sign, decimal digits with an
// optional point and an optional exponent. "85", " 7.5 ", "-3", "1e2" read;
// "", "缺考", "85分", "0x10", "inf", "1,000" do not.
std::optional<double> ParseNumericText(std::string_view text);

// SQL compares identifiers without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);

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

Table LoadTable(const xls::Sheet& sheet);

}  // namespace cj::query
