// libFuzzer target for the workbook reader. An input that starts like a
// compound file goes through the whole reader (container included); any other
// input is taken as a workbook stream, which reaches the record parser
// directly. Either way the reader must return a value: a workbook or an error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/xls/reader.h"
#include "platform/xls/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    static const uint8_t kOle[4] = {0xD0, 0xCF, 0x11, 0xE0};
    bool ole = size >= 4 && bytes[0] == kOle[0] && bytes[1] == kOle[1] && bytes[2] == kOle[2] &&
               bytes[3] == kOle[3];
    auto wb = ole ? xls::ReadWorkbookFromMemory(bytes) : xls::ParseWorkbookStream(bytes, "fuzz");
    if (wb.ok()) {
        // What was read must also be writable (or refused with a reason).
        auto out = xls::WriteWorkbookToMemory(*wb);
        (void)out;
    }
    return 0;
}
