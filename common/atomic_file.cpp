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

// Converts through u8string and copies its char8_t units byte for byte, because in C++20 u8string
// gives std::u8string, which does not convert to std::string directly.
std::string PathText(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// Pass the errno saved right after the failed call, since later calls may overwrite it; several
// codes share one text, and any code not listed gets the general text.
std::string SystemErrorReason(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "没有权限";
        case ENOENT:
            return "文件或文件夹不存在";
        case ENOTDIR:
            return "路径中有一项不是文件夹";
        case ENOSPC:
            return "磁盘已满";
        case EDQUOT:
            return "超出了磁盘配额";
        case EROFS:
            return "磁盘是只读的";
        case EISDIR:
            return "这是一个文件夹";
        case ENAMETOOLONG:
            return "路径太长";
        case ELOOP:
            return "符号链接太多（可能绕成了圈）";
        case EMFILE:
        case ENFILE:
            return "打开的文件太多";
        case EIO:
            return "读写出错（磁盘或 U 盘可能有故障，或已被拔出）";
        case ENXIO:
        case ENODEV:
            return "设备不存在或没有连接";
        case EBUSY:
        case ETXTBSY:
            return "文件正被其他程序使用";
        case EEXIST:
            return "同名的文件已存在";
        case EXDEV:
            return "不能跨磁盘移动文件";
        case EFBIG:
        case EOVERFLOW:
            return "文件太大";
        case ENOMEM:
            return "内存不足";
        case EAGAIN:
        case EINTR:
            return "系统暂时忙，请稍后再试";
        case ESTALE:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ETIMEDOUT:
            return "网络磁盘无法访问";
        case ENOEXEC:
            return "不是可以运行的程序";
        default:
            return "操作系统报告了意外的错误";
    }
}

namespace {

Error WriteError(const std::filesystem::path& target, int err) {
    return Error{ErrorCode::WriteFailed,
                 "无法写入文件“" + PathText(target) + "”：" + SystemErrorReason(err)};
}

}  // namespace

// write may take fewer bytes than asked, so this loops until all are written and retries after
// EINTR; it returns the errno itself rather than -1, so callers can hand it to WriteError.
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
    // A close failure is kept only when writing succeeded, so the first failure's reason is the
    // one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return Status::Ok();
    ::unlink(file.c_str());
    return WriteError(file, err);
}

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    if (Status replaceable = CheckReplaceable(target); !replaceable) return replaceable;
    std::filesystem::path dir = target.parent_path();
    // A bare name such as "sys.ini" has an empty parent, so the temporary file goes in the current
    // folder; it stays beside the target so the later rename is within one file system.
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
    // Flushing before the rename means the target name never leads to data not yet on disk; errno
    // belongs to whichever of the two calls failed.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(target, err);
    }
    // ReplaceFile checks again that the target may be replaced, because the target can change
    // after the check at the start.
    if (Status replaced = ReplaceFile(tmp, target); !replaced) {
        ::unlink(tmp.c_str());
        return replaced;
    }
    // Syncing the folder makes the rename itself last; if the folder cannot be opened, this is
    // skipped, since the new file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Status::Ok();
}

Status CheckReplaceable(const std::filesystem::path& target) {
    struct stat st;
    // A failed stat, as for a missing target, counts as replaceable. Any of the write bits 0222 is
    // enough: mode 0444 & 0222 is 0 and is refused, while 0644 gives 0200 and is allowed.
    if (::stat(target.c_str(), &st) != 0 || (st.st_mode & 0222) != 0) return Status::Ok();
    return Error{ErrorCode::WriteFailed,
                 "文件“" + PathText(target) +
                     "”被设为只读，本系统不会改写它。如果要更新它，请在文件的属性中去掉“只读”"
                     "（允许写入）后再试；如果要保留它，请先把它复制到别处"};
}

Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& target) {
    if (Status replaceable = CheckReplaceable(target); !replaceable) return replaceable;
    struct stat st;
    // Copies the old target's permission bits, including setuid, setgid and sticky (07777), onto
    // the new file. With no old target, the new file keeps 0644 less the umask. A chmod failure is
    // ignored.
    if (::stat(target.c_str(), &st) == 0) ::chmod(from.c_str(), st.st_mode & 07777);
    if (::rename(from.c_str(), target.c_str()) != 0) return WriteError(target, errno);
    return Status::Ok();
}

Error ChangedWhileRead(const std::filesystem::path& path) {
    return Error{ErrorCode::Unreadable,
                 "文件“" + PathText(path) + "”在读取时被其他程序改动了，请等它保存完毕后再试"};
}

namespace {

// What a file that is not a regular one is, in words.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "文件夹";
    if (S_ISFIFO(mode)) return "管道（FIFO）";
    if (S_ISSOCK(mode)) return "套接字";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "设备";
    return "特殊文件";
}

Error NotRegular(const std::filesystem::path& path, mode_t mode) {
    return Error{ErrorCode::Unreadable,
                 "“" + PathText(path) + "”不是普通文件，而是一个" + KindOf(mode) + "，无法读取"};
}

// Seconds and nanoseconds are both compared, so a rewrite within the same second is still seen
// where the file system records nanoseconds.
bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Status RefuseIrregularFile(const std::filesystem::path& path) {
    struct stat st;
    // A missing path gives Ok, which leaves "not found" to the caller that opens it.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return Status::Ok();
    return NotRegular(path, st.st_mode);
}

Result<FileData> ReadFileBytes(const std::filesystem::path& path, size_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        // Only these two codes mean the path is absent; other failures go through
        // RefuseIrregularFile to name the kind of file.
        if (err == ENOENT || err == ENOTDIR)
            return Error{ErrorCode::NotFound, "找不到文件“" + PathText(path) + "”"};
        // A socket cannot be opened at all (ENXIO): say what it is.
        if (Status regular = RefuseIrregularFile(path); !regular) return regular.error();
        return Error{ErrorCode::Unreadable,
                     "无法读取文件“" + PathText(path) + "”：" + SystemErrorReason(err)};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before;
    // fstat looks at the file that was opened, not at the name, which may lead elsewhere by now.
    if (::fstat(fd, &before) != 0)
        return Error{ErrorCode::Unreadable,
                     "无法读取文件“" + PathText(path) + "”：" + SystemErrorReason(errno)};
    // O_NONBLOCK lets a FIFO open at once, so it is refused here before any read could wait.
    if (!S_ISREG(before.st_mode)) return NotRegular(path, before.st_mode);
    if (static_cast<unsigned long long>(before.st_size) > maxBytes)
        return Error{ErrorCode::TooLarge, "文件“" + PathText(path) + "”太大"};
    // One byte more than measured is asked for, so that a file that grew is
    // seen as well as one cut short.
    const size_t size = static_cast<size_t>(before.st_size);
    // The buffer is not zero-filled, because every byte handed out is read first.
    auto data = std::make_unique_for_overwrite<uint8_t[]>(size + 1);
    size_t done = 0;
    // The loop reads until end of file or size+1 bytes. With a measured size of 100, a file that
    // grew to 150 yields 101 bytes and one cut to 80 yields 80; either way done differs from size.
    while (done <= size) {
        ssize_t n = ::read(fd, data.get() + done, size + 1 - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return Error{ErrorCode::Unreadable,
                         "无法读取文件“" + PathText(path) + "”：" + SystemErrorReason(errno)};
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // The bytes are the file's only when it kept its size and time while they
    // were read and the name still leads to it (not to a file saved over it).
    struct stat after, named;
    if (done != size || ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
        !SameTime(after.st_mtim, before.st_mtim) || ::stat(path.c_str(), &named) != 0 ||
        named.st_ino != before.st_ino || named.st_dev != before.st_dev)
        return ChangedWhileRead(path);
    // The buffer holds size+1 bytes, but FileData exposes only the first size.
    return FileData(std::move(data), size);
}

Result<std::string> ReadWholeFile(const std::filesystem::path& path, size_t maxBytes) {
    // The file's buffer is copied into the string and is freed once the parse returns.
    return ParseFileBytes<std::string>(path, maxBytes, [](std::span<const uint8_t> bytes) {
        return Result<std::string>(
            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
}

}  // namespace cj
