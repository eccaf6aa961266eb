// The workbook model (see workbook.h).
#include "platform/xls/workbook.h"

namespace xls {

namespace {
const CellValue kEmpty{};
}

Sheet::Sheet(std::string name) : name_(std::move(name)) {}

uint32_t Sheet::row_count() const { return rows_.empty() ? 0 : rows_.rbegin()->first + 1; }

uint16_t Sheet::col_count() const {
    uint16_t n = 0;
    for (const auto& [r, row] : rows_)
        if (!row.empty() && row.rbegin()->first + 1 > n) n = static_cast<uint16_t>(row.rbegin()->first + 1);
    return n;
}

const Sheet::CellData* Sheet::find(uint32_t row, uint16_t col) const {
    auto r = rows_.find(row);
    if (r == rows_.end()) return nullptr;
    auto c = r->second.find(col);
    return c == r->second.end() ? nullptr : &c->second;
}

Sheet::CellData& Sheet::at(uint32_t row, uint16_t col) { return rows_[row][col]; }

const CellValue& Sheet::value(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? c->value : kEmpty;
}

void Sheet::set_value(uint32_t row, uint16_t col, CellValue v) {
    CellData& c = at(row, col);
    c.value = std::move(v);
    c.formula.reset();
}

std::optional<CellStyle> Sheet::style(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? c->style : std::nullopt;
}

void Sheet::set_style(uint32_t row, uint16_t col, const CellStyle& style) { at(row, col).style = style; }

uint16_t Sheet::column_width(uint16_t col) const {
    auto it = widths_.find(col);
    return it == widths_.end() ? 0 : it->second;
}

void Sheet::set_column_width(uint16_t col, uint16_t width) { widths_[col] = width; }

Sheet& Workbook::add_sheet(std::string name) {
    sheets_.emplace_back(std::move(name));
    return sheets_.back();
}

Sheet* Workbook::find_sheet(std::string_view name) {
    for (auto& s : sheets_)
        if (s.name() == name) return &s;
    return nullptr;
}

const Sheet* Workbook::find_sheet(std::string_view name) const {
    for (const auto& s : sheets_)
        if (s.name() == name) return &s;
    return nullptr;
}

}  // namespace xls
