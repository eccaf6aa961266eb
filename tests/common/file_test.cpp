// Reading whole files: small ones copied, large ones mapped, and a mapped file
// that another program cuts short while it is read.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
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

TEST(ReadFileBytes, SmallAndLargeFilesReadTheSame) {
    testing::TempDir dir;
    for (size_t size : {size_t{0}, size_t{5}, kMapFrom - 1, kMapFrom, kMapFrom + 4097}) {
        const auto path = WriteBytes(dir.path() / ("f" + std::to_string(size)), size);
        auto file = ReadFileBytes(path);
        ASSERT_TRUE(file.ok()) << size;
        const auto bytes = file->bytes();
        ASSERT_EQ(bytes.size(), size);
        for (size_t i = 0; i < size; i += 997)
            ASSERT_EQ(bytes[i], 'a' + i % 26) << size << " " << i;
        EXPECT_FALSE(file->cut_short());
        // Moving the bytes keeps them where they are.
        FileData moved = std::move(*file);
        EXPECT_EQ(moved.bytes().data(), bytes.data());
    }
    EXPECT_EQ(ReadFileBytes(dir.path() / "none").error().code, ErrorCode::NotFound);
    EXPECT_EQ(ReadFileBytes(WriteBytes(dir.path() / "big", 100), 99).error().code,
              ErrorCode::TooLarge);
}

// A program that truncates the file while it is mapped would end ours with
// SIGBUS at the next read past the new end: the pages read as zeros instead,
// the file says so, and what was parsed from it is refused.
TEST(ReadFileBytes, AFileCutShortWhileReadIsRefused) {
    testing::TempDir dir;
    const auto path = WriteBytes(dir.path() / "scores.xls", 3 * kMapFrom);
    auto file = ReadFileBytes(path);
    ASSERT_TRUE(file.ok());
    const auto bytes = file->bytes();
    EXPECT_EQ(bytes[10], 'a' + 10);
    ASSERT_EQ(::truncate(path.c_str(), 8192), 0);
    EXPECT_EQ(bytes[100], 'a' + 100 % 26);  // still in the file
    EXPECT_FALSE(file->cut_short());
    EXPECT_EQ(bytes[2 * kMapFrom], 0);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_TRUE(file->cut_short());

    WriteBytes(path, 3 * kMapFrom);
    auto parsed = ParseFileBytes<size_t>(path, size_t{1} << 30, [&](std::span<const uint8_t> b) {
        EXPECT_EQ(::truncate(path.c_str(), 0), 0);
        size_t sum = 0;
        for (size_t i = 0; i < b.size(); i += 4096) sum += b[i];
        return Result<size_t>(sum);
    });
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, ErrorCode::Unreadable);
    EXPECT_NE(parsed.error().message.find("被其他程序改动"), std::string::npos)
        << parsed.error().message;

    // A SIGBUS that is not a mapped file's still ends the program.
    EXPECT_DEATH(::raise(SIGBUS), "");
}

}  // namespace
}  // namespace cj
