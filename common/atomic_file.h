// Writing a file whole or not at all: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the
// target. A failure leaves the old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cj {

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The bytes of a file read whole.
class FileData {
  public:
    FileData() = default;
    FileData(std::unique_ptr<uint8_t[]> data, size_t size)
        : data_(std::move(data)), size_(size) {}
    std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

// Reads a whole file; NotFound or Unreadable when it cannot. Files larger than
// `maxBytes` give TooLarge without being read. The memory is not cleared
// before the read fills it: a score workbook can be tens of megabytes.
Result<FileData> ReadFileBytes(const std::filesystem::path& path,
                                size_t maxBytes = size_t{1} << 30);
// The same as a string.
Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                  size_t maxBytes = size_t{1} << 30);

// Writes all of `bytes` to an open file; 0, or the errno of the failure.
int WriteAll(int fd, std::string_view bytes);

// Fills a file just created and open as `fd` with `bytes` and closes it. On
// failure the file is removed and the error names it.
Status FinishNewFile(int fd, const std::filesystem::path& file, std::string_view bytes);

// The reason of a failed system call, in Chinese (the C library's texts follow
// the process locale, which is English on most machines).
std::string SystemErrorReason(int err);

// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace cj
