// BIFF8 and BIFF5 reader. It treats every file as hostile: each record's
// length is checked against the stream, counts are checked against the bytes
// that could hold them before anything is allocated, and sheets may not overlap
// so that no byte is parsed twice. Besides the model it keeps, for BIFF8, the
// records it does not interpret (see retained.h) so that a read-modify-write
// keeps the rest of the file.
#include <algorithm>
#include <string>

#include "common/atomic_file.h"
#include "common/encoding.h"
#include "common/text.h"
#include "platform/xls/biff.h"
#include "platform/xls/container.h"
#include "platform/xls/reader.h"
#include "platform/xls/retained.h"
#include "platform/xls/workbook.h"

namespace xls {

namespace {

using biff::U16;
using biff::U32;

constexpr size_t kMaxFileBytes = size_t{256} << 20;

struct Record {
    size_t offset = 0;  // of the header in the stream
    uint16_t type = 0;
    std::span<const uint8_t> data;
    std::span<const uint8_t> whole() const { return {data.data() - 4, data.size() + 4}; }
};

// A failure while parsing; the message is complete.
struct Failure {
    cj::Error error;
};

// Reads data that may go on in CONTINUE records: `segments` are the record
// bodies in order. Strings resume after a split with a fresh flags byte.
class Segments {
  public:
    explicit Segments(std::vector<std::span<const uint8_t>> segs) : segs_(std::move(segs)) {}

    bool u8(uint8_t& v) {
        if (!ensure(1)) return false;
        v = segs_[i_][pos_++];
        return true;
    }
    bool u16(uint16_t& v) {
        uint8_t a, b;
        if (!u8(a) || !u8(b)) return false;
        v = static_cast<uint16_t>(a | b << 8);
        return true;
    }
    bool u32(uint32_t& v) {
        uint16_t a, b;
        if (!u16(a) || !u16(b)) return false;
        v = a | static_cast<uint32_t>(b) << 16;
        return true;
    }
    bool skip(size_t n) {
        while (n > 0) {
            if (!ensure(1)) return false;
            size_t k = std::min(n, segs_[i_].size() - pos_);
            pos_ += k;
            n -= k;
        }
        return true;
    }
    // `count` characters; at a record boundary the next record starts with a
    // flags byte giving the width of what follows.
    bool chars(size_t count, bool wide, std::u16string& out) {
        out.clear();
        while (count > 0) {
            if (pos_ == segs_[i_].size()) {
                if (i_ + 1 >= segs_.size()) return false;
                ++i_, pos_ = 0;
                uint8_t flags;
                if (!u8(flags)) return false;
                wide = flags & 1;
            }
            size_t width = wide ? 2 : 1;
            size_t avail = (segs_[i_].size() - pos_) / width;
            if (avail == 0) return false;  // half a character before the split
            size_t n = std::min(count, avail);
            const uint8_t* p = segs_[i_].data() + pos_;
            const size_t at = out.size();
            out.resize(at + n);  // n is bounded by the bytes at hand
            for (size_t k = 0; k < n; ++k)
                out[at + k] = wide ? static_cast<char16_t>(U16(p + 2 * k)) : char16_t{p[k]};
            pos_ += n * width;
            count -= n;
        }
        return true;
    }
    size_t remaining() const {
        size_t n = segs_.empty() ? 0 : segs_[i_].size() - pos_;
        for (size_t k = i_ + 1; k < segs_.size(); ++k) n += segs_[k].size();
        return n;
    }

  private:
    bool ensure(size_t) {
        while (i_ < segs_.size() && pos_ == segs_[i_].size()) {
            if (i_ + 1 == segs_.size()) return false;
            ++i_, pos_ = 0;
        }
        return i_ < segs_.size();
    }

    std::vector<std::span<const uint8_t>> segs_;
    size_t i_ = 0, pos_ = 0;
};

struct BoundSheet {
    uint32_t offset;
    uint8_t visibility, type;
    std::string name;
};

class Reader {
  public:
    Reader(std::span<const uint8_t> stream, std::string file)
        : s_(stream), file_(std::move(file)) {}

    Workbook run() {
        std::vector<BoundSheet> bound = readGlobals();
        std::vector<std::pair<size_t, size_t>> parsed;  // byte ranges of the sheets read so far
        for (const BoundSheet& b : bound) {
            if (b.type != 0) continue;  // chart and macro sheets are not ours
            if (b.offset >= s_.size()) corrupt("工作表“" + b.name + "”的位置超出数据流");
            for (auto [from, to] : parsed)
                if (b.offset >= from && b.offset < to) corrupt("工作表的位置互相重叠");
            size_t end = readSheet(b);
            for (auto [from, to] : parsed)
                if (from >= b.offset && from < end) corrupt("工作表的位置互相重叠");
            parsed.emplace_back(b.offset, end);
        }
        return std::move(wb_);
    }

    [[noreturn]] void corrupt(const std::string& detail) {
        throw Failure{cj::Error{cj::ErrorCode::BadFormat, "文件“" + file_ + "”已损坏：" + detail}};
    }

  private:
    // The record at `pos`; false at the end of the stream.
    bool next(size_t& pos, Record& r) {
        if (pos + 4 > s_.size()) return false;
        r.offset = pos;
        r.type = U16(&s_[pos]);
        uint16_t len = U16(&s_[pos + 2]);
        if (len > s_.size() - pos - 4)
            corrupt("记录超出数据流末尾（偏移 " + std::to_string(pos) + "）");
        r.data = s_.subspan(pos + 4, len);
        pos += 4 + len;
        return true;
    }

    void need(const Record& r, size_t n) {
        if (r.data.size() < n)
            corrupt("记录过短（类型 0x" + Hex(r.type) + "，偏移 " + std::to_string(r.offset) +
                    "）");
    }

    static std::string Hex(uint16_t v) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", v);
        return buf;
    }

    // Text of a BIFF5 byte string in the workbook's code page.
    std::string Bytes8(std::span<const uint8_t> b) const {
        return cj::CodepageToUtf8(
            std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), codepage_);
    }

    // A string with a 16-bit (or 8-bit) count at `at`: BIFF8 adds a flags byte
    // (bit 0: two-byte characters); BIFF5 has bytes in the code page.
    std::string StringAt(const Record& r, size_t at, bool shortCount) {
        size_t head = shortCount ? 1 : 2;
        need(r, at + head);
        size_t cch = shortCount ? r.data[at] : U16(&r.data[at]);
        at += head;
        if (!biff8_) {
            need(r, at + cch);
            return Bytes8(r.data.subspan(at, cch));
        }
        need(r, at + 1);
        bool wide = r.data[at] & 1;
        at += 1;
        need(r, at + cch * (wide ? 2 : 1));
        std::u16string u;
        u.reserve(cch);
        for (size_t i = 0; i < cch; ++i)
            u.push_back(wide ? static_cast<char16_t>(U16(&r.data[at + 2 * i]))
                             : char16_t{r.data[at + i]});
        return cj::Utf16ToUtf8(u);
    }

    std::vector<BoundSheet> readGlobals() {
        size_t pos = 0;
        Record r;
        if (!next(pos, r)) throw Failure{NotXls(file_, "工作簿数据是空的")};
        if (r.type == 0x0009 || r.type == 0x0209 || r.type == 0x0409)
            throw Failure{NotXls(file_,
                                 "它是 Excel 5.0 之前的旧格式，请在 Excel 中另存为“Excel 97-2003 "
                                 "工作簿”后再导入")};
        if (r.type != biff::kBof || r.data.size() < 4) throw Failure{NotXls(file_)};
        uint16_t version = U16(&r.data[0]);
        if (version != biff::kBiff8 && version != biff::kBiff5) throw Failure{NotXls(file_)};
        biff8_ = version == biff::kBiff8;
        codepage_ = biff8_ ? 1200 : 1252;

        auto g = std::make_shared<RetainedData>();
        auto xfStyles = std::make_shared<std::vector<CellStyle>>();
        std::vector<bool> fontBold;
        std::vector<BoundSheet> bound;
        std::vector<std::span<const uint8_t>> sst;
        auto slot = [&](Slot s) { g->records.push_back(KeptRecord{s, 0, {}}); };
        auto keep = [&](const Record& rec) {
            g->records.push_back(
                KeptRecord{Slot::None, rec.type, {rec.data.begin(), rec.data.end()}});
        };
        bool inSst = false, sawEof = false;
        while (next(pos, r)) {
            if (r.type == biff::kContinue && inSst) {
                sst.push_back(r.data);
                continue;
            }
            inSst = false;
            switch (r.type) {
                case biff::kEof:
                    sawEof = true;
                    break;
                case biff::kFilepass:
                    throw Failure{
                        cj::Error{cj::ErrorCode::Encrypted,
                                  "文件“" + file_ + "”已加密，请在 Excel 中取消密码后另存再导入"}};
                case biff::kCodepage:
                    need(r, 2);
                    if (!biff8_) codepage_ = U16(&r.data[0]);
                    // A BIFF5 file's texts are bytes: one that claims UTF-16
                    // (as a program writes it) is read in the local code page.
                    if (!biff8_ && codepage_ == 1200) {
                        codepage_ = 936;
                        wb_.codepageDoubted = true;
                    }
                    keep(r);
                    break;
                case biff::kBoundSheet: {
                    need(r, 6);
                    if (bound.empty()) slot(Slot::BoundSheets);
                    if (bound.size() >= kMaxSheets)
                        throw Failure{cj::Error{
                            cj::ErrorCode::TooLarge,
                            "文件“" + file_ + "”中的工作表超过 " + std::to_string(kMaxSheets) +
                                " 张，不是电子表格程序保存的成绩表：它可能已经损坏，"
                                "或是为攻击程序而特意制作的。请用电子表格程序打开它，另存后再导"
                                "入"}};
                    bound.push_back(
                        BoundSheet{U32(&r.data[0]), r.data[4], r.data[5], StringAt(r, 6, true)});
                    break;
                }
                case biff::kFont:
                    need(r, 8);
                    if (g->fontCount == 0) g->font0.assign(r.data.begin(), r.data.end());
                    fontBold.push_back(U16(&r.data[6]) >= 700);
                    ++g->fontCount;
                    keep(r);
                    break;
                case biff::kXf:
                    if (biff8_) {
                        need(r, 20);
                        xfStyles->push_back(DecodeXf(r.data, fontBold));
                    }
                    ++g->xfCount;
                    keep(r);
                    break;
                case biff::kSst:
                    sst = {r.data};
                    inSst = true;
                    slot(Slot::Sst);
                    break;
                case biff::kExtSst:
                    break;  // rewritten with the string table
                default:
                    keep(r);
            }
            if (sawEof) break;
        }
        if (!sawEof) corrupt("工作簿的全局部分不完整");
        if (biff8_) readSst(sst);

        // Fonts and formats added for new styles go after the file's own.
        auto lastOf = [&](uint16_t type) {
            for (size_t i = g->records.size(); i > 0; --i)
                if (g->records[i - 1].slot == Slot::None && g->records[i - 1].type == type)
                    return i;
            return size_t{0};
        };
        if (size_t at = lastOf(biff::kFont))
            g->records.insert(g->records.begin() + static_cast<ptrdiff_t>(at),
                              KeptRecord{Slot::NewFonts, 0, {}});
        if (size_t at = lastOf(biff::kXf))
            g->records.insert(g->records.begin() + static_cast<ptrdiff_t>(at),
                              KeptRecord{Slot::NewXfs, 0, {}});
        if (std::none_of(g->records.begin(), g->records.end(),
                         [](const KeptRecord& k) { return k.slot == Slot::Sst; }))
            slot(Slot::Sst);
        // Names for print titles go after the sheets and the country.
        auto names = std::find_if(g->records.begin(), g->records.end(), [](const KeptRecord& k) {
            return k.slot == Slot::BoundSheets || k.slot == Slot::Sst;
        });
        if (names->slot == Slot::BoundSheets) ++names;
        while (names != g->records.end() && names->type == biff::kCountry) ++names;
        g->records.insert(names, KeptRecord{Slot::Names, 0, {}});
        g->xfStyles = xfStyles;
        // A BIFF5 file's records mean nothing in a BIFF8 file: it is written afresh.
        if (biff8_ && lastOf(biff::kXf) && g->xfCount >= 16) wb_.retained = g;
        globals_ = g;
        return bound;
    }

    // XF: see the layout in writer.cpp.
    static CellStyle DecodeXf(std::span<const uint8_t> d, const std::vector<bool>& fontBold) {
        CellStyle st;
        uint16_t font = U16(&d[0]);
        size_t fi = font >= 4 ? font - 1u : font;  // font 4 does not exist
        st.bold = fi < fontBold.size() && fontBold[fi];
        st.locked = U16(&d[4]) & 1;
        switch (d[6] & 7) {
            case 1:
                st.halign = HAlign::Left;
                break;
            case 2:
            case 6:
                st.halign = HAlign::Center;
                break;
            case 3:
                st.halign = HAlign::Right;
                break;
            default:
                break;
        }
        switch ((d[6] >> 4) & 7) {
            case 0:
                st.valign = VAlign::Top;
                break;
            case 1:
                st.valign = VAlign::Center;
                break;
            default:
                break;
        }
        uint32_t borders = U32(&d[10]);
        st.border = (borders & 0xF) && (borders & 0xF0) && (borders & 0xF00) && (borders & 0xF000);
        if ((U32(&d[14]) >> 26) == 1) st.fill = static_cast<uint8_t>(U16(&d[18]) & 0x7F);
        return st;
    }

    // SST: total u32, unique u32, then strings: count u16, flags u8 (1 two-byte,
    // 4 phonetic block, 8 rich runs), [runs u16], [phonetic size u32], chars,
    // runs (4 bytes each), phonetic data.
    void readSst(const std::vector<std::span<const uint8_t>>& segs) {
        if (segs.empty()) return;
        Segments in(segs);
        uint32_t total, unique;
        if (!in.u32(total) || !in.u32(unique)) corrupt("共享字符串表过短");
        // Every string takes at least three bytes: never trust the count alone.
        sst_.reserve(std::min<size_t>(unique, in.remaining() / 3));
        std::u16string u;
        for (uint32_t i = 0; i < unique; ++i) {
            uint16_t cch;
            uint8_t flags;
            if (!in.u16(cch))
                corrupt("共享字符串表声明了 " + std::to_string(unique) + " 个字符串，实际只有 " +
                        std::to_string(i) + " 个");
            if (!in.u8(flags)) corrupt("共享字符串表不完整");
            uint16_t runs = 0;
            uint32_t ext = 0;
            if ((flags & 8) && !in.u16(runs)) corrupt("共享字符串表不完整");
            if ((flags & 4) && !in.u32(ext)) corrupt("共享字符串表不完整");
            if (!in.chars(cch, flags & 1, u) || !in.skip(size_t{runs} * 4) || !in.skip(ext))
                corrupt("共享字符串表不完整");
            sst_.push_back(cj::Utf16ToUtf8(u));
        }
    }

    // A cell's XF index as the sheet keeps it: BIFF5 formats are not kept, and
    // no file has 32,768 of them.
    uint16_t fileXf(uint16_t xf) const {
        return biff8_ && xf < Sheet::kStyled ? xf : Sheet::kDefaultXf;
    }

    Sheet::CellData* cell(Sheet& sh, const Record& r, uint16_t row, uint16_t col, uint16_t xf) {
        if (col >= Sheet::kMaxCols)
            corrupt("单元格的列号超出范围（偏移 " + std::to_string(r.offset) + "）");
        if (++cells_ > kMaxXlsCells)
            throw Failure{cj::Error{cj::ErrorCode::TooLarge,
                                    "文件“" + file_ + "”过大：单元格超过 " +
                                        std::to_string(kMaxXlsCells / 10000) + " 万个"}};
        Sheet::CellData* c = sh.at(row, col);
        c->xf = fileXf(xf);
        return c;
    }

    void setNumber(Sheet& sh, const Record& r, uint16_t row, uint16_t col, uint16_t xf, double v) {
        setNumeric(cell(sh, r, row, col, xf), CellKind::Number, v);
    }

    // A number, truth value (0/1) or error code.
    static void setNumeric(Sheet::CellData* c, CellKind kind, double v) {
        c->kind = kind;
        c->number = v;
    }

    static void setText(Sheet& sh, Sheet::CellData* c, std::string text) {
        c->kind = CellKind::Text;
        c->text = sh.add_text(text);
    }

    // What reading one sheet carries from record to record.
    struct SheetState {
        Sheet& sh;
        std::shared_ptr<RetainedData> kept;
        std::vector<uint8_t>* formula = nullptr;   // the records of the last formula cell
        Sheet::CellData* pendingString = nullptr;  // a formula whose text follows in STRING
    };

    static void keep(SheetState& st, const Record& r) {
        st.kept->records.push_back(KeptRecord{Slot::None, r.type, {r.data.begin(), r.data.end()}});
    }
    static void slotOnce(SheetState& st, Slot s) {
        auto& recs = st.kept->records;
        if (std::none_of(recs.begin(), recs.end(),
                         [s](const KeptRecord& k) { return k.slot == s; }))
            recs.push_back(KeptRecord{s, 0, {}});
    }

    // Returns the end of the sheet's substream.
    size_t readSheet(const BoundSheet& b) {
        size_t pos = b.offset;
        Record r;
        if (!next(pos, r) || r.type != biff::kBof || r.data.size() < 4)
            corrupt("工作表“" + b.name + "”的开头不对");
        if (U16(&r.data[2]) !=
            biff::kWorksheet) {  // a dialog or macro sheet under a worksheet entry
            skipSubstream(pos);
            return pos;
        }
        sstText_.clear();
        SheetState st{wb_.add_sheet(b.name), std::make_shared<RetainedData>()};
        st.kept->visibility = b.visibility;
        st.kept->xfStyles = globals_->xfStyles;
        int depth = 0;  // inside an embedded chart's substream
        bool sawEof = false;
        while (!sawEof && next(pos, r)) {
            if (depth > 0) {
                if (r.type == biff::kBof) ++depth;
                if (r.type == biff::kEof) --depth;
                keep(st, r);
                continue;
            }
            if (belongsToFormula(st, r)) continue;
            switch (r.type) {
                case biff::kEof:
                    sawEof = true;
                    break;
                case biff::kBof:
                    depth = 1;
                    keep(st, r);
                    break;
                case biff::kFilepass:
                    throw Failure{
                        cj::Error{cj::ErrorCode::Encrypted,
                                  "文件“" + file_ + "”已加密，请在 Excel 中取消密码后另存再导入"}};
                case biff::kDimensions:
                    readDimensions(st, r);
                    break;
                case biff::kIndex:
                case biff::kDbCell:
                case biff::kScenProtect:
                case biff::kObjProtect:
                    break;
                case biff::kProtect:
                    readProtect(st, r);
                    break;
                case biff::kPassword:
                    readPassword(st, r);
                    break;
                case biff::kColInfo:
                    readColInfo(st, r);
                    break;
                case biff::kMergedCells:
                    readMergedCells(st, r);
                    break;
                case biff::kRow:
                    readRow(st, r);
                    break;
                case biff::kNumber:
                    readNumber(st, r);
                    break;
                case biff::kRk:
                    readRk(st, r);
                    break;
                case biff::kMulRk:
                    readMulRk(st, r);
                    break;
                case biff::kBlank:
                    readBlank(st, r);
                    break;
                case biff::kMulBlank:
                    readMulBlank(st, r);
                    break;
                case biff::kLabelSst:
                    readLabelSst(st, r);
                    break;
                case biff::kLabel:
                case biff::kRString:
                    readLabel(st, r);
                    break;
                case biff::kBoolErr:
                    readBoolErr(st, r);
                    break;
                case biff::kFormula:
                    readFormula(st, r);
                    break;
                default:
                    keep(st, r);
            }
        }
        if (!sawEof) corrupt("工作表“" + b.name + "”不完整");
        finishSheet(st);
        return pos;
    }

    // SHRFMLA, ARRAY, TABLE, STRING and CONTINUE after a FORMULA belong to it
    // and travel with its records; true when `r` was such a record.
    bool belongsToFormula(SheetState& st, const Record& r) {
        bool part = r.type == biff::kShrFmla || r.type == biff::kArray || r.type == biff::kTable ||
                    r.type == biff::kString || (r.type == biff::kContinue && st.formula);
        if (!part) {
            st.formula = nullptr, st.pendingString = nullptr;
            return false;
        }
        if (st.formula) {
            auto w = r.whole();
            st.formula->insert(st.formula->end(), w.begin(), w.end());
        }
        if (r.type == biff::kString) readString(st, r);
        return true;
    }

    // PROTECT: u16, 1 when the sheet is protected.
    void readProtect(SheetState& st, const Record& r) {
        need(r, 2);
        slotOnce(st, Slot::Protection);
        if (U16(&r.data[0])) st.sh.protect("");
    }

    // PASSWORD: the u16 hash of the protection password.
    void readPassword(SheetState& st, const Record& r) {
        need(r, 2);
        slotOnce(st, Slot::Protection);
        st.sh.password_hash_read = U16(&r.data[0]);
    }

    // COLINFO: first col, last col, width, XF, flags, reserved (u16 each).
    void readColInfo(SheetState& st, const Record& r) {
        need(r, 10);
        slotOnce(st, Slot::ColInfo);
        st.kept->colInfos.emplace_back(r.data.begin(), r.data.end());
        uint16_t first = U16(&r.data[0]), last = std::min<uint16_t>(U16(&r.data[2]), 255);
        for (uint32_t c = first; c <= last; ++c)
            st.sh.column_widths()[static_cast<uint16_t>(c)] = U16(&r.data[4]);
    }

    // MERGEDCELLS: count u16, then first row, last row, first col, last col.
    void readMergedCells(SheetState& st, const Record& r) {
        need(r, 2);
        slotOnce(st, Slot::Merges);
        size_t n = U16(&r.data[0]);
        need(r, 2 + 8 * n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = &r.data[2 + 8 * i];
            Range m{U16(p), U16(p + 2), U16(p + 4), U16(p + 6)};
            if (m.firstRow <= m.lastRow && m.firstCol <= m.lastCol && m.lastCol < 256)
                st.sh.add_merge(m);
        }
    }

    // DIMENSIONS: first row, one past the last row (u32 each in BIFF8, u16
    // before), first and one past the last column. Room for the rows it
    // claims, and for the shared strings its cells may show, saves regrowing
    // them row by row; a claim beyond the format's rows is cut to them.
    void readDimensions(SheetState& st, const Record& r) {
        slotOnce(st, Slot::Cells);
        if (r.data.size() < (biff8_ ? 14u : 10u)) return;
        const uint32_t rows =
            std::min(biff8_ ? U32(&r.data[4]) : U16(&r.data[2]), Sheet::kMaxXlsRows);
        const size_t at = biff8_ ? 8 : 4;
        const uint16_t firstCol = U16(&r.data[at]), endCol = U16(&r.data[at + 2]);
        const size_t cols = endCol > firstCol ? endCol - firstCol : 0;
        // Believed only as far as the rest of the stream can hold cells (a
        // MULBLANK gives one in 2 bytes) and the workbook has cells left: a
        // small file of many sheets each claiming the largest reserves no
        // more than its records could fill.
        const size_t rest = s_.size() - std::min(s_.size(), r.offset);
        const size_t cells = std::min(
            {size_t{rows} * cols, rest / 2, kMaxXlsCells - std::min(reserved_, kMaxXlsCells)});
        reserved_ += cells;
        st.sh.reserve(static_cast<uint32_t>(std::min<size_t>(rows, cells)), cells);
        st.kept->rowRecords.reserve(std::min<size_t>(rows, rest / 20));
        st.sh.reserve_texts(std::min(sst_.size(), cells));
    }

    // ROW: kept whole (height, flags, row format); see writeRow.
    void readRow(SheetState& st, const Record& r) {
        need(r, 16);
        uint16_t row = U16(&r.data[0]);
        RetainedData::RowRecord rec;
        std::copy_n(r.data.begin(), rec.size(), rec.begin());
        st.kept->rowRecords.emplace_back(row, rec);
        // Room for the row's cells up front saves regrowing each row.
        uint16_t c0 = U16(&r.data[2]), c1 = U16(&r.data[4]);
        if (c1 > c0 && cells_ + 16 < kMaxXlsCells)
            st.sh.reserve_row(row, static_cast<uint16_t>(std::min(c1 - c0, 16)));
    }

    // NUMBER: row, col, xf, double.
    void readNumber(SheetState& st, const Record& r) {
        need(r, 14);
        setNumber(st.sh, r, U16(&r.data[0]), U16(&r.data[2]), U16(&r.data[4]),
                  biff::F64(&r.data[6]));
    }

    // RK: row, col, xf, rk u32.
    void readRk(SheetState& st, const Record& r) {
        need(r, 10);
        setNumber(st.sh, r, U16(&r.data[0]), U16(&r.data[2]), U16(&r.data[4]),
                  biff::RkValue(U32(&r.data[6])));
    }

    // MULRK: row, first col, n x (xf u16, rk u32), last col. Most of a large
    // sheet's numbers come so, left to right: they go onto the row's end at once.
    void readMulRk(SheetState& st, const Record& r) {
        need(r, 6);
        size_t n = (r.data.size() - 6) / 6;
        uint16_t row = U16(&r.data[0]), col = U16(&r.data[2]);
        Sheet::CellData* c = cells_ + n <= kMaxXlsCells ? st.sh.append(row, col, n) : nullptr;
        if (c) cells_ += n;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = &r.data[4 + 6 * i];
            if (!c) {
                setNumber(st.sh, r, row, static_cast<uint16_t>(col + i), U16(p),
                          biff::RkValue(U32(p + 2)));
                continue;
            }
            c[i].xf = fileXf(U16(p));
            setNumeric(&c[i], CellKind::Number, biff::RkValue(U32(p + 2)));
        }
    }

    // BLANK: row, col, xf. Only a format worth keeping makes a cell.
    void readBlank(SheetState& st, const Record& r) {
        need(r, 6);
        if (biff8_ && U16(&r.data[4]) != Sheet::kDefaultXf)
            cell(st.sh, r, U16(&r.data[0]), U16(&r.data[2]), U16(&r.data[4]));
    }

    // MULBLANK: row, first col, n x xf u16, last col.
    void readMulBlank(SheetState& st, const Record& r) {
        need(r, 6);
        size_t n = (r.data.size() - 6) / 2;
        uint16_t row = U16(&r.data[0]), col = U16(&r.data[2]);
        for (size_t i = 0; i < n && biff8_; ++i) {
            uint16_t xf = U16(&r.data[4 + 2 * i]);
            if (xf != Sheet::kDefaultXf) cell(st.sh, r, row, static_cast<uint16_t>(col + i), xf);
        }
    }

    // LABELSST: row, col, xf, index u32 into the shared string table.
    void readLabelSst(SheetState& st, const Record& r) {
        need(r, 10);
        uint32_t i = U32(&r.data[6]);
        if (i >= sst_.size())
            corrupt("单元格引用了不存在的字符串（偏移 " + std::to_string(r.offset) + "）");
        // A sheet keeps each shared string once, however many cells show it.
        if (sstText_.empty()) sstText_.assign(sst_.size(), kNoText);
        if (sstText_[i] == kNoText) sstText_[i] = st.sh.add_text(sst_[i]);
        Sheet::CellData* c = cell(st.sh, r, U16(&r.data[0]), U16(&r.data[2]), U16(&r.data[4]));
        c->kind = CellKind::Text;
        c->text = sstText_[i];
    }

    // LABEL, RSTRING: row, col, xf, string (runs after it are ignored).
    void readLabel(SheetState& st, const Record& r) {
        need(r, 6);
        std::string text = StringAt(r, 6, false);
        setText(st.sh, cell(st.sh, r, U16(&r.data[0]), U16(&r.data[2]), U16(&r.data[4])),
                std::move(text));
    }

    // BOOLERR: row, col, xf, value u8, 1 for an error code u8.
    void readBoolErr(SheetState& st, const Record& r) {
        need(r, 8);
        bool error = r.data[7] != 0;
        setNumeric(cell(st.sh, r, U16(&r.data[0]), U16(&r.data[2]), U16(&r.data[4])),
                   error ? CellKind::Error : CellKind::Boolean, double(r.data[6]));
    }

    // FORMULA: row, col, xf, result (8 bytes), flags, chn, size, tokens. The
    // cell holds the cached result; the records are kept to be written back.
    void readFormula(SheetState& st, const Record& r) {
        need(r, 20);
        uint16_t row = U16(&r.data[0]), col = U16(&r.data[2]);
        Sheet::CellData* c = cell(st.sh, r, row, col, U16(&r.data[4]));
        const uint8_t* res = &r.data[6];
        if (U16(res + 6) == 0xFFFF) {
            switch (res[0]) {
                case 0:
                    setText(st.sh, c, "");
                    st.pendingString = c;
                    break;
                case 1:
                    setNumeric(c, CellKind::Boolean, double(res[2] != 0));
                    break;
                case 2:
                    setNumeric(c, CellKind::Error, double(res[2]));
                    break;
                default:
                    setText(st.sh, c, "");
                    break;
            }
        } else {
            setNumeric(c, CellKind::Number, biff::F64(res));
        }
        if (biff8_) {
            auto w = r.whole();
            st.formula = &st.sh.formulas()[uint32_t{row} << 8 | col];
            st.formula->assign(w.begin(), w.end());
            // An empty text is no result a sum can have: the writer stored
            // none (xlwt does so). The flag asks for a calculation on opening.
            const bool noResult = U16(res + 6) == 0xFFFF && res[0] == 3;
            const bool onOpen = U16(&r.data[14]) & 0x0002;
            if (noResult || onOpen) {
                const uint16_t size = r.data.size() >= 22 ? U16(&r.data[20]) : 0;
                const std::string text =
                    r.data.size() >= 22u + size ? SumText(r.data.subspan(22, size)) : std::string();
                if (!text.empty()) {
                    c->kind = CellKind::Empty;
                    st.pendingString = nullptr;
                    st.sh.uncomputed()[uint32_t{row} << 8 | col] = text;
                }
            }
        }
    }

    // The formula of BIFF8 tokens in A1 style when it is a sum or sums and
    // differences of cells, ranges and numbers; "" for any other.
    static std::string SumText(std::span<const uint8_t> t) {
        std::vector<std::string> stack;
        auto ref = [](uint16_t row, uint16_t col) {
            return cj::CellName(row, col & 0x00FF);
        };
        for (size_t i = 0; i < t.size();) {
            const uint8_t token = t[i++];
            auto has = [&](size_t n) { return i + n <= t.size(); };
            switch (token) {
                case 0x1E:  // tInt
                    if (!has(2)) return {};
                    stack.push_back(std::to_string(U16(&t[i])));
                    i += 2;
                    break;
                case 0x1F:  // tNum
                    if (!has(8)) return {};
                    stack.push_back(cj::FormatExact(biff::F64(&t[i])));
                    i += 8;
                    break;
                case 0x24: case 0x44: case 0x64:  // tRef
                    if (!has(4)) return {};
                    stack.push_back(ref(U16(&t[i]), U16(&t[i + 2])));
                    i += 4;
                    break;
                case 0x25: case 0x45: case 0x65:  // tArea
                    if (!has(8)) return {};
                    stack.push_back(ref(U16(&t[i]), U16(&t[i + 4])) + ":" +
                                    ref(U16(&t[i + 2]), U16(&t[i + 6])));
                    i += 8;
                    break;
                case 0x03: case 0x04: {  // tAdd, tSub
                    if (stack.size() < 2) return {};
                    std::string b = std::move(stack.back());
                    stack.pop_back();
                    stack.back() += (token == 0x03 ? "+" : "-") + b;
                    break;
                }
                case 0x12: case 0x13:  // tUplus, tUminus
                    if (stack.empty()) return {};
                    stack.back() = (token == 0x12 ? "+" : "-") + stack.back();
                    break;
                case 0x15:  // tParen
                    if (stack.empty()) return {};
                    stack.back() = "(" + stack.back() + ")";
                    break;
                case 0x19: {  // tAttr: a one-argument SUM, or spaces
                    if (!has(3)) return {};
                    const uint8_t kind = t[i];
                    i += 3;
                    if (kind & 0x10) {
                        if (stack.empty()) return {};
                        stack.back() = "SUM(" + stack.back() + ")";
                    } else if (kind & ~0x41) {
                        return {};  // IF, CHOOSE, goto: not a sum
                    }
                    break;
                }
                case 0x22: case 0x42: case 0x62: {  // tFuncVar
                    if (!has(3)) return {};
                    const size_t args = t[i] & 0x7F;
                    const uint16_t function = U16(&t[i + 1]) & 0x7FFF;
                    i += 3;
                    if (function != 4 || args == 0 || stack.size() < args) return {};  // SUM
                    std::string call = "SUM(";
                    for (size_t a = stack.size() - args; a < stack.size(); ++a)
                        call += (a + args == stack.size() ? "" : ",") + stack[a];
                    stack.resize(stack.size() - args);
                    stack.push_back(call + ")");
                    break;
                }
                default:
                    return {};
            }
        }
        return stack.size() == 1 ? stack[0] : std::string();
    }

    // STRING: the text result of the formula before it; it may go on in
    // CONTINUE records.
    void readString(SheetState& st, const Record& r) {
        if (!st.pendingString) return;
        std::vector<std::span<const uint8_t>> segs{r.data};
        size_t p = r.offset + 4 + r.data.size();
        for (Record c; p + 4 <= s_.size() && U16(&s_[p]) == biff::kContinue;) {
            next(p, c);
            segs.push_back(c.data);
        }
        Segments in(segs);
        uint16_t cch;
        uint8_t flags = 0;
        std::u16string u;
        if (!in.u16(cch)) corrupt("公式的文本结果不完整");
        if (biff8_) {
            if (!in.u8(flags) || !in.chars(cch, flags & 1, u)) corrupt("公式的文本结果不完整");
            setText(st.sh, st.pendingString, cj::Utf16ToUtf8(u));
        } else {
            if (r.data.size() < 2u + cch) corrupt("公式的文本结果不完整");
            setText(st.sh, st.pendingString, Bytes8(r.data.subspan(2, cch)));
        }
        st.pendingString = nullptr;
    }

    void finishSheet(SheetState& st) {
        placeSlots(st.kept->records);
        // Rows come in order from every writer we know; a file that repeats
        // or shuffles them is put in order, its first record of a row kept.
        auto& rows = st.kept->rowRecords;
        auto byRow = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(rows.begin(), rows.end(), byRow))
            std::stable_sort(rows.begin(), rows.end(), byRow);
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   rows.end());
        if (wb_.retained) {
            st.kept->widthsRead = st.sh.column_widths();
            st.sh.retained = st.kept;
        }
    }

    // Where a file has no record of a kind we generate, put the slot where
    // that record would stand.
    static void placeSlots(std::vector<KeptRecord>& recs) {
        auto find = [&](auto pred) {
            return static_cast<size_t>(std::find_if(recs.begin(), recs.end(), pred) - recs.begin());
        };
        auto isSlot = [](Slot s) { return [s](const KeptRecord& k) { return k.slot == s; }; };
        auto insert = [&](size_t at, Slot s) {
            recs.insert(recs.begin() + static_cast<ptrdiff_t>(at), KeptRecord{s, 0, {}});
        };
        if (find(isSlot(Slot::Cells)) == recs.size())
            insert(find([](const KeptRecord& k) { return k.type == biff::kWindow2; }), Slot::Cells);
        if (find(isSlot(Slot::ColInfo)) == recs.size())
            insert(find(isSlot(Slot::Cells)), Slot::ColInfo);
        if (find(isSlot(Slot::Protection)) == recs.size())
            insert(find([](const KeptRecord& k) {
                       return k.type == biff::kDefColWidth || k.slot == Slot::ColInfo;
                   }),
                   Slot::Protection);
        // Code's page setup replaces the file's where the file has its first.
        insert(std::min(find([](const KeptRecord& k) {
                            return k.slot == Slot::None && IsPageSetupRecord(k.type);
                        }),
                        find(isSlot(Slot::Protection))),
               Slot::PageSetup);
        if (find(isSlot(Slot::Merges)) == recs.size()) {
            size_t at = recs.size();
            for (size_t i = 0; i < recs.size(); ++i) {
                uint16_t t = recs[i].type;
                if (recs[i].slot == Slot::None && (t == biff::kWindow2 || t == biff::kScl ||
                                                   t == biff::kPane || t == biff::kSelection))
                    at = i + 1;
            }
            insert(at, Slot::Merges);
        }
    }

    void skipSubstream(size_t& pos) {
        Record r;
        int depth = 1;
        while (depth > 0 && next(pos, r)) {
            if (r.type == biff::kBof) ++depth;
            if (r.type == biff::kEof) --depth;
        }
    }

    std::span<const uint8_t> s_;
    std::string file_;
    bool biff8_ = true;
    uint16_t codepage_ = 1200;
    cj::TextList sst_;
    static constexpr uint32_t kNoText = UINT32_MAX;
    std::vector<uint32_t> sstText_;  // the current sheet's pool entry of each shared string
    std::shared_ptr<RetainedData> globals_;
    size_t cells_ = 0;
    size_t reserved_ = 0;  // cells the sheets reserved room for (readDimensions)
    Workbook wb_;
};

}  // namespace

cj::Result<Workbook> ParseWorkbookStream(std::span<const uint8_t> stream, const std::string& file) {
    try {
        Reader reader(stream, file);
        return reader.run();
    } catch (const Failure& f) {
        return f.error;
    } catch (const std::bad_alloc&) {
        return cj::Error{cj::ErrorCode::TooLarge, "文件“" + file + "”过大，内存不足"};
    }
}

namespace {

cj::Result<Workbook> ReadNamed(std::span<const uint8_t> bytes, const std::string& file) {
    auto stream = ReadWorkbookStream(bytes, file);
    if (!stream) return stream.error();
    return ParseWorkbookStream(stream->bytes(), file);
}

}  // namespace

cj::Result<Workbook> ReadWorkbookFromMemory(std::span<const uint8_t> bytes) {
    return ReadNamed(bytes, "（内存中的工作簿）");
}

cj::Result<Workbook> ReadWorkbook(const std::filesystem::path& path) {
    // The stream is mostly read in place: the file's bytes stay until it is parsed.
    return cj::ParseFileBytes<Workbook>(path, kMaxFileBytes, [&](std::span<const uint8_t> bytes) {
        return ReadNamed(bytes, cj::PathText(path));
    });
}

}  // namespace xls
