// Records on exact bytes: what the writer puts into each record it makes (XF,
// RK, ROW heights, page setup and print titles), and what the reader makes of
// hand-built RK and string-table records. These are the faults a peer program
// tolerates silently (a wrong flag, a shifted field), so the bytes themselves
// are compared with the layouts of the format's documentation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers.h"
#include "platform/xls/biff.h"
#include "platform/xls/container.h"
#include "platform/xls/reader.h"
#include "platform/xls/workbook.h"

using namespace xls;
using namespace xls_test;
using biff::Bytes;

namespace {

struct Rec {
    uint16_t type;
    std::vector<uint8_t> data;
};

// The records of a written workbook's stream, globals and sheets in order.
std::vector<Rec> Records(const Workbook& wb) {
    auto file = WriteWorkbookToMemory(wb);
    EXPECT_TRUE(file.ok()) << file.error().message;
    if (!file.ok()) return {};
    auto stream = ReadWorkbookStream(*file, "t.xls");
    EXPECT_TRUE(stream.ok());
    std::vector<Rec> out;
    const std::span<const uint8_t> s = stream->bytes();
    for (size_t pos = 0; pos + 4 <= s.size();) {
        uint16_t type = biff::U16(&s[pos]), len = biff::U16(&s[pos + 2]);
        if (type == 0 && len == 0) break;  // the zeros that pad a short stream
        out.push_back({type, {s.begin() + pos + 4, s.begin() + pos + 4 + len}});
        pos += 4 + len;
    }
    return out;
}

using Datas = std::vector<std::vector<uint8_t>>;

// The data of each record of a type, in order.
Datas All(const std::vector<Rec>& recs, uint16_t type) {
    Datas out;
    for (const Rec& r : recs)
        if (r.type == type) out.push_back(r.data);
    return out;
}

size_t IndexOf(const std::vector<Rec>& recs, uint16_t type) {
    for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i].type == type) return i;
    return recs.size();
}

std::vector<uint8_t> Le16(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) b.u16(static_cast<uint16_t>(v));
    return b.data();
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> F64(double v) {
    Bytes b;
    b.f64(v);
    return b.data();
}

// A BIFF8 stream of one sheet "S": `globals` after its BOUNDSHEET, `cells`
// in the sheet.
std::vector<uint8_t> OneSheet(const std::vector<Rec>& globals, const std::vector<Rec>& cells) {
    Bytes s;
    auto rec = [&](uint16_t type, const std::vector<uint8_t>& d) {
        s.u16(type);
        s.u16(static_cast<uint16_t>(d.size()));
        s.raw(d);
    };
    rec(biff::kBof, Le16({biff::kBiff8, biff::kGlobals, 0, 0, 0, 0, 0, 0}));
    const size_t at = s.size() + 4;
    rec(biff::kBoundSheet, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
    for (const Rec& r : globals) rec(r.type, r.data);
    rec(biff::kEof, {});
    s.put32(at, static_cast<uint32_t>(s.size()));
    rec(biff::kBof, Le16({biff::kBiff8, biff::kWorksheet, 0, 0, 0, 0, 0, 0}));
    for (const Rec& r : cells) rec(r.type, r.data);
    rec(biff::kEof, {});
    return s.data();
}

PageSetup Summary() {
    PageSetup p;
    p.landscape = true;
    p.fitWidth = 1;
    p.centerHorizontally = true;
    p.footer = "&C第 &P 页";
    p.titleRows = 1;
    return p;
}

}  // namespace

// XF (20 bytes): font, format, protection, alignment, rotation, indent, used
// attributes, border styles and colours, fill pattern and colours.
TEST(Records, XfOfEachStyle) {
    struct Case {
        const char* what;
        CellStyle style;
        std::vector<uint8_t> xf;
    } cases[] = {
        {"heading: centred in the middle, bold, framed, shaded, locked",
         CellStyle{HAlign::Center, true, 0x2B, true, true, VAlign::Center},
         Cat({Le16({5, 0, 1}),
              {0x12, 0, 0, 0xFC},
              {0x11, 0x11, 0x08, 0x04},
              {0x08, 0x04, 0x00, 0x04},
              {0xAB, 0x20}})},
        {"open: right, unlocked, nothing else",
         CellStyle{HAlign::Right, false, 0, false, false, VAlign::Bottom},
         Cat({Le16({0, 0, 0}), {0x23, 0, 0, 0xFC}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0xC0, 0x20}})},
        {"top left", CellStyle{HAlign::Left, false, 0, false, true, VAlign::Top},
         Cat({Le16({0, 0, 1}), {0x01, 0, 0, 0xFC}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0xC0, 0x20}})},
    };
    for (const Case& c : cases) {
        Workbook wb;
        wb.add_sheet("s").set_style(0, 0, c.style);
        auto xfs = All(Records(wb), biff::kXf);
        ASSERT_EQ(xfs.size(), 17u) << c.what;  // 16 of every file, then the style's
        EXPECT_EQ(xfs[16], c.xf) << c.what;
        // The reader decodes the same traits.
        auto back = ReadWorkbookFromMemory(*WriteWorkbookToMemory(wb));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->sheets()[0].style(0, 0), c.style) << c.what;
    }
}

// RK: an integer shifted left by 2 with bit 1; the same over 100 with bit 0
// too; the high half of a double. Anything else is a NUMBER.
TEST(Records, NumbersAsRkOrNumber) {
    struct Case {
        double value;
        uint16_t type;
        std::vector<uint8_t> tail;  // after row, col and XF
    } cases[] = {
        {85, biff::kRk, {0x56, 0x01, 0, 0}},
        {-7, biff::kRk, {0xE6, 0xFF, 0xFF, 0xFF}},
        {85.5, biff::kRk, {0x9B, 0x85, 0, 0}},  // 8550 << 2 | 3
        {-12.34, biff::kRk, {0xBB, 0xEC, 0xFF, 0xFF}},
        {0.5, biff::kRk, {0xCB, 0, 0, 0}},                 // 50 << 2 | 3
        {0.0009765625, biff::kRk, {0, 0, 0x50, 0x3F}},     // the high half of 2^-10
        {536870911, biff::kRk, {0xFE, 0xFF, 0xFF, 0x7F}},  // 2^29 - 1, the largest
        {536870912, biff::kRk, {0, 0, 0xC0, 0x41}},        // 2^29 as a double's high half
        {0.123456789, biff::kNumber, F64(0.123456789)},
        {1e12 + 0.5, biff::kNumber, F64(1e12 + 0.5)},
        {-0.0, biff::kNumber, F64(-0.0)},
    };
    for (const Case& c : cases) {
        Workbook wb;
        wb.add_sheet("s").set_number(3, 2, c.value);
        auto recs = Records(wb);
        auto cell = All(recs, c.type);
        ASSERT_EQ(cell.size(), 1u) << c.value;
        EXPECT_EQ(cell[0], Cat({Le16({3, 2, 15}), c.tail})) << c.value;
        auto back = ReadWorkbookFromMemory(*WriteWorkbookToMemory(wb));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->sheets()[0].number(3, 2), c.value);
        EXPECT_EQ(std::signbit(back->sheets()[0].number(3, 2)), std::signbit(c.value));
    }
}

// RK and MULRK as other writers make them, read to the exact double.
TEST(Records, RkAndMulRkReadExactly) {
    const std::vector<Rec> cells = {
        {biff::kRk, Cat({Le16({0, 0, 15}), {0x01, 0x00, 0xF0, 0x3F}})},  // 1.0 / 100
        {biff::kRk, Cat({Le16({0, 1, 15}), {0x03, 0x00, 0x00, 0x80}})},  // -2^29 / 100
        // MULRK: row 1, columns 2-4: -1, 72.25, 1.5 (a double's high half), last col 4.
        {biff::kMulRk, Cat({Le16({1, 2, 15}),
                            {0xFE, 0xFF, 0xFF, 0xFF},
                            Le16({15}),
                            {0xE7, 0x70, 0, 0},
                            Le16({15}),
                            {0, 0, 0xF8, 0x3F},
                            Le16({4})})},
        // Row 1 goes on to the right (columns 5-6, XF 21), then gets cells left of
        // those it has (columns 0-1): the row stays in column order.
        {biff::kMulRk, Cat({Le16({1, 5, 21}), {0x56, 0x01, 0, 0}, Le16({21}), {0x5A, 0x01, 0, 0},
                            Le16({6})})},
        {biff::kMulRk, Cat({Le16({1, 0, 15}), {0x06, 0, 0, 0}, Le16({15}), {0x0A, 0, 0, 0},
                            Le16({1})})},
        // An XF index no file has (0x9000): the cell keeps the default format,
        // not a style of ours.
        {biff::kRk, Cat({Le16({2, 0, 0x9000}), {0x06, 0, 0, 0}})},
    };
    auto wb = ParseWorkbookStream(OneSheet({}, cells), "rk.xls");
    ASSERT_TRUE(wb.ok()) << wb.error().message;
    const Sheet& sh = wb->sheets()[0];
    EXPECT_EQ(sh.number(0, 0), 0.01);
    EXPECT_EQ(sh.number(0, 1), -5368709.12);
    EXPECT_EQ(sh.number(1, 2), -1);
    EXPECT_EQ(sh.number(1, 3), 72.25);
    EXPECT_EQ(sh.number(1, 4), 1.5);
    EXPECT_EQ(sh.number(1, 5), 85);
    EXPECT_EQ(sh.number(1, 6), 86);
    EXPECT_EQ(sh.find(1, 6)->xf, 21);
    EXPECT_EQ(sh.number(1, 0), 1);
    EXPECT_EQ(sh.number(1, 1), 2);
    std::vector<uint16_t> columns;
    for (const Sheet::CellData& c : sh.rows()[1]) columns.push_back(c.col);
    EXPECT_EQ(columns, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(sh.kind(1, 7), CellKind::Empty);
    EXPECT_EQ(sh.find(2, 0)->xf, Sheet::kDefaultXf);
    EXPECT_FALSE(sh.style(2, 0).has_value());
}

// A string table whose strings go on in CONTINUE records: a string's
// characters resume with a new flags byte that may change the width; its
// formatting runs resume without one.
TEST(Records, StringTableAcrossContinueRecords) {
    auto utf16 = [](std::u16string_view s) {
        Bytes b;
        for (char16_t c : s) b.u16(c);
        return b.data();
    };
    const std::vector<Rec> strings = {
        // "ab" in one-byte characters, then the split: "中文字" in two-byte ones.
        {biff::kSst, Cat({{3, 0, 0, 0, 3, 0, 0, 0}, Le16({5}), {0x00, 'a', 'b'}})},
        {biff::kContinue, Cat({{0x01},
                               utf16(u"中文字"),
                               // "班级" whole, then a rich "x" whose run splits
                               Le16({2}),
                               {0x01},
                               utf16(u"班级"),
                               Le16({1}),
                               {0x08},
                               Le16({1}),
                               {'x', 0, 0}})},
        {biff::kContinue, {1, 0}},  // the rest of the run: no flags byte
    };
    std::vector<Rec> cells;
    for (uint16_t i = 0; i < 3; ++i) cells.push_back({biff::kLabelSst, Le16({i, 0, 15, i, 0})});
    auto wb = ParseWorkbookStream(OneSheet(strings, cells), "sst.xls");
    ASSERT_TRUE(wb.ok()) << wb.error().message;
    const Sheet& sh = wb->sheets()[0];
    EXPECT_EQ(sh.text(0, 0), "ab中文字");
    EXPECT_EQ(sh.text(1, 0), "班级");
    EXPECT_EQ(sh.text(2, 0), "x");
}

// ROW: row, first col, last col + 1, height (twips), reserved x2, flags
// (bit 6: the height is set; bit 8 always), XF.
TEST(Records, RowHeights) {
    Workbook wb;
    Sheet& s = wb.add_sheet("s");
    s.set_text(0, 1, "科目");
    s.set_row_height(0, 480);
    s.set_row_height(3, 400);  // a row without cells still gets its height
    s.set_text(5, 0, "x");     // a row left at the default
    auto rows = All(Records(wb), biff::kRow);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], Le16({0, 1, 2, 480, 0, 0, 0x0140, 15}));
    EXPECT_EQ(rows[1], Le16({3, 0, 0, 400, 0, 0, 0x0140, 15}));
    EXPECT_EQ(rows[2], Le16({5, 0, 1, 0x011D, 0, 0, 0x0100, 15}));

    auto back = ReadWorkbookFromMemory(*WriteWorkbookToMemory(wb));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->sheets()[0].row_height(0), 480);
    EXPECT_EQ(back->sheets()[0].row_height(3), 400);
    EXPECT_EQ(back->sheets()[0].row_height(5), 0);
    // Set again by code on the read sheet: the new height wins, 0 is the default.
    back->sheets()[0].set_row_height(0, 300);
    back->sheets()[0].set_row_height(3, 0);
    auto again = All(Records(*back), biff::kRow);
    EXPECT_EQ(again[0], Le16({0, 1, 2, 300, 0, 0, 0x0140, 15}));
    EXPECT_EQ(again[1], Le16({3, 0, 0, 0x011D, 0, 0, 0x0100, 15}));

    Workbook tall;
    tall.add_sheet("s").set_row_height(2, Sheet::kMaxRowHeight + 1);
    EXPECT_FALSE(WriteWorkbookToMemory(tall).ok());
}

// WSBOOL (bit 8 fits to pages), FOOTER, HCENTER and SETUP in the sheet before
// its protection; SUPBOOK, EXTERNSHEET and the built-in name Print_Titles
// (0x07) in the globals.
TEST(Records, PageSetupAndPrintTitles) {
    const std::vector<uint8_t> footer =
        Cat({Le16({8}), {0x01}, Le16({'&', 'C', u'第', ' ', '&', 'P', ' '}), Le16({u'页'})});
    struct Case {
        const char* what;
        PageSetup setup;
        std::vector<uint8_t> wsbool, footer, hcenter, setupRecord;
    } cases[] = {
        {"summary", Summary(), Le16({0x05C1}), footer, Le16({1}),
         Cat({Le16({9, 100, 1, 1, 0, 0, 600, 600}), F64(0.3), F64(0.3), Le16({1})})},
        {"portrait at full size",
         PageSetup{},
         Le16({0x04C1}),
         {},
         {},
         Cat({Le16({9, 100, 1, 0, 0, 2, 600, 600}), F64(0.3), F64(0.3), Le16({1})})},
    };
    for (const Case& c : cases) {
        Workbook wb;
        wb.add_sheet("说明");
        Sheet& s = wb.add_sheet("成绩");
        s.set_text(0, 0, "科目");
        s.protect("");
        s.set_page_setup(c.setup);
        auto recs = Records(wb);
        EXPECT_EQ(All(recs, biff::kWsBool), Datas{c.wsbool}) << c.what;
        EXPECT_EQ(All(recs, biff::kFooter).size(), c.footer.empty() ? 0u : 1u) << c.what;
        if (!c.footer.empty()) {
            EXPECT_EQ(All(recs, biff::kFooter)[0], c.footer);
        }
        EXPECT_EQ(All(recs, biff::kHCenter).size(), c.hcenter.empty() ? 0u : 1u) << c.what;
        if (!c.hcenter.empty()) {
            EXPECT_EQ(All(recs, biff::kHCenter)[0], c.hcenter);
        }
        EXPECT_EQ(All(recs, biff::kSetup), Datas{c.setupRecord}) << c.what;
        EXPECT_LT(IndexOf(recs, biff::kSetup), IndexOf(recs, biff::kProtect)) << c.what;
        if (c.setup.titleRows) {
            EXPECT_EQ(All(recs, biff::kSupBook), Datas{Le16({2, 0x0401})});
            EXPECT_EQ(All(recs, biff::kExternSheet), Datas{Le16({1, 0, 1, 1})});
            // Built-in, name of 1 character, formula of 11 bytes, sheet 2;
            // rows 1 to 1 of columns A to IV.
            EXPECT_EQ(All(recs, biff::kName), Datas{Cat({Le16({0x20}),
                                                         {0, 1},
                                                         Le16({11, 0, 2, 0, 0}),
                                                         {0, 0x07},
                                                         {0x3B},
                                                         Le16({0, 0, 0, 0, 255})})});
            EXPECT_LT(IndexOf(recs, biff::kName), IndexOf(recs, biff::kSst));
        } else {
            EXPECT_TRUE(All(recs, biff::kName).empty());
            EXPECT_TRUE(All(recs, biff::kExternSheet).empty());
        }
    }
}

// Read and written back, a sheet prints as before; code's page setup
// replaces the file's, and print titles cannot be added beside a file's names.
TEST(Records, PageSetupThroughARoundTrip) {
    Workbook wb;
    Sheet& s = wb.add_sheet("成绩");
    s.set_text(0, 0, "科目");
    s.set_row_height(0, 480);
    s.set_page_setup(Summary());
    auto first = Records(wb);
    auto read = ReadWorkbookFromMemory(*WriteWorkbookToMemory(wb));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_FALSE(read->sheets()[0].page_setup());  // the file's records carry it
    auto again = Records(*read);
    for (uint16_t type : {biff::kWsBool, biff::kFooter, biff::kHCenter, biff::kSetup,
                          biff::kSupBook, biff::kExternSheet, biff::kName, biff::kRow})
        EXPECT_EQ(All(again, type), All(first, type)) << type;

    PageSetup portrait;
    portrait.fitWidth = 2;
    read->sheets()[0].set_page_setup(portrait);
    auto replaced = Records(*read);
    EXPECT_EQ(All(replaced, biff::kSetup),
              Datas{Cat({Le16({9, 100, 1, 2, 0, 2, 600, 600}), F64(0.3), F64(0.3), Le16({1})})});
    EXPECT_EQ(All(replaced, biff::kWsBool), Datas{Le16({0x05C1})});
    EXPECT_TRUE(All(replaced, biff::kFooter).empty());
    EXPECT_TRUE(All(replaced, biff::kHCenter).empty());
    EXPECT_EQ(All(replaced, biff::kName).size(), 1u);  // the file's own, kept

    // A header set on the file's sheet replaces the one it had, before FOOTER.
    for (const char* header : {"&L期中 A&&B", "&L期末"}) {
        PageSetup headed = Summary();
        headed.titleRows = 0;
        headed.header = header;
        read->sheets()[0].set_page_setup(headed);
        auto bytes = WriteWorkbookToMemory(*read);
        ASSERT_TRUE(bytes.ok());
        read = ReadWorkbookFromMemory(*bytes);
        ASSERT_TRUE(read.ok());
    }
    auto headed = Records(*read);
    EXPECT_EQ(All(headed, biff::kHeader),
              Datas{Cat({Le16({4}), {0x01}, Le16({'&', 'L', u'期', u'末'})})});
    EXPECT_LT(IndexOf(headed, biff::kHeader), IndexOf(headed, biff::kFooter));

    read->sheets()[0].set_page_setup(Summary());
    auto refused = WriteWorkbookToMemory(*read);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("打印标题"), std::string::npos);
}
