// libFuzzer target for the readers of web pages, XML Spreadsheet 2003 and
// flat .fods (see files_input.h for how an input chooses its reader). Every
// input must come back as a workbook within the model's limits or as an error
// with a message.
#include <cstddef>
#include <cstdint>

#include "files_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto book =
        files_test::ReadMarkupInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (book ? !files_test::WithinLimits(*book) : book.error().message.empty()) __builtin_trap();
    return 0;
}
