// The in-memory model of an .xls workbook: sheets of cells with values, styles,
// merged ranges, column widths and protection. The reader fills it from a file,
// the writer turns it back into one, and what the model does not interpret of a
// file it has read (fonts, formats, colours, other records) travels along in
// `retained` so that a read-modify-write keeps it.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/text_list.h"

namespace xls {

enum class CellKind : uint8_t { Empty, Number, Text, Boolean, Error };

struct CellValue {
    CellKind kind = CellKind::Empty;
    double number = 0;  // Number; Boolean as 0/1; Error as its code
    std::string text;   // Text, UTF-8

    static CellValue Number(double v) { return {CellKind::Number, v, {}}; }
    static CellValue Text(std::string s) { return {CellKind::Text, 0, std::move(s)}; }
    bool empty() const { return kind == CellKind::Empty; }
    bool operator==(const CellValue&) const = default;
};

enum class HAlign : uint8_t { General, Left, Center, Right };
// Values as the XF record stores them.
enum class VAlign : uint8_t { Top, Center, Bottom };

// The formatting our own code sets on a cell. Cells read from a file keep their
// original format (XF) until code sets a style on them.
struct CellStyle {
    HAlign halign = HAlign::General;
    bool bold = false;
    uint8_t fill = 0;     // palette index of a solid background, 0 for none
    bool border = false;  // thin black line on all four sides
    bool locked = true;
    VAlign valign = VAlign::Bottom;
    bool operator==(const CellStyle&) const = default;
};

struct Range {  // inclusive, 0-based
    uint32_t firstRow = 0, lastRow = 0;
    uint16_t firstCol = 0, lastCol = 0;
    bool operator==(const Range&) const = default;
};

// How a sheet prints.
struct PageSetup {
    bool landscape = false;
    uint16_t fitWidth = 0;   // pages wide to shrink the sheet to; 0 prints at full size
    uint16_t fitHeight = 0;  // pages tall when fitting; 0 as many as it takes
    bool centerHorizontally = false;
    std::string header;      // with the codes of the spreadsheet programs: &L left, &C centre
    std::string footer;      // with the codes of the spreadsheet programs: &P page number
    uint16_t titleRows = 0;  // rows from the top repeated on every page
    bool operator==(const PageSetup&) const = default;
};
// The most cells a workbook read from a file may hold, all sheets together: a
// sheet of 1,048,576 students in 15 columns, 12 bytes a cell (192 MB), what a
// school computer of 4 GB holds beside the rest of the run. The readers of
// every kind of file keep to it.
inline constexpr size_t kMaxCells = 16'000'000;
// The most sheets a workbook read from a file may have: each costs memory and
// a pass whether or not it holds a cell, and a school's workbook has a
// handful. The readers count them as the file declares them.
inline constexpr size_t kMaxSheets = 1024;
// An .xls holds at most 65,535 students: its reader keeps to 3 million cells,
// well above that grade and what formatted blanks could make it allocate.
inline constexpr size_t kMaxXlsCells = 3'000'000;

struct RetainedData;  // records of a file that the model does not interpret

class Sheet {
  public:
    explicit Sheet(std::string name = "Sheet1");

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }

    // One past the last row and column that hold a cell (value or style).
    uint32_t row_count() const;
    uint16_t col_count() const;

    // Cells lie within 1,048,576 rows and 256 columns (an .xlsx, .ods or .csv
    // may hold that many rows); a value set outside, or a sheet beyond an .xls
    // file's 65,536 rows, makes the writer refuse the sheet.
    CellValue value(uint32_t row, uint16_t col) const;  // Empty outside
    // The same without copying a text, for code that walks many cells.
    CellKind kind(uint32_t row, uint16_t col) const;
    double number(uint32_t row, uint16_t col) const;  // 0 unless a number, truth value or error
    std::string_view text(uint32_t row, uint16_t col) const;  // empty unless a text
    void set_value(uint32_t row, uint16_t col, CellValue v);
    void set_text(uint32_t row, uint16_t col, std::string text) {
        set_value(row, col, CellValue::Text(std::move(text)));
    }
    void set_number(uint32_t row, uint16_t col, double v) {
        set_value(row, col, CellValue::Number(v));
    }
    void clear(uint32_t row, uint16_t col) { set_value(row, col, CellValue{}); }

    // The style set by code, or for a cell read from a file the main traits of
    // its format; nullopt for a cell without either.
    std::optional<CellStyle> style(uint32_t row, uint16_t col) const;
    void set_style(uint32_t row, uint16_t col, const CellStyle& style);

    const std::vector<Range>& merges() const { return merges_; }
    void add_merge(const Range& r) { merges_.push_back(r); }

    // Column width in 1/256 of a character, 0 for the default.
    uint16_t column_width(uint16_t col) const;
    void set_column_width(uint16_t col, uint16_t width);

    // Row height in twips (1/20 point), at most kMaxRowHeight; 0 for the
    // default height. A read file's heights show until code sets one.
    uint16_t row_height(uint32_t row) const;
    void set_row_height(uint32_t row, uint16_t twips);
    static constexpr uint16_t kMaxRowHeight = 8190;                               // 409.5 points
    const std::map<uint32_t, uint16_t>& row_heights() const { return heights_; }  // set by code

    // The page setup set by code. A sheet read from a file prints as the file
    // says (its records are kept) until code sets one, which replaces them.
    const std::optional<PageSetup>& page_setup() const { return pageSetup_; }
    void set_page_setup(PageSetup setup) { pageSetup_ = std::move(setup); }

    // Sheet protection. An empty password protects without one.
    bool is_protected() const { return protected_; }
    const std::string& password() const { return password_; }
    void protect(std::string password) {
        protected_ = true;
        password_ = std::move(password);
        password_hash_read = 0;
    }

    // --- for the reader and writer ---
    static constexpr uint16_t kDefaultXf = 15;  // the default cell format of every .xls file
    // A row holds its cells sorted by column; only cells that carry a value, a
    // style or a file format are stored, so a sheet costs what it holds. A cell
    // takes 12 bytes: its text lives in the sheet's text pool, a style set by
    // code in the sheet's style table, a formula in formulas(). The cells of
    // all rows lie in one store, each row's in a block of its own: a sheet
    // read row by row fills the store from front to back, with no allocation
    // of its own per row, and goes with one.
    // A double kept as its bytes, so that a cell needs only 4-byte alignment;
    // it reads and writes as a double.
    class Number {
      public:
        Number(double v = 0) { std::memcpy(bytes_, &v, sizeof v); }  // NOLINT: implicit on purpose
        operator double() const {                                    // NOLINT: implicit on purpose
            double v;
            std::memcpy(&v, bytes_, sizeof v);
            return v;
        }

      private:
        unsigned char bytes_[sizeof(double)];
    };
    struct CellData {
        uint8_t col = 0;  // below kMaxCols
        CellKind kind = CellKind::Empty;
        // The file's XF index; or kStyled + index into the sheet's style table
        // for a style set by our code, which wins over the file's format.
        uint16_t xf = kDefaultXf;
        union {
            Number number = 0.0;  // Number; Boolean as 0/1; Error as its code
            uint32_t text;        // Text: index into the text pool
        };
        bool empty() const { return kind == CellKind::Empty; }
    };
    static constexpr uint16_t kStyled = 0x8000;
    using Row = std::span<const CellData>;
    static constexpr uint32_t kMaxRows = 1'048'576;  // what an .xlsx sheet can hold
    static constexpr uint32_t kMaxXlsRows = 65536;   // what a BIFF8 sheet can hold
    static constexpr uint16_t kMaxCols = 256;

  private:
    // A row's cells: store_[begin, begin + size), with room up to capacity.
    struct Block {
        uint32_t begin = 0;
        uint16_t size = 0;
        uint16_t capacity = 0;
    };

  public:
    // Rows 0 … size() - 1 (a row may be empty), each its cells by column.
    class Rows {
      public:
        explicit Rows(const Sheet& sheet) : sheet_(&sheet) {}
        size_t size() const { return sheet_->blocks_.size(); }
        bool empty() const { return sheet_->blocks_.empty(); }
        Row operator[](size_t r) const {
            const Block& b = sheet_->blocks_[r];
            return Row(sheet_->store_.data() + b.begin, b.size);
        }
        struct iterator {
            const Rows* rows;
            size_t r;
            Row operator*() const { return (*rows)[r]; }
            iterator& operator++() {
                ++r;
                return *this;
            }
            bool operator==(const iterator& o) const { return r == o.r; }
        };
        iterator begin() const { return {this, 0}; }
        iterator end() const { return {this, size()}; }

      private:
        const Sheet* sheet_;
    };
    Rows rows() const { return Rows(*this); }
    const CellData* find(uint32_t row, uint16_t col) const;
    // Finds or creates the cell; nullptr outside the format's limits (then the writer
    // reports the sheet as too large instead of dropping the value silently). The
    // pointer holds until the next cell is created.
    CellData* at(uint32_t row, uint16_t col) {
        // The usual case inline: a reader fills each row left to right.
        if (row < blocks_.size() && col < kMaxCols) {
            Block& b = blocks_[row];
            if (b.size > 0 && store_[b.begin + b.size - 1u].col < col) {
                if (b.size == b.capacity) {
                    // The store's last block grows where it is while the store has room.
                    if (b.begin + b.capacity != store_.size() || store_.size() == store_.capacity())
                        return insert(row, col);
                    store_.emplace_back();
                    ++b.capacity;
                }
                CellData& c = store_[b.begin + b.size++];
                c = CellData{};
                c.col = static_cast<uint8_t>(col);
                return &c;
            }
        }
        return insert(row, col);
    }
    // Room for n cells at the end of a row, in columns first … first + n - 1,
    // made as at() makes them; nullptr unless they lie right of the row's last
    // cell and within the limits (then at() places them one by one).
    CellData* append(uint32_t row, uint16_t first, size_t n);
    // Room for what a reader learns is coming: `rows` rows and `cells` cells
    // in all; `cells` more cells in row `row`, when it has none yet.
    void reserve(uint32_t rows, size_t cells);
    void reserve_row(uint32_t row, uint16_t cells);
    bool out_of_range() const { return outOfRange_; }

    // A stored cell's parts.
    CellValue value_of(const CellData& c) const;
    std::string_view text_of(const CellData& c) const {
        return c.kind == CellKind::Text ? texts_[c.text] : std::string_view();
    }
    const CellStyle* style_of(const CellData& c) const {
        return c.xf & kStyled ? &styles_[c.xf & ~kStyled] : nullptr;
    }
    // Puts a text into the pool for cells to refer to (several cells may share
    // one entry); a text a cell no longer shows stays until the sheet goes.
    uint32_t add_text(std::string_view text);
    void reserve_texts(size_t n) { texts_.reserve(n); }
    void set_cell_value(CellData& c, CellValue v);

    // Raw formula records (FORMULA and what belongs to it) of cells read from a
    // file, keyed by row << 8 | col; a cell's entry goes when its value changes.
    std::map<uint32_t, std::vector<uint8_t>>& formulas() { return formulas_; }
    const std::map<uint32_t, std::vector<uint8_t>>& formulas() const { return formulas_; }

    // Formulas whose result a read file leaves to be computed (none stored,
    // or the file asks for a recalculation when it is opened), keyed as
    // formulas(): the formula in A1 style without "=" ("SUM(D2:L2)",
    // "D2+E2-3"), or "" for one the reader cannot write so. Their cells
    // hold no value, or the stale one stored, until the score sheet's
    // preparation computes them.
    std::map<uint32_t, std::string>& uncomputed() { return uncomputed_; }
    const std::map<uint32_t, std::string>& uncomputed() const { return uncomputed_; }

    uint16_t password_hash_read = 0;         // a read file's PASSWORD value
    std::shared_ptr<RetainedData> retained;  // set by the reader
    std::map<uint16_t, uint16_t>& column_widths() { return widths_; }
    const std::map<uint16_t, uint16_t>& column_widths() const { return widths_; }

  private:
    CellData* insert(uint32_t row, uint16_t col);
    // Room for `extra` more cells in the row's block; moves it when it must.
    Block& room(uint32_t row, size_t extra);

    std::string name_;
    std::vector<Block> blocks_;      // by row
    std::vector<CellData> store_;    // the rows' blocks, and blocks rows moved away from
    cj::TextList texts_;             // the text pool
    std::vector<CellStyle> styles_;  // the distinct styles set by code
    std::map<uint32_t, std::vector<uint8_t>> formulas_;
    std::map<uint32_t, std::string> uncomputed_;
    std::vector<Range> merges_;
    std::map<uint16_t, uint16_t> widths_;
    std::map<uint32_t, uint16_t> heights_;
    std::optional<PageSetup> pageSetup_;
    bool protected_ = false;
    bool outOfRange_ = false;
    std::string password_;
};

// Something a reader did in a special way that the clerk should know of (a
// line read as GBK, a class taken from a merged range …): one kind with every
// place it happened. The import report shows these before its own findings.
struct ReadNote {
    std::string what;                 // "按 GBK 编码读取的行"
    std::vector<std::string> places;  // "第 3 行", "C2:C36"
};

class Workbook {
  public:
    std::vector<Sheet>& sheets() { return sheets_; }
    const std::vector<Sheet>& sheets() const { return sheets_; }
    // The new sheet; adding a sheet may move the others, so references to
    // them taken before are no longer valid.
    Sheet& add_sheet(std::string name);
    Sheet* find_sheet(std::string_view name);  // exact name
    const Sheet* find_sheet(std::string_view name) const;

    std::shared_ptr<RetainedData> retained;  // globals of a read file
    // An Excel 95 (BIFF5) file that declared the UTF-16 code page, which its
    // byte texts cannot be in: they were read as GBK, maybe wrongly.
    bool codepageDoubted = false;

    const std::vector<ReadNote>& notes() const { return notes_; }
    // Adds a place to the note of that kind, made when it is the first.
    void add_note(std::string_view what, std::string place);

  private:
    std::vector<Sheet> sheets_;
    std::vector<ReadNote> notes_;
};

// Reads a workbook (BIFF8 "Workbook" or BIFF5 "Book" stream in an OLE2 file).
// Errors have a Chinese message naming the file.
cj::Result<Workbook> ReadWorkbook(const std::filesystem::path& path);
cj::Result<Workbook> ReadWorkbookFromMemory(std::span<const uint8_t> bytes);

// Writes the workbook as a BIFF8 .xls file, atomically: the old file stays as
// it was when anything fails.
cj::Status WriteWorkbook(const Workbook& workbook, const std::filesystem::path& path);
cj::Result<std::vector<uint8_t>> WriteWorkbookToMemory(const Workbook& workbook);

// The 16-bit hash that sheet protection stores for a password.
uint16_t PasswordHash(std::string_view password);

}  // namespace xls
