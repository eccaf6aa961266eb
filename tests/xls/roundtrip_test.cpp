// Read, change some cells, write back: everything else a file holds must stay
// as it was (fonts, fills, borders, number formats, widths, row heights,
// merges, other sheets, formulas), checked by reading both files with xlrd.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "peers.h"
#include "platform/xls/workbook.h"

using namespace xls;
using namespace xls_test;

namespace {

const fs::path kFixtures = fs::path(CJ_FIXTURES) / "xls";

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.insert(line);
    return out;
}

// Lines in `a` and not in `b`.
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    for (const auto& l : a)
        if (!b.count(l)) out.insert(l);
    return out;
}

}  // namespace

TEST(RoundTrip, LibreOfficeSummaryKeepsItsLookWhenValuesChange) {
    if (!UsePeer(HaveXlrd(), "xlrd")) GTEST_SKIP() << "xlrd missing";
    const fs::path original = kFixtures / "lo_summary.xls";
    auto wb = ReadWorkbook(original);
    ASSERT_TRUE(wb.ok()) << wb.error().message;
    Sheet& s = *wb->find_sheet("成绩");
    s.set_text(1, 2, "85.5");
    s.set_text(1, 3, "90");
    s.set_text(2, 2, "");
    s.clear(2, 3);  // a framed cell emptied keeps its frame
    CellStyle added{HAlign::Center, true, 22, true, true};
    s.set_style(2, 0, added);
    TempDir dir;
    fs::path out = dir / "汇总成绩.xls";
    ASSERT_TRUE(WriteWorkbook(*wb, out).ok());

    auto before = Lines(XlrdDump(original));
    auto after = Lines(XlrdDump(out));
    // Exactly the changed cells differ.
    std::set<std::string> gone = Minus(before, after), added_lines = Minus(after, before);
    EXPECT_EQ(gone, (std::set<std::string>{
                        "cell 0 1 2 blank ",
                        "cell 0 1 3 blank ",
                        "cell 0 2 2 blank ",
                        "style 0 2 0 h=0 b=0000 c=0,0,0,0 bold=0 lock=1 fill=0:64 font=Noto Sans "
                        "CJK SC/200/32767 fmt=General",
                    }));
    ASSERT_EQ(added_lines.size(), 4u) << ::testing::PrintToString(added_lines);
    EXPECT_TRUE(added_lines.count("cell 0 1 2 text 85.5"));
    EXPECT_TRUE(added_lines.count("cell 0 1 3 text 90"));
    EXPECT_TRUE(added_lines.count("cell 0 2 2 text "));
    // The new format is added beside the file's own ones: bold, filled, framed.
    auto styled = std::find_if(added_lines.begin(), added_lines.end(), [](const std::string& l) {
        return l.rfind("style 0 2 0 h=2 b=1111 c=8,8,8,8 bold=1 lock=1 fill=1:22", 0) == 0;
    });
    EXPECT_NE(styled, added_lines.end()) << ::testing::PrintToString(added_lines);
    // Widths, the row height, the merge and the other sheet are among the unchanged lines.
    for (const char* l : {"height 0 0 680", "merge 0 1 2 1 1", "width 0 0 4576", "sheet 1 说明 1 1",
                          "cell 1 0 0 text 保留此页"})
        EXPECT_TRUE(after.count(l)) << l;

    // gnumeric and LibreOffice open the result too.
    if (UsePeer(HaveProgram("ssconvert"), "gnumeric (ssconvert)")) {
        EXPECT_EQ(SsconvertCsv(dir, out, 1), "保留此页\n");
    }
    if (UsePeer(HaveProgram("soffice"), "LibreOffice (soffice)")) {
        EXPECT_EQ(SofficeCsv(dir, out), "科目,学科,一班,合计\n总分,总分,85.5,90\n总分,,,\n");
    }
}

TEST(RoundTrip, FormulasOfUnchangedCellsAreKept) {
    auto wb = ReadWorkbook(kFixtures / "lo_formulas.xls");
    ASSERT_TRUE(wb.ok()) << wb.error().message;
    Sheet& s = wb->sheets()[0];
    ASSERT_EQ(s.formulas().size(), 6u);
    s.set_number(1, 3, 50);  // an input of F2
    s.set_number(2, 5, 99);  // F3: a formula replaced by a value
    auto bytes = WriteWorkbookToMemory(*wb);
    ASSERT_TRUE(bytes.ok());
    auto back = ReadWorkbookFromMemory(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    const Sheet& r = back->sheets()[0];
    EXPECT_EQ(r.formulas().size(), 5u);
    EXPECT_EQ(r.formulas().count(2u << 8 | 5), 0u);
    EXPECT_EQ(r.value(1, 3), CellValue::Number(50));
    EXPECT_EQ(r.value(2, 5), CellValue::Number(99));
    EXPECT_EQ(r.value(1, 5), CellValue::Number(198.5));  // cached until recalculated
    EXPECT_EQ(r.value(1, 6), CellValue::Text("张三同学"));
    EXPECT_EQ(back->sheets()[1].value(0, 1), (CellValue{CellKind::Error, 7, {}}));
}

// LibreOffice saves one formula down a column as a shared formula: its cells
// point at the first one, which carries the SHRFMLA record. Changing that first
// cell must not leave the others pointing at nothing: they keep their values.
TEST(RoundTrip, SharedFormulasStayConsistent) {
    for (bool changeHost : {false, true}) {
        SCOPED_TRACE(changeHost ? "host changed" : "input changed");
        auto wb = ReadWorkbook(kFixtures / "lo_shared.xls");
        ASSERT_TRUE(wb.ok()) << wb.error().message;
        Sheet& s = wb->sheets()[0];
        ASSERT_EQ(s.formulas().size(), 11u);
        if (changeHost)
            s.set_number(1, 2, 100);
        else
            s.set_number(4, 0, 50);
        TempDir dir;
        fs::path out = dir / "shared.xls";
        ASSERT_TRUE(WriteWorkbook(*wb, out).ok());
        auto back = ReadWorkbook(out);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back->sheets()[0].formulas().size(), changeHost ? 0u : 11u);
        EXPECT_EQ(back->sheets()[0].value(1, 2), CellValue::Number(changeHost ? 100 : 6));
        EXPECT_EQ(back->sheets()[0].value(11, 2), CellValue::Number(36));
        if (UsePeer(HaveXlrd(), "xlrd")) {
            std::string dump = XlrdDump(out);
            EXPECT_TRUE(Contains(dump, "cell 0 11 2 number 36.0")) << dump.substr(0, 500);
        }
        if (UsePeer(HaveProgram("ssconvert"), "gnumeric (ssconvert)")) {
            std::string csv = SsconvertCsv(dir, out, 0);
            EXPECT_NE(csv.find("\n12,24,36\n"), std::string::npos) << csv;
        }
    }
}

// Cells read from one shared string share one stored text: changing a cell
// must change that cell alone, styles set by code stay per cell, and a cell
// cleared and unformatted goes.
TEST(RoundTrip, CellsSharingATextOrStyleChangeAlone) {
    Workbook wb;
    Sheet& s = wb.add_sheet("成绩");
    for (uint32_t r = 0; r < 3; ++r) s.set_text(r, 0, "缺考");
    s.set_number(0, 1, 2.5);
    auto bytes = WriteWorkbookToMemory(wb);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto back = ReadWorkbookFromMemory(*bytes);
    ASSERT_TRUE(back) << back.error().message;
    Sheet& r = back->sheets()[0];

    r.set_text(1, 0, "85");
    r.set_number(2, 0, 90);
    CellStyle centred;
    centred.halign = HAlign::Center;
    r.set_style(0, 0, centred);
    r.set_style(1, 0, centred);
    r.set_style(1, 0, CellStyle{});
    r.clear(0, 1);

    EXPECT_EQ(r.value(0, 0), CellValue::Text("缺考"));
    EXPECT_EQ(r.text(1, 0), "85");
    EXPECT_EQ(r.kind(2, 0), CellKind::Number);
    EXPECT_EQ(r.number(2, 0), 90);
    EXPECT_EQ(r.text(2, 0), "");
    EXPECT_EQ(r.style(0, 0)->halign, HAlign::Center);
    EXPECT_EQ(r.style(1, 0)->halign, HAlign::General);
    EXPECT_EQ(r.find(0, 1), nullptr);
    EXPECT_EQ(r.col_count(), 1);

    // The copy written again reads the same.
    auto again = WriteWorkbookToMemory(*back);
    ASSERT_TRUE(again) << again.error().message;
    auto last = ReadWorkbookFromMemory(*again);
    ASSERT_TRUE(last) << last.error().message;
    for (uint32_t row = 0; row < 3; ++row)
        EXPECT_EQ(last->sheets()[0].value(row, 0), r.value(row, 0)) << row;
}
