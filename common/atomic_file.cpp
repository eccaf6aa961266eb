// Whole-file reads and atomic writes (see atomic_file.h).
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace cj {

std::string PathText(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string SystemErrorReason(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "没有权限";
        case ENOENT:
        case ENOTDIR:
            return "文件夹不存在";
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "超出磁盘配额";
        case EROFS:
            return "磁盘是只读的";
        case EISDIR:
            return "同名的文件夹已存在";
        case ENAMETOOLONG:
            return "路径太长";
        case EMFILE:
        case ENFILE:
            return "打开的文件太多";
        case EIO:
            return "读写出错";
        default:
            return "系统错误（错误号 " + std::to_string(err) + "）";
    }
}

namespace {

Error WriteError(const std::filesystem::path& target, int err) {
    return Error{ErrorCode::WriteFailed,
                 "无法写入文件“" + PathText(target) + "”：" + SystemErrorReason(err)};
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

Status FinishNewFile(int fd, const std::filesystem::path& file, std::string_view bytes) {
    int err = WriteAll(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return Status::Ok();
    ::unlink(file.c_str());
    return WriteError(file, err);
}

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::random_device rd;
    std::filesystem::path tmp =
        dir / (".~" + target.filename().string() + "." + std::to_string(rd()) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return WriteError(target, errno);
    if (int err = WriteAll(fd, bytes); err != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return WriteError(target, err);
    }
    // Keep the permissions of the file we replace.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(target, err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(target, err);
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Status::Ok();
}

FileData::FileData(std::unique_ptr<MappedFile> mapped) : mapped_(std::move(mapped)) {}
FileData::FileData(FileData&&) noexcept = default;
FileData& FileData::operator=(FileData&&) noexcept = default;
FileData::~FileData() = default;

std::span<const uint8_t> FileData::bytes() const {
    return mapped_ ? mapped_->bytes() : std::span<const uint8_t>(data_.get(), size_);
}

bool FileData::cut_short() const { return mapped_ && mapped_->cut_short(); }

Error ChangedWhileRead(const std::filesystem::path& path) {
    return Error{ErrorCode::Unreadable,
                 "文件“" + PathText(path) + "”在读取时被其他程序改动了，请等它保存完毕后再试"};
}

Result<FileData> ReadFileBytes(const std::filesystem::path& path, size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return Error{ErrorCode::NotFound, "找不到文件“" + PathText(path) + "”"};
        return Error{ErrorCode::Unreadable,
                     "无法读取文件“" + PathText(path) + "”：" + SystemErrorReason(err)};
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{ErrorCode::Unreadable, "“" + PathText(path) + "”不是一个普通文件"};
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return Error{ErrorCode::TooLarge, "文件“" + PathText(path) + "”太大"};
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // A large file is mapped: its pages come from the system's file cache
    // instead of being copied into as much fresh memory, which costs more
    // than parsing them.
    if (size >= kMapFrom) {
        if (std::unique_ptr<MappedFile> mapped = MappedFile::Map(fd, size)) {
            ::close(fd);
            return FileData(std::move(mapped));
        }
    }
    auto data = std::make_unique_for_overwrite<uint8_t[]>(size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return Error{ErrorCode::Unreadable,
                         "无法读取文件“" + PathText(path) + "”：" + SystemErrorReason(err)};
        }
        if (n == 0) break;  // the file got shorter since it was measured
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return FileData(std::move(data), done);
}

Result<std::string> ReadWholeFile(const std::filesystem::path& path, size_t maxBytes) {
    return ParseFileBytes<std::string>(path, maxBytes, [](std::span<const uint8_t> bytes) {
        return Result<std::string>(
            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
}

}  // namespace cj
