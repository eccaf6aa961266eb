// The workbook model (see workbook.h): rows in a vector indexed by row number,
// each row a short vector of its cells sorted by column.
#include "platform/xls/workbook.h"

#include <algorithm>

#include "platform/xls/retained.h"

namespace xls {

namespace {

const CellValue kEmpty{};

// A cell worth keeping: one that shows something or is formatted.
bool Holds(const Sheet::CellData& c) {
    return !c.value.empty() || c.style || c.xf != Sheet::kDefaultXf;
}

uint32_t Key(uint32_t row, uint16_t col) {
    return row << 8 | col;
}

}  // namespace

Sheet::Sheet(std::string name) : name_(std::move(name)) {}

uint32_t Sheet::row_count() const {
    for (size_t r = rows_.size(); r > 0; --r)
        if (std::any_of(rows_[r - 1].begin(), rows_[r - 1].end(), Holds))
            return static_cast<uint32_t>(r);
    return 0;
}

uint16_t Sheet::col_count() const {
    uint16_t n = 0;
    for (const Row& row : rows_)
        for (auto it = row.rbegin(); it != row.rend(); ++it)
            if (Holds(*it)) {
                n = std::max<uint16_t>(n, static_cast<uint16_t>(it->col + 1));
                break;
            }
    return n;
}

const Sheet::CellData* Sheet::find(uint32_t row, uint16_t col) const {
    if (row >= rows_.size()) return nullptr;
    const Row& r = rows_[row];
    auto it = std::lower_bound(r.begin(), r.end(), col,
                               [](const CellData& c, uint16_t k) { return c.col < k; });
    return it != r.end() && it->col == col ? &*it : nullptr;
}

Sheet::CellData* Sheet::at(uint32_t row, uint16_t col) {
    if (row >= kMaxRows || col >= kMaxCols) {
        outOfRange_ = true;
        return nullptr;
    }
    if (row >= rows_.size()) rows_.resize(row + 1);
    Row& r = rows_[row];
    if (r.empty() || r.back().col < col) {  // the usual case: filling left to right
        r.push_back(CellData{});
        r.back().col = col;
        return &r.back();
    }
    auto it = std::lower_bound(r.begin(), r.end(), col,
                               [](const CellData& c, uint16_t k) { return c.col < k; });
    if (it == r.end() || it->col != col) {
        it = r.insert(it, CellData{});
        it->col = col;
    }
    return &*it;
}

const CellValue& Sheet::value(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? c->value : kEmpty;
}

void Sheet::set_value(uint32_t row, uint16_t col, CellValue v) {
    if (!formulas_.empty()) formulas_.erase(Key(row, col));
    if (v.empty() && !find(row, col)) return;
    CellData* c = at(row, col);
    if (!c) return;
    c->value = std::move(v);
    if (!Holds(*c)) {  // cleared and unformatted: drop it
        Row& r = rows_[row];
        r.erase(r.begin() + (c - r.data()));
    }
}

std::optional<CellStyle> Sheet::style(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    if (!c) return std::nullopt;
    if (c->style) return c->style;
    if (retained && retained->xfStyles && c->xf < retained->xfStyles->size())
        return (*retained->xfStyles)[c->xf];
    return std::nullopt;
}

void Sheet::set_style(uint32_t row, uint16_t col, const CellStyle& style) {
    if (CellData* c = at(row, col)) c->style = style;
}

uint16_t Sheet::column_width(uint16_t col) const {
    auto it = widths_.find(col);
    return it == widths_.end() ? 0 : it->second;
}

void Sheet::set_column_width(uint16_t col, uint16_t width) {
    if (width == 0)
        widths_.erase(col);
    else
        widths_[col] = width;
}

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
