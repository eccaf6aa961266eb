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

// The file replaced keeps its mode; one the user marked read-only is not
// replaced (see CheckReplaceable).
Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The bytes of a file read whole.
class FileData {
  public:
    FileData() = default;
    FileData(std::unique_ptr<uint8_t[]> data, size_t size) : data_(std::move(data)), size_(size) {}
    std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

// Reads a whole file; NotFound or Unreadable when it cannot. Only a regular
// file is read: a folder, a FIFO, a device or a socket is refused without
// waiting on it. Files larger than `maxBytes` give TooLarge without being
// read. A file that another program changes while it is read (cut short,
// grown, rewritten or replaced) gives ChangedWhileRead.
Result<FileData> ReadFileBytes(const std::filesystem::path& path,
                               size_t maxBytes = size_t{1} << 30);
// Reads a file with ReadFileBytes and gives its bytes to `parse`, which returns
// a Result<T>.
template <class T, class Parse>
Result<T> ParseFileBytes(const std::filesystem::path& path, size_t maxBytes, Parse&& parse);
// The same as a string.
Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                  size_t maxBytes = size_t{1} << 30);
// "文件“<path>”在读取时被其他程序改动了…": the file changed while it was read.
Error ChangedWhileRead(const std::filesystem::path& path);

// Ok when `path` is a regular file or does not exist; otherwise (a folder, a
// FIFO, a device, a socket) an Unreadable error saying what it is. For files
// that a library opens by name (SQLite): it looks without opening, so it
// never waits on a FIFO.
Status RefuseIrregularFile(const std::filesystem::path& path);

// Ok when the file at `target` may be replaced: it does not exist, or its
// mode bits let someone write it. A file the user marked read-only gives
// WriteFailed saying so and what to do (root ignores permissions, so the
// bits are looked at, not access()).
Status CheckReplaceable(const std::filesystem::path& target);

// Renames the finished file `from` over `target` with the target's mode
// kept; refuses (and leaves both) when CheckReplaceable does.
Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& target);

// Writes all of `bytes` to an open file; 0, or the errno of the failure.
int WriteAll(int fd, std::string_view bytes);

// Fills a file just created and open as `fd` with `bytes` and closes it. On
// failure the file is removed and the error names it.
Status FinishNewFile(int fd, const std::filesystem::path& file, std::string_view bytes);

// The reason of a failed system call, in Chinese words a clerk can act on
// (the C library's texts follow the process locale, which is English on most
// machines); never a bare error number.
std::string SystemErrorReason(int err);

// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

template <class T, class Parse>
Result<T> ParseFileBytes(const std::filesystem::path& path, size_t maxBytes, Parse&& parse) {
    Result<FileData> file = ReadFileBytes(path, maxBytes);
    if (!file) return file.error();
    return parse(file->bytes());
}

}  // namespace cj
