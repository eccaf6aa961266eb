// BIFF8 writer: turns the model into a "Workbook" stream and wraps it in an
// OLE2 compound file with libgsf. A workbook built by code gets a small fixed
// set of fonts and formats; a workbook that was read gets back the records the
// reader kept, with only the cells, the string table, the offsets and what the
// model changed (merges, protection, widths, new formats) generated afresh.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/atomic_file.h"
#include "common/encoding.h"
#include "platform/xls/biff.h"
#include "platform/xls/container.h"
#include "platform/xls/retained.h"
#include "platform/xls/workbook.h"

namespace xls {

uint16_t PasswordHash(std::string_view password) {
    if (password.empty()) return 0;
    // Excel hashes the bytes of the password in the ANSI code page.
    std::string bytes = cj::Utf8ToGbk(password).value_or(std::string(password));
    uint32_t h = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << ((i + 1) % 15);
        h ^= (v & 0x7FFF) | (v >> 15);
    }
    h ^= static_cast<uint32_t>(bytes.size());
    h ^= 0xCE4B;
    return static_cast<uint16_t>(h);
}

namespace {

using biff::Bytes;

constexpr size_t kMaxTextChars = 32767;         // what a cell can hold
constexpr size_t kMinStreamSize = 4096;         // keeps the stream out of the short-block area
constexpr uint16_t kDefaultRowHeight = 0x011D;  // 14.25 points, in twips

// The stream under construction.
class Stream {
  public:
    size_t pos() const { return b_.size(); }
    void rec(uint16_t type, std::span<const uint8_t> data) {
        b_.u16(type);
        b_.u16(static_cast<uint16_t>(data.size()));
        b_.raw(data);
    }
    void rec(uint16_t type, Bytes& data) { rec(type, std::span<const uint8_t>(data.data())); }
    void raw(std::span<const uint8_t> bytes) { b_.raw(bytes); }
    Bytes& bytes() { return b_; }

  private:
    Bytes b_;
};

bool NeedsWide(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
}

void PutChars(Bytes& b, std::u16string_view s, bool wide) {
    for (char16_t c : s) {
        if (wide)
            b.u16(c);
        else
            b.u8(static_cast<uint8_t>(c));
    }
}

// ShortXLUnicodeString: char count u8, flags u8 (1: two-byte chars), chars.
void PutShortString(Bytes& b, std::u16string_view s) {
    bool wide = NeedsWide(s);
    b.u8(static_cast<uint8_t>(s.size()));
    b.u8(wide ? 1 : 0);
    PutChars(b, s, wide);
}

// Writes one logical record, splitting it into CONTINUE records at the size limit.
class ContinuedRecord {
  public:
    ContinuedRecord(Stream& s, uint16_t type) : s_(s), type_(type) {}
    size_t room() const { return biff::kMaxRecordData - cur_.size(); }
    Bytes& cur() { return cur_; }
    // Where the next byte lands: in the stream, and inside the record with its header.
    size_t streamPos() const { return s_.pos() + 4 + cur_.size(); }
    size_t recordPos() const { return 4 + cur_.size(); }
    void flush() {
        s_.rec(type_, cur_);
        type_ = biff::kContinue;
        cur_ = Bytes();
    }

  private:
    Stream& s_;
    uint16_t type_;
    Bytes cur_;
};

// The shared string table: unique texts in order of first use.
class Sst {
  public:
    uint32_t add(const std::string& utf8) {
        ++total_;
        auto [it, fresh] = index_.try_emplace(utf8, static_cast<uint32_t>(texts_.size()));
        if (fresh) texts_.push_back(&it->first);
        return it->second;
    }

    // SST: total u32, unique u32, strings (char count u16, flags u8, chars); a
    // string's characters may go on in a CONTINUE that starts with a new flags
    // byte. EXTSST: bucket size u16, then per bucket the stream offset u32 of
    // its first string, that string's offset in its record u16, reserved u16.
    void write(Stream& s) const {
        uint16_t perBucket = static_cast<uint16_t>(std::max<size_t>(texts_.size() / 128 + 1, 8));
        Bytes ext;
        ext.u16(perBucket);
        ContinuedRecord r(s, biff::kSst);
        r.cur().u32(total_);
        r.cur().u32(static_cast<uint32_t>(texts_.size()));
        for (size_t i = 0; i < texts_.size(); ++i) {
            std::u16string u = cj::Utf8ToUtf16(*texts_[i]);
            bool wide = NeedsWide(u);
            size_t width = wide ? 2 : 1;
            if (r.room() < 3 + (u.empty() ? 0 : width)) r.flush();
            if (i % perBucket == 0) {
                ext.u32(static_cast<uint32_t>(r.streamPos()));
                ext.u16(static_cast<uint16_t>(r.recordPos()));
                ext.u16(0);
            }
            r.cur().u16(static_cast<uint16_t>(u.size()));
            r.cur().u8(wide ? 1 : 0);
            std::u16string_view rest = u;
            while (!rest.empty()) {
                size_t n = std::min(rest.size(), r.room() / width);
                if (n == 0) {
                    r.flush();
                    r.cur().u8(wide ? 1 : 0);
                    continue;
                }
                PutChars(r.cur(), rest.substr(0, n), wide);
                rest.remove_prefix(n);
            }
        }
        r.flush();
        s.rec(biff::kExtSst, ext);
    }

  private:
    std::unordered_map<std::string, uint32_t> index_;
    std::vector<const std::string*> texts_;
    uint32_t total_ = 0;
};

// XF (20 bytes): font u16, format u16, protection u16 (bit 0 locked, bit 2
// style XF, bits 4-15 parent), alignment u8 (bits 0-2 horizontal, 4-6
// vertical), rotation u8, indent u8, used attributes u8, borders u32 (4 bits a
// side, left/right colours 7 bits each from bit 16), u32 (top/bottom colours 7
// bits each, fill pattern bits 26-31), pattern colours u16.
void PutXf(Bytes& b, uint16_t font, uint16_t protection, uint8_t align, uint8_t attrs,
           uint32_t borders, uint32_t borders2, uint16_t colours) {
    b.u16(font);
    b.u16(0);
    b.u16(protection);
    b.u8(align);
    b.u8(0);
    b.u8(0);
    b.u8(attrs);
    b.u32(borders);
    b.u32(borders2);
    b.u16(colours);
}

constexpr uint16_t kAutoPatternColours = 64 | 65 << 7;
constexpr uint8_t kAlignBottom = 2 << 4;

Bytes StyleXf(const CellStyle& st, uint16_t font) {
    uint32_t borders = 0, borders2 = 0;
    if (st.border) {
        constexpr uint32_t kThin = 1, kBlack = 8;
        borders = kThin | kThin << 4 | kThin << 8 | kThin << 12 | kBlack << 16 | kBlack << 23;
        borders2 = kBlack | kBlack << 7;
    }
    uint16_t colours = kAutoPatternColours;
    if (st.fill) {
        borders2 |= 1u << 26;  // solid pattern
        colours = static_cast<uint16_t>((st.fill & 0x7F) | 65 << 7);
    }
    Bytes b;
    PutXf(b, font, st.locked ? 1 : 0,
          static_cast<uint8_t>(static_cast<uint8_t>(st.halign) | static_cast<uint8_t>(st.valign)
                                                                     << 4),
          0xFC, borders, borders2, colours);
    return b;
}

// FONT: height u16 (1/20 pt), flags u16, colour u16, weight u16, escapement
// u16, underline u8, family u8, charset u8, reserved u8, name (short string).
Bytes Font(bool bold) {
    Bytes b;
    b.u16(240);
    b.u16(0);
    b.u16(0x7FFF);
    b.u16(bold ? 700 : 400);
    b.u16(0);
    b.u8(0);
    b.u8(0);
    b.u8(134);  // GB2312
    b.u8(0);
    PutShortString(b, u"宋体");
    return b;
}

// The cell formats a workbook needs: the file's own XFs, then one per distinct
// style that code set.
struct Styles {
    uint16_t firstNew = 16;  // index of the first added XF
    std::vector<CellStyle> added;

    uint16_t xf(const CellStyle& st) {
        for (size_t i = 0; i < added.size(); ++i)
            if (added[i] == st) return static_cast<uint16_t>(firstNew + i);
        added.push_back(st);
        return static_cast<uint16_t>(firstNew + added.size() - 1);
    }
    bool anyBold() const {
        return std::any_of(added.begin(), added.end(), [](const CellStyle& s) { return s.bold; });
    }
};

uint32_t Key(uint32_t row, uint16_t col) {
    return row << 8 | col;
}

// The RK form of a number when one reads back exactly the same double: a
// 30-bit integer, such an integer divided by 100 (scores like 85.5 or 72.25),
// or a double whose low 34 bits are zero. Saves 4 bytes a cell.
std::optional<uint32_t> RkFor(double v) {
    constexpr double kLimit = 1 << 29;
    auto asInt = [&](double x) -> std::optional<uint32_t> {
        if (x != std::floor(x) || x < -kLimit || x >= kLimit) return std::nullopt;
        return static_cast<uint32_t>(static_cast<int32_t>(x)) << 2 | 2;
    };
    if (std::signbit(v) && v == 0) return std::nullopt;  // -0 needs a NUMBER
    if (auto rk = asInt(v)) return rk;
    if (auto rk = asInt(v * 100); rk && biff::RkValue(*rk | 1) == v) return *rk | 1;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    if ((bits & 0x3FFFFFFFFull) == 0) return static_cast<uint32_t>(bits >> 32);
    return std::nullopt;
}

// A kept formula can be written back unless it refers to a shared or array
// formula whose host cell lost its records (its value was changed).
// FORMULA: row, col, xf, result (8 bytes), flags u16, chn u32, size u16, tokens.
bool KeepFormula(const Sheet& sheet, uint32_t row, uint16_t col) {
    const auto& f = sheet.formulas();
    if (f.empty()) return false;
    auto it = f.find(Key(row, col));
    if (it == f.end()) return false;
    const std::vector<uint8_t>& blob = it->second;
    if (blob.size() < 4 + 27) return true;
    uint8_t ptg = blob[4 + 22];
    if (ptg != 0x01 && ptg != 0x02) return true;  // ptgExp, ptgTbl
    uint16_t hostRow = biff::U16(&blob[4 + 23]), hostCol = biff::U16(&blob[4 + 25]);
    if (hostRow == row && hostCol == col) return true;
    return hostCol < Sheet::kMaxCols && f.count(Key(hostRow, hostCol)) != 0;
}

class Writer {
  public:
    explicit Writer(const Workbook& wb) : wb_(wb), g_(wb.retained.get()) {
        if (g_) styles_.firstNew = g_->xfCount;
    }

    cj::Result<std::vector<uint8_t>> run() {
        if (auto st = validate(); !st) return st.error();
        if (auto st = collectStrings(); !st) return st.error();
        std::vector<size_t> sheetOffsetAt;
        writeGlobals(sheetOffsetAt);
        for (size_t i = 0; i < wb_.sheets().size(); ++i) {
            s_.bytes().put32(sheetOffsetAt[i], static_cast<uint32_t>(s_.pos()));
            writeSheet(wb_.sheets()[i], i == 0);
        }
        std::vector<uint8_t>& out = s_.bytes().data();
        if (out.size() < kMinStreamSize) out.resize(kMinStreamSize, 0);
        return std::move(out);
    }

  private:
    static cj::Error Invalid(std::string message) {
        return cj::Error{cj::ErrorCode::Invalid, std::move(message)};
    }

    cj::Status validate() {
        if (wb_.sheets().empty()) return Invalid("工作簿中没有工作表");
        std::vector<std::u16string> seen;
        for (const Sheet& sh : wb_.sheets()) {
            std::u16string name = cj::Utf8ToUtf16(sh.name());
            if (name.empty() || name.size() > 31 ||
                name.find_first_of(u"[]:*?/\\") != std::u16string::npos)
                return Invalid("工作表名称“" + sh.name() +
                               "”无效：名称须为 1 到 31 个字符，且不含 [ ] : * ? / \\");
            std::u16string folded = name;
            for (char16_t& c : folded)
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
            if (std::find(seen.begin(), seen.end(), folded) != seen.end())
                return Invalid("工作表名称“" + sh.name() + "”重复");
            seen.push_back(folded);
            for (const Range& m : sh.merges())
                if (m.firstRow > m.lastRow || m.firstCol > m.lastCol ||
                    m.lastRow >= Sheet::kMaxXlsRows || m.lastCol >= Sheet::kMaxCols)
                    return Invalid("工作表“" + sh.name() + "”中有无效的合并区域");
            if (sh.out_of_range() || sh.row_count() > Sheet::kMaxXlsRows ||
                (!sh.row_heights().empty() &&
                 sh.row_heights().rbegin()->first >= Sheet::kMaxXlsRows))
                return Invalid("工作表“" + sh.name() +
                               "”超出 .xls 的范围（最多 65536 行、256 列）");
            for (const auto& [row, height] : sh.row_heights())
                if (height > Sheet::kMaxRowHeight)
                    return Invalid("工作表“" + sh.name() + "”第 " + std::to_string(row + 1) +
                                   " 行的行高超过 409 磅");
            if (const auto& ps = sh.page_setup()) {
                if (cj::Utf8ToUtf16(ps->footer).size() > 255)
                    return Invalid("工作表“" + sh.name() + "”的页脚超过 255 个字符");
                if (cj::Utf8ToUtf16(ps->header).size() > 255)
                    return Invalid("工作表“" + sh.name() + "”的页眉超过 255 个字符");
                if (ps->titleRows && g_ && !CanAddNames(*g_))
                    return Invalid("工作簿已有名称或外部引用，无法为工作表“" + sh.name() +
                                   "”设置打印标题行");
            }
        }
        return {};
    }

    // Print titles need the names and references of a workbook to be ours alone.
    static bool CanAddNames(const RetainedData& g) {
        return std::none_of(g.records.begin(), g.records.end(), [](const KeptRecord& k) {
            return k.type == biff::kName || k.type == biff::kExternSheet ||
                   k.type == biff::kSupBook;
        });
    }

    uint16_t cellXf(const Sheet& sh, const Sheet::CellData& c) {
        if (const CellStyle* style = sh.style_of(c)) return styles_.xf(*style);
        return g_ ? c.xf : Sheet::kDefaultXf;  // a file's XF means nothing without its globals
    }

    // First pass: string table entries and the added formats, in cell order.
    cj::Status collectStrings() {
        for (const Sheet& sh : wb_.sheets()) {
            const auto& rows = sh.rows();
            for (uint32_t r = 0; r < rows.size(); ++r)
                for (const auto& c : rows[r]) {
                    if (const CellStyle* style = sh.style_of(c)) styles_.xf(*style);
                    if (c.kind == CellKind::Text && !KeepFormula(sh, r, c.col)) {
                        std::string text(sh.text_of(c));
                        if (cj::Utf8ToUtf16(text).size() > kMaxTextChars)
                            return Invalid("工作表“" + sh.name() +
                                           "”中有单元格的文字超过 32767 个字符");
                        sstIndex_.push_back(sst_.add(text));
                    }
                }
        }
        return {};
    }

    void writeGlobals(std::vector<size_t>& sheetOffsetAt) {
        Bytes bof;
        bof.u16(biff::kBiff8);
        bof.u16(biff::kGlobals);
        bof.u16(0x0DBB);
        bof.u16(0x07CC);
        bof.u32(0);
        bof.u32(0x06);
        s_.rec(biff::kBof, bof);
        if (!g_) {
            writeFreshGlobals(sheetOffsetAt);
        } else {
            for (const KeptRecord& k : g_->records) {
                switch (k.slot) {
                    case Slot::None:
                        s_.rec(k.type, k.data);
                        break;
                    case Slot::BoundSheets:
                        writeBoundSheets(sheetOffsetAt);
                        break;
                    case Slot::NewFonts:
                        writeNewFonts();
                        break;
                    case Slot::NewXfs:
                        writeNewXfs();
                        break;
                    case Slot::Sst:
                        sst_.write(s_);
                        break;
                    case Slot::Names:
                        writeNames();
                        break;
                    default:
                        break;
                }
            }
        }
        s_.rec(biff::kEof, {});
    }

    void writeFreshGlobals(std::vector<size_t>& sheetOffsetAt) {
        Bytes cp;
        cp.u16(1200);  // UTF-16
        s_.rec(biff::kCodepage, cp);
        // WINDOW1: position and size (twips), flags, active tab, first tab,
        // selected tabs, tab bar ratio.
        Bytes w1;
        for (int v : {0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 600}) w1.u16(static_cast<uint16_t>(v));
        s_.rec(biff::kWindow1, w1);
        // Fonts 0-3 and 5 (index 4 does not exist); 5 is the bold one.
        for (int i = 0; i < 5; ++i) {
            Bytes f = Font(i == 4);
            s_.rec(biff::kFont, f);
        }
        // XF 0-14: style formats; 15: the default cell format.
        for (int i = 0; i < 15; ++i) {
            Bytes x;
            PutXf(x, 0, 0xFFF5, kAlignBottom, i == 0 ? 0 : 0xF4, 0, 0, kAutoPatternColours);
            s_.rec(biff::kXf, x);
        }
        Bytes x15;
        PutXf(x15, 0, 0x0001, kAlignBottom, 0, 0, 0, kAutoPatternColours);
        s_.rec(biff::kXf, x15);
        for (const CellStyle& st : styles_.added) {
            Bytes x = StyleXf(st, st.bold ? 5 : 0);
            s_.rec(biff::kXf, x);
        }
        // STYLE: built-in "Normal" on XF 0.
        Bytes style;
        style.u16(0x8000);
        style.u8(0);
        style.u8(0xFF);
        s_.rec(biff::kStyle, style);
        writeBoundSheets(sheetOffsetAt);
        writeNames();
        sst_.write(s_);
    }

    // Print titles are each sheet's built-in name Print_Titles, a 3-D reference
    // that goes through EXTERNSHEET to a SUPBOOK standing for this workbook.
    // SUPBOOK: sheet count u16, 0x0401 ("this workbook").
    // EXTERNSHEET: count u16, then SUPBOOK index u16, first and last sheet u16.
    // NAME: flags u16 (0x20 built-in), shortcut u8, name length u8, formula
    // size u16, reserved u16, sheet u16 (from 1), reserved u8 x4, name (flags
    // u8, chars: built-in 0x07 is Print_Titles), formula: ptgArea3d (0x3B),
    // EXTERNSHEET index u16, first row, last row, first col, last col (u16 each).
    void writeNames() {
        std::vector<uint16_t> titled;  // sheet indexes
        for (size_t i = 0; i < wb_.sheets().size(); ++i)
            if (const auto& ps = wb_.sheets()[i].page_setup(); ps && ps->titleRows)
                titled.push_back(static_cast<uint16_t>(i));
        if (titled.empty()) return;
        Bytes supbook;
        supbook.u16(static_cast<uint16_t>(wb_.sheets().size()));
        supbook.u16(0x0401);
        s_.rec(biff::kSupBook, supbook);
        Bytes externSheet;
        externSheet.u16(static_cast<uint16_t>(titled.size()));
        for (uint16_t sheet : titled) {
            externSheet.u16(0);
            externSheet.u16(sheet);
            externSheet.u16(sheet);
        }
        s_.rec(biff::kExternSheet, externSheet);
        for (size_t i = 0; i < titled.size(); ++i) {
            const uint16_t rows = wb_.sheets()[titled[i]].page_setup()->titleRows;
            Bytes name;
            name.u16(0x0020);
            name.u8(0);
            name.u8(1);
            name.u16(11);
            name.u16(0);
            name.u16(static_cast<uint16_t>(titled[i] + 1));
            name.u32(0);
            name.u8(0);
            name.u8(0x07);
            name.u8(0x3B);
            name.u16(static_cast<uint16_t>(i));
            name.u16(0);
            name.u16(static_cast<uint16_t>(rows - 1));
            name.u16(0);
            name.u16(Sheet::kMaxCols - 1);
            s_.rec(biff::kName, name);
        }
    }

    // BOUNDSHEET: stream offset of the sheet's BOF u32 (filled in later),
    // visibility u8, sheet type u8 (0 worksheet), name.
    void writeBoundSheets(std::vector<size_t>& sheetOffsetAt) {
        for (const Sheet& sh : wb_.sheets()) {
            Bytes b;
            b.u32(0);
            b.u8(sh.retained ? sh.retained->visibility : 0);
            b.u8(0);
            PutShortString(b, cj::Utf8ToUtf16(sh.name()));
            sheetOffsetAt.push_back(s_.pos() + 4);
            s_.rec(biff::kBoundSheet, b);
        }
    }

    uint16_t boldFontIndex() const {
        // A file's own fonts are kept; a bold one is added after them.
        return g_->fontCount >= 4 ? g_->fontCount + 1 : g_->fontCount;
    }

    void writeNewFonts() {
        if (!styles_.anyBold()) return;
        Bytes f;
        if (g_->font0.size() >= 14) {
            f.raw(g_->font0);
            f.put16(6, 700);
        } else {
            f = Font(true);
        }
        s_.rec(biff::kFont, f);
    }

    void writeNewXfs() {
        for (const CellStyle& st : styles_.added) {
            Bytes x = StyleXf(st, st.bold ? boldFontIndex() : 0);
            s_.rec(biff::kXf, x);
        }
    }

    void writeSheet(const Sheet& sh, bool first) {
        Bytes bof;
        bof.u16(biff::kBiff8);
        bof.u16(biff::kWorksheet);
        bof.u16(0x0DBB);
        bof.u16(0x07CC);
        bof.u32(0);
        bof.u32(0x06);
        s_.rec(biff::kBof, bof);
        const RetainedData* kept = g_ ? sh.retained.get() : nullptr;
        if (kept) {
            for (const KeptRecord& k : kept->records) {
                switch (k.slot) {
                    case Slot::None:
                        if (!sh.page_setup() || !IsPageSetupRecord(k.type)) s_.rec(k.type, k.data);
                        break;
                    case Slot::PageSetup:
                        writePageSetup(sh, kept);
                        break;
                    case Slot::Protection:
                        writeProtection(sh);
                        break;
                    case Slot::ColInfo:
                        writeColInfo(sh, kept);
                        break;
                    case Slot::Cells:
                        writeCells(sh, kept);
                        break;
                    case Slot::Merges:
                        writeMerges(sh);
                        break;
                    default:
                        break;
                }
            }
        } else {
            writePageSetup(sh, nullptr);
            writeProtection(sh);
            Bytes dcw;
            dcw.u16(8);
            s_.rec(biff::kDefColWidth, dcw);
            writeColInfo(sh, nullptr);
            writeCells(sh, nullptr);
            // WINDOW2: flags (grid, headers, zeros, outline; the first sheet
            // selected and shown), top row, left column, grid colour, zooms.
            Bytes w2;
            w2.u16(first ? 0x06B6 : 0x00B6);
            w2.u16(0);
            w2.u16(0);
            w2.u32(64);
            w2.u16(0);
            w2.u16(0);
            w2.u32(0);
            s_.rec(biff::kWindow2, w2);
            writeMerges(sh);
        }
        s_.rec(biff::kEof, {});
    }

    // WSBOOL: flags u16; bit 8 makes SETUP's fit sizes count.
    // HEADER, FOOTER: the text (count u16, flags u8, chars); no record without one.
    // HCENTER: u16, 1 to centre the page between the margins.
    // SETUP: paper size u16 (9 A4), scale % u16, first page number u16, fit
    // width u16, fit height u16, flags u16 (bit 1 portrait), resolutions u16
    // x2, header and footer margins f64 (inches), copies u16.
    void writePageSetup(const Sheet& sh, const RetainedData* kept) {
        const auto& ps = sh.page_setup();
        if (!ps) return;
        uint16_t wsbool = 0x04C1;  // what a new sheet has: page breaks, outline symbols
        if (kept)
            for (const KeptRecord& k : kept->records)
                if (k.slot == Slot::None && k.type == biff::kWsBool && k.data.size() >= 2)
                    wsbool = biff::U16(k.data.data());
        const bool fit = ps->fitWidth || ps->fitHeight;
        Bytes b;
        b.u16(fit ? wsbool | 0x0100 : wsbool & ~0x0100);
        s_.rec(biff::kWsBool, b);
        for (const auto& [type, value] :
             {std::pair{biff::kHeader, &ps->header}, std::pair{biff::kFooter, &ps->footer}}) {
            if (value->empty()) continue;
            std::u16string text = cj::Utf8ToUtf16(*value);
            bool wide = NeedsWide(text);
            Bytes f;
            f.u16(static_cast<uint16_t>(text.size()));
            f.u8(wide ? 1 : 0);
            PutChars(f, text, wide);
            s_.rec(type, f);
        }
        if (ps->centerHorizontally) {
            Bytes h;
            h.u16(1);
            s_.rec(biff::kHCenter, h);
        }
        Bytes setup;
        for (int v :
             {9, 100, 1, int{ps->fitWidth}, int{ps->fitHeight}, ps->landscape ? 0 : 2, 600, 600})
            setup.u16(static_cast<uint16_t>(v));
        setup.f64(0.3);
        setup.f64(0.3);
        setup.u16(1);
        s_.rec(biff::kSetup, setup);
    }

    void writeProtection(const Sheet& sh) {
        if (!sh.is_protected()) return;
        Bytes one;
        one.u16(1);
        s_.rec(biff::kProtect, one);
        s_.rec(biff::kScenProtect, one);
        s_.rec(biff::kObjProtect, one);
        uint16_t hash = sh.password().empty() ? sh.password_hash_read : PasswordHash(sh.password());
        if (hash) {
            Bytes p;
            p.u16(hash);
            s_.rec(biff::kPassword, p);
        }
    }

    // COLINFO: first col, last col, width (1/256 char), XF, flags, reserved.
    void writeColInfo(const Sheet& sh, const RetainedData* kept) {
        if (kept && kept->widthsRead == sh.column_widths()) {
            for (const auto& d : kept->colInfos) s_.rec(biff::kColInfo, d);
            return;
        }
        const auto& w = sh.column_widths();
        for (auto it = w.begin(); it != w.end();) {
            auto last = it;
            while (std::next(last) != w.end() && std::next(last)->first == last->first + 1 &&
                   std::next(last)->second == it->second)
                ++last;
            Bytes b;
            b.u16(it->first);
            b.u16(last->first);
            b.u16(it->second);
            b.u16(Sheet::kDefaultXf);
            b.u16(0);
            b.u16(0);
            s_.rec(biff::kColInfo, b);
            it = std::next(last);
        }
    }

    // MERGEDCELLS: count u16, then per range first row, last row, first col,
    // last col (u16 each); at most 1026 ranges a record.
    void writeMerges(const Sheet& sh) {
        const auto& m = sh.merges();
        for (size_t i = 0; i < m.size(); i += 1026) {
            size_t n = std::min<size_t>(1026, m.size() - i);
            Bytes b;
            b.u16(static_cast<uint16_t>(n));
            for (size_t j = i; j < i + n; ++j) {
                b.u16(static_cast<uint16_t>(m[j].firstRow));
                b.u16(static_cast<uint16_t>(m[j].lastRow));
                b.u16(m[j].firstCol);
                b.u16(m[j].lastCol);
            }
            s_.rec(biff::kMergedCells, b);
        }
    }

    void writeCells(const Sheet& sh, const RetainedData* kept) {
        const auto& rows = sh.rows();
        // DIMENSIONS: first row u32, last row + 1 u32, first col u16, last col + 1 u16, reserved.
        uint32_t r0 = UINT32_MAX, r1 = 0;
        uint16_t c0 = UINT16_MAX, c1 = 0;
        for (uint32_t r = 0; r < rows.size(); ++r) {
            if (rows[r].empty()) continue;
            r0 = std::min(r0, r), r1 = r + 1;
            c0 = std::min<uint16_t>(c0, rows[r].front().col);
            c1 = std::max<uint16_t>(c1, static_cast<uint16_t>(rows[r].back().col + 1));
        }
        if (r1 == 0) r0 = 0, c0 = 0;
        Bytes dim;
        dim.u32(r0);
        dim.u32(r1);
        dim.u16(c0);
        dim.u16(c1);
        dim.u16(0);
        s_.rec(biff::kDimensions, dim);

        // Rows in blocks of 32: the ROW records, then the block's cells.
        uint32_t end = static_cast<uint32_t>(rows.size());
        if (kept && !kept->rowRecords.empty())
            end = std::max(end, kept->rowRecords.back().first + 1);
        if (!sh.row_heights().empty()) end = std::max(end, sh.row_heights().rbegin()->first + 1);
        for (uint32_t block = 0; block < end; block += 32) {
            uint32_t blockEnd = std::min(end, block + 32);
            for (uint32_t r = block; r < blockEnd; ++r) writeRow(sh, kept, r);
            for (uint32_t r = block; r < blockEnd && r < rows.size(); ++r)
                for (const auto& c : rows[r]) writeCell(sh, r, c);
        }
    }

    // ROW: row u16, first col u16, last col + 1 u16, height u16 (twips),
    // reserved u16 x2, flags u16 (bit 6: the height is set, bit 8 always
    // on), XF u16.
    void writeRow(const Sheet& sh, const RetainedData* kept, uint32_t r) {
        const Sheet::Row cells = r < sh.rows().size() ? sh.rows()[r] : Sheet::Row();
        const RetainedData::RowRecord* keptRow = kept ? kept->rowRecord(r) : nullptr;
        auto height = sh.row_heights().find(r);
        const bool ownHeight = height != sh.row_heights().end();
        if (cells.empty() && !keptRow && !ownHeight) return;
        Bytes b;
        if (keptRow) {
            b.raw(*keptRow);
        } else {
            for (int v : {0, 0, 0, int{kDefaultRowHeight}, 0, 0, 0x0100, int{Sheet::kDefaultXf}})
                b.u16(static_cast<uint16_t>(v));
        }
        b.put16(0, static_cast<uint16_t>(r));
        bool any = !cells.empty();
        b.put16(2, any ? cells.front().col : 0);
        b.put16(4, any ? static_cast<uint16_t>(cells.back().col + 1) : 0);
        if (ownHeight) {
            uint16_t flags = biff::U16(&b.data()[12]);
            b.put16(6, height->second ? height->second : kDefaultRowHeight);
            b.put16(12, height->second ? flags | 0x0040 : flags & ~0x0040);
        }
        s_.rec(biff::kRow, b);
    }

    void writeCell(const Sheet& sh, uint32_t r, const Sheet::CellData& c) {
        uint16_t xf = cellXf(sh, c);
        if (KeepFormula(sh, r, c.col)) {
            std::vector<uint8_t> blob = sh.formulas().at(Key(r, c.col));
            blob[4 + 4] = static_cast<uint8_t>(xf);
            blob[4 + 5] = static_cast<uint8_t>(xf >> 8);
            blob[4 + 14] |= 1;  // recalculate on open: its inputs may have changed
            s_.raw(blob);
            return;
        }
        Bytes b;
        b.u16(static_cast<uint16_t>(r));
        b.u16(c.col);
        b.u16(xf);
        switch (c.kind) {
            case CellKind::Empty:
                s_.rec(biff::kBlank, b);
                break;
            case CellKind::Text:
                b.u32(sstIndex_[nextText_++]);
                s_.rec(biff::kLabelSst, b);
                break;
            case CellKind::Boolean:
            case CellKind::Error:
                b.u8(static_cast<uint8_t>(c.number));
                b.u8(c.kind == CellKind::Error ? 1 : 0);
                s_.rec(biff::kBoolErr, b);
                break;
            case CellKind::Number:
                if (auto rk = RkFor(c.number)) {
                    b.u32(*rk);
                    s_.rec(biff::kRk, b);
                } else {
                    b.f64(c.number);
                    s_.rec(biff::kNumber, b);
                }
                break;
        }
    }

    const Workbook& wb_;
    const RetainedData* g_;
    Stream s_;
    Sst sst_;
    Styles styles_;
    std::vector<uint32_t> sstIndex_;
    size_t nextText_ = 0;
};

}  // namespace

cj::Result<std::vector<uint8_t>> WriteWorkbookToMemory(const Workbook& workbook) {
    Writer w(workbook);
    auto stream = w.run();
    if (!stream) return stream.error();
    return WrapInCompoundFile(*stream);
}

cj::Status WriteWorkbook(const Workbook& workbook, const std::filesystem::path& path) {
    auto bytes = WriteWorkbookToMemory(workbook);
    if (!bytes)
        return cj::Error{bytes.error().code,
                         "无法写入文件“" + cj::PathText(path) + "”：" + bytes.error().message};
    return cj::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace xls
