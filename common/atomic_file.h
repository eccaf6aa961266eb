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

#include "common/mapped_file.h"
#include "common/result.h"

namespace cj {

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The bytes of a file read whole: mapped when it is large (see mapped_file.h),
// copied into memory otherwise.
class FileData {
  public:
    FileData() = default;
    FileData(std::unique_ptr<uint8_t[]> data, size_t size)
        : data_(std::move(data)), size_(size) {}
    explicit FileData(std::unique_ptr<MappedFile> mapped);
    FileData(FileData&&) noexcept;
    FileData& operator=(FileData&&) noexcept;
    ~FileData();
    std::span<const uint8_t> bytes() const;
    // Whether another program cut the file short while it was mapped: what
    // was parsed from its bytes is then not the file's.
    bool cut_short() const;

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
    std::unique_ptr<MappedFile> mapped_;  // when set, data_ is empty
};

// Files from this size on are mapped rather than copied.
inline constexpr size_t kMapFrom = size_t{1} << 20;

// Reads a whole file; NotFound or Unreadable when it cannot. Files larger than
// `maxBytes` give TooLarge without being read. A smaller file than kMapFrom
// (or one the system cannot map) is read into memory not cleared first.
Result<FileData> ReadFileBytes(const std::filesystem::path& path,
                                size_t maxBytes = size_t{1} << 30);
// Reads a file with ReadFileBytes and gives its bytes to `parse`, which returns
// a Result<T>; what was parsed from a file cut short meanwhile is refused.
template <class T, class Parse>
Result<T> ParseFileBytes(const std::filesystem::path& path, size_t maxBytes, Parse&& parse);
// The same as a string.
Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                  size_t maxBytes = size_t{1} << 30);
// "文件“<path>”在读取时被其他程序改动了…": the file changed while it was read.
Error ChangedWhileRead(const std::filesystem::path& path);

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

template <class T, class Parse>
Result<T> ParseFileBytes(const std::filesystem::path& path, size_t maxBytes, Parse&& parse) {
    Result<FileData> file = ReadFileBytes(path, maxBytes);
    if (!file) return file.error();
    Result<T> parsed = parse(file->bytes());
    if (file->cut_short()) return ChangedWhileRead(path);
    return parsed;
}

}  // namespace cj
