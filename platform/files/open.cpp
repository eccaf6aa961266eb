// Telling the kind of a workbook file by its first bytes (of a file of markup,
// by its first element) and handing it to its reader (see spreadsheet.h).
#include <cstring>

#include "common/atomic_file.h"
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"
#include "platform/xls/container.h"
#include "platform/xls/reader.h"

namespace files {
namespace {

// The first eight bytes of a compound document; a match sends the bytes to the .xls container
// reader before any other test.
constexpr uint8_t kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view kOdsMime = "application/vnd.oasis.opendocument.spreadsheet";

// A BadFormat error whose message is the quoted file name followed by `what`.
cj::Error NotASpreadsheet(const std::string& file, const std::string& what) {
    return {cj::ErrorCode::BadFormat, "文件“" + file + "”" + what};
}

// ASCII-only lowering: bytes outside A–Z, including those of multibyte UTF-8, pass unchanged, so
// no locale is involved.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Declarations, processing instructions, comments and doctypes are skipped, then the first
// element's name decides, with a last look for any "<table".
std::optional<Kind> MarkupKind(std::string_view bytes) {
    // A page saved as UTF-16 (Excel's "Unicode" web page) starts with its mark.
    if (bytes.starts_with("\xFF\xFE<\0")) return Kind::Html;
    // Only the first 64 KiB is read, so a huge file costs little; a comment that does not close
    // within it gives nullopt.
    std::string_view s = bytes.substr(0, size_t{64} << 10);
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    // Past the declaration, processing instructions, comments and document type.
    for (;;) {
        // When only blanks remain, find_first_not_of returns npos and min empties the view, so the
        // loop ends.
        s.remove_prefix(std::min(s.size(), s.find_first_not_of(" \t\r\n")));
        std::string_view close;
        if (s.starts_with("<?"))
            close = "?>";
        else if (s.starts_with("<!--"))
            close = "-->";
        else if (s.starts_with("<!"))
            close = ">";
        else
            break;
        // Checked before the skip, so "<!DOCTYPE HTML" in any case means HTML however the doctype
        // ends.
        if (Lower(s.substr(0, 14)) == "<!doctype html") return Kind::Html;
        const size_t end = s.find(close);
        if (end == std::string_view::npos) return std::nullopt;
        s.remove_prefix(end + close.size());
    }
    if (!s.starts_with("<")) return std::nullopt;
    // With no delimiter the count is npos − 1, which takes the rest; "<ss:Workbook xmlns…" gives
    // name "ss:Workbook" and local "Workbook".
    const std::string_view name = s.substr(1, s.find_first_of(" \t\r\n/>") - 1);
    const std::string_view local =
        name.substr(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1);
    if (local == "Workbook") return Kind::Spreadsheet2003;
    // A root "document" counts as flat OpenDocument only if the spreadsheet MIME text appears
    // somewhere in the window.
    if (local == "document" && s.find("opendocument.spreadsheet") != std::string_view::npos)
        return Kind::Fods;
    const std::string lower = Lower(name);
    for (std::string_view tag : {"html", "head", "body", "meta", "title", "table", "style", "div"})
        if (lower == tag) return Kind::Html;
    // Fallback for HTML fragments whose first element is not listed above.
    if (Lower(s).find("<table") != std::string::npos) return Kind::Html;
    return std::nullopt;
}

cj::Result<xls::Workbook> ReadSpreadsheetFromMemory(std::span<const uint8_t> bytes,
                                                    const std::string& file) {
    if (bytes.empty()) return NotASpreadsheet(file, "是空的");
    if (bytes.size() >= sizeof kOleMagic && std::memcmp(bytes.data(), kOleMagic, 8) == 0) {
        // .xls, or an encrypted .xlsx (the container tells them apart).
        auto stream = xls::ReadWorkbookStream(bytes, file);
        if (!stream) return stream.error();
        return xls::ParseWorkbookStream(stream->bytes(), file);
    }
    // The probe only picks the reader; Guarded turns a Fail inside it into an error, and its empty
    // workbook is dropped.
    if (ZipArchive::LooksLikeZip(bytes)) {
        std::optional<Kind> kind;
        cj::Result<xls::Workbook> probe = Guarded(file, [&] {
            ZipArchive zip(bytes, file);
            // .xlsb is refused before the .xlsx test; xl/workbook.xml wins over an .ods mimetype.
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
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Anything not taken for markup, nullopt included, is read as CSV.
    switch (MarkupKind(text).value_or(Kind::Csv)) {
        case Kind::Html:
            return ReadHtml(text, file);
        case Kind::Spreadsheet2003:
            return ReadSpreadsheet2003(text, file);
        case Kind::Fods:
            return ReadFods(text, file);
        default:
            return ReadCsv(text, file);
    }
}

cj::Result<xls::Workbook> ReadSpreadsheet(const std::filesystem::path& path) {
    // The file is limited to kMaxFileBytes before any reader sees it, and its path text names it
    // in messages.
    return cj::ParseFileBytes<xls::Workbook>(
        path, kMaxFileBytes, [&](std::span<const uint8_t> bytes) {
            return ReadSpreadsheetFromMemory(bytes, cj::PathText(path));
        });
}

}  // namespace files
