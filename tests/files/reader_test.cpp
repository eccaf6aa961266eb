// The readers of .xlsx, .ods and .csv on files saved by other programs and on
// small hand-made parts: the same grade in every kind reads to the same cells,
// and each kind of cell gives the value a spreadsheet shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/temp_dir.h"
#include "make_zip.h"
#include "platform/files/spreadsheet.h"

namespace {

namespace fs = std::filesystem;
using files_test::OdsOf;
using files_test::XlsxOf;
using xls::CellKind;
using xls::CellValue;

// Fixture files saved by other spreadsheet programs, under the fixture root given at build time.
const fs::path kDir = fs::path(CJ_FIXTURES) / "files";

CellValue Num(double v) {
    return CellValue::Number(v);
}
CellValue Txt(const char* s) {
    return CellValue::Text(s);
}
CellValue Bool(bool b) {
    // A truth value is kept in number as 1 or 0, matching how Describe reads it.
    return {CellKind::Boolean, b ? 1.0 : 0.0, {}};
}
CellValue Err(uint8_t code) {
    // An error cell keeps its error code in number, for example 0x07 for a division by zero in the
    // cases below.
    return {CellKind::Error, static_cast<double>(code), {}};
}

// Gives one comparable text per kind. Numbers go through std::to_string, which prints six
// decimals, hence "85.000000" in the expected dumps.
std::string Describe(const CellValue& v) {
    switch (v.kind) {
        case CellKind::Empty:
            return "empty";
        case CellKind::Number:
            return "number " + std::to_string(v.number);
        case CellKind::Text:
            return "text “" + v.text + "”";
        case CellKind::Boolean:
            // Any non-zero number counts as TRUE.
            return v.number ? "TRUE" : "FALSE";
        case CellKind::Error:
            return "error " + std::to_string(v.number);
    }
    // Reached only for a kind outside the five listed.
    return "?";
}

// Every cell of a sheet, one line each, for comparing two sheets.
std::string Dump(const xls::Sheet& sheet) {
    // Row by row, then column by column, skipping empty cells, so two sheets dump equal when their
    // non-empty cells match, whatever their extents.
    std::ostringstream out;
    for (uint32_t r = 0; r < sheet.row_count(); ++r)
        for (uint16_t c = 0; c < sheet.col_count(); ++c)
            if (!sheet.value(r, c).empty())
                out << files::CellName(r, c) << " " << Describe(sheet.value(r, c)) << "\n";
    return out.str();
}

// A failed read is recorded without stopping the test and yields an empty workbook, so the
// caller's checks on sheets fail next instead of touching a missing value.
xls::Workbook Read(const fs::path& file) {
    auto book = files::ReadSpreadsheet(file);
    EXPECT_TRUE(book.ok()) << file << ": " << (book ? "" : book.error().message);
    return book ? std::move(*book) : xls::Workbook();
}

// The name "样本" has no extension, so the reader must tell the kind from the bytes alone.
cj::Result<xls::Workbook> ReadBytes(const std::string& bytes) {
    return files::ReadSpreadsheetFromMemory(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "样本");
}

std::vector<std::string> SheetNames(const xls::Workbook& book) {
    std::vector<std::string> names;
    for (const auto& s : book.sheets()) names.push_back(s.name());
    return names;
}

TEST(Fixtures, TheSameGradeInEveryKindReadsTheSame) {
    // The .xls is the reference; every other kind saved from the same grade must dump its first
    // sheet to the same text.
    const xls::Workbook reference = Read(kDir / "lo_grade.xls");
    ASSERT_EQ(SheetNames(reference), (std::vector<std::string>{"Sheet1", "第二页"}));
    const std::string expected = Dump(reference.sheets()[0]);
    // These two checks keep an empty or wrong reference from letting every later comparison pass
    // trivially.
    ASSERT_NE(expected.find("D5 text “缺考”"), std::string::npos) << expected;
    ASSERT_NE(expected.find("G3 number 177.75"), std::string::npos) << expected;
    for (const char* name :
         {"lo_grade.xlsx", "lo_grade.ods", "gnumeric_grade.xlsx", "gnumeric_grade.ods",
          "openpyxl_grade.xlsx", "xlsxwriter_grade.xlsx", "xlsxwriter_inline.xlsx", "lo_grade.csv",
          "lo_grade_tab.csv", "grade_gbk.csv", "grade_bom.csv", "lo_grade_semicolon.csv",
          "lo_grade_utf16.csv", "grade_sep.csv", "grade_gbk_lines.csv", "lo_grade.html",
          "lo_grade_2003.xml", "lo_grade.fods", "xml2003_grade.xml"}) {
        const xls::Workbook book = Read(kDir / name);
        ASSERT_FALSE(book.sheets().empty()) << name;
        EXPECT_EQ(book.sheets()[0].name(), "Sheet1") << name;
        std::string cells = Dump(book.sheets()[0]);
        // This file has an extra rich-text cell at A11. Since the dump is ordered by row, cutting
        // at "A11 " drops row 11 and beyond and keeps the grade above for the comparison.
        if (std::string(name) == "xlsxwriter_inline.xlsx") {
            // It carries a rich-text cell below the grade.
            EXPECT_NE(cells.find("A11 text “粗体字混排”\n"), std::string::npos);
            cells = cells.substr(0, cells.find("A11 "));
        }
        EXPECT_EQ(cells, expected) << name;
        // A text file and a web page hold one sheet; xml2003_grade.xml a sheet of merges.
        const std::string n = name;
        // Sheet lists are compared only for the kinds that carry several sheets.
        if (!n.ends_with(".csv") && !n.ends_with(".html") && n != "xml2003_grade.xml") {
            EXPECT_EQ(SheetNames(book), SheetNames(reference)) << name;
        }
    }
}

// The cells of a fixture that show one kind of value each.
TEST(Fixtures, KindsOfCells) {
    // Each case names one cell of one sheet in one fixture and the value its kind should give.
    struct Case {
        const char* file;
        const char* sheet;
        const char* cell;
        CellValue value;
    } cases[] = {
        // LibreOffice: text:s, text:span and two paragraphs in .ods; the same
        // through shared strings in .xlsx.
        {"lo_features.ods", "成绩表", "A1", Txt("两个  空格")},
        {"lo_features.ods", "成绩表", "B1", Txt("粗体字混排")},
        {"lo_features.ods", "成绩表", "C1", Txt("第一段\n第二段")},
        {"lo_features.ods", "成绩表", "D1", Num(45366)},  // 2024-03-15
        // LibreOffice keeps a truth value without a boolean format as 1.
        {"lo_features.ods", "成绩表", "E1", Num(1)},
        {"lo_features.ods", "成绩表", "F1", Err(0x07)},  // =1/0
        {"lo_features.ods", "成绩表", "G1", Num(0.85)},  // 85%
        {"lo_features.ods", "成绩表", "H1", Num(85)},    // a formula's result
        {"lo_features.ods", "成绩表", "D4", Num(7)},     // repeated rows and cells
        {"lo_features.ods", "成绩表", "E4", Txt("同")},
        {"lo_features.ods", "成绩表", "C5", Num(-3.25)},  // its comment is no value
        {"lo_features.xlsx", "成绩表", "A1", Txt("两个  空格")},
        {"lo_features.xlsx", "成绩表", "B1", Txt("粗体字混排")},
        {"lo_features.xlsx", "成绩表", "C1", Txt("第一段\n第二段")},
        {"lo_features.xlsx", "成绩表", "D1", Num(45366)},
        {"lo_features.xlsx", "成绩表", "F1", Err(0x07)},
        {"lo_features.xlsx", "成绩表", "H1", Num(85)},
        {"lo_features.xlsx", "成绩表", "D4", Num(7)},
        {"lo_features.xlsx", "第二页", "A1", Txt("其他")},
        // openpyxl: a date as its serial number, t="b", t="e"; a formula
        // openpyxl stores without a result reads as empty.
        {"openpyxl_features.xlsx", "成绩表", "B1", Num(45366)},
        {"openpyxl_features.xlsx", "成绩表", "D1", Bool(true)},
        {"openpyxl_features.xlsx", "成绩表", "F1", Err(0x07)},
        {"openpyxl_features.xlsx", "成绩表", "B2", CellValue()},
        {"openpyxl_features.xlsx", "成绩表", "D2", Num(72.5)},
        {"openpyxl_features.xlsx", "第二页", "A1", Txt("其他")},
    };
    for (const Case& c : cases) {
        const xls::Workbook book = Read(kDir / c.file);
        const xls::Sheet* sheet = book.find_sheet(c.sheet);
        ASSERT_NE(sheet, nullptr) << c.file << " " << c.sheet;
        bool found = false;
        // Cases give cell names, not indices, so the first 10 by 10 block is searched for the
        // matching name; a name outside it leaves found false.
        for (uint32_t r = 0; r < 10 && !found; ++r)
            for (uint16_t col = 0; col < 10 && !found; ++col)
                if (files::CellName(r, col) == c.cell) {
                    EXPECT_EQ(Describe(sheet->value(r, col)), Describe(c.value))
                        << c.file << " " << c.cell;
                    found = true;
                }
        EXPECT_TRUE(found) << c.cell;
    }
}

// Files LibreOffice saved with a password to open are named as such.
TEST(Fixtures, PasswordProtected) {
    // One .ods and one .xls saved with an open password must both be refused as Encrypted, and
    // each message must quote the file's name.
    for (const char* name : {"lo_locked.ods", "lo_locked.xls"}) {
        auto book = files::ReadSpreadsheet(kDir / name);
        ASSERT_FALSE(book.ok()) << name;
        EXPECT_EQ(book.error().code, cj::ErrorCode::Encrypted) << book.error().message;
        EXPECT_NE(book.error().message.find(name), std::string::npos) << book.error().message;
    }
}

// Sheet XML of a minimal .xlsx: the cells as spreadsheets other than the
// fixtures' may write them.
TEST(Xlsx, CellsAsWritten) {
    // Three shared strings: a plain one, one split into rich runs whose second run keeps a
    // trailing blank, and one with a phonetic run that must not join its text.
    const std::string sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>语文</t></si>"
        "<si><r><rPr><b/></rPr><t>数</t></r><r><t xml:space=\"preserve\">学 </t></r></si>"
        "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></si>"
        "</sst>";
    struct Case {
        const char* name;
        // Goes inside sheetData, and is read against sst with the sheet named "成绩".
        std::string sheetData;  // inside <sheetData>
        std::string dump;
    } cases[] = {
        {"shared strings, rich runs, phonetic runs left out",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
         "<c r=\"C1\" t=\"s\"><v>2</v></c></row>",
         "A1 text “语文”\nB1 text “数学 ”\nC1 text “東京”\n"},
        {"inline strings with runs",
         "<row r=\"2\"><c r=\"B2\" "
         "t=\"inlineStr\"><is><r><t>甲</t></r><r><t>乙</t></r></is></c></row>",
         "B2 text “甲乙”\n"},
        {"numbers, booleans, errors, formula results",
         "<row><c><v>85</v></c><c t=\"n\"><v>-1.5E2</v></c><c t=\"b\"><v>0</v></c>"
         "<c t=\"e\"><v>#N/A</v></c><c t=\"str\"><f>A1&amp;\"x\"</f><v>85x</v></c>"
         "<c><f>A1*2</f><v>170</v></c></row>",
         "A1 number 85.000000\nB1 number -150.000000\nC1 FALSE\nD1 error 42.000000\n"
         "E1 text “85x”\nF1 number 170.000000\n"},
        {"shared formulas: each cell keeps its cached value",
         "<row r=\"2\"><c r=\"C2\"><f t=\"shared\" ref=\"C2:C3\" "
         "si=\"0\">A2+B2</f><v>3</v></c></row>"
         "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>7</v></c></row>",
         "C2 number 3.000000\nC3 number 7.000000\n"},
        {"sparse rows and cells, with and without positions",
         "<row r=\"3\"><c r=\"D3\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"
         "<row r=\"9\"><c r=\"A9\" s=\"1\"/><c r=\"B9\"><v>4</v></c></row>",
         "D3 number 1.000000\nE3 number 2.000000\nA4 number 3.000000\nB9 number 4.000000\n"},
        {"a date written as text (t=\"d\")", "<row><c t=\"d\"><v>2024-03-15T12:00:00</v></c></row>",
         "A1 number 45366.500000\n"},
    };
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    for (const Case& c : cases) {
        auto book = ReadBytes(
            XlsxOf("<worksheet " + ns + "><sheetData>" + c.sheetData + "</sheetData></worksheet>",
                   sst, "成绩"));
        // ASSERT_TRUE stops at the first case that fails to read, before sheets() is used on a
        // missing workbook.
        ASSERT_TRUE(book.ok()) << c.name << ": " << book.error().message;
        EXPECT_EQ(book->sheets()[0].name(), "成绩");
        EXPECT_EQ(Dump(book->sheets()[0]), c.dump) << c.name;
    }
    // A prefix on the main namespace, and the strict namespace, read the same.
    for (const std::string& root :
         {std::string("<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/"
                      "2006/main\"><x:sheetData><x:row><x:c><x:v>5</x:v></x:c></x:row>"
                      "</x:sheetData></x:worksheet>"),
          std::string("<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
                      "<sheetData><row><c><v>5</v></c></row></sheetData></worksheet>")}) {
        auto book = ReadBytes(XlsxOf(root));
        ASSERT_TRUE(book.ok()) << book.error().message;
        EXPECT_EQ(Dump(book->sheets()[0]), "A1 number 5.000000\n");
    }
}

// Like the hostile test's helper, but it also declares the text namespace and names the table
// "工作表1", which each case checks.
std::string Ods(const std::string& rows) {
    return OdsOf(
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"工作表1\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>");
}

TEST(Ods, RepeatedRowsAndCellsAndText) {
    struct Case {
        const char* name;
        std::string rows;
        std::string dump;
    } cases[] = {
        {"a run of cells and of rows",
         "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
         "office:value-type=\"float\" office:value=\"9\" table:number-columns-repeated=\"2\"/>"
         "</table:table-row>",
         "A1 number 9.000000\nB1 number 9.000000\nA2 number 9.000000\nB2 number 9.000000\n"},
        {"the empty runs that fill a sheet to its end cost nothing",
         "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>"
         "<table:table-cell/></table:table-row>"
         "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
         "table:number-columns-repeated=\"16384\"/></table:table-row>",
         ""},
        {"text:s, text:span, text:tab, line breaks, paragraphs",
         "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:s "
         "text:c=\"3\"/>b<text:span>c</text:span><text:tab/>d<text:line-break/>e</text:p>\n"
         "<text:p>f<text:s/>g</text:p></table:table-cell></table:table-row>",
         "A1 text “a   bc\td\ne\nf g”\n"},
        {"string-value, booleans, dates, times, a cell without a value type",
         "<table:table-row><table:table-cell office:value-type=\"string\" "
         "office:string-value=\"值\"><text:p>显示</text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
         "<table:table-cell office:value-type=\"date\" office:date-value=\"1900-03-01\"/>"
         "<table:table-cell office:value-type=\"time\" office:time-value=\"PT18H00M00S\"/>"
         "<table:table-cell><text:p>无类型</text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"date\" office:date-value=\"-0500-01-01\">"
         "<text:p>公元前</text:p></table:table-cell></table:table-row>",
         "A1 text “值”\nB1 FALSE\nC1 number 61.000000\nD1 number 0.750000\nF1 text “公元前”\n"},
        {"a comment and a shape anchored to the cell are not its text",
         "<table:table-row><table:table-cell office:value-type=\"string\"><office:annotation>"
         "<text:p>批注</text:p></office:annotation><draw:frame "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><draw:text-box>"
         "<text:p>图</text:p></draw:text-box></draw:frame><text:p>值</text:p></table:table-cell>"
         "</table:table-row>",
         "A1 text “值”\n"},
        {"covered cells of a merge, and the row after a run",
         "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell/></table:table-row>"
         "<table:table-row><table:covered-table-cell table:number-columns-repeated=\"2\"/>"
         "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>",
         "C4 number 1.000000\n"},
    };
    for (const Case& c : cases) {
        // Each case is read from memory through the .ods path.
        auto book = ReadBytes(Ods(c.rows));
        ASSERT_TRUE(book.ok()) << c.name << ": " << book.error().message;
        EXPECT_EQ(book->sheets()[0].name(), "工作表1");
        EXPECT_EQ(Dump(book->sheets()[0]), c.dump) << c.name;
    }
}

// Cases cover encodings and separators. An empty line still takes a row number, which is why the
// third line lands in row 3. A quoted "7" is a number, while 0x10 and inf stay texts. A trailing
// empty field adds nothing.
TEST(Csv, EncodingsSeparatorsAndQuotes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string dump;
    } cases[] = {
        {"UTF-8, CRLF, numbers", "班级,语文\r\n1,85.5\r\n",
         "A1 text “班级”\nB1 text “语文”\nA2 number 1.000000\nB2 number 85.500000\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF语文\n90",
         "A1 text “语文”\nA2 number 90.000000\n"},
        {"GBK", "\xD3\xEF\xCE\xC4,\xC8\xB1\xBF\xBC\n", "A1 text “语文”\nB1 text “缺考”\n"},
        {"UTF-16 with its mark", std::string("\xFF\xFE\xED\x8B\x87\x65\t\x00\x31\x00", 10),
         "A1 text “语文”\nB1 number 1.000000\n"},
        {"tabs win when the first line has more of them", "a\tb,c\td\n1\t2",
         "A1 text “a”\nB1 text “b,c”\nC1 text “d”\nA2 number 1.000000\nB2 number 2.000000\n"},
        {"quoted separators, line breaks, doubled quotes; quoted numbers are numbers",
         "\"a,b\",\"x\ny\",\"say \"\"hi\"\"\",\"7\"\n",
         "A1 text “a,b”\nB1 text “x\ny”\nC1 text “say \"hi\"”\nD1 number 7.000000\n"},
        {"empty fields and lines, a quote inside a field, text that is not a number",
         ",,3\n\nab\"c,1e2,0x10,inf,-.5,",
         "C1 number 3.000000\nA3 text “ab\"c”\nB3 number 100.000000\nC3 text “0x10”\n"
         "D3 text “inf”\nE3 number -0.500000\n"},
        {"an unclosed quote runs to the end", "\"abc\n", "A1 text “abc\n”\n"},
        {"UTF-16 big-endian with its mark", std::string("\xFE\xFF\x8B\xED\x65\x87", 6),
         "A1 text “语文”\n"},
        {"semicolons, the heading in one cell otherwise; decimal commas stay texts",
         "考号;语文;数学\n1;85,5;90\n2;70;60,5\n",
         "A1 text “考号”\nB1 text “语文”\nC1 text “数学”\nA2 number 1.000000\nB2 text “85,5”\n"
         "C2 number 90.000000\nA3 number 2.000000\nB3 number 70.000000\nC3 text “60,5”\n"},
        {"the separator the rows agree on, not the one the heading holds most of",
         "a,b;c,d;e\n1;2;3\n4;5;6\n",
         "A1 text “a,b”\nB1 text “c,d”\nC1 text “e”\nA2 number 1.000000\nB2 number 2.000000\n"
         "C2 number 3.000000\nA3 number 4.000000\nB3 number 5.000000\nC3 number 6.000000\n"},
        {"an Excel sep= line names the separator and is no row", "sep=;\r\na;b,c\r\n1;2\r\n",
         "A1 text “a”\nB1 text “b,c”\nA2 number 1.000000\nB2 number 2.000000\n"},
        {"a first line that only starts like one is a row", "sep=;x\n",
         "A1 text “sep=”\nB1 text “x”\n"},
        {"GBK lines in a UTF-8 file, each run decoded on its own",
         "语文\n\xD3\xEF\xCE\xC4\n\xCA\xFD\xD1\xA7\n语文\n\xC8\xB1\xBF\xBC",
         "A1 text “语文”\nA2 text “语文”\nA3 text “数学”\nA4 text “语文”\nA5 text “缺考”\n"},
    };
    for (const Case& c : cases) {
        // A CSV always yields one sheet named Sheet1, whatever its encoding.
        auto book = files::ReadCsv(c.bytes, "样本");
        ASSERT_TRUE(book.ok()) << c.name << ": " << book.error().message;
        ASSERT_EQ(book->sheets().size(), 1u);
        EXPECT_EQ(book->sheets()[0].name(), "Sheet1");
        EXPECT_EQ(Dump(book->sheets()[0]), c.dump) << c.name;
    }
}

// Which lines were read as GBK: none in a wholly GBK file, the lines
// themselves in a UTF-8 file (with or without its mark).
TEST(Csv, GbkLinesAreNoted) {
    // A wholly GBK file gets no note; a UTF-8 file notes each GBK line as "第 n 行". Places are
    // gathered over all notes in order.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> places;
    } cases[] = {
        {"wholly GBK", "\xD3\xEF\xCE\xC4\n\xCA\xFD\xD1\xA7\n", {}},
        {"UTF-8", "语文\n数学\n", {}},
        {"UTF-8 with lines 2, 3 and 5 in GBK",
         "语文\n\xD3\xEF\xCE\xC4\n\xCA\xFD\xD1\xA7\n语文\n\xC8\xB1\xBF\xBC\n",
         {"第 2 行", "第 3 行", "第 5 行"}},
        {"a UTF-8 mark, and then only GBK",
         "\xEF\xBB\xBF"
         "1\n\xD3\xEF\xCE\xC4\n",
         {"第 2 行"}},
    };
    for (const Case& c : cases) {
        auto book = files::ReadCsv(c.bytes, "样本");
        ASSERT_TRUE(book.ok()) << c.name << ": " << book.error().message;
        std::vector<std::string> places;
        for (const auto& n : book->notes())
            places.insert(places.end(), n.places.begin(), n.places.end());
        EXPECT_EQ(places, c.places) << c.name;
    }
}

// A sheet of an .xlsx or a .csv holds more rows than an .xls: up to the
// 1,048,576 of an .xlsx, and the row after that is refused naming its cell.
TEST(Rows, BeyondWhatAnXlsHolds) {
    // The heading plus 99999 data lines make 100000 rows, more than the 65536 an .xls holds; index
    // 99999 is the last of them.
    std::string csv = "班级,语文\n";
    for (int i = 0; i < 99999; ++i) csv += "1,90\n";
    auto many = files::ReadCsv(csv, "样本");
    ASSERT_TRUE(many.ok()) << many.error().message;
    EXPECT_EQ(many->sheets()[0].row_count(), 100000u);
    EXPECT_EQ(many->sheets()[0].number(99999, 1), 90);

    // Row 1048576 is the last one allowed, at zero-based index 1048575.
    auto last =
        ReadBytes(XlsxOf("<worksheet><sheetData><row r=\"1048576\"><c r=\"B1048576\">"
                         "<v>7</v></c></row></sheetData></worksheet>"));
    ASSERT_TRUE(last.ok()) << last.error().message;
    EXPECT_EQ(last->sheets()[0].number(1048575, 1), 7);

    std::string tooMany;
    // 1048577 lines, one past the limit, so the refusal names A1048577.
    for (int i = 0; i < 1048577; ++i) tooMany += "1\n";
    auto refused = files::ReadCsv(tooMany, "样本");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, cj::ErrorCode::TooLarge);
    EXPECT_NE(refused.error().message.find("超过 1048576 行（单元格 A1048577 有数据）"),
              std::string::npos)
        << refused.error().message;
}

// Text that cannot be read is refused with its line.
TEST(Csv, BrokenTextNamesItsLine) {
    const std::string utf16Nul(
        "\xFF\xFE"
        "a\0,\0b\0\n\0x\0\0\0y\0",
        16);
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"UTF-8 cut inside its last character", "语文,数学\n1,2\n学\xE7\x94",
         "第 3 行（最后一行）断在一个字的中间"},
        {"the same with a mark, in a file of one line", "\xEF\xBB\xBF语\xE6",
         "第 1 行（最后一行）断在"},
        {"UTF-16 cut inside a unit", std::string("\xFF\xFE\x61\x00\x0A\x00\x62", 7),
         "第 2 行（最后一行）断在"},
        {"a NUL inside a UTF-16 field", utf16Nul, "第 2 行中有空字符（NUL）"},
        {"a NUL byte", std::string("a,b\nc,\0d\n", 9), "第 2 行中有空字符（NUL）"},
        {"a line in neither UTF-8 nor GBK among UTF-8 lines", "语文\n1\n\xFF\xFE\xFD\n",
         "第 3 行既不是 UTF-8 也不是 GBK"},
        {"the same among GBK lines", "\xD3\xEF\xCE\xC4\n\xD3\xEF\n\x80\n",
         "第 3 行既不是 UTF-8 也不是 GBK"},
    };
    // Every case must be BadFormat and must name both the line and the file.
    for (const Case& c : cases) {
        auto book = files::ReadCsv(c.bytes, "样本.csv");
        ASSERT_FALSE(book.ok()) << c.name;
        EXPECT_EQ(book.error().code, cj::ErrorCode::BadFormat) << c.name;
        EXPECT_NE(book.error().message.find(c.says), std::string::npos)
            << c.name << ": " << book.error().message;
        EXPECT_NE(book.error().message.find("样本.csv"), std::string::npos) << c.name;
    }
}

// Each merge as "first:last" cell names, in the order the sheet keeps them.
std::vector<std::string> Merges(const xls::Sheet& sheet) {
    std::vector<std::string> out;
    for (const xls::Range& m : sheet.merges())
        out.push_back(files::CellName(m.firstRow, m.firstCol) + ":" +
                      files::CellName(m.lastRow, m.lastCol));
    return out;
}

// Spanned cells of web pages and XML Spreadsheet 2003 become merged ranges,
// their value in the top-left cell; and what a reader did in a special way
// is noted for the import report.
TEST(Fixtures, MergedRangesAndNotes) {
    // A web page saved with the .xls extension, read as HTML because the kind comes from the
    // content.
    const xls::Workbook web = Read(kDir / "web_grade_gbk.xls");
    ASSERT_EQ(SheetNames(web), std::vector<std::string>{"Sheet1"});
    const xls::Sheet& page = web.sheets()[0];
    EXPECT_EQ(Merges(page), (std::vector<std::string>{"A1:G1", "C3:C5", "C6:C8", "C9:C10"}));
    const std::string cells = Dump(page);
    for (const char* want :
         {"A1 text “初二年级成绩”\n", "A2 text “考号”\n", "C3 number 1.000000\n",
          "A4 number 20240103.000000\nB4 text “王五”\nD4 number 90.000000\n",
          "D7 number 55.000000\nF7 number 61.000000\n", "C9 number 3.000000\nD9 text “缺考”\n"})
        EXPECT_NE(cells.find(want), std::string::npos) << want << "\n" << cells;
    // Nothing may appear at B1, so only the grade table's cells are kept, with the merged title at
    // A1 alone.
    EXPECT_EQ(cells.find("B1 "), std::string::npos) << cells;  // the title table is passed over

    const xls::Workbook xml = Read(kDir / "xml2003_grade.xml");
    ASSERT_EQ(SheetNames(xml), (std::vector<std::string>{"Sheet1", "合并"}));
    // The second sheet has merged spans, with each value in the top-left cell only.
    EXPECT_EQ(Merges(xml.sheets()[1]), (std::vector<std::string>{"A1:C1", "A2:A3"}));
    EXPECT_EQ(Dump(xml.sheets()[1]),
              "A1 text “期中成绩”\nA2 number 1.000000\nB2 number 90.000000\n"
              "B3 number 80.000000\n");

    const xls::Workbook joined = Read(kDir / "grade_gbk_lines.csv");
    ASSERT_EQ(joined.notes().size(), 1u);
    EXPECT_EQ(joined.notes()[0].places, (std::vector<std::string>{"第 3 行", "第 6 行"}));
    EXPECT_TRUE(Read(kDir / "grade_gbk.csv").notes().empty());
}

// Web pages as they come: layout around the table, tags left open, spans.
TEST(Html, TablesAsABrowserLaysThemOut) {
    // Cases for web pages. Span trace: row 1 puts 1 at A1 spanning two rows, 2 at B1 over B1:C1
    // and 3 at D1. In row 2, A2 is covered, so 4 goes to B2 and 5 to C2.
    struct Case {
        const char* name;
        std::string page;
        std::string dump;
    } cases[] = {
        {"the first table with headings; another table in a cell is its own",
         "<table><tr><td>菜单<table><tr><td>x</td></tr></table></td></tr></table>"
         "<table><tr><th>班级</th><th>语文</th></tr><tr><td>1<td>90</table>",
         "A1 text “班级”\nB1 text “语文”\nA2 number 1.000000\nB2 number 90.000000\n"},
        {"without headings, the first table that holds anything",
         "<body><table></table><table><tr><td>a</td></tr></table><table><tr><td>b</table>",
         "A1 text “a”\n"},
        {"blanks as a browser shows them, <br>, entities, no-break spaces",
         "<table><tr><td>  a \n  b <br> c</td><td>&lt;&amp;&#20320;&nbsp;</td>"
         "<td>&nbsp;</td><td> 7 </td></tr></table>",
         "A1 text “a b\nc”\nB1 text “<&你”\nD1 number 7.000000\n"},
        {"a cell below a rowspan moves right; a colspan moves the next",
         "<table><tr><td rowspan=2>1</td><td colspan=2>2</td><td>3</td></tr>"
         "<tr><td>4</td><td>5</td></tr></table>",
         "A1 number 1.000000\nB1 number 2.000000\nD1 number 3.000000\nB2 number 4.000000\n"
         "C2 number 5.000000\n"},
        {"LibreOffice's sdval over the shown text",
         "<table><tr><td sdval=\"0.855\" sdnum=\"1033;0;0.0%\">85.5%</td></tr></table>",
         "A1 number 0.855000\n"},
        {"script and style are no cell's text",
         "<html><head><style>td{}</style><script>var a='<table>';</script></head>"
         "<table><tr><td>x<script>y</script></td></tr></table>",
         "A1 text “x”\n"},
        {"UTF-8 declared, and undeclared",
         "<meta charset=utf-8><table><tr><td>语文</td></tr></table>", "A1 text “语文”\n"},
        {"GBK undeclared", "<table><tr><td>\xD3\xEF\xCE\xC4</td></tr></table>", "A1 text “语文”\n"},
    };
    for (const Case& c : cases) {
        // Each page is read directly by the HTML reader under the name "样本".
        auto book = files::ReadHtml(c.page, "样本");
        ASSERT_TRUE(book.ok()) << c.name << ": " << book.error().message;
        EXPECT_EQ(Dump(book->sheets()[0]), c.dump) << c.name;
    }
}

// A file of markup goes to its reader by its first element.
TEST(Open, MarkupByItsFirstElement) {
    using files::Kind;
    // MarkupKind looks only at the start of a file. It skips a byte-order mark, blanks, comments
    // and XML declarations, and it recognises a UTF-16 start. An unknown root, a non-spreadsheet
    // OpenDocument or an unclosed comment gives nullopt.
    struct Case {
        std::string head;
        std::optional<Kind> kind;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n<Workbook "
         "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">",
         Kind::Spreadsheet2003},
        {"<ss:Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">",
         Kind::Spreadsheet2003},
        {"<?xml version=\"1.0\"?><office:document xmlns:office=\"x\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">",
         Kind::Fods},
        {"<office:document office:mimetype=\"application/vnd.oasis.opendocument.text\">",
         std::nullopt},
        {"\xEF\xBB\xBF<!DOCTYPE html>\n<html>", Kind::Html},
        {"  <!-- exported --><HTML><BODY>", Kind::Html},
        {"<table border=1>", Kind::Html},
        {"<div class=\"x\"><span><table>", Kind::Html},
        {std::string("\xFF\xFE<\0h\0", 6), Kind::Html},
        {"<rss version=\"2.0\">", std::nullopt},
        {"班级,语文\n1,90\n", std::nullopt},
        {"<!-- never closed", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(files::MarkupKind(c.head), c.kind) << c.head;
}

// The kind comes from the content: a name's extension does not matter.
TEST(Open, KindByContentNotByName) {
    // A fresh folder, removed with its copies when the test ends.
    cj::testing::TempDir dir;
    struct Case {
        const char* fixture;
        const char* savedAs;
    } cases[] = {
        {"lo_grade.xlsx", "成绩.xls"},
        {"lo_grade.ods", "成绩.xlsx"},
        {"lo_grade.xls", "成绩.csv"},
        {"lo_grade.csv", "成绩"},
    };
    const std::string expected = Dump(Read(kDir / "lo_grade.xls").sheets()[0]);
    for (const Case& c : cases) {
        // Each fixture is copied under a misleading extension, or none, and must still dump like
        // the reference.
        fs::copy_file(kDir / c.fixture, dir.path() / c.savedAs);
        EXPECT_EQ(Dump(Read(dir.path() / c.savedAs).sheets()[0]), expected) << c.savedAs;
    }
}

// Row and column are zero-based. Column 27 is AB because AA follows Z at 26, and 16383 is XFD, the
// last .xlsx column.
TEST(Names, CellNames) {
    EXPECT_EQ(files::CellName(0, 0), "A1");
    EXPECT_EQ(files::CellName(1, 27), "AB2");
    EXPECT_EQ(files::CellName(65535, 255), "IV65536");
    EXPECT_EQ(files::CellName(0, 16383), "XFD1");
}

}  // namespace
