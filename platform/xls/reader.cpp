// BIFF8/BIFF5 reader (to be written).
#include "platform/xls/workbook.h"

namespace xls {
cj::Result<Workbook> ReadWorkbookFromMemory(std::span<const uint8_t>) {
    return cj::Error{cj::ErrorCode::BadFormat, "尚未实现"};
}
cj::Result<Workbook> ReadWorkbook(const std::filesystem::path&) {
    return cj::Error{cj::ErrorCode::BadFormat, "尚未实现"};
}
}  // namespace xls
