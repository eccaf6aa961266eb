// sys.ini access with the rules of the Windows profile functions: section and
// key names match without regard to ASCII case, blanks around names and values
// are trimmed, a value in double quotes reads without them, the first matching
// section and key win. The file is GBK on disk and UTF-8 inside; each line is
// decoded on its own, so one damaged line does not hide the others. A write
// rewrites only its own line (or adds the key or the section) and keeps every
// other byte of the file, then replaces the file atomically.
#include "settings/settings_file.h"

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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Lines are parsed after decoding: in GBK the trail byte of a character can be
// '[' or ']', so a byte-level parse would misread such lines. Bytes that are
// not GBK become U+FFFD, so the rest of the line still reads.
ParsedLine ParseLine(std::string_view raw) {
    std::optional<std::string> decoded = GbkToUtf8(raw);
    std::string text = decoded ? std::move(*decoded) : CodepageToUtf8(raw, 936);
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

KeyPlace FindKey(const std::vector<RawLine>& lines, std::string_view section,
                 std::string_view key) {
    KeyPlace place;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        ParsedLine p = ParseLine(lines[i].body);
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
    return FindKey(SplitLines(*data), section, key).value;
}

namespace {

struct GbkEntry {
    std::string section, key, value;
};

Result<GbkEntry> EncodeEntry(std::string_view section, std::string_view key,
                             std::string_view value) {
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
    return GbkEntry{std::move(*gbkSection), std::move(*gbkKey), std::move(*gbkValue)};
}

}  // namespace

Status CheckSetting(std::string_view key, std::string_view value, std::string_view section) {
    return EncodeEntry(section, key, value).status();
}

Status WriteSetting(const std::string& appDir, std::string_view key, std::string_view value,
                    std::string_view section) {
    Result<GbkEntry> entry = EncodeEntry(section, key, value);
    if (!entry) return entry.status();
    const std::string& gbkSection = entry->section;
    const std::string& gbkKey = entry->key;
    const std::string& gbkValue = entry->value;

    const std::filesystem::path path = SettingsFilePath(appDir);
    std::string old;
    if (Result<std::string> data = ReadWholeFile(path, kMaxSettingsBytes)) {
        old = std::move(*data);
    } else if (data.error().code != ErrorCode::NotFound) {
        // Rewriting a file we could not read would throw away its other lines.
        return Error{ErrorCode::WriteFailed, data.error().message + "，设置没有保存"};
    }

    const std::vector<RawLine> lines = SplitLines(old);
    std::string eol = "\r\n";  // what the Windows version writes
    for (const RawLine& l : lines) {
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }
    }
    const KeyPlace place = FindKey(lines, section, key);

    std::string out;
    out.reserve(old.size() + gbkKey.size() + gbkValue.size() + 32);
    auto appendLine = [&](const RawLine& l) {
        out += l.body;
        out += l.end;
    };
    // A line we add after must end first; only a file's last line may lack an end.
    auto appendLineEnded = [&](const RawLine& l) {
        out += l.body;
        out += l.end.empty() ? std::string_view(eol) : l.end;
    };
    const std::string keyLine = gbkKey + "=" + gbkValue;

    if (place.keyLine) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i != *place.keyLine) {
                appendLine(lines[i]);
                continue;
            }
            // Keep the key as it is spelled in the file, with its blanks.
            std::string_view body = lines[i].body;
            out += body.substr(0, body.find('=') + 1);
            out += gbkValue;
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
        out += "[" + gbkSection + "]" + eol + keyLine + eol;
    }
    if (Status s = WriteFileAtomically(path, out); !s)
        return Error{s.error().code, s.error().message + "，设置没有保存"};
    return Status::Ok();
}

}  // namespace cj
