// Telling the kind of a workbook file by its first bytes and handing it to its
// reader (see spreadsheet.h).
#include <cstring>

#include "common/atomic_file.h"
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"
#include "platform/xls/container.h"
#include "platform/xls/reader.h"

namespace files {
namespace {

constexpr uint8_t kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view kOdsMime = "application/vnd.oasis.opendocument.spreadsheet";

cj::Error NotASpreadsheet(const std::string& file, const std::string& what) {
    return {cj::ErrorCode::BadFormat, "文件“" + file + "”" + what};
}

}  // namespace

cj::Result<xls::Workbook> ReadSpreadsheetFromMemory(std::span<const uint8_t> bytes,
                                                    const std::string& file) {
    if (bytes.empty()) return NotASpreadsheet(file, "是空的");
    if (bytes.size() >= sizeof kOleMagic && std::memcmp(bytes.data(), kOleMagic, 8) == 0) {
        // .xls, or an encrypted .xlsx (the container tells them apart).
        auto stream = xls::ReadWorkbookStream(bytes, file);
        if (!stream) return stream.error();
        return xls::ParseWorkbookStream(stream->bytes(), file);
    }
    if (ZipArchive::LooksLikeZip(bytes)) {
        std::optional<Kind> kind;
        cj::Result<xls::Workbook> probe = Guarded(file, [&] {
            ZipArchive zip(bytes, file);
            if (zip.Has("xl/workbook.bin"))
                Fail(cj::ErrorCode::BadFormat,
                     "文件“" + file + "”是 Excel 二进制工作簿（.xlsb），本系统不能读取");
            if (zip.Has("xl/workbook.xml"))
                kind = Kind::Xlsx;
            else if (zip.ReadSmall("mimetype", 256).value_or("").starts_with(kOdsMime))
                kind = Kind::Ods;
            return xls::Workbook();
        });
        if (!probe) return probe.error();
        if (kind == Kind::Xlsx) return ReadXlsx(bytes, file);
        if (kind == Kind::Ods) return ReadOds(bytes, file);
        return NotASpreadsheet(file, "是压缩包，但不是电子表格（.xlsx、.xlsm 或 .ods）");
    }
    return ReadCsv(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   file);
}

cj::Result<xls::Workbook> ReadSpreadsheet(const std::filesystem::path& path) {
    return cj::ParseFileBytes<xls::Workbook>(
        path, kMaxFileBytes, [&](std::span<const uint8_t> bytes) {
            return ReadSpreadsheetFromMemory(bytes, cj::PathText(path));
        });
}

}  // namespace files
