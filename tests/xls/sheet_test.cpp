// A sheet's cells: one store of row blocks that rows outgrow and move away
// from, checked against a plain map under cells set, cleared and formatted in any
// order.
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "platform/xls/workbook.h"

namespace xls {
namespace {

using Cells = std::map<std::pair<uint32_t, uint16_t>, double>;

void ExpectSame(const Sheet& sheet, const Cells& cells, const std::string& when) {
    size_t stored = 0;
    const auto rows = sheet.rows();
    for (uint32_t r = 0; r < rows.size(); ++r) {
        int last = -1;
        for (const Sheet::CellData& c : rows[r]) {
            ASSERT_GT(int{c.col}, last) << when << ": row " << r << " out of order";
            last = c.col;
            auto it = cells.find({r, c.col});
            ASSERT_NE(it, cells.end()) << when << ": extra cell " << r << "," << c.col;
            EXPECT_EQ(c.number, it->second) << when;
            ++stored;
        }
    }
    EXPECT_EQ(stored, cells.size()) << when;
    for (const auto& [at, v] : cells) EXPECT_EQ(sheet.number(at.first, at.second), v) << when;
}

TEST(SheetCells, MatchAMapInAnyOrder) {
    struct Order {
        const char* name;
        std::function<std::pair<uint32_t, uint16_t>(size_t)> at;
    };
    std::mt19937 rng(7);
    const Order orders[] = {
        {"row by row", [](size_t i) { return std::pair<uint32_t, uint16_t>(i / 13, i % 13); }},
        {"column by column",
         [](size_t i) { return std::pair<uint32_t, uint16_t>(i % 300, i / 300); }},
        {"right to left",
         [](size_t i) { return std::pair<uint32_t, uint16_t>(i / 20, 19 - i % 20); }},
        {"anywhere",
         [&](size_t) {
             return std::pair<uint32_t, uint16_t>(rng() % 500, static_cast<uint16_t>(rng() % 256));
         }},
    };
    for (const Order& order : orders) {
        Sheet sheet;
        Cells cells;
        for (size_t i = 0; i < 6000; ++i) {
            const auto [r, c] = order.at(i);
            const double v = static_cast<double>(i + 1);
            sheet.set_number(r, c, v);
            cells[{r, c}] = v;
            if (i % 7 == 3) {  // now and then a cell goes again
                const auto [r2, c2] = order.at(i / 2);
                sheet.clear(r2, c2);
                cells.erase({r2, c2});
            }
        }
        ExpectSame(sheet, cells, order.name);
        const Sheet copy = sheet;
        ExpectSame(copy, cells, std::string(order.name) + ", copied");
    }
}

TEST(SheetCells, ReadersAppendIntoRoomTheyReserved) {
    Sheet sheet;
    sheet.reserve(4, 40);
    for (uint32_t r = 0; r < 4; ++r) sheet.reserve_row(r, 10);
    Cells cells;
    for (uint32_t r = 0; r < 4; ++r) {
        Sheet::CellData* run = sheet.append(r, 2, 3);  // columns 2 … 4 at once
        ASSERT_NE(run, nullptr);
        for (uint16_t i = 0; i < 3; ++i) {
            run[i].kind = CellKind::Number;
            run[i].number = r * 10 + i;
            cells[{r, static_cast<uint16_t>(2 + i)}] = r * 10 + i;
        }
        EXPECT_EQ(sheet.append(r, 4, 1), nullptr);  // not right of the row's last cell
        sheet.set_number(r, 0, -1.0 - r);           // left of them: placed one by one
        cells[{r, 0}] = -1.0 - r;
        sheet.set_number(r, 12, 0.5);  // beyond the room reserved
        cells[{r, 12}] = 0.5;
    }
    ExpectSame(sheet, cells, "reserved");
    EXPECT_EQ(sheet.row_count(), 4u);
    EXPECT_EQ(sheet.col_count(), 13u);
    EXPECT_NE(sheet.at(70000, 0), nullptr);  // an .xlsx or .csv may hold that row
    EXPECT_FALSE(sheet.out_of_range());
    EXPECT_EQ(sheet.at(Sheet::kMaxRows, 0), nullptr);
    EXPECT_TRUE(sheet.out_of_range());
}

}  // namespace
}  // namespace xls
