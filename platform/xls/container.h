// The OLE2 compound file around a workbook stream, through libgsf: finding and
// reading the "Workbook" (BIFF8) or "Book" (BIFF5) stream, and wrapping a new
// stream into a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace xls {

// The workbook stream of a compound file. `file` names the file in messages.
cj::Result<std::vector<uint8_t>> ReadWorkbookStream(std::span<const uint8_t> bytes,
                                                    const std::string& file);

// A compound file holding `stream` under `name` ("Workbook" for BIFF8).
cj::Result<std::vector<uint8_t>> WrapInCompoundFile(const std::vector<uint8_t>& stream,
                                                    const char* name = "Workbook");

// "文件“<file>”不是有效的 Excel 97-2003 工作簿（.xls）" with an optional reason.
cj::Error NotXls(const std::string& file, const std::string& reason = {});

}  // namespace xls
