// Zip archives in memory through libzip (see internal.h). The sizes an entry
// claims are checked before it is read, and the bytes really inflated are
// counted while it is read: a zip bomb stops at the budget either way.
#include <zip.h>

#include <cstring>

#include "platform/files/internal.h"

namespace files {

struct ZipArchive::Impl {
    zip_t* zip = nullptr;
    std::string file;
    uint64_t inflated = 0;  // bytes read from all entries so far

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
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        impl_->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!impl_->zip) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!impl_->zip) Damaged(impl_->file, "压缩包结构不完整");
    if (zip_get_num_entries(impl_->zip, 0) > kMaxZipEntries) {
        zip_close(impl_->zip);
        impl_->zip = nullptr;
        Fail(cj::ErrorCode::TooLarge, "文件“" + impl_->file + "”中的条目超过 " +
                                          std::to_string(kMaxZipEntries) + " 个，不是成绩表");
    }
}

ZipArchive::~ZipArchive() {
    if (impl_->zip) zip_discard(impl_->zip);
}

bool ZipArchive::Has(const std::string& name) const {
    return zip_name_locate(impl_->zip, name.c_str(), 0) >= 0;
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
