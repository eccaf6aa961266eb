// sys.ini access with the rules of the Windows profile functions: section and
// key names match without regard to ASCII case, blanks around names and values
// are trimmed, a value in double quotes reads without them, the first matching
// section and key win. The file is GBK on disk, as the Windows version writes
// it, or UTF-8 (with or without a byte order mark) when a text editor saved it;
// inside, every text is UTF-8. A file in neither encoding still reads line by
// line, so one damaged line does not hide the others, but is never rewritten.
// A write rewrites only its own line (or adds the key or the section) in the
// file's own encoding and keeps every other byte of the file, then replaces
// the file atomically.
#include "settings/settings_file.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include "core/app_state.h"

#include "common/atomic_file.h"
#include "common/encoding.h"
#include "common/text.h"

namespace cj {
namespace {

// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr size_t kMaxSettingsBytes = size_t{4} << 20;

struct RawLine {
    std::string_view body;  // the line's bytes without its line end
    std::string_view end;   // "\r\n", "\n" or "" (last line without one)
};

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name;   // section name or key, trimmed, UTF-8
    std::string value;  // key value, trimmed and unquoted, UTF-8
};

std::vector<RawLine> SplitLines(std::string_view data) {
    std::vector<RawLine> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back({data.substr(pos), {}});
            break;
        }
        size_t bodyEnd = (nl > pos && data[nl - 1] == '\r') ? nl - 1 : nl;
        lines.push_back({data.substr(pos, bodyEnd - pos), data.substr(bodyEnd, nl + 1 - bodyEnd)});
        pos = nl + 1;
    }
    return lines;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

enum class FileEncoding { Gbk, Utf8, Unknown };

// sys.ini's bytes as they are read: the encoding, the byte order mark (kept
// as it was) and the lines after it.
struct SettingsText {
    FileEncoding encoding = FileEncoding::Gbk;
    std::string_view bom;
    std::vector<RawLine> lines;
};

bool HasNonAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

// A byte order mark, or valid UTF-8 holding non-ASCII text, makes a UTF-8
// file: GBK text is almost never valid UTF-8, and every file we write holds
// [学科状态]. Anything else is GBK when it decodes as such.
SettingsText ParseText(std::string_view data) {
    SettingsText text;
    if (data.starts_with(kUtf8Bom)) {
        text.bom = data.substr(0, kUtf8Bom.size());
        data.remove_prefix(kUtf8Bom.size());
    }
    if (IsValidUtf8(data) && (!text.bom.empty() || HasNonAscii(data)))
        text.encoding = FileEncoding::Utf8;
    else if (text.bom.empty() && GbkToUtf8(data))
        text.encoding = FileEncoding::Gbk;
    else
        text.encoding = FileEncoding::Unknown;
    text.lines = SplitLines(data);
    return text;
}

// The refusal for a file in neither encoding, with the first line that is not
// UTF-8 and, for a file without a byte order mark, the first that is not GBK.
Error UnknownEncoding(const std::filesystem::path& path, const SettingsText& text) {
    auto firstLineWhere = [&](auto isBad) {
        size_t i = 0;
        while (i < text.lines.size() && !isBad(text.lines[i].body)) ++i;
        return std::to_string(i + 1);
    };
    const std::string notUtf8 = "第" +
                                firstLineWhere([](std::string_view l) { return !IsValidUtf8(l); }) +
                                "行不是UTF-8文字";
    std::string where;
    if (!text.bom.empty())
        where = "文件以UTF-8的字节顺序标记开头，但" + notUtf8;
    else
        where = "第" + firstLineWhere([](std::string_view l) { return !GbkToUtf8(l); }) +
                "行不是GBK文字，" + notUtf8;
    return Error{ErrorCode::BadFormat,
                 "设置文件“" + PathText(path) + "”既不是GBK编码也不是UTF-8编码（" + where +
                     "），设置没有保存。请用文本编辑器把它另存为GBK或UTF-8编码"};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One line in UTF-8. In a file of neither encoding a line that is valid UTF-8
// reads as such, any other as GBK, its bad bytes as U+FFFD, so the rest of the
// line still reads.
std::string DecodeLine(std::string_view raw, FileEncoding encoding) {
    if (encoding == FileEncoding::Utf8 || (encoding == FileEncoding::Unknown && IsValidUtf8(raw)))
        return std::string(raw);
    if (std::optional<std::string> gbk = GbkToUtf8(raw)) return std::move(*gbk);
    return CodepageToUtf8(raw, 936);
}

// Lines are parsed after decoding: in GBK the trail byte of a character can be
// '[' or ']', so a byte-level parse would misread such lines.
ParsedLine ParseLine(std::string_view raw, FileEncoding encoding) {
    const std::string text = DecodeLine(raw, encoding);
    std::string_view line = Trim(text);
    ParsedLine out;
    if (line.empty() || line.front() == ';') return out;
    if (line.front() == '[') {
        size_t close = line.find(']');
        if (close == std::string_view::npos) return out;
        out.kind = LineKind::Section;
        out.name = Trim(line.substr(1, close - 1));
        return out;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return out;
    out.kind = LineKind::Key;
    out.name = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    out.value = value;
    return out;
}

// Where a key lives in the file: the first section of that name and, inside
// it, the first line of that key; `lastOfSection` is the line after which a
// new key of the section goes.
struct KeyPlace {
    std::optional<size_t> sectionLine;
    std::optional<size_t> keyLine;
    size_t lastOfSection = 0;
    std::string value;
};

KeyPlace FindKey(const SettingsText& text, std::string_view section, std::string_view key) {
    const std::vector<RawLine>& lines = text.lines;
    KeyPlace place;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        ParsedLine p = ParseLine(lines[i].body, text.encoding);
        if (p.kind == LineKind::Section) {
            if (inSection) break;  // the first section of that name ends here
            if (EqualIgnoringAsciiCase(p.name, section)) {
                inSection = true;
                place.sectionLine = i;
                place.lastOfSection = i;
            }
            continue;
        }
        if (!inSection || p.kind != LineKind::Key) continue;
        place.lastOfSection = i;
        if (EqualIgnoringAsciiCase(p.name, key)) {
            place.keyLine = i;
            place.value = std::move(p.value);
            break;
        }
    }
    return place;
}

Error Refused(std::string why) {
    return Error{ErrorCode::Invalid, std::move(why) + "，设置没有保存"};
}

// A section or key name that would read back as something else (or break the
// line structure) is refused rather than written.
Status CheckName(std::string_view name) {
    if (name.empty() || Trim(name) != name || name.front() == '[' || name.front() == ';' ||
        name.find_first_of("\r\n=]") != std::string_view::npos)
        return Refused("名称“" + std::string(name) + "”不能用作sys.ini的节名或键名");
    return Status::Ok();
}

Result<std::string> ToGbk(std::string_view text, std::string_view what) {
    std::optional<std::string> gbk = Utf8ToGbk(text);
    if (!gbk)
        return Refused(std::string(what) + "“" + std::string(text) +
                       "”含有GBK编码无法表示的字符，sys.ini只能保存GBK字符");
    return std::move(*gbk);
}

}  // namespace

std::string ReadSetting(const std::string& appDir, std::string_view key, std::string_view section) {
    Result<std::string> data = ReadWholeFile(SettingsFilePath(appDir), kMaxSettingsBytes);
    if (!data) return {};
    return FindKey(ParseText(*data), section, key).value;
}

namespace {

// A setting's texts as the file's bytes.
struct EncodedEntry {
    std::string section, key, value;
};

// Every text must have a GBK form, whatever the file's encoding, so that the
// file can always go back to GBK and the Windows version.
Result<EncodedEntry> EncodeEntry(std::string_view section, std::string_view key,
                                 std::string_view value, FileEncoding encoding) {
    if (Status s = CheckName(section); !s) return s.error();
    if (Status s = CheckName(key); !s) return s.error();
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return Refused("设置“" + std::string(key) + "”的值不能含有换行");
    Result<std::string> gbkSection = ToGbk(section, "节名");
    if (!gbkSection) return gbkSection.error();
    Result<std::string> gbkKey = ToGbk(key, "键名");
    if (!gbkKey) return gbkKey.error();
    Result<std::string> gbkValue = ToGbk(value, "设置“" + std::string(key) + "”的值");
    if (!gbkValue) return gbkValue.error();
    if (encoding == FileEncoding::Utf8)
        return EncodedEntry{std::string(section), std::string(key), std::string(value)};
    return EncodedEntry{std::move(*gbkSection), std::move(*gbkKey), std::move(*gbkValue)};
}

// sys.ini as a rewrite finds it, its bytes in `bytes` ("" when there is no
// file yet). A file that cannot be read, or is in neither encoding, is refused:
// rewriting it would throw away or garble its other lines.
Result<SettingsText> ReadForRewrite(const std::filesystem::path& path, std::string& bytes) {
    if (Result<std::string> data = ReadWholeFile(path, kMaxSettingsBytes)) {
        bytes = std::move(*data);
    } else if (data.error().code != ErrorCode::NotFound) {
        return Error{ErrorCode::WriteFailed, data.error().message + "，设置没有保存"};
    }
    SettingsText text = ParseText(bytes);
    if (text.encoding == FileEncoding::Unknown) return UnknownEncoding(path, text);
    return text;
}

}  // namespace

Status CheckSetting(std::string_view key, std::string_view value, std::string_view section) {
    return EncodeEntry(section, key, value, FileEncoding::Gbk).status();
}

Status CheckSettingsFile(const std::string& appDir) {
    std::string bytes;
    return ReadForRewrite(SettingsFilePath(appDir), bytes).status();
}

Status WriteSetting(const std::string& appDir, std::string_view key, std::string_view value,
                    std::string_view section) {
    const std::filesystem::path path = SettingsFilePath(appDir);
    std::string old;
    Result<SettingsText> text = ReadForRewrite(path, old);
    if (!text) return text.status();
    Result<EncodedEntry> entry = EncodeEntry(section, key, value, text->encoding);
    if (!entry) return entry.status();
    const std::string& fileSection = entry->section;
    const std::string& fileKey = entry->key;
    const std::string& fileValue = entry->value;

    const std::vector<RawLine>& lines = text->lines;
    std::string eol = "\r\n";  // what the Windows version writes
    for (const RawLine& l : lines) {
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }
    }
    const KeyPlace place = FindKey(*text, section, key);

    std::string out(text->bom);
    out.reserve(old.size() + fileKey.size() + fileValue.size() + 32);
    auto appendLine = [&](const RawLine& l) {
        out += l.body;
        out += l.end;
    };
    // A line we add after must end first; only a file's last line may lack an end.
    auto appendLineEnded = [&](const RawLine& l) {
        out += l.body;
        out += l.end.empty() ? std::string_view(eol) : l.end;
    };
    const std::string keyLine = fileKey + "=" + fileValue;

    if (place.keyLine) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i != *place.keyLine) {
                appendLine(lines[i]);
                continue;
            }
            // Keep the key as it is spelled in the file, with its blanks.
            std::string_view body = lines[i].body;
            out += body.substr(0, body.find('=') + 1);
            out += fileValue;
            out += lines[i].end;
        }
    } else if (place.sectionLine) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == place.lastOfSection) {
                appendLineEnded(lines[i]);
                out += keyLine;
                out += eol;
            } else {
                appendLine(lines[i]);
            }
        }
    } else {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 == lines.size())
                appendLineEnded(lines[i]);
            else
                appendLine(lines[i]);
        }
        out += "[" + fileSection + "]" + eol + keyLine + eol;
    }
    if (Status s = WriteFileAtomically(path, out); !s)
        return Error{s.error().code, s.error().message + "，设置没有保存"};
    return Status::Ok();
}

std::optional<double> MarginValue(std::string_view text) {
    const std::string_view typed = TrimBlanks(text);
    if (typed.empty()) return kDefaultMargin;
    const std::optional<double> value = ParseNumericText(typed);
    if (!value || !(*value > 0) || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace cj
