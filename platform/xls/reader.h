// The reader below the container: parses a workbook stream (BIFF8 or BIFF5)
// taken out of its compound file. The fuzzer and the tests of hostile input
// reach the records through it directly; `file` names the file in messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "platform/xls/workbook.h"

namespace xls {

cj::Result<Workbook> ParseWorkbookStream(std::span<const uint8_t> stream, const std::string& file);

}  // namespace xls
