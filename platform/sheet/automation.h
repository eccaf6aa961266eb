// Spreadsheet automation in process: a SpreadsheetApp stands for the spreadsheet
// application and a SpreadsheetWorkbook for one workbook in it, written cell by
// cell through a current range. Workbooks are created, filled, formatted and
// saved with our own .xls engine, so building one needs no spreadsheet program;
// only showing a workbook to the user hands it to the desktop application
// through a SpreadsheetLauncher.
//
// Every operation returns a Status. The workbook also remembers the first
// failure: later operations still run, but SaveAs and Show refuse to write or
// show a workbook in which an earlier step failed, so a half-built table never
// reaches a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports.h"
#include "common/result.h"
#include "platform/xls/workbook.h"

namespace cj {

// HAlign values of the automation interface.
inline constexpr int kHAlignGeneral = 1;
inline constexpr int kHAlignLeft = -4131;
inline constexpr int kHAlignCenter = -4108;
inline constexpr int kHAlignRight = -4152;
// VAlign values of the automation interface.
inline constexpr int kVAlignTop = -4160;
inline constexpr int kVAlignCenter = -4108;
inline constexpr int kVAlignBottom = -4107;

// Heading shades of CellFormatCode and the palette entries they stand for.
inline constexpr int kHeadingShadeYellow = 6;  // pale yellow (palette 0x2B)
inline constexpr int kHeadingShadeBlue = 8;    // pale turquoise (palette 0x29)

inline constexpr const char* kNoSpreadsheetMessage = "你没有安装EXCEL程序，请安装后再查看";

class SpreadsheetApp {
  public:
    // `launcher` is what shows workbooks to the user; an application without one
    // can build and save workbooks but not show them.
    explicit SpreadsheetApp(SpreadsheetLauncher* launcher = nullptr) : launcher_(launcher) {}

    // Starts the application: true when it can do what it was made for. Without
    // a launcher that is always so; with one, a desktop spreadsheet application
    // must be installed.
    bool Create();
    // 1: workbooks opened from now on are shown to the user; 0: hidden.
    void Visible(int visible) { visible_ = visible != 0; }
    void Quit() { created_ = false; }

    bool created() const { return created_; }
    bool visible() const { return visible_; }
    SpreadsheetLauncher* launcher() const { return launcher_; }

  private:
    SpreadsheetLauncher* launcher_;
    bool created_ = false;
    bool visible_ = false;
};

class SpreadsheetWorkbook {
  public:
    // Binds the object to `app` with a new empty workbook whose only worksheet
    // is "Sheet1"; it takes the writes until a file is opened.
    Status New(SpreadsheetApp& app);
    // Designates the workbook at `path`. A hidden application reads it for
    // editing; a visible one hands the file to the desktop application as it is.
    Status Open(const std::filesystem::path& path);

    // Makes the n-th worksheet (from 1) current, and renames it.
    Status SheetIndex(int n);
    Status SheetName(std::string_view name);

    // The current range, from its first to its last cell, in A1 form ("b2",
    // " b9"; letters in either case, a leading blank ignored).
    Status RangeStart(std::string_view address);
    Status RangeEnd(std::string_view address);

    // Operations on the current range. A value goes into every cell of the
    // range except the hidden cells of a merged area.
    Status RangeValue(std::string_view text);
    Status Merge();
    Status HAlign(int alignment);
    Status VAlign(int alignment);
    Status CellFormatCode(int code);  // heading shade: 6 pale yellow, 8 pale turquoise, else none
    Status CellFormatFlag(int flag);  // 1: bold, 0: normal
    Status SetBorders(int lineStyle, int weight, int colour);  // a line style > 0 frames each cell
    Status ColumnWidth(double characters);                     // width of every column of the range
    Status RowHeight(double points);                           // height of every row of the range

    // Protects the current worksheet with a password; the file still opens
    // without one.
    Status Protect(std::string_view password);
    // Writes the workbook as an .xls file, whole or not at all.
    Status SaveAs(const std::filesystem::path& path);
    // Shows a new workbook to the user as an untitled document (the launcher
    // decides how); a workbook opened from a file was shown by Open already.
    Status Show();
    // Closes without saving.
    void Close();

    // The file Show or Open handed to the desktop application; empty before.
    const std::filesystem::path& shown_file() const { return shownFile_; }
    // The workbook in memory, for readers and tests; null when none is bound.
    const xls::Workbook* workbook() const { return book_ ? &*book_ : nullptr; }
    // The first failure since New or Open.
    const Status& first_error() const { return firstError_; }

  private:
    Status Fail(Error e);
    Status Check(Status s);
    Status NeedSheet();
    Status NeedRange();
    template <class F>
    Status ForEachCell(F&& f);
    template <class F>
    Status Restyle(F&& change);

    SpreadsheetApp* app_ = nullptr;
    std::optional<xls::Workbook> book_;
    std::filesystem::path shownFile_;  // set when Open handed a file to the launcher
    size_t sheet_ = 0;
    std::optional<std::pair<uint32_t, uint16_t>> start_, end_;
    Status firstError_;
};

// Parses an A1 address ("a1", " IV65536") into a 0-based row and column.
std::optional<std::pair<uint32_t, uint16_t>> ParseCellAddress(std::string_view address);
// The A1 address (lower-case letters) of a 0-based row and column.
std::string CellAddress(uint32_t row, uint16_t col);

}  // namespace cj
