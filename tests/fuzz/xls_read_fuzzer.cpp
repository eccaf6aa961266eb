// libFuzzer target for the workbook reader. An input that starts like a
// compound file goes through the whole reader (container included); any other
// input is taken as a workbook stream, which reaches the record parser
// directly. Either way the reader must return a value: a workbook or an error.
// A compound file that passes our own check must also satisfy libgsf: should
// libgsf refuse or complain about it, the check missed a fault, and the input
// is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/xls/container.h"
#include "platform/xls/reader.h"
#include "platform/xls/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    static const uint8_t kOle[4] = {0xD0, 0xCF, 0x11, 0xE0};
    bool ole = size >= 4 && bytes[0] == kOle[0] && bytes[1] == kOle[1] && bytes[2] == kOle[2] &&
               bytes[3] == kOle[3];
    std::vector<uint8_t> inner;  // the workbook stream of a compound file
    if (ole) {
        auto stream = xls::ReadWorkbookStream(bytes, "fuzz");
        if (!stream) {
            const std::string& m = stream.error().message;
            if (m.find("已损坏：复合文档结构") != std::string::npos ||
                m.find("已损坏：工作簿数据不完整") != std::string::npos)
                __builtin_trap();  // libgsf disagreed with the check
            return 0;
        }
        inner.assign(stream->bytes().begin(), stream->bytes().end());
        bytes = inner;
    }
    auto wb = xls::ParseWorkbookStream(bytes, "fuzz");
    if (wb.ok()) {
        // What was read must also be writable (or refused with a reason).
        auto out = xls::WriteWorkbookToMemory(*wb);
        (void)out;
    }
    return 0;
}
