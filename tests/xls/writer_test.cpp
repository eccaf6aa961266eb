// The writer: files built by code, checked by reading them with xlrd, gnumeric
// and LibreOffice, plus the few encodings where exact bytes matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/encoding.h"
#include "peers.h"
#include "platform/xls/workbook.h"

using namespace xls;
using namespace xls_test;

namespace {

// A small summary-like workbook: Chinese texts and sheet names, numbers of
// every RK/NUMBER kind, a merge, styles, widths and a protected sheet.
Workbook SampleWorkbook() {
    Workbook wb;
    Sheet& s = wb.add_sheet("成绩");
    // CellStyle is filled by position. First come the alignment, the bold flag and a fill colour
    // index: 0 reads back as fill=0:64, and the 22 of open reads back as fill=1:22. Last come two
    // flags that heading and framed set and open clears, which the dump shows as b=1111 lock=1
    // against b=0000 lock=0.
    CellStyle heading{HAlign::Center, true, 0, true, true};
    CellStyle framed{HAlign::General, false, 0, true, true};
    CellStyle open{HAlign::Right, false, 22, false, false};
    s.set_text(0, 0, "科目");
    s.set_style(0, 0, heading);
    s.set_text(0, 1, "学科");
    s.set_style(0, 1, heading);
    s.set_text(1, 1, "总分");
    s.set_style(1, 1, framed);
    // The merge lists first row, last row, then first and last column, the order the rejection
    // cases below rely on ({5, 1, 0, 0} is upside down); this one covers rows 1 to 8 of column 1.
    s.add_merge({1, 8, 1, 1});
    s.set_number(1, 4, 85.46);
    s.set_number(2, 4, 120);
    s.set_number(3, 4, -7);
    s.set_number(4, 4, 1e12);
    s.set_number(5, 4, 0.1);
    s.set_text(6, 4, "85");   // a number typed as text stays text
    // A style on an empty cell keeps that cell: xlrd reads it as a blank cell carrying the open
    // style (h=3, lock=0, fill=1:22).
    s.set_style(7, 4, open);  // formatted but empty
    s.set_value(8, 4, CellValue{CellKind::Boolean, 1, {}});
    // Widths count 1/256 of a character: 12 * 256 = 3072, the value xlrd reports as "width 0 1
    // 3072".
    s.set_column_width(1, 12 * 256);
    s.protect("qivo");
    Sheet& t = wb.add_sheet("Sheet2");
    t.set_text(0, 0, "English");
    // A lone cell far out sets the second sheet's extent: row 300 and column 20 read back as 301
    // rows and 21 columns.
    t.set_number(300, 20, 3);
    return wb;
}

std::string Hex(const std::vector<uint8_t>& b) {
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        // Two lowercase hex digits per byte in file order; buf holds them plus the terminating
        // zero, so a record can be searched for as its little-endian header and body.
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(PasswordHash, KnownValues) {
    EXPECT_EQ(PasswordHash("secret"), 0xDAA7);
    EXPECT_EQ(PasswordHash(""), 0);
    // Long passwords rotate within 15 bits: no bits beyond them, no crash.
    EXPECT_LT(PasswordHash(std::string(40, 'z')), 0x10000);
}

TEST(Writer, ProtectedSheetCarriesProtectAndPasswordRecords) {
    Workbook wb;
    wb.add_sheet("Sheet1").protect("secret");
    auto bytes = WriteWorkbookToMemory(wb);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    std::string hex = Hex(*bytes);
    // Records are matched as little-endian hex: type 0x0012 ("1200"), length 2 ("0200"), value 1
    // ("0100"); PASSWORD is type 0x0013 with the hash 0xDAA7 stored low byte first as "a7da".
    EXPECT_NE(hex.find("120002000100"), std::string::npos);  // PROTECT = 1
    EXPECT_NE(hex.find("13000200a7da"), std::string::npos);  // PASSWORD = 0xDAA7
    Workbook open;
    // An empty password still protects the sheet, but only the PROTECT record is written.
    open.add_sheet("Sheet1").protect("");
    std::string hex2 = Hex(*WriteWorkbookToMemory(open));
    EXPECT_NE(hex2.find("120002000100"), std::string::npos);
    EXPECT_EQ(hex2.find("13000200"), std::string::npos);  // no password, no PASSWORD record
}

TEST(Writer, XlrdSeesValuesMergesAndStyles) {
    if (!UsePeer(HaveXlrd(), "xlrd")) GTEST_SKIP() << "xlrd missing";
    TempDir dir;
    fs::path file = dir / "汇总成绩.xls";
    ASSERT_TRUE(WriteWorkbook(SampleWorkbook(), file).ok());
    int st = 0;
    std::string dump = XlrdDump(file, &st);
    ASSERT_EQ(st, 0) << dump;
    // "sheet 0 成绩 9 5" means nine rows and five columns: the highest row used is 8 (the boolean
    // and the end of the merge) and the highest column is 4.
    for (const char* line : {
             "sheet 0 成绩 9 5",
             "cell 0 0 0 text 科目",
             "cell 0 1 1 text 总分",
             "cell 0 1 4 number 85.46",
             "cell 0 2 4 number 120.0",
             "cell 0 3 4 number -7.0",
             "cell 0 4 4 number 1000000000000.0",
             "cell 0 5 4 number 0.1",
             "cell 0 6 4 text 85",
             "cell 0 7 4 blank ",
             "cell 0 8 4 bool 1",
             "merge 0 1 8 1 1",
             "width 0 1 3072",
             // heading: centred, thin black frame, bold, locked
             "style 0 0 0 h=2 b=1111 c=8,8,8,8 bold=1 lock=1 fill=0:64 font=宋体/240/32767 "
             "fmt=General",
             "style 0 1 1 h=0 b=1111 c=8,8,8,8 bold=0 lock=1 fill=0:64 font=宋体/240/32767 "
             "fmt=General",
             "style 0 7 4 h=3 b=0000 c=0,0,0,0 bold=0 lock=0 fill=1:22 font=宋体/240/32767 "
             "fmt=General",
             // cells without a style get the default format
             "style 0 1 4 h=0 b=0000 c=0,0,0,0 bold=0 lock=1 fill=0:64 font=宋体/240/32767 "
             "fmt=General",
             "sheet 1 Sheet2 301 21",
             "cell 1 0 0 text English",
             "cell 1 300 20 number 3.0",
         })
        EXPECT_TRUE(Contains(dump, line)) << "missing: " << line << "\n" << dump.substr(0, 3000);
}

TEST(Writer, GnumericAndLibreOfficeReadTheValues) {
    bool gnumeric = UsePeer(HaveProgram("ssconvert"), "gnumeric (ssconvert)");
    bool lo = UsePeer(HaveProgram("soffice"), "LibreOffice (soffice)");
    // Each peer runs only where its program is found; the test skips only when both are absent.
    if (!gnumeric && !lo) GTEST_SKIP() << "neither ssconvert nor soffice";
    TempDir dir;
    fs::path file = dir / "sample.xls";
    Workbook wb;
    Sheet& s = wb.add_sheet("成绩");
    s.set_text(0, 0, "考号");
    s.set_text(0, 1, "姓名");
    s.set_text(0, 2, "语文");
    s.set_number(1, 0, 2024001);
    s.set_text(1, 1, "张三");
    s.set_number(1, 2, 98.5);
    wb.add_sheet("第二页").set_text(0, 0, "其他");
    ASSERT_TRUE(WriteWorkbook(wb, file).ok());
    // The CSV text is compared exactly, so 2024001 must come back written as an integer and 98.5
    // with its one decimal.
    const std::string expected = "考号,姓名,语文\n2024001,张三,98.5\n";
    if (gnumeric) {
        EXPECT_EQ(SsconvertCsv(dir, file, 0), expected);
        EXPECT_EQ(SsconvertCsv(dir, file, 1), "其他\n");
    }
    if (lo) {
        // SofficeCsv takes no sheet index; its output is compared with the first sheet's rows.
        EXPECT_EQ(SofficeCsv(dir, file), expected);
    }
}

// Strings longer than a record, many strings, and a Chinese text split where a
// CONTINUE starts: each must come back whole (a split UTF-16 character or a
// missing flags byte garbles everything after it).
TEST(Writer, StringTableSplitsAcrossContinueRecords) {
    if (!UsePeer(HaveXlrd(), "xlrd")) GTEST_SKIP() << "xlrd missing";
    Workbook wb;
    Sheet& s = wb.add_sheet("Sheet1");
    std::string longChinese;
    for (int i = 0; i < 5000; ++i) longChinese += "语文";  // 10000 chars, 20000 bytes
    s.set_text(0, 0, longChinese);
    for (uint32_t r = 1; r <= 3000; ++r) s.set_text(r, 0, "学生" + std::to_string(r));
    // 9000 bytes exceed the 8224 data bytes a BIFF8 record holds, so this one text cannot fit in a
    // single record.
    s.set_text(3001, 0, std::string(9000, 'a'));  // one-byte chars across a split
    s.set_text(3002, 0, "学生1");                 // a repeated text shares its entry
    TempDir dir;
    fs::path file = dir / "sst.xls";
    ASSERT_TRUE(WriteWorkbook(wb, file).ok());
    std::string dump = XlrdDump(file);
    EXPECT_TRUE(Contains(dump, "cell 0 0 0 text " + longChinese));
    EXPECT_TRUE(Contains(dump, "cell 0 1 0 text 学生1"));
    EXPECT_TRUE(Contains(dump, "cell 0 3000 0 text 学生3000"));
    EXPECT_TRUE(Contains(dump, "cell 0 3001 0 text " + std::string(9000, 'a')));
    EXPECT_TRUE(Contains(dump, "cell 0 3002 0 text 学生1"));
}

TEST(Writer, RejectsWhatAnXlsCannotHold) {
    struct Case {
        const char* what;
        void (*build)(Workbook&);
    };
    // Each case crosses one limit: names of 1 to 31 characters without brackets, rows below 65536,
    // columns below 256, merges inside the sheet with first row not after last, and texts under
    // 32768 characters.
    const Case cases[] = {
        {"no sheet", [](Workbook&) {}},
        {"empty name", [](Workbook& wb) { wb.add_sheet(""); }},
        {"32-char name", [](Workbook& wb) { wb.add_sheet(std::string(32, 'x')); }},
        {"bracket", [](Workbook& wb) { wb.add_sheet("a[1]"); }},
        {"duplicate",
         [](Workbook& wb) {
             // Sheet names compare without regard to case, so SHEET1 duplicates Sheet1.
             wb.add_sheet("Sheet1");
             wb.add_sheet("SHEET1");
         }},
        {"row 65536", [](Workbook& wb) { wb.add_sheet("s").set_number(65536, 0, 1); }},
        {"col 256", [](Workbook& wb) { wb.add_sheet("s").set_text(0, 256, "x"); }},
        {"merge beyond the sheet",
         [](Workbook& wb) {
             wb.add_sheet("s").add_merge({0, 65536, 0, 1});
         }},
        {"merge upside down",
         [](Workbook& wb) {
             wb.add_sheet("s").add_merge({5, 1, 0, 0});
         }},
        {"long text",
         [](Workbook& wb) { wb.add_sheet("s").set_text(0, 0, std::string(32768, 'x')); }},
    };
    for (const Case& c : cases) {
        Workbook wb;
        c.build(wb);
        auto r = WriteWorkbookToMemory(wb);
        ASSERT_FALSE(r.ok()) << c.what;
        // Every rejection is an Invalid error whose message is non-empty, valid UTF-8, checked for
        // each case.
        EXPECT_EQ(r.error().code, cj::ErrorCode::Invalid) << c.what;
        EXPECT_TRUE(cj::IsValidUtf8(r.error().message) && !r.error().message.empty()) << c.what;
    }
    // A 31-character Chinese name is fine.
    Workbook ok;
    std::string name;
    // The limit counts characters, not bytes: 31 × "班" is 93 bytes of UTF-8 yet stays within 31
    // characters.
    for (int i = 0; i < 31; ++i) name += "班";
    ok.add_sheet(name);
    EXPECT_TRUE(WriteWorkbookToMemory(ok).ok());
}

TEST(Writer, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    fs::path file = dir / "old.xls";
    // The old file is written first so the failed write below can be shown to leave its contents
    // untouched.
    std::ofstream(file) << "old contents";
    Workbook bad;  // no sheet
    cj::Status st = WriteWorkbook(bad, file);
    ASSERT_FALSE(st.ok());
    // The error message names the target file.
    EXPECT_NE(st.error().message.find("old.xls"), std::string::npos);
    EXPECT_EQ(ReadText(file), "old contents");
    // A write into a directory that does not exist must fail as well.
    EXPECT_FALSE(WriteWorkbook(SampleWorkbook(), dir / "missing" / "x.xls").ok());
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
