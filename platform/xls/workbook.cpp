// The workbook model (see workbook.h): rows in a vector indexed by row number,
// each row a short vector of its 16-byte cells sorted by column, the texts in
// one pool per sheet.
#include "platform/xls/workbook.h"

#include <algorithm>

#include "platform/xls/retained.h"

namespace xls {

namespace {

static_assert(sizeof(Sheet::CellData) == 16, "a cell stays small: large sheets hold millions");

// A cell worth keeping: one that shows something or is formatted.
bool Holds(const Sheet::CellData& c) {
    return !c.empty() || c.style || c.xf != Sheet::kDefaultXf;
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

Sheet::CellData* Sheet::insert(uint32_t row, uint16_t col) {
    if (row >= kMaxRows || col >= kMaxCols) {
        outOfRange_ = true;
        return nullptr;
    }
    if (row >= rows_.size()) rows_.resize(row + 1);
    Row& r = rows_[row];
    if (r.empty() || r.back().col < col) {  // a new row, or a cell right of the last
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

Sheet::CellData* Sheet::append(uint32_t row, uint16_t first, size_t n) {
    if (n == 0 || row >= kMaxRows || first + n > kMaxCols) return nullptr;
    if (row >= rows_.size()) rows_.resize(row + 1);
    Row& r = rows_[row];
    if (!r.empty() && r.back().col >= first) return nullptr;
    if (r.capacity() < r.size() + n) r.reserve(std::max(r.size() + n, 2 * r.capacity()));
    const size_t at = r.size();
    r.resize(at + n);
    for (size_t i = 0; i < n; ++i) r[at + i].col = static_cast<uint16_t>(first + i);
    return &r[at];
}

CellValue Sheet::value_of(const CellData& c) const {
    if (c.kind == CellKind::Text) return CellValue::Text(texts_[c.text]);
    if (c.kind == CellKind::Empty) return {};
    return CellValue{c.kind, c.number, {}};
}

CellValue Sheet::value(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? value_of(*c) : CellValue{};
}

CellKind Sheet::kind(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? c->kind : CellKind::Empty;
}

double Sheet::number(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c && c->kind != CellKind::Empty && c->kind != CellKind::Text ? c->number : 0;
}

std::string_view Sheet::text(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? text_of(*c) : std::string_view();
}

uint32_t Sheet::add_text(std::string text) {
    texts_.push_back(std::move(text));
    return static_cast<uint32_t>(texts_.size() - 1);
}

void Sheet::set_cell_value(CellData& c, CellValue v) {
    c.kind = v.kind;
    if (v.kind == CellKind::Text)
        c.text = add_text(std::move(v.text));
    else
        c.number = v.kind == CellKind::Empty ? 0 : v.number;
}

void Sheet::set_value(uint32_t row, uint16_t col, CellValue v) {
    if (!formulas_.empty()) formulas_.erase(Key(row, col));
    if (v.empty() && !find(row, col)) return;
    CellData* c = at(row, col);
    if (!c) return;
    set_cell_value(*c, std::move(v));
    if (!Holds(*c)) {  // cleared and unformatted: drop it
        Row& r = rows_[row];
        r.erase(r.begin() + (c - r.data()));
    }
}

std::optional<CellStyle> Sheet::style(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    if (!c) return std::nullopt;
    if (c->style) return styles_[c->style - 1u];
    if (retained && retained->xfStyles && c->xf < retained->xfStyles->size())
        return (*retained->xfStyles)[c->xf];
    return std::nullopt;
}

void Sheet::set_style(uint32_t row, uint16_t col, const CellStyle& style) {
    CellData* c = at(row, col);
    if (!c) return;
    // A sheet uses a handful of styles: a short search keeps each once.
    auto it = std::find(styles_.begin(), styles_.end(), style);
    if (it == styles_.end()) it = styles_.insert(it, style);
    c->style = static_cast<uint16_t>(it - styles_.begin() + 1);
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

uint16_t Sheet::row_height(uint32_t row) const {
    if (auto it = heights_.find(row); it != heights_.end()) return it->second;
    // A ROW record's height counts when its flags mark it as set (bit 6).
    const RetainedData::RowRecord* rec = retained ? retained->rowRecord(row) : nullptr;
    if (rec && ((*rec)[12] & 0x40))
        return static_cast<uint16_t>(((*rec)[6] | (*rec)[7] << 8) & 0x7FFF);
    return 0;
}

void Sheet::set_row_height(uint32_t row, uint16_t twips) {
    heights_[row] = twips;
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
