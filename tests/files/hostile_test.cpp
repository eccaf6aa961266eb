// Hostile and broken input: every file comes back as a workbook within the
// model's limits or as a refusal that says what is wrong, without using
// unbounded time or memory; and the inputs the fuzzers recorded replay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/encoding.h"
#include "common/temp_dir.h"
#include "files_input.h"
#include "make_zip.h"
#include "platform/files/spreadsheet.h"
#include "platform/xls/container.h"

namespace {

namespace fs = std::filesystem;
using files_test::MakeZip;
using files_test::OdsOf;
using files_test::XlsxOf;

// The given name "样本.xlsx" is the one every refusal in this file must quote, while the kind is
// still decided from the bytes.
cj::Result<xls::Workbook> ReadBytes(const std::string& bytes) {
    return files::ReadSpreadsheetFromMemory(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "样本.xlsx");
}

// Wraps rows in a worksheet with the main namespace, ready for XlsxOf.
std::string Sheet(const std::string& sheetData) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" +
           sheetData + "</sheetData></worksheet>";
}

// Wraps rows in one table named Sheet1 inside a minimal content.xml; OdsOf then adds the mimetype
// entry.
std::string OdsRows(const std::string& rows) {
    return OdsOf(
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"Sheet1\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>");
}

// Replaces the first occurrence of a 4-byte little-endian field after `at`.
void Patch32(std::string& bytes, size_t at, uint32_t v) {
    // Byte i takes bits 8i to 8i+7 of v, low byte first, at offsets at to at+3; the caller must
    // keep these inside bytes.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Each case must be refused with its expected code and a message that contains the given phrase
// and the file name, and that is valid UTF-8.
TEST(Hostile, RefusedWithAReason) {
    std::string deep;
    // 1000 nested elements, far deeper than the sheet reader allows, which is expected to answer
    // with "嵌套过深".
    for (int i = 0; i < 1000; ++i) deep += "<a>";
    // The document type declares entities; the expected refusal names DOCTYPE itself, so no
    // expansion has to happen first.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>"
        "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&lol2;</t></is></c></row>"
        "</sheetData></worksheet>";
    // An .xlsx whose sheet claims 2 GB once inflated.
    std::string claims = XlsxOf(Sheet("<row><c><v>1</v></c></row>"));
    // Each central directory header starts with "PK\x01\x02", and its uncompressed size sits 24
    // bytes in, so every entry now claims 0x7FFFFFFF bytes, about 2 GB. The search resumes 4 bytes
    // on, past the signature just found.
    for (size_t at = claims.find("PK\x01\x02"); at != std::string::npos;
         at = claims.find("PK\x01\x02", at + 4))
        Patch32(claims, at + 24, 0x7FFFFFFF);
    // More zip entries than any workbook has.
    files_test::Parts many;
    // 10001 empty entries plus the workbook make 10002, beyond the 10000 entries the refusal
    // names.
    for (int i = 0; i < 10001; ++i) many.push_back({"x/" + std::to_string(i), ""});
    many.push_back({"xl/workbook.xml", "<workbook/>"});
    // An encrypted .xlsx: a compound file with the encryption's parameters.
    auto encrypted = xls::WrapInCompoundFile(std::vector<uint8_t>(100, 1), "EncryptionInfo");
    // Stops before encrypted is dereferenced in the table below.
    ASSERT_TRUE(encrypted.ok());

    // bytes is a std::string so that inputs with NULs keep their full length, given through the
    // length-taking constructors.
    struct Case {
        const char* name;
        std::string bytes;
        cj::ErrorCode code;
        const char* says;
    } cases[] = {
        {"empty file", "", cj::ErrorCode::BadFormat, "是空的"},
        {"binary", std::string("\x01\x02\x00\x03", 4), cj::ErrorCode::BadFormat, "不是电子表格"},
        {"web page", "<html><body><table></table></body></html>", cj::ErrorCode::BadFormat, "网页"},
        {"web page nested too deep",
         "<table><tr><td>" +
             [] {
                 std::string deep;
                 // 300 nested div elements inside a table cell exceed the depth allowed for web
                 // pages.
                 for (int i = 0; i < 300; ++i) deep += "<div>";
                 return deep;
             }(),
         cj::ErrorCode::BadFormat, "嵌套过深"},
        {"web page wider than 256 columns",
         "<table><tr><td colspan=1000>x</td><td>y</td></tr></table>", cj::ErrorCode::TooLarge,
         "超过 256 列"},
        {"XML Spreadsheet 2003 with entities",
         "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">"
         "<!DOCTYPE x [<!ENTITY a \"b\">]>",
         cj::ErrorCode::BadFormat, "XML"},
        {"XML Spreadsheet 2003 with a number that is none",
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table><Row>"
         "<Cell ss:Index=\"2\" xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
         "<Data ss:Type=\"Number\">8五</Data></Cell></Row></Table></Worksheet></Workbook>",
         cj::ErrorCode::BadFormat, "单元格 B1的数值“8五”有错"},
        {"flat .fods cut short",
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>",
         cj::ErrorCode::BadFormat, "XML 有错"},
        {"zip of something else", MakeZip({{"word/document.xml", "<w/>"}}),
         cj::ErrorCode::BadFormat, "不是电子表格"},
        {"binary Excel workbook", MakeZip({{"xl/workbook.bin", "x"}}), cj::ErrorCode::BadFormat,
         ".xlsb"},
        {"broken zip", std::string("PK\x03\x04garbage", 11), cj::ErrorCode::BadFormat, "已损坏"},
        {"document type and entities", XlsxOf(laughs), cj::ErrorCode::BadFormat, "DOCTYPE"},
        {"nesting too deep", XlsxOf(Sheet(deep)), cj::ErrorCode::BadFormat, "嵌套过深"},
        {"bad XML", XlsxOf(Sheet("<row><c><v>1</c>")), cj::ErrorCode::BadFormat, "XML 有错"},
        {"shared string out of range", XlsxOf(Sheet("<row><c t=\"s\"><v>3</v></c></row>")),
         cj::ErrorCode::BadFormat, "单元格 A1引用的共享文字不存在"},
        {"a number that is none", XlsxOf(Sheet("<row><c r=\"B2\"><v>8五</v></c></row>")),
         cj::ErrorCode::BadFormat, "单元格 B2的数值“8五”有错"},
        {"bad cell name", XlsxOf(Sheet("<row><c r=\"1A\"><v>1</v></c></row>")),
         cj::ErrorCode::BadFormat, "单元格名“1A”有错"},
        {"wider than 256 columns", XlsxOf(Sheet("<row><c r=\"IW1\"><v>1</v></c></row>")),
         cj::ErrorCode::TooLarge, "超过 256 列（单元格 IW1 有数据）"},
        {"taller than 1048576 rows", XlsxOf(Sheet("<row r=\"1048577\"><c><v>1</v></c></row>")),
         cj::ErrorCode::TooLarge, "超过 1048576 行（单元格 A1048577 有数据）"},
        {"ods run of values past the last column",
         OdsRows("<table:table-row><table:table-cell office:value-type=\"float\" "
                 "office:value=\"1\" table:number-columns-repeated=\"1000000000\"/>"
                 "</table:table-row>"),
         cj::ErrorCode::TooLarge, "超过 256 列（单元格 IW1 有数据）"},
        {"ods run of rows past the last row",
         OdsRows("<table:table-row table:number-rows-repeated=\"4000000000\">"
                 "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
                 "</table:table-row>"),
         cj::ErrorCode::TooLarge, "超过 1048576 行"},
        {"more than 16 million cells",
         OdsRows("<table:table-row table:number-rows-repeated=\"65536\">"
                 "<table:table-cell office:value-type=\"float\" office:value=\"1\" "
                 "table:number-columns-repeated=\"256\"/></table:table-row>"),
         cj::ErrorCode::TooLarge, "单元格超过 1600 万个"},
        {"one long shared text in many cells",
         XlsxOf(Sheet([] {
                    // 400 cells each point at the same 1,000,000-byte shared string, about 400 MB
                    // of cell text from a small file, beyond the 256 MB limit.
                    std::string rows;
                    for (int r = 1; r <= 400; ++r) rows += "<row><c t=\"s\"><v>0</v></c></row>";
                    return rows;
                }()),
                "<sst><si><t>" + std::string(1000000, 'x') + "</t></si></sst>"),
         cj::ErrorCode::TooLarge, "文字共超过 256 MB"},
        {"runs of blanks beyond the texts' limit, in cells that keep no text",
         OdsRows("<table:table-row>" +
                 [] {
                     std::string cells;
                     // 300 cells each expand text:s c="1000000" to a million blanks, 300 million
                     // in all. The cells have no value type and keep no text, yet the expansion
                     // still counts against the limit.
                     for (int c = 0; c < 300; ++c)
                         cells +=
                             "<table:table-cell><text:p "
                             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:"
                             "text:1.0\"><text:s text:c=\"1000000\"/></text:p></table:table-cell>";
                     return cells;
                 }() +
                 "</table:table-row>"),
         cj::ErrorCode::TooLarge, "文字共超过 256 MB"},
        {"a cell's text beyond 1 MB",
         XlsxOf(Sheet("<row><c t=\"inlineStr\"><is><t>" + std::string(1100000, 'x') +
                      "</t></is></c></row>")),
         cj::ErrorCode::TooLarge, "超过 1 MB"},
        {"sizes claimed beyond the budget", claims, cj::ErrorCode::TooLarge, "解压后超过 1 GB"},
        {"too many entries", MakeZip(many), cj::ErrorCode::TooLarge, "条目超过 10000 个"},
        // A zip64 locator whose record would lie far past a file shorter than
        // the record itself.
        {"zip64 locator past the end",
         std::string("PK\x03\x04", 4) + "PK\x06\x07" + std::string(4, '\0') +
             std::string("\xF0\xFF\xFF\x7F\0\0\0\0", 8) + std::string(4, '\0') +
             "PK\x05\x06" + std::string(18, '\0'),
         cj::ErrorCode::BadFormat, "已损坏"},
        {"encrypted .xlsx",
         std::string(reinterpret_cast<const char*>(encrypted->data()), encrypted->size()),
         cj::ErrorCode::Encrypted, "打开密码"},
        {"encrypted .ods",
         MakeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"META-INF/manifest.xml",
                   "<manifest:manifest><manifest:encryption-data/>"
                   "</manifest:manifest>"},
                  {"content.xml", "\x93\x12"}}),
         cj::ErrorCode::Encrypted, "打开密码"},
        {"not text in any encoding we read", "\x80\x80\xFF,1\n", cj::ErrorCode::BadFormat,
         "第 1 行既不是 UTF-8 也不是 GBK"},
    };
    // ASSERT_FALSE ends the test at the first case that reads, since error() is only read on a
    // failed result.
    for (const Case& c : cases) {
        auto book = ReadBytes(c.bytes);
        ASSERT_FALSE(book.ok()) << c.name;
        EXPECT_EQ(book.error().code, c.code) << c.name << ": " << book.error().message;
        EXPECT_NE(book.error().message.find(c.says), std::string::npos)
            << c.name << ": " << book.error().message;
        EXPECT_NE(book.error().message.find("样本.xlsx"), std::string::npos) << c.name;
        // Messages quote raw input such as "8五" or a cell name, and they still have to come out as
        // valid UTF-8.
        EXPECT_TRUE(cj::IsValidUtf8(book.error().message)) << c.name;
    }
}

// Each entry within the budget, all of them together beyond it: the bytes
// really inflated are counted across the workbook.
TEST(Hostile, InflatedBytesCountedAcrossEntries) {
    // 1100 sheet entries all point at rId1, the same 1 MiB sheet of blanks, so reading them
    // inflates 1100 × 1,048,576 bytes, about 1.15 GB, past the 1 GB budget, though no single entry
    // is.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string sheets;
    for (int i = 0; i < 1100; ++i)
        sheets += "<sheet name=\"S" + std::to_string(i) + "\" r:id=\"rId1\"/>";
    const std::string bytes = MakeZip(
        {{"xl/workbook.xml",
          "<workbook xmlns:r=\"" + rel + "\"><sheets>" + sheets + "</sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
              "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml", "<worksheet>" + std::string(1 << 20, ' ') + "</worksheet>"}},
        true);
    // Deflating the blanks keeps the file under 100000 bytes, so the refusal comes from bytes
    // inflated and not from the file's size.
    ASSERT_LT(bytes.size(), 100000u);
    auto book = ReadBytes(bytes);
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error().code, cj::ErrorCode::TooLarge) << book.error().message;
}

TEST(Hostile, MissingFile) {
    // A path whose folder does not exist must give NotFound rather than a format error.
    auto book = files::ReadSpreadsheet("/nonexistent/成绩.xlsx");
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error().code, cj::ErrorCode::NotFound);
}

// Reads the whole file as bytes, unchanged, for replay.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every input the fuzzers recorded (crashers/files-*, crashers/csv-*,
// crashers/markup-*) and their seeds come back as a value.
TEST(Crashers, EveryRecordedInputFailsCleanly) {
    // Fuzz inputs live under tests/fuzz of the source tree, one folder for recorded crashers and
    // one per reader for seeds.
    const fs::path fuzz = fs::path(CJ_SOURCE_DIR) / "tests/fuzz";
    size_t n = 0;
    for (const char* folder : {"crashers", "seeds-files", "seeds-csv", "seeds-markup"}) {
        // A missing folder is skipped, but the count check at the end still requires at least one
        // input overall.
        if (!fs::exists(fuzz / folder)) continue;
        for (const auto& entry : fs::directory_iterator(fuzz / folder)) {
            const std::string name = entry.path().filename().string();
            // In crashers the file name's prefix picks the reader, and in a seeds folder the
            // folder does; csv is tested first, then zip, then markup.
            const bool csv = name.starts_with("csv-") || std::string(folder) == "seeds-csv";
            const bool zip = name.starts_with("files-") || std::string(folder) == "seeds-files";
            const bool markup =
                name.starts_with("markup-") || std::string(folder) == "seeds-markup";
            // Files that match no reader are neither read nor counted.
            if (!csv && !zip && !markup) continue;
            const std::string input = ReadFile(entry.path());
            auto book = csv   ? files::ReadCsv(input, "fuzz")
                        : zip ? files_test::ReadZipInput(input)
                              : files_test::ReadMarkupInput(input);
            // Either outcome passes: a workbook within the model's limits, or a refusal with a
            // non-empty message. Only a crash, hang or oversized result fails.
            if (book)
                EXPECT_TRUE(files_test::WithinLimits(*book)) << entry.path();
            else
                EXPECT_FALSE(book.error().message.empty()) << entry.path();
            ++n;
        }
    }
    // Guards against the loop silently finding nothing to replay.
    EXPECT_GT(n, 0u);
}

}  // namespace
