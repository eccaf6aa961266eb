// .csv: a text file of one sheet, as a spreadsheet program opens it. The
// encoding is UTF-8 (with or without a byte-order mark), UTF-16 with its mark,
// or else GBK (what Chinese Windows saves); fields are separated by commas or
// tabs, whichever the first line uses more; quoted fields follow RFC 4180
// (doubled quotes inside, separators and line breaks allowed). A field that is
// a plain decimal number becomes a number, as a spreadsheet shows it.
#include "common/encoding.h"
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {
namespace {

std::optional<std::string> DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    else if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        std::u16string units(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                             static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        return cj::Utf16ToUtf8(units);
    }
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    if (cj::IsValidUtf8(bytes)) return std::string(bytes);
    return cj::GbkToUtf8(bytes);
}

// Tab when the first line holds more tabs than commas (outside quotes).
char Separator(std::string_view text) {
    size_t tabs = 0, commas = 0;
    bool quoted = false;
    for (char ch : text) {
        if (ch == '"')
            quoted = !quoted;
        else if (!quoted && (ch == '\n' || ch == '\r'))
            break;
        else if (!quoted && ch == '\t')
            ++tabs;
        else if (!quoted && ch == ',')
            ++commas;
    }
    return tabs > commas ? '\t' : ',';
}

}  // namespace

cj::Result<xls::Workbook> ReadCsv(std::string_view bytes, const std::string& file) {
    return Guarded(file, [&] {
        std::optional<std::string> decoded = DecodeText(bytes);
        if (!decoded)
            Fail(cj::ErrorCode::BadFormat, "文件“" + file +
                                               "”不是电子表格文件，也不是 UTF-8 或 GBK "
                                               "编码的文字（.csv），也可能已损坏");
        const std::string_view text = *decoded;
        const size_t start = text.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && text[start] == '<')
            Fail(cj::ErrorCode::BadFormat,
                 "文件“" + file + "”是网页或 XML 文件，不是电子表格，也不是 .csv 文字");
        const char separator = Separator(text);

        xls::Workbook book;
        xls::Sheet& sheet = book.add_sheet("Sheet1");
        Filler filler(file);
        uint64_t row = 0, col = 0;
        std::string field;
        bool quoted = false;  // the field began with a quote
        auto endField = [&] {
            if (!field.empty()) {
                auto n = ParseNumber(field);
                filler.Put(sheet, row, col,
                           n ? xls::CellValue::Number(*n) : xls::CellValue::Text(std::move(field)));
            }
            field.clear();
            quoted = false;
            ++col;
        };
        size_t i = 0;
        while (i < text.size()) {
            const char ch = text[i];
            if (ch == '"' && field.empty() && !quoted) {
                // A quoted field: up to the quote that is not doubled.
                quoted = true;
                size_t j = i + 1;
                for (;;) {
                    const size_t q = text.find('"', j);
                    if (q == std::string_view::npos) {
                        AppendText(field, text.substr(j), file);
                        i = text.size();
                        break;
                    }
                    AppendText(field, text.substr(j, q - j), file);
                    if (q + 1 < text.size() && text[q + 1] == '"') {
                        AppendText(field, "\"", file);
                        j = q + 2;
                    } else {
                        i = q + 1;
                        break;
                    }
                }
            } else if (ch == separator) {
                endField();
                ++i;
            } else if (ch == '\n' || ch == '\r') {
                endField();
                ++row;
                col = 0;
                i += (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            } else {
                // Up to the next separator, line break or quote.
                size_t j = i;
                while (j < text.size() && text[j] != separator && text[j] != '\n' &&
                       text[j] != '\r' && !(text[j] == '"' && j == i && field.empty()))
                    ++j;
                if (j == i) ++j;  // a quote inside a field stays as it is
                AppendText(field, text.substr(i, j - i), file);
                i = j;
            }
        }
        if (!field.empty() || quoted || col > 0) endField();
        return book;
    });
}

}  // namespace files
