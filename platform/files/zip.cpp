// Zip archives in memory through libzip (see internal.h). The sizes an entry
// claims are checked before it is read, and the bytes really inflated are
// counted while it is read: a zip bomb stops at the budget either way.
#include <zip.h>

#include <cstring>
#include <unordered_set>

#include "platform/files/internal.h"

namespace files {
namespace {

uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The end of central directory record: signature u32, this disk u16, the
// directory's first disk u16, entries on this disk u16, entries in all u16,
// the directory's size u32 and offset u32, comment length u16, comment.
constexpr size_t kEndRecord = 22;
constexpr uint32_t kEndSignature = 0x06054b50;
// Before it, when a count or size does not fit: the zip64 locator (signature
// u32, disk u32, offset of the zip64 end record u64, disks u32), which leads
// to the zip64 end record (signature u32, its size u64, versions u16 u16,
// disks u32 u32, entries on this disk u64, entries in all u64, the
// directory's size u64 and offset u64).
constexpr size_t kLocator = 20;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr size_t kEnd64Record = 56;
constexpr uint32_t kEnd64Signature = 0x06064b50;

struct Directory {
    uint64_t entries = 0;
    uint64_t bytes = 0;
};

// The largest entry count and central directory any end record in the
// archive's last 64 KiB claims (libzip may choose any of them), read before
// libzip reads the directory into memory: its size follows these claims.
// nullopt when there is no end record.
std::optional<Directory> ClaimedDirectory(std::span<const uint8_t> zip) {
    if (zip.size() < kEndRecord) return std::nullopt;
    std::optional<Directory> claim;
    const size_t first = zip.size() > kEndRecord + 65535 ? zip.size() - kEndRecord - 65535 : 0;
    for (size_t at = zip.size() - kEndRecord + 1; at-- > first;) {
        const uint8_t* end = zip.data() + at;
        if (Le(end, 4) != kEndSignature) continue;
        Directory d{Le(end + 10, 2), Le(end + 12, 4)};
        if (at >= kLocator && Le(end - kLocator, 4) == kLocatorSignature) {
            const uint64_t offset = Le(end - kLocator + 8, 8);
            if (zip.size() >= kEnd64Record && offset <= zip.size() - kEnd64Record &&
                Le(zip.data() + offset, 4) == kEnd64Signature) {
                const uint8_t* end64 = zip.data() + offset;
                d.entries = std::max(d.entries, Le(end64 + 32, 8));
                d.bytes = std::max(d.bytes, Le(end64 + 40, 8));
            }
        }
        if (!claim) claim = Directory{};
        claim->entries = std::max(claim->entries, d.entries);
        claim->bytes = std::max(claim->bytes, d.bytes);
    }
    return claim;
}

}  // namespace

struct ZipArchive::Impl {
    zip_t* zip = nullptr;
    std::string file;
    uint64_t inflated = 0;  // bytes read from all entries so far
    ~Impl() {
        if (zip) zip_discard(zip);
    }

    [[noreturn]] void TooLarge() const {
        Fail(cj::ErrorCode::TooLarge,
             "文件“" + file + "”解压后超过 1 GB，不是成绩表（可能是损坏或恶意的文件）");
    }
};

bool ZipArchive::LooksLikeZip(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0;
}

ZipArchive::ZipArchive(std::span<const uint8_t> bytes, std::string file)
    : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(file);
    const std::optional<Directory> claim = ClaimedDirectory(bytes);
    if (!claim) Damaged(impl_->file, "压缩包结构不完整");
    if (claim->entries > kMaxZipEntries)
        Hostile(impl_->file, "中的条目超过 " + std::to_string(kMaxZipEntries) + " 个（有 " +
                                 std::to_string(claim->entries) + " 个）");
    if (claim->bytes > kMaxZipDirectoryBytes || claim->bytes > bytes.size())
        Hostile(impl_->file, "的压缩包目录过大");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        impl_->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!impl_->zip) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!impl_->zip) Damaged(impl_->file, "压缩包结构不完整");
    // Two entries of one name: which one a program reads is a matter of
    // chance, so a file made that way is not read at all.
    const zip_int64_t count = zip_get_num_entries(impl_->zip, 0);
    std::unordered_set<std::string_view> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(impl_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name && !names.insert(name).second)
            Damaged(impl_->file, "压缩包中有两个同名的条目“" + std::string(name) +
                                     "”，这样的文件是为攻击程序而特意制作的，或已被改坏");
    }
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::Has(const std::string& name) const {
    return zip_name_locate(impl_->zip, name.c_str(), 0) >= 0;
}

uint64_t ZipArchive::SizeOf(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(impl_->zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
    return st.size;
}

void ZipArchive::Read(const std::string& name, const std::function<void(std::string_view)>& sink) {
    const zip_int64_t index = zip_name_locate(impl_->zip, name.c_str(), 0);
    if (index < 0) Damaged(impl_->file, "缺少“" + name + "”");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        Damaged(impl_->file, "无法读取“" + name + "”");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        Fail(cj::ErrorCode::Encrypted, "文件“" + impl_->file + "”已加密（设置了打开密码）");
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxInflatedBytes - impl_->inflated)
        impl_->TooLarge();
    zip_file_t* entry = zip_fopen_index(impl_->zip, static_cast<zip_uint64_t>(index), 0);
    if (!entry) Damaged(impl_->file, "无法解压“" + name + "”");
    struct Closer {
        zip_file_t* f;
        ~Closer() { zip_fclose(f); }
    } closer{entry};
    std::vector<char> buffer(size_t{1} << 16);
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) Damaged(impl_->file, "“" + name + "”的压缩数据有错");
        if (n == 0) break;
        impl_->inflated += static_cast<uint64_t>(n);
        if (impl_->inflated > kMaxInflatedBytes) impl_->TooLarge();
        sink(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
}

std::optional<std::string> ZipArchive::ReadSmall(const std::string& name, size_t maxBytes) {
    if (!Has(name)) return std::nullopt;
    std::string all;
    Read(name, [&](std::string_view piece) {
        if (all.size() + piece.size() > maxBytes)
            Fail(cj::ErrorCode::TooLarge,
                 "文件“" + impl_->file + "”中的“" + name + "”过大，不是电子表格程序保存的文件");
        all.append(piece);
    });
    return all;
}

}  // namespace files
