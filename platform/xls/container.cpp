// Compound-file access for workbooks (see container.h).
#include "platform/xls/container.h"

#include "common/text.h"
#include "platform/xls/cfb_check.h"

#include <gsf/gsf.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

namespace xls {

namespace {

// libgsf reports what it dislikes through GLib's log, which would print it
// on the terminal. Its messages are only noted, in the LibgsfLog of the
// calling thread, and then dropped.
thread_local bool* tLibgsfComplained = nullptr;

void NoteLibgsfMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {
    if (tLibgsfComplained) *tLibgsfComplained = true;
}

void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, NoteLibgsfMessage, nullptr);
    });
}

// While alive, notes whether libgsf logs anything on this thread.
class LibgsfLog {
  public:
    LibgsfLog() {
        InitGsf();
        tLibgsfComplained = &complained_;
    }
    ~LibgsfLog() { tLibgsfComplained = nullptr; }
    LibgsfLog(const LibgsfLog&) = delete;
    LibgsfLog& operator=(const LibgsfLog&) = delete;
    bool quiet() const { return !complained_; }

  private:
    bool complained_ = false;
};

// Compound-file names compare without regard to (ASCII) case.
bool SameName(const char* name, std::string_view want) {
    return name && cj::EqualIgnoringAsciiCase(name, want);
}

constexpr uint8_t kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

cj::Error Damaged(const std::string& file, const std::string& reason) {
    return cj::Error{cj::ErrorCode::BadFormat, "文件“" + file + "”已损坏：" + reason};
}

}  // namespace

cj::Error NotXls(const std::string& file, const std::string& reason) {
    std::string m = "文件“" + file + "”不是有效的 Excel 97-2003 工作簿（.xls）";
    if (!reason.empty()) m += "：" + reason;
    return cj::Error{cj::ErrorCode::BadFormat, m};
}

cj::Result<WorkbookStream> ReadWorkbookStream(std::span<const uint8_t> bytes,
                                              const std::string& file) {
    if (bytes.empty()) return NotXls(file, "文件是空的");
    if (bytes.size() < sizeof kOleMagic || std::memcmp(bytes.data(), kOleMagic, 8) != 0) {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0)
            return NotXls(file,
                          "它是 Excel 2007 以后的 .xlsx 格式，请在 Excel 中另存为“Excel 97-2003 "
                          "工作簿”后再导入");
        return NotXls(file);
    }
    // libgsf only sees a file that passed our own check; should it still
    // complain, the file is refused rather than read in part.
    if (std::string fault = CompoundFileFault(bytes); !fault.empty()) return Damaged(file, fault);
    LibgsfLog log;
    GsfInput* input =
        gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (!ole) {
        if (err) g_error_free(err);
        return Damaged(file, "复合文档结构不完整");
    }
    // Stream names compare without case; "Workbook" wins over "Book".
    GsfInput* stream = nullptr;
    int n = gsf_infile_num_children(ole);
    for (const char* want : {"workbook", "book"}) {
        for (int i = 0; i < n && !stream; ++i)
            if (SameName(gsf_infile_name_by_index(ole, i), want))
                stream = gsf_infile_child_by_index(ole, i);
        if (stream) break;
    }
    // An encrypted .xlsx is a compound file too, holding the encryption's
    // parameters and the encrypted package instead of a workbook.
    bool encrypted = false;
    for (int i = 0; i < n; ++i)
        encrypted |= SameName(gsf_infile_name_by_index(ole, i), "encryptioninfo");
    g_object_unref(ole);
    if (!stream && encrypted)
        return cj::Error{cj::ErrorCode::Encrypted,
                         "文件“" + file + "”是设置了打开密码（已加密）的 Excel 工作簿"};
    if (!stream) return NotXls(file, "其中没有工作簿数据");
    // The whole stream in one read without a buffer of ours: libgsf then
    // returns the file's own bytes when the stream's sectors follow one
    // another, and otherwise a copy kept in the stream object.
    std::shared_ptr<void> holder(stream, g_object_unref);
    const gsf_off_t size = gsf_input_size(stream);
    const guint8* data = nullptr;
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= bytes.size();
    if (ok && size > 0) {
        data = gsf_input_read(stream, static_cast<size_t>(size), nullptr);
        ok = data != nullptr;
    }
    if (!ok) return Damaged(file, "工作簿数据不完整");
    if (!log.quiet()) return Damaged(file, "复合文档结构有误");
    WorkbookStream out;
    out.bytes_ = std::span(data, static_cast<size_t>(size));
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto from = reinterpret_cast<uintptr_t>(bytes.data());
    const bool inPlace =
        size == 0 || (at >= from && at - from <= bytes.size() - out.bytes_.size());
    if (!inPlace) out.holder_ = std::move(holder);
    return out;
}

cj::Result<std::vector<uint8_t>> WrapInCompoundFile(const std::vector<uint8_t>& stream,
                                                    const char* name) {
    LibgsfLog log;
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    bool ok = ole != nullptr;
    if (ok) {
        GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
        ok = child && gsf_output_write(child, stream.size(), stream.data()) &&
             gsf_output_close(child);
        if (child) g_object_unref(child);
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    std::vector<uint8_t> out;
    if (ok) {
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
        gsf_off_t size = gsf_output_size(mem);
        if (bytes && size > 0) out.assign(bytes, bytes + size);
        ok = !out.empty();
    }
    if (!gsf_output_is_closed(mem)) gsf_output_close(mem);
    g_object_unref(mem);
    if (!ok || !log.quiet())
        return cj::Error{cj::ErrorCode::WriteFailed, "无法生成 .xls 文件的复合文档结构"};
    return out;
}

}  // namespace xls
