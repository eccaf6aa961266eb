// Reading a workbook of any kind the program accepts into the workbook model:
// .xls (through platform/xls), .xlsx and .xlsm (Office Open XML), .ods and
// flat .fods (OpenDocument), "XML Spreadsheet 2003", an HTML table (a web
// page saved as .xls) and .csv (UTF-8, UTF-16 or GBK; comma, semicolon or
// tab). The kind is told by the file's content, never by its name.
//
// Every cell keeps the value a spreadsheet program shows: numbers (dates as
// their serial numbers), texts, truth values, error values; a formula's last
// computed value. Sheets are held to the limits of the model (1,048,576 rows,
// 256 columns) and to 16 million cells per workbook; a larger sheet is refused with
// a message, never cut silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/text.h"
#include "platform/xls/workbook.h"

namespace files {

enum class Kind { Xls, Xlsx, Ods, Csv, Fods, Spreadsheet2003, Html };

// Errors have a Chinese message that names the file: NotFound, Unreadable,
// BadFormat (not a workbook, or a damaged one), Encrypted (an .xls with a
// password to open, or an encrypted .xlsx / .ods), TooLarge.
cj::Result<xls::Workbook> ReadSpreadsheet(const std::filesystem::path& path);
// The same for bytes in memory; `file` names them in messages.
cj::Result<xls::Workbook> ReadSpreadsheetFromMemory(std::span<const uint8_t> bytes,
                                                    const std::string& file);

// The single readers, for the tests and the fuzzers.
cj::Result<xls::Workbook> ReadXlsx(std::span<const uint8_t> bytes, const std::string& file);
cj::Result<xls::Workbook> ReadOds(std::span<const uint8_t> bytes, const std::string& file);
// A text file of one sheet, named "Sheet1".
cj::Result<xls::Workbook> ReadCsv(std::string_view bytes, const std::string& file);
cj::Result<xls::Workbook> ReadFods(std::string_view bytes, const std::string& file);
cj::Result<xls::Workbook> ReadSpreadsheet2003(std::string_view bytes, const std::string& file);
// The first table with a score sheet's headings (else the first table), as
// sheet "Sheet1".
cj::Result<xls::Workbook> ReadHtml(std::string_view bytes, const std::string& file);
// The kind of a file of markup (HTML or XML) by its first element, or nullopt.
std::optional<Kind> MarkupKind(std::string_view bytes);

using cj::CellName;

}  // namespace files
