// A sheet as a typed table (see table.h).
#include "platform/query/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"
#include "platform/query/sheet_model.h"

namespace cj::query {

namespace {

// NaN marks NULL in a Real column, and in every column's numbers while the sheet is being loaded.
constexpr double kNull = std::numeric_limits<double>::quiet_NaN();

// A text cell holding the empty string counts as blank, just like an Empty cell.
bool IsBlankCell(const xls::Sheet& sheet, const xls::Sheet::CellData& c) {
    return c.kind == xls::CellKind::Empty ||
           (c.kind == xls::CellKind::Text && sheet.text_of(c).empty());
}

// An empty text heading breaks out to the fallback name. Column index 0 with no usable heading
// gets "F1", a numeric heading is formatted with FormatExact, and a truth value becomes TRUE or
// FALSE.
std::string HeadingText(const xls::CellValue& v, uint16_t col) {
    switch (v.kind) {
        case xls::CellKind::Text:
            if (!v.text.empty()) return v.text;
            break;
        case xls::CellKind::Number:
            return FormatExact(v.number);
        case xls::CellKind::Boolean:
            return v.number != 0 ? "TRUE" : "FALSE";
        default:
            break;
    }
    return "F" + std::to_string(col + 1);
}

}  // namespace

bool Column::IsNull(size_t record) const {
    return type == ColumnType::Real ? std::isnan(numbers[record]) : textNull[record] != 0;
}

// SQL names are matched without ASCII case, while headings are matched exactly; both return -1
// when nothing matches.
int Table::FindColumn(std::string_view sqlName) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (EqualIgnoringAsciiCase(columns[i].sqlName, sqlName)) return static_cast<int>(i);
    return -1;
}

int Table::FindHeading(std::string_view heading) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].heading == heading) return static_cast<int>(i);
    return -1;
}

void Table::SetText(size_t record, size_t column, std::string_view text) {
    Column& c = columns[column];
    if (c.type == ColumnType::Real) {
        // Text written into a Real column that does not parse as a number is stored as NULL, so it
        // is lost rather than kept as text.
        c.numbers[record] = text.empty() ? kNull : ParseNumericText(text).value_or(kNull);
    } else {
        c.texts[record] = std::string(text);
        c.textNull[record] = text.empty() ? 1 : 0;
    }
}

// Searches from the last row down to row 1; row 0, the headings, is never counted. The index of
// the last row with a value equals the record count: headings plus values down to row 30 give 30,
// and headings alone give 0.
size_t RecordsOf(const xls::Sheet& sheet) {
    const auto rows = sheet.rows();
    for (size_t r = rows.size(); r-- > 1;)
        for (const auto& cell : rows[r])
            if (!IsBlankCell(sheet, cell)) return r;
    return 0;
}

SheetExtent ExtentOf(const xls::Sheet& sheet) {
    // Every column up to the last one that holds a value (cells with a format
    // only do not count). A row's cells are sorted by column: its last value
    // is found from the back, mostly at once.
    int lastCol = -1;
    for (const xls::Sheet::Row row : sheet.rows())
        for (auto cell = row.rbegin(); cell != row.rend(); ++cell)
            if (!IsBlankCell(sheet, *cell)) {
                lastCol = std::max(lastCol, static_cast<int>(cell->col));
                break;
            }
    // The heading row takes part in lastCol, and the table always has at least one column. A last
    // value at column index 4 gives 5 columns.
    return {RecordsOf(sheet), static_cast<uint16_t>(std::max(lastCol + 1, 1))};
}

Table LoadTable(const xls::Sheet& sheet, const SheetModel* model) {
    Table t;
    // "Sheet1" is served as table "Sheet1$".
    t.name = sheet.name() + "$";
    const SheetExtent extent = ExtentOf(sheet);
    t.recordCount = extent.records;  // records are sheet rows 1 … records
    const uint16_t columnCount = extent.columns;
    const auto& rows = sheet.rows();
    const uint32_t lastRow = static_cast<uint32_t>(extent.records);

    t.columns.resize(columnCount);
    for (uint16_t c = 0; c < columnCount; ++c) {
        Column& col = t.columns[c];
        col.sheetCol = c;
        col.heading = HeadingText(sheet.value(0, c), c);
        // Duplicate headings keep their text for FieldName; SQL needs unique names.
        auto taken = [&](std::string_view name) {
            for (uint16_t k = 0; k < c; ++k)
                if (EqualIgnoringAsciiCase(t.columns[k].sqlName, name)) return true;
            return false;
        };
        std::string name = col.heading;
        // Two "语文" headings give the SQL names 语文 and 语文_2; if 语文_2 is already taken, the next one
        // tried is 语文_3.
        for (int n = 2; taken(name); ++n) name = col.heading + "_" + std::to_string(n);
        col.sqlName = std::move(name);
        col.numbers.assign(t.recordCount, kNull);
    }

    // The columns the model reads take its values, and the model's type; the
    // first of two equal headings is the one it reads.
    std::vector<uint8_t> fromModel(columnCount);
    // Model values are copied only up to the record count; when the model has fewer values, the
    // remaining records stay NULL. A later column with the same heading fails the FindHeading
    // check and is typed from its cells.
    for (uint16_t c = 0; model && c < columnCount; ++c) {
        Column& col = t.columns[c];
        const std::vector<double>* values = model->ColumnValues(col.heading);
        if (!values || t.FindHeading(col.heading) != c) continue;
        fromModel[c] = 1;
        col.type = ColumnType::Real;
        std::copy_n(values->begin(), std::min(values->size(), col.numbers.size()),
                    col.numbers.begin());
    }

    // One pass over the cells: numbers, the votes of each column, and where a
    // column's texts and truth values are in case the column turns out text.
    std::vector<size_t> numeric(columnCount), other(columnCount);
    std::vector<std::vector<const xls::Sheet::CellData*>> nonNumbers(columnCount);
    // lastRow comes from RecordsOf, so each rows[r] exists. Because a row's cells are sorted by
    // column, the break at columnCount skips the rest of that row.
    for (uint32_t r = 1; r <= lastRow; ++r) {
        const size_t record = r - 1;
        for (const auto& cell : rows[r]) {
            const uint16_t c = cell.col;
            if (c >= columnCount) break;
            if (fromModel[c]) continue;
            std::optional<double> number;
            switch (cell.kind) {
                case xls::CellKind::Number:
                    // An infinite or NaN number is treated as NULL and gives no vote.
                    if (std::isfinite(cell.number)) number = cell.number;
                    break;
                case xls::CellKind::Boolean:
                case xls::CellKind::Text:
                    if (IsBlankCell(sheet, cell)) continue;
                    // The per-record pointer list is allocated only for columns that actually hold
                    // text or truth values.
                    if (nonNumbers[c].empty()) nonNumbers[c].resize(t.recordCount);
                    nonNumbers[c][record] = &cell;
                    // A truth value votes numeric as 1 or 0, and text that parses as a number also
                    // votes numeric; any other text votes for "other".
                    if (cell.kind == xls::CellKind::Boolean)
                        number = cell.number != 0 ? 1.0 : 0.0;
                    else if (!(number = ParseNumericText(sheet.text_of(cell))))
                        ++other[c];
                    break;
                default:  // empty and error cells are NULL and do not vote
                    continue;
            }
            if (number) {
                t.columns[c].numbers[record] = *number;
                ++numeric[c];
            }
        }
    }

    for (uint16_t c = 0; c < columnCount; ++c) {
        Column& col = t.columns[c];
        // A tie goes to Real: 3 numbers and 3 words make the column Real, and the words become
        // NULL. A column with no numeric votes at all, including an all-blank one, is typed Text.
        if (fromModel[c] || (numeric[c] > 0 && numeric[c] >= other[c])) {
            col.type = ColumnType::Real;
            continue;
        }
        col.type = ColumnType::Text;
        col.texts.assign(t.recordCount, std::string());
        col.textNull.assign(t.recordCount, 1);
        // Each record of a Text column takes its cell text, TRUE or FALSE for a truth value,
        // FormatExact for a plain number cell, and otherwise stays NULL.
        for (size_t record = 0; record < t.recordCount; ++record) {
            const xls::Sheet::CellData* v = nonNumbers[c].empty() ? nullptr : nonNumbers[c][record];
            if (v && v->kind == xls::CellKind::Text)
                col.texts[record] = sheet.text_of(*v);
            else if (v)
                col.texts[record] = v->number != 0 ? "TRUE" : "FALSE";
            else if (!std::isnan(col.numbers[record]))
                col.texts[record] = FormatExact(col.numbers[record]);
            else
                continue;
            col.textNull[record] = 0;
        }
        col.numbers = {};
    }
    return t;
}

}  // namespace cj::query
