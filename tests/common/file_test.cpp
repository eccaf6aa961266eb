// Reading whole files (only regular ones, never waiting on a FIFO), replacing
// files (a read-only one is kept, a replaced one keeps its mode), and the
// reasons of system errors in words.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "tests/common/temp_dir.h"

namespace cj {
namespace {

std::filesystem::path WriteBytes(const std::filesystem::path& path, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ReadFileBytes, ReadsTheWholeFile) {
    testing::TempDir dir;
    for (size_t size : {size_t{0}, size_t{5}, size_t{1} << 20, (size_t{3} << 20) + 4097}) {
        const auto path = WriteBytes(dir.path() / ("f" + std::to_string(size)), size);
        auto file = ReadFileBytes(path);
        ASSERT_TRUE(file.ok()) << size;
        const auto bytes = file->bytes();
        ASSERT_EQ(bytes.size(), size);
        for (size_t i = 0; i < size; i += 997)
            ASSERT_EQ(bytes[i], 'a' + i % 26) << size << " " << i;
    }
    EXPECT_EQ(ReadFileBytes(dir.path() / "none").error().code, ErrorCode::NotFound);
    EXPECT_EQ(ReadFileBytes(WriteBytes(dir.path() / "big", 100), 99).error().code,
              ErrorCode::TooLarge);
}

// A FIFO would block open() until some program writes to it; a folder, a
// device or a socket has no bytes of a file. Each is refused at once, naming
// what it is; RefuseIrregularFile says the same without opening.
TEST(ReadFileBytes, OnlyRegularFilesAreRead) {
    testing::TempDir dir;
    const auto fifo = dir.path() / "成绩.xls";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socketPath = dir.path() / "s";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::filesystem::path path;
        const char* kind;
    } cases[] = {
        {fifo, "管道"}, {dir.path(), "文件夹"}, {"/dev/null", "设备"}, {socketPath, "套接字"}};
    for (const auto& c : cases) {
        auto read = ReadFileBytes(c.path);
        ASSERT_FALSE(read.ok()) << c.path;
        EXPECT_EQ(read.error().code, ErrorCode::Unreadable);
        EXPECT_NE(read.error().message.find("不是普通文件"), std::string::npos);
        EXPECT_NE(read.error().message.find(c.kind), std::string::npos) << read.error().message;
        Status looked = RefuseIrregularFile(c.path);
        ASSERT_FALSE(looked.ok());
        EXPECT_EQ(looked.error().message, read.error().message);
    }
    ::close(sock);
    EXPECT_TRUE(RefuseIrregularFile(WriteBytes(dir.path() / "a.db", 3)).ok());
    EXPECT_TRUE(RefuseIrregularFile(dir.path() / "absent.db").ok());
}

// The user marks a file read-only by its mode bits; root may write it all the
// same, so the bits decide, not access(). A file replaced keeps its mode.
TEST(ReplaceFile, KeepsReadOnlyFilesAndModes) {
    testing::TempDir dir;
    const auto target = WriteBytes(dir.path() / "汇总成绩.xls", 10);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    Status refused = WriteFileAtomically(target, "new");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::WriteFailed);
    EXPECT_NE(refused.error().message.find("只读"), std::string::npos) << refused.error().message;
    EXPECT_EQ(std::filesystem::file_size(target), 10u);
    EXPECT_EQ(ModeOf(target), 0444u);
    const auto scratch = WriteBytes(dir.path() / "scratch", 4);
    EXPECT_FALSE(ReplaceFile(scratch, target).ok());
    EXPECT_TRUE(std::filesystem::exists(scratch));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(target, "new").ok());
    EXPECT_EQ(ModeOf(target), 0640u);
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    ASSERT_TRUE(ReplaceFile(scratch, target).ok());
    EXPECT_EQ(ModeOf(target), 0604u);
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

// The clerk reads words, never "error 40".
TEST(SystemErrorReason, NamesEveryErrorInWords) {
    for (int err = 1; err < 134; ++err) {
        const std::string reason = SystemErrorReason(err);
        EXPECT_FALSE(reason.empty()) << err;
        EXPECT_TRUE(
            std::none_of(reason.begin(), reason.end(), [](char c) { return c >= '0' && c <= '9'; }))
            << err << " " << reason;
    }
    EXPECT_NE(SystemErrorReason(ELOOP).find("符号链接"), std::string::npos);
    EXPECT_NE(SystemErrorReason(ENOSPC).find("磁盘已满"), std::string::npos);
}

}  // namespace
}  // namespace cj
