// BIFF8 writer (to be written).
#include "platform/xls/workbook.h"

namespace xls {
cj::Result<std::vector<uint8_t>> WriteWorkbookToMemory(const Workbook&) {
    return cj::Error{cj::ErrorCode::WriteFailed, "尚未实现"};
}
cj::Status WriteWorkbook(const Workbook&, const std::filesystem::path&) {
    return cj::Error{cj::ErrorCode::WriteFailed, "尚未实现"};
}
uint16_t PasswordHash(std::string_view) { return 0; }
}  // namespace xls
