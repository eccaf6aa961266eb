// Writing a file whole or not at all: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the
// target. A failure leaves the old file as it was.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace cj {

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; NotFound or Unreadable when it cannot. Files larger than
// `maxBytes` give TooLarge without being read.
Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                  size_t maxBytes = size_t{1} << 30);

// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace cj
