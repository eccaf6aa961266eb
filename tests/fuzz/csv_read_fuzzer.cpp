// libFuzzer target for the .csv reader: every input comes back as a workbook
// within the model's limits or as an error with a message.
#include <cstddef>
#include <cstdint>

#include "files_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto book = files::ReadCsv(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    if (book ? !files_test::WithinLimits(*book) : book.error().message.empty()) __builtin_trap();
    return 0;
}
