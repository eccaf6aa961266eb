// .csv: a text file of one sheet, as a spreadsheet program opens it. The
// encoding is UTF-8 (with or without a byte-order mark), UTF-16 with its mark
// (a spreadsheet's "Unicode text"), GBK (what Chinese Windows saves), or
// UTF-8 with some lines in GBK (class files joined together), decided line by
// line so that one broken character is reported with its line instead of
// turning the whole file into another encoding. Fields are separated by
// commas, semicolons or tabs, as an Excel "sep=X" first line says or else as
// the heading line and the first rows agree; quoted fields follow RFC 4180
// (doubled quotes inside, separators and line breaks allowed). A field that is
// a plain decimal number becomes a number, as a spreadsheet shows it.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/encoding.h"
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {
namespace {

std::string LineName(size_t line) {
    return "第 " + std::to_string(line) + " 行";
}

// The 1-based line of byte `at`.
size_t LineOf(std::string_view text, size_t at) {
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

[[noreturn]] void Refuse(const std::string& file, const std::string& what) {
    Fail(cj::ErrorCode::BadFormat, "文件“" + file + "”" + what);
}

[[noreturn]] void RefuseNul(const std::string& file, size_t line) {
    Refuse(file, "的" + LineName(line) +
                     "中有空字符（NUL），不是电子表格文件，也不是正常的 .csv 文字，可能已损坏。"
                     "请用电子表格程序打开后另存为 .xlsx 或 .csv 再导入");
}

[[noreturn]] void RefuseCut(const std::string& file, size_t line) {
    Refuse(file, "不完整：" + LineName(line) +
                     "（最后一行）断在一个字的中间，文件在复制或下载时被截断了。"
                     "请找回完整的文件，或用电子表格程序重新保存后再导入");
}

// The number of bytes at the end of `line` that begin a UTF-8 character the
// line does not finish (1 to 3), or 0.
size_t UnfinishedTail(std::string_view line) {
    for (size_t k = 1; k <= 3 && k <= line.size(); ++k) {
        const auto b = static_cast<uint8_t>(line[line.size() - k]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const size_t need = b >= 0xF0 ? (b <= 0xF4 ? 4 : 0) : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        return need > k ? k : 0;
    }
    return 0;
}

bool HasNonAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

// A run of lines in GBK, first line numbered `line`: as UTF-8, or a refusal
// naming the first line that is not GBK either.
std::string FromGbk(std::string_view run, size_t line, const std::string& file) {
    if (auto utf8 = cj::GbkToUtf8(run)) return std::move(*utf8);
    for (size_t at = 0;; ++line) {
        const size_t end = std::min(run.find('\n', at), run.size());
        if (!cj::GbkToUtf8(run.substr(at, end - at)))
            Refuse(file, "的" + LineName(line) +
                             "既不是 UTF-8 也不是 GBK 编码的文字，不是电子表格文件，也可能已损坏。"
                             "请用电子表格程序打开后另存为 .xlsx 或 UTF-8 编码的 .csv 再导入");
        at = end + 1;
    }
}

// The text of the file as UTF-8; `gbkLines` gets the lines of a UTF-8 file
// that were read as GBK. Returns a view of `bytes` when they need no change,
// else of `storage`.
std::string_view Decode(std::string_view bytes, const std::string& file, std::string& storage,
                        std::vector<size_t>& gbkLines) {
    const bool le = bytes.starts_with("\xFF\xFE"), be = bytes.starts_with("\xFE\xFF");
    if (le || be) {
        bytes.remove_prefix(2);
        std::u16string units(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const auto lo = static_cast<uint8_t>(bytes[2 * i + (be ? 1 : 0)]);
            const auto hi = static_cast<uint8_t>(bytes[2 * i + (be ? 0 : 1)]);
            units[i] = static_cast<char16_t>(lo | hi << 8);
        }
        storage = cj::Utf16ToUtf8(units);
        if (bytes.size() % 2) RefuseCut(file, LineOf(storage, storage.size()));
        if (const size_t nul = storage.find('\0'); nul != std::string::npos)
            RefuseNul(file, LineOf(storage, nul));
        return storage;
    }
    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    if (bom) bytes.remove_prefix(3);
    if (const void* nul = std::memchr(bytes.data(), 0, bytes.size()))
        RefuseNul(file,
                  LineOf(bytes, static_cast<size_t>(static_cast<const char*>(nul) - bytes.data())));
    if (cj::IsValidUtf8(bytes)) return bytes;

    // Line by line: which are UTF-8 with more than ASCII, which are not UTF-8.
    struct Line {
        size_t begin, end;
        bool utf8;
    };
    std::vector<Line> lines;
    bool anyUtf8 = bom;
    for (size_t at = 0; at <= bytes.size();) {
        const size_t end = std::min(bytes.find('\n', at), bytes.size());
        const std::string_view line = bytes.substr(at, end - at);
        const bool utf8 = cj::IsValidUtf8(line);
        anyUtf8 = anyUtf8 || (utf8 && HasNonAscii(line));
        lines.push_back({at, end, utf8});
        at = end + 1;
    }
    // A file of UTF-8 whose last line ends inside a character was cut short:
    // read as GBK its last bytes would pass unnoticed.
    const Line& last = lines.back();
    const std::string_view lastLine = bytes.substr(last.begin, last.end - last.begin);
    if (!last.utf8) {
        const size_t tail = UnfinishedTail(lastLine);
        const std::string_view head = lastLine.substr(0, lastLine.size() - tail);
        if (tail > 0 && cj::IsValidUtf8(head) && (anyUtf8 || HasNonAscii(head)))
            RefuseCut(file, lines.size());
    }
    // No line of UTF-8 beyond ASCII: a GBK file, read whole.
    if (!anyUtf8) {
        storage = FromGbk(bytes, 1, file);
        return storage;
    }
    // UTF-8 with some lines in GBK: each run of such lines converted at once.
    storage.reserve(bytes.size() + bytes.size() / 2);
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].utf8) {
            storage.append(bytes.substr(lines[i].begin, lines[i].end - lines[i].begin));
            if (lines[i].end < bytes.size()) storage += '\n';
            ++i;
            continue;
        }
        size_t j = i;
        while (j < lines.size() && !lines[j].utf8) gbkLines.push_back(++j);
        const size_t end = std::min(lines[j - 1].end + 1, bytes.size());
        storage += FromGbk(bytes.substr(lines[i].begin, end - lines[i].begin), i + 1, file);
        i = j;
    }
    return storage;
}

// How many of each separator the first records hold, outside quotes.
constexpr std::array<char, 3> kSeparators = {',', ';', '\t'};
constexpr size_t kSampleRecords = 20;

// The separator that the heading line and the rows after it agree on: of
// those the heading holds, the one most of the next rows hold as many of;
// then the one the heading holds most of. A comma when the heading holds none.
char Separator(std::string_view text) {
    std::vector<std::array<size_t, 3>> counts(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size() && counts.size() <= kSampleRecords; ++i) {
        const char ch = text[i];
        if (ch == '"') {
            quoted = !quoted;
        } else if (!quoted && ch == '\n') {
            counts.emplace_back();
        } else if (!quoted) {
            for (size_t k = 0; k < kSeparators.size(); ++k)
                if (ch == kSeparators[k]) ++counts.back()[k];
        }
    }
    // A last record cut off by the sample, or an empty line, is no evidence.
    if (counts.size() > kSampleRecords) counts.pop_back();
    char best = ',';
    size_t bestAgree = 0, bestCount = 0;
    for (size_t k = 0; k < kSeparators.size(); ++k) {
        const size_t heading = counts[0][k];
        if (heading == 0) continue;
        size_t agree = 0;
        for (size_t r = 1; r < counts.size(); ++r) agree += counts[r][k] == heading;
        if (agree > bestAgree || (agree == bestAgree && heading > bestCount)) {
            best = kSeparators[k];
            bestAgree = agree;
            bestCount = heading;
        }
    }
    return best;
}

// An Excel "sep=X" first line: the separator, and the text after that line.
std::optional<char> SeparatorLine(std::string_view& text) {
    if (!text.starts_with("sep=") || text.size() < 5) return std::nullopt;
    std::string_view rest = text.substr(5);
    if (rest.starts_with("\r")) rest.remove_prefix(1);
    if (!rest.empty() && !rest.starts_with("\n")) return std::nullopt;
    const char separator = text[4];
    text = rest.empty() ? rest : rest.substr(1);
    return separator;
}

}  // namespace

cj::Result<xls::Workbook> ReadCsv(std::string_view bytes, const std::string& file) {
    return Guarded(file, [&] {
        std::string storage;
        std::vector<size_t> gbkLines;
        std::string_view text = Decode(bytes, file, storage, gbkLines);
        const size_t start = text.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && text[start] == '<')
            Fail(cj::ErrorCode::BadFormat,
                 "文件“" + file + "”是网页或 XML 文件，不是电子表格，也不是 .csv 文字");
        const std::optional<char> declared = SeparatorLine(text);
        const char separator = declared ? *declared : Separator(text);

        xls::Workbook book;
        for (size_t line : gbkLines)
            book.add_note("按 GBK 编码读取的行（文件其余部分是 UTF-8 编码）", LineName(line));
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
