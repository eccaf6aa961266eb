// Bad input: each file that is not a readable workbook gets a clear error in
// Chinese that names the file, never a crash, a hang or a huge allocation.
// Streams are built record by record here so that each case shows one fault;
// BIFF5 texts in GBK and stream names in other cases are read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "common/encoding.h"
#include "peers.h"
#include "platform/xls/biff.h"
#include "platform/xls/cfb_check.h"
#include "platform/xls/container.h"
#include "platform/xls/reader.h"
#include "platform/xls/workbook.h"

using namespace xls;
using namespace xls_test;
using biff::Bytes;

namespace {

// A stream built record by record.
struct Stream {
    Bytes b;
    void rec(uint16_t type, std::vector<uint8_t> data) {
        b.u16(type);
        b.u16(static_cast<uint16_t>(data.size()));
        b.raw(data);
    }
    size_t pos() const { return b.size(); }
};

std::vector<uint8_t> Le(std::initializer_list<uint32_t> u16s) {
    Bytes b;
    for (uint32_t v : u16s) b.u16(static_cast<uint16_t>(v));
    return b.data();
}

std::vector<uint8_t> Bof(uint16_t version, uint16_t type) {
    return Le({version, type, 0, 0, 0, 0, 0, 0});
}

// A BIFF8 workbook with one sheet "S"; `strings` is the SST body after the
// counts, `cells` are the sheet's records; `globalsExtra` go right after BOF.
std::vector<uint8_t> Biff8(
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& cells,
    std::vector<uint8_t> sst = {},
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& globalsExtra = {}) {
    Stream s;
    s.rec(biff::kBof, Bof(biff::kBiff8, biff::kGlobals));
    for (auto& [t, d] : globalsExtra) s.rec(t, d);
    size_t at = s.pos() + 4;
    s.rec(biff::kBoundSheet, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
    if (!sst.empty()) s.rec(biff::kSst, sst);
    s.rec(biff::kEof, {});
    s.b.put32(at, static_cast<uint32_t>(s.pos()));
    s.rec(biff::kBof, Bof(biff::kBiff8, biff::kWorksheet));
    for (auto& [t, d] : cells) s.rec(t, d);
    s.rec(biff::kEof, {});
    return s.b.data();
}

cj::Result<Workbook> Parse(const std::vector<uint8_t>& stream) {
    return ParseWorkbookStream(stream, "坏.xls");
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::string s = ReadText(p);
    return {s.begin(), s.end()};
}

}  // namespace

TEST(Hostile, FilesThatAreNotWorkbooks) {
    std::vector<uint8_t> good = FileBytes(fs::path(CJ_FIXTURES) / "xls" / "xlwt_scores.xls");
    std::mt19937 rng(7);
    std::vector<uint8_t> random(5000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> oleRandom = random;  // the compound-file magic, then noise
    std::copy(good.begin(), good.begin() + 8, oleRandom.begin());
    std::string csv = "考号,姓名,班级\n1,张三,1\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* hint;  // part of the message
    };
    const Case cases[] = {
        {"empty", {}, "不是有效的 Excel 97-2003 工作簿（.xls）"},
        {"random", random, "不是有效的"},
        {"ole magic then noise", oleRandom, "已损坏"},
        {"truncated", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}, "已损坏"},
        {"xlsx renamed", {'P', 'K', 3, 4, 20, 0, 0, 0}, ".xlsx"},
        {"csv renamed", {csv.begin(), csv.end()}, "不是有效的"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        fs::path file = dir / "坏.xls";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<long>(c.bytes.size()));
        auto r = ReadWorkbook(file);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, cj::ErrorCode::BadFormat) << c.what;
        EXPECT_NE(r.error().message.find("坏.xls"), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find(c.hint), std::string::npos)
            << c.what << ": " << r.error().message;
    }
    auto missing = ReadWorkbook(dir / "无.xls");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, cj::ErrorCode::NotFound);
}

// A compound file to damage: little-endian access to its header, FAT and
// directory entries (512-byte sectors, as every writer here makes them).
struct Cfb {
    std::vector<uint8_t> b;
    uint32_t u32(size_t at) const {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    void set32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void set16(size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
    size_t sector(uint32_t n) const { return (n + 1) * size_t{512}; }
    size_t fat(uint32_t n) const { return sector(u32(76)) + 4 * n; }      // in the first FAT sector
    size_t entry(uint32_t i) const { return sector(u32(48)) + 128 * i; }  // in the first sector
};

// Damage of each part of the compound file is refused with its own reason
// before libgsf reads the file, and nothing reaches the terminal.
TEST(Hostile, DamagedCompoundFiles) {
    auto made = WrapInCompoundFile(Biff8({}));  // root + "Workbook" in the mini stream
    ASSERT_TRUE(made.ok());
    const Cfb good{*made};
    const uint32_t dir = good.u32(48), miniFat = good.u32(60),
                   wbSize = good.u32(good.entry(1) + 120);
    ASSERT_LT(wbSize, 4096u);
    struct Case {
        const char* what;
        std::function<void(Cfb&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"header cut short", [](Cfb& f) { f.b.resize(300); }, "文件头不完整"},
        {"big-endian mark", [](Cfb& f) { f.set16(28, 0xFEFF); }, "字节序标记不正确"},
        {"1024-byte sectors", [](Cfb& f) { f.set16(30, 10); }, "扇区大小不正确"},
        {"128-byte mini sectors", [](Cfb& f) { f.set16(32, 7); }, "小扇区大小不正确"},
        {"mini stream cutoff of 4 GB", [](Cfb& f) { f.set32(56, 0xFFFFFFFF); }, "小流分界值不正确"},
        {"two billion FAT sectors", [](Cfb& f) { f.set32(44, 0x7FFFFFFF); }, "分配表扇区数不正确"},
        {"DIFAT sector not needed", [](Cfb& f) { f.set32(72, 1); }, "分配表扇区数不正确"},
        {"FAT sector beyond the file", [](Cfb& f) { f.set32(76, 5000); }, "分配表扇区指向文件之外"},
        {"FAT entry neither sector nor mark", [&](Cfb& f) { f.set32(f.fat(127), 0xFFFFFFF0); },
         "分配表中有无效的扇区号"},
        {"directory chain in a loop", [&](Cfb& f) { f.set32(f.fat(dir), dir); },
         "目录的扇区链成环"},
        {"directory beyond the file", [](Cfb& f) { f.set32(48, 5000); }, "目录的扇区链中断"},
        {"directory chain ends on a free sector", [&](Cfb& f) { f.set32(f.fat(dir), 0xFFFFFFFF); },
         "目录的扇区链中断"},
        {"root with a sibling", [](Cfb& f) { f.set32(f.entry(0) + 68, 1); }, "根目录项不正确"},
        {"root not marked as root", [](Cfb& f) { f.b[f.entry(0) + 66] = 1; }, "根目录项不正确"},
        {"child beyond the directory", [](Cfb& f) { f.set32(f.entry(0) + 76, 1000); },
         "目录项编号超出了目录"},
        {"entry its own sibling", [](Cfb& f) { f.set32(f.entry(1) + 72, 1); }, "被引用了两次"},
        {"entry leading back to the root", [](Cfb& f) { f.set32(f.entry(1) + 68, 0); },
         "被引用了两次"},
        {"unused entry in the tree", [](Cfb& f) { f.set32(f.entry(1) + 68, 3); },
         "目录项类型不正确"},
        {"stream with children", [](Cfb& f) { f.set32(f.entry(1) + 76, 2); }, "流带有子项"},
        {"stream larger than the file", [](Cfb& f) { f.set32(f.entry(1) + 120, 0x7FFFFFFF); },
         "流的大小超出了文件"},
        {"stream longer than its chain",
         [&](Cfb& f) { f.set32(f.entry(1) + 120, (wbSize + 63) / 64 * 64 + 1); },
         "流的扇区链与其大小不符"},
        {"mini FAT chain in a loop", [&](Cfb& f) { f.set32(f.fat(miniFat), miniFat); },
         "小分配表的扇区链成环"},
        {"mini FAT count off", [](Cfb& f) { f.set32(64, 2); }, "小分配表扇区数不正确"},
        {"mini stream larger than the file", [](Cfb& f) { f.set32(f.entry(0) + 120, 0x7FFFFFFF); },
         "小流的大小超出了文件"},
    };
    EXPECT_TRUE(ReadWorkbookStream(good.b, "好.xls").ok());
    for (const Case& c : cases) {
        Cfb f = good;
        c.damage(f);
        testing::internal::CaptureStderr();
        auto r = ReadWorkbookStream(f.b, "坏.xls");
        std::string terminal = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, cj::ErrorCode::BadFormat) << c.what;
        EXPECT_EQ(r.error().message.rfind("文件“坏.xls”已损坏：复合文档", 0), 0u)
            << c.what << ": " << r.error().message;
        EXPECT_NE(r.error().message.find(c.reason), std::string::npos)
            << c.what << ": " << r.error().message;
        EXPECT_EQ(terminal, "") << c.what;
    }
}

// A compound file with 4096-byte sectors, which no writer at hand makes:
// header, the FAT in sector 0, the directory in sector 1, then `stream`
// (at least 4096 bytes, so outside the mini stream) as "Workbook".
std::vector<uint8_t> FourKilobyteSectors(const std::vector<uint8_t>& stream) {
    const uint32_t streamSectors = static_cast<uint32_t>((stream.size() + 4095) / 4096);
    Cfb f{std::vector<uint8_t>((3 + streamSectors) * size_t{4096}, 0)};
    const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(magic, magic + 8, f.b.begin());
    f.set16(24, 0x3E), f.set16(26, 4), f.set16(28, 0xFFFE), f.set16(30, 12), f.set16(32, 6);
    f.set32(40, 1), f.set32(44, 1), f.set32(48, 1), f.set32(56, 4096);
    f.set32(60, 0xFFFFFFFE), f.set32(68, 0xFFFFFFFE);
    for (size_t at = 76; at < 512; at += 4) f.set32(at, 0xFFFFFFFF);
    f.set32(76, 0);
    auto fat = [&](uint32_t n, uint32_t v) { f.set32(4096 * 1 + 4 * n, v); };
    for (uint32_t n = 0; n < 1024; ++n) fat(n, 0xFFFFFFFF);
    fat(0, 0xFFFFFFFD), fat(1, 0xFFFFFFFE);
    for (uint32_t n = 2; n < 2 + streamSectors; ++n)
        fat(n, n + 1 < 2 + streamSectors ? n + 1 : 0xFFFFFFFE);
    auto entry = [&](uint32_t i, const char* name, uint8_t type, uint32_t child, uint32_t start,
                     uint64_t size) {
        size_t e = 4096 * 2 + 128 * i;
        size_t len = std::strlen(name);
        for (size_t c = 0; c < len; ++c) f.b[e + 2 * c] = static_cast<uint8_t>(name[c]);
        f.set16(e + 64, static_cast<uint16_t>(2 * len + 2));
        f.b[e + 66] = type, f.b[e + 67] = 1;
        f.set32(e + 68, 0xFFFFFFFF), f.set32(e + 72, 0xFFFFFFFF), f.set32(e + 76, child);
        f.set32(e + 116, start), f.set32(e + 120, static_cast<uint32_t>(size));
        f.set32(e + 124, static_cast<uint32_t>(size >> 32));
    };
    entry(0, "Root Entry", 5, 1, 0xFFFFFFFE, 0);
    entry(1, "Workbook", 2, 0xFFFFFFFF, 2, stream.size());
    for (uint32_t i = 2; i < 32; ++i) entry(i, "", 0, 0xFFFFFFFF, 0, 0);
    std::copy(stream.begin(), stream.end(), f.b.begin() + 4096 * 3);
    return f.b;
}

// 4096-byte sectors: the header fills the first sector, sizes have 64 bits.
TEST(Hostile, FourKilobyteSectors) {
    std::vector<uint8_t> stream = Biff8({});
    stream.resize(5000, 0);
    std::vector<uint8_t> file = FourKilobyteSectors(stream);
    EXPECT_EQ(CompoundFileFault(file), "");
    auto read = ReadWorkbookStream(file, "好.xls");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(std::vector<uint8_t>(read->bytes().begin(), read->bytes().end()), stream);
    file[4096 * 2 + 128 + 124] = 1;  // 4 GB more than the stream has
    EXPECT_EQ(CompoundFileFault(file), "复合文档中一个流的大小超出了文件");
}

// A workbook stream whose sectors follow one another is read in place, in the
// file's own bytes; one whose sectors are out of order is read as a copy. The
// bytes are the same either way.
TEST(Hostile, WorkbookStreamInPlaceOrCopied) {
    std::vector<uint8_t> stream = Biff8({});
    stream.resize(6000, 0);  // beyond the mini stream: whole 512-byte sectors
    auto made = WrapInCompoundFile(stream);
    ASSERT_TRUE(made.ok());
    Cfb f{*made};
    auto bytesOf = [](const WorkbookStream& s) {
        return std::vector<uint8_t>(s.bytes().begin(), s.bytes().end());
    };
    {
        auto read = ReadWorkbookStream(f.b, "好.xls");
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_TRUE(read->in_place());
        EXPECT_EQ(bytesOf(*read), stream);
        EXPECT_GE(read->bytes().data(), f.b.data());
        EXPECT_LE(read->bytes().data() + read->bytes().size(), f.b.data() + f.b.size());
    }
    // Swap the stream's first two sectors and relink the chain: b, a, c, …
    const size_t workbook = f.entry(1);
    const uint32_t a = f.u32(workbook + 116), b = f.u32(f.fat(a)), c = f.u32(f.fat(b));
    ASSERT_EQ(b, a + 1);
    std::swap_ranges(f.b.begin() + f.sector(a), f.b.begin() + f.sector(a) + 512,
                     f.b.begin() + f.sector(b));
    f.set32(workbook + 116, b);
    f.set32(f.fat(b), a);
    f.set32(f.fat(a), c);
    ASSERT_EQ(CompoundFileFault(f.b), "");
    auto read = ReadWorkbookStream(f.b, "好.xls");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_FALSE(read->in_place());
    EXPECT_EQ(bytesOf(*read), stream);
}

// The check turns away no file that a spreadsheet program wrote.
TEST(Hostile, CompoundFilesOfOtherProgramsPassTheCheck) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(CJ_FIXTURES) / "xls")) {
        if (entry.path().extension() != ".xls") continue;
        std::vector<uint8_t> bytes = FileBytes(entry.path());
        EXPECT_EQ(CompoundFileFault(bytes), "") << entry.path();
        ++n;
    }
    EXPECT_GE(n, 4u);
}

// A file found by fuzzing: the root entry has entry 1 both as its child and
// as its left sibling, so libgsf reached entry 1 twice, printed GLib warnings
// and lost what it had built for the second visit.
TEST(Hostile, DirectoryReachingAnEntryTwice) {
    std::vector<uint8_t> bytes =
        FileBytes(fs::path(CJ_SOURCE_DIR) / "tests/fuzz/crashers/directory-cycle-leak.xls");
    ASSERT_FALSE(bytes.empty());
    testing::internal::CaptureStderr();
    auto r = ReadWorkbookStream(bytes, "坏.xls");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "文件“坏.xls”已损坏：复合文档的根目录项不正确");
}

TEST(Hostile, DamagedStreams) {
    using Recs = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;
    std::vector<uint8_t> oneString = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 'a'};
    std::vector<uint8_t> twoBillion = {1, 0, 0, 0, 0, 0x94, 0x35, 0x77, 1, 0, 0, 'a'};
    std::vector<uint8_t> longRecord = Biff8({});
    longRecord.insert(longRecord.end() - 4,
                      {0x03, 0x02, 0xFF, 0xFF, 0});  // NUMBER claiming 65535 bytes
    std::vector<uint8_t> noSheetEof = Biff8({});
    noSheetEof.resize(noSheetEof.size() - 4);
    std::vector<uint8_t> sheetBeyond = Biff8({});
    sheetBeyond[20 + 4 + 2] = 0xFF, sheetBeyond[20 + 4 + 3] = 0xFF;  // BOUNDSHEET offset
    std::vector<uint8_t> twoSheetsOneOffset;
    {
        Stream s;
        s.rec(biff::kBof, Bof(biff::kBiff8, biff::kGlobals));
        s.rec(biff::kBoundSheet, {50, 0, 0, 0, 0, 0, 1, 0, 'A'});
        s.rec(biff::kBoundSheet, {50, 0, 0, 0, 0, 0, 1, 0, 'B'});
        s.rec(biff::kEof, {});
        s.rec(biff::kBof, Bof(biff::kBiff8, biff::kWorksheet));
        s.rec(biff::kEof, {});
        twoSheetsOneOffset = s.b.data();
    }
    // Sheets are counted as the globals declare them, before any is read.
    Recs manySheets(xls::kMaxSheets, {biff::kBoundSheet, {0, 0, 0, 0, 0, 0, 1, 0, 'X'}});
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        cj::ErrorCode code;
    };
    const Case cases[] = {
        {"encrypted", Biff8({}, {}, Recs{{biff::kFilepass, {1, 0, 1, 0, 1, 0}}}),
         cj::ErrorCode::Encrypted},
        {"string table claims two billion strings", Biff8({}, twoBillion),
         cj::ErrorCode::BadFormat},
        {"record longer than the stream", longRecord, cj::ErrorCode::BadFormat},
        {"sheet without its end", noSheetEof, cj::ErrorCode::BadFormat},
        {"sheet beyond the stream", sheetBeyond, cj::ErrorCode::BadFormat},
        {"two sheets at one place", twoSheetsOneOffset, cj::ErrorCode::BadFormat},
        {"string index beyond the table",
         Biff8(Recs{{biff::kLabelSst, Le({0, 0, 15, 1, 0})}}, oneString), cj::ErrorCode::BadFormat},
        {"column 256", Biff8(Recs{{biff::kRk, Le({0, 256, 15, 2, 0})}}), cj::ErrorCode::BadFormat},
        {"short cell record", Biff8(Recs{{biff::kNumber, Le({0, 0, 15})}}),
         cj::ErrorCode::BadFormat},
        {"Excel 4 file", Le({0x0409, 6, 0, 0, 0x0010, 0}), cj::ErrorCode::BadFormat},
        {"empty stream", {}, cj::ErrorCode::BadFormat},
        {"zeros", std::vector<uint8_t>(4096, 0), cj::ErrorCode::BadFormat},
        {"more sheets than a workbook has", Biff8({}, {}, manySheets), cj::ErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        auto r = Parse(c.stream);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what << ": " << r.error().message;
        EXPECT_NE(r.error().message.find("坏.xls"), std::string::npos)
            << c.what << ": " << r.error().message;
    }
    auto enc = Parse(cases[0].stream);
    EXPECT_EQ(enc.error().message, "文件“坏.xls”已加密，请在 Excel 中取消密码后另存再导入");
    // The same streams inside a real container go the same way.
    auto wrapped = WrapInCompoundFile(cases[0].stream);
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(ReadWorkbookFromMemory(*wrapped).error().code, cj::ErrorCode::Encrypted);
}

// Formatted blanks cost little in the file and much in memory: their number is capped.
TEST(Hostile, TooManyCellsIsRefusedNotAllocated) {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> cells;
    std::vector<uint8_t> mulblank = Le({0, 0});
    for (int i = 0; i < 255; ++i) mulblank.insert(mulblank.end(), {16, 0});
    mulblank.insert(mulblank.end(), {254, 0});
    for (uint32_t row = 0; row < 12000; ++row) {  // 3.06 million cells in 6 MB
        mulblank[0] = static_cast<uint8_t>(row), mulblank[1] = static_cast<uint8_t>(row >> 8);
        cells.emplace_back(biff::kMulBlank, mulblank);
    }
    auto r = Parse(Biff8(cells));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, cj::ErrorCode::TooLarge);
}

// BIFF5 ("Book" stream): texts in the code page the file names, 936 here;
// RK, MULRK, formula results with their STRING, and a stream name in capitals.
TEST(Reader, Biff5WithGbkTexts) {
    auto gbk = [](const char* utf8) {
        std::string g = *cj::Utf8ToGbk(utf8);
        return std::vector<uint8_t>(g.begin(), g.end());
    };
    auto label = [&](uint16_t row, uint16_t col, const char* utf8) {
        std::vector<uint8_t> t = gbk(utf8), d = Le({row, col, 15, static_cast<uint32_t>(t.size())});
        d.insert(d.end(), t.begin(), t.end());
        return d;
    };
    Stream s;
    s.rec(biff::kBof, Bof(biff::kBiff5, biff::kGlobals));
    s.rec(biff::kCodepage, Le({936}));
    size_t at = s.pos() + 4;
    std::vector<uint8_t> bs = {0, 0, 0, 0, 0, 0, 4};
    for (uint8_t c : gbk("成绩")) bs.push_back(c);
    s.rec(biff::kBoundSheet, bs);
    s.rec(biff::kEof, {});
    s.b.put32(at, static_cast<uint32_t>(s.pos()));
    s.rec(biff::kBof, Bof(biff::kBiff5, biff::kWorksheet));
    s.rec(biff::kLabel, label(0, 0, "姓名"));
    s.rec(biff::kRk, Le({1, 0, 15, (1234 << 2) | 2, 0}));
    s.rec(biff::kMulRk, Le({2, 0, 15, (85 << 2) | 2, 0, 15, (9050 << 2) | 3, 0, 1}));  // 85, 90.5
    std::vector<uint8_t> formula = Le({3, 0, 15, 0, 0, 0, 0xFFFF, 0, 0, 0, 0});
    s.rec(biff::kFormula, formula);
    std::vector<uint8_t> str = {4, 0};
    for (uint8_t c : gbk("及格")) str.push_back(c);
    s.rec(biff::kString, str);
    s.rec(biff::kEof, {});
    std::vector<uint8_t> stream = s.b.data();
    stream.resize(stream.size() + 300, 0);  // padding after the end
    auto file = WrapInCompoundFile(stream, "BOOK");
    ASSERT_TRUE(file.ok());
    auto wb = ReadWorkbookFromMemory(*file);
    ASSERT_TRUE(wb.ok()) << wb.error().message;
    ASSERT_EQ(wb->sheets().size(), 1u);
    const Sheet& sh = wb->sheets()[0];
    EXPECT_EQ(sh.name(), "成绩");
    EXPECT_EQ(sh.value(0, 0), CellValue::Text("姓名"));
    EXPECT_EQ(sh.value(1, 0), CellValue::Number(1234));
    EXPECT_EQ(sh.value(2, 0), CellValue::Number(85));
    EXPECT_EQ(sh.value(2, 1), CellValue::Number(90.5));
    EXPECT_EQ(sh.value(3, 0), CellValue::Text("及格"));
    // Written again it is a BIFF8 file with the same values.
    auto again = WriteWorkbookToMemory(*wb);
    ASSERT_TRUE(again.ok()) << again.error().message;
    auto back = ReadWorkbookFromMemory(*again);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->sheets()[0].value(3, 0), CellValue::Text("及格"));
}

TEST(Reader, RkValues) {
    struct Case {
        uint32_t rk;
        double want;
    };
    const Case cases[] = {
        {(85u << 2) | 2, 85},   {(9050u << 2) | 3, 90.5}, {static_cast<uint32_t>(-3 << 2) | 2, -3},
        {0x3FF00000, 1.0},       // the high half of 1.0
        {0x3FF00000 | 1, 0.01},  // ... divided by 100
    };
    for (const Case& c : cases) EXPECT_EQ(biff::RkValue(c.rk), c.want) << c.rk;
}
