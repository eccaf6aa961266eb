// The OLE2 compound file around a workbook stream, through libgsf: finding and
// reading the "Workbook" (BIFF8) or "Book" (BIFF5) stream, and wrapping a new
// stream into a file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace xls {

// The workbook stream of a compound file, as libgsf hands it out: when the
// stream's sectors follow one another in the file (as most writers lay them
// out), its bytes are the file's own, read in place; otherwise a copy that
// this object holds. Valid while the file's bytes are.
class WorkbookStream {
  public:
    std::span<const uint8_t> bytes() const { return bytes_; }
    bool in_place() const { return !holder_; }

  private:
    friend cj::Result<WorkbookStream> ReadWorkbookStream(std::span<const uint8_t>,
                                                         const std::string&);
    std::span<const uint8_t> bytes_;
    std::shared_ptr<void> holder_;  // libgsf's stream object, which owns a copy
};

// The workbook stream of a compound file. `file` names the file in messages.
cj::Result<WorkbookStream> ReadWorkbookStream(std::span<const uint8_t> bytes,
                                              const std::string& file);

// A compound file holding `stream` under `name` ("Workbook" for BIFF8).
cj::Result<std::vector<uint8_t>> WrapInCompoundFile(const std::vector<uint8_t>& stream,
                                                    const char* name = "Workbook");

// "文件“<file>”不是有效的 Excel 97-2003 工作簿（.xls）" with an optional reason.
cj::Error NotXls(const std::string& file, const std::string& reason = {});

}  // namespace xls
