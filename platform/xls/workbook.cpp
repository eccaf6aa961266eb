// The workbook model (see workbook.h): the cells of a sheet in one store, each
// row's 12-byte cells a block of it sorted by column, the texts in one pool
// per sheet.
#include "platform/xls/workbook.h"

#include <algorithm>

#include "platform/xls/retained.h"

namespace xls {

namespace {

// Keeps each sheet's cells in one flat store, with each row a block sorted by column. room() grows
// a block in place or moves it to the end of the store, and insert() and append() place cells
// inside it. set_value() removes a cell once it holds neither a value nor a format. Texts resolve
// through the sheet's pool, and styles through its own table or the read file's decoded XFs. Row
// heights fall back to the kept ROW record, and the workbook groups its reader notes by kind.
static_assert(sizeof(Sheet::CellData) == 12, "a cell stays small: large sheets hold millions");

// A cell worth keeping: one that shows something or is formatted.
bool Holds(const Sheet::CellData& c) {
    return !c.empty() || c.xf != Sheet::kDefaultXf;
}

// The column takes the low byte because columns stay below 256, and rows up to 1,048,576 fit in
// the upper bits, so row 3, column 5 gives 0x305 = 773. This is the key that formulas() and
// uncomputed() use.
uint32_t Key(uint32_t row, uint16_t col) {
    return row << 8 | col;
}

}  // namespace

Sheet::Sheet(std::string name) : name_(std::move(name)) {}

// Walks back from the last block; the first row holding a value or a non-default format gives the
// count, so a trailing empty row 9 with content ending in row 6 yields 7.
uint32_t Sheet::row_count() const {
    const Rows all = rows();
    for (size_t r = all.size(); r > 0; --r)
        if (std::ranges::any_of(all[r - 1], Holds)) return static_cast<uint32_t>(r);
    return 0;
}

// Since a row is sorted by column, the first held cell found from its right end is its rightmost,
// and its col + 1 counts.
uint16_t Sheet::col_count() const {
    uint16_t n = 0;
    for (const Row row : rows())
        for (auto it = row.rbegin(); it != row.rend(); ++it)
            if (Holds(*it)) {
                n = std::max<uint16_t>(n, static_cast<uint16_t>(it->col + 1));
                break;
            }
    return n;
}

const Sheet::CellData* Sheet::find(uint32_t row, uint16_t col) const {
    if (row >= blocks_.size()) return nullptr;
    const Row r = rows()[row];
    auto it = std::lower_bound(r.begin(), r.end(), col,
                               [](const CellData& c, uint16_t k) { return c.col < k; });
    return it != r.end() && it->col == col ? &*it : nullptr;
}

// Growing the store may reallocate it, so pointers into it do not survive this call. A block with
// no capacity starts at the store's end, so it counts as the last block and grows in place.
// Otherwise a full block of 4 cells needing 5 moves to the end with capacity min(max(5, 8), 256) =
// 8, and its old slots stay unused.
Sheet::Block& Sheet::room(uint32_t row, size_t extra) {
    if (row >= blocks_.size()) blocks_.resize(row + 1);
    Block& b = blocks_[row];
    const size_t need = b.size + extra;
    if (need <= b.capacity) return b;
    if (b.capacity == 0) b.begin = static_cast<uint32_t>(store_.size());
    if (b.begin + b.capacity == store_.size()) {  // the last block grows where it is
        store_.resize(b.begin + need);
        b.capacity = static_cast<uint16_t>(need);
        return b;
    }
    // Elsewhere the row moves to the end, with room to grow as a vector would;
    // the blocks left behind add up to less than the rows' own, as with vectors.
    const size_t capacity = std::min<size_t>(std::max<size_t>(need, 2u * b.capacity), kMaxCols);
    const size_t at = store_.size();
    store_.resize(at + capacity);
    std::copy_n(store_.begin() + b.begin, b.size, store_.begin() + at);
    b.begin = static_cast<uint32_t>(at);
    b.capacity = static_cast<uint16_t>(capacity);
    return b;
}

void Sheet::reserve(uint32_t rows, size_t cells) {
    blocks_.reserve(std::min(rows, kMaxRows));
    store_.reserve(std::min(cells, kMaxCells));
}

// Only a row without a block yet gets one, so a second hint never moves or shrinks a row already
// placed.
void Sheet::reserve_row(uint32_t row, uint16_t cells) {
    if (row >= kMaxRows) return;
    if (row < blocks_.size() && blocks_[row].capacity > 0) return;
    room(row, std::min(cells, kMaxCols));
}

// Outside the limits, the sheet is flagged for the writer and nothing is stored. The position is
// taken as an offset before room(), because room() may move the block and leave `at` dangling.
Sheet::CellData* Sheet::insert(uint32_t row, uint16_t col) {
    if (row >= kMaxRows || col >= kMaxCols) {
        outOfRange_ = true;
        return nullptr;
    }
    // Where the cell is or goes; the place in the row stays when its block moves.
    const Row r = row < blocks_.size() ? rows()[row] : Row();
    const auto at = std::lower_bound(r.begin(), r.end(), col,
                                     [](const CellData& c, uint16_t k) { return c.col < k; });
    if (at != r.end() && at->col == col) return const_cast<CellData*>(&*at);
    const size_t place = static_cast<size_t>(at - r.begin());
    Block& b = room(row, 1);
    CellData* first = store_.data() + b.begin;
    CellData* it = first + place;
    // Shifts the cells right of the position one slot into the room just made, keeping the row
    // sorted.
    std::move_backward(it, first + b.size, first + b.size + 1);
    *it = CellData{};
    it->col = static_cast<uint8_t>(col);
    ++b.size;
    return it;
}

// Refuses when the new columns would not lie strictly right of the row's last cell, because
// sortedness is only kept by appending past it.
Sheet::CellData* Sheet::append(uint32_t row, uint16_t first, size_t n) {
    if (n == 0 || row >= kMaxRows || first + n > kMaxCols) return nullptr;
    if (row < blocks_.size()) {
        const Row r = rows()[row];
        if (!r.empty() && r.back().col >= first) return nullptr;
    }
    Block& b = room(row, n);
    CellData* cells = store_.data() + b.begin + b.size;
    for (size_t i = 0; i < n; ++i) {
        cells[i] = CellData{};
        cells[i].col = static_cast<uint8_t>(first + i);
    }
    b.size = static_cast<uint16_t>(b.size + n);
    return cells;
}

CellValue Sheet::value_of(const CellData& c) const {
    if (c.kind == CellKind::Text) return CellValue::Text(std::string(texts_[c.text]));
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
    return c && c->kind != CellKind::Empty && c->kind != CellKind::Text ? double(c->number) : 0.0;
}

std::string_view Sheet::text(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    return c ? text_of(*c) : std::string_view();
}

uint32_t Sheet::add_text(std::string_view text) {
    texts_.push_back(text);
    return static_cast<uint32_t>(texts_.size() - 1);
}

// Each text goes into the pool anew; a previous text of the cell stays there.
void Sheet::set_cell_value(CellData& c, CellValue v) {
    c.kind = v.kind;
    if (v.kind == CellKind::Text)
        c.text = add_text(v.text);
    else
        c.number = v.kind == CellKind::Empty ? 0 : v.number;
}

// Any formula record goes first, so an overwritten formula cell is written as a plain value.
// Clearing a cell that is not there creates nothing.
void Sheet::set_value(uint32_t row, uint16_t col, CellValue v) {
    if (!formulas_.empty()) formulas_.erase(Key(row, col));
    if (v.empty() && !find(row, col)) return;
    CellData* c = at(row, col);
    if (!c) return;
    set_cell_value(*c, std::move(v));
    // blocks_[row] exists because at() just found or made the cell; the rest of the row shifts
    // left and the block keeps its capacity.
    if (!Holds(*c)) {  // cleared and unformatted: drop it
        Block& b = blocks_[row];
        std::move(c + 1, store_.data() + b.begin + b.size, c);
        --b.size;
    }
}

std::optional<CellStyle> Sheet::style(uint32_t row, uint16_t col) const {
    const CellData* c = find(row, col);
    if (!c) return std::nullopt;
    // With the kStyled bit set, the low bits index the style table. Otherwise xf is a file XF
    // index, looked up among the retained decoded XFs when the file supplied them.
    if (c->xf & kStyled) return styles_[c->xf & ~kStyled];
    if (retained && retained->xfStyles && c->xf < retained->xfStyles->size())
        return (*retained->xfStyles)[c->xf];
    return std::nullopt;
}

void Sheet::set_style(uint32_t row, uint16_t col, const CellStyle& style) {
    CellData* c = at(row, col);
    if (!c) return;
    // A sheet uses a handful of styles: a short search keeps each once.
    auto it = std::find(styles_.begin(), styles_.end(), style);
    if (it == styles_.end()) {
        // The index must stay below the kStyled bit, so at most 0x8000 styles fit.
        if (styles_.size() >= kStyled) return;  // more than any sheet of ours uses
        it = styles_.insert(it, style);
    }
    c->xf = static_cast<uint16_t>(kStyled | (it - styles_.begin()));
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
    // Bytes 6 and 7 hold the height little-endian, masked to 15 bits, so 0x2C, 0x01 give 300 twips
    // (15 points).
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

// Notes of the same kind share one entry, found by a linear search, with places in the order they
// were added.
void Workbook::add_note(std::string_view what, std::string place) {
    for (ReadNote& n : notes_)
        if (n.what == what) {
            n.places.push_back(std::move(place));
            return;
        }
    notes_.push_back({std::string(what), {std::move(place)}});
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
