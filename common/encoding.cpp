// Code page conversions through iconv from the C library (see encoding.h).
#include "common/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace cj {
namespace {

// Converts with iconv; returns nullopt on any invalid or unconvertible input
// unless `replace` is set, in which case each bad byte becomes U+FFFD (the
// output must then be UTF-8).
std::optional<std::string> Convert(std::string_view in, const char* from, const char* to,
                                   bool replace) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    bool ok = true;
    while (srcLeft > 0) {
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        if (!replace) {
            ok = false;
            break;
        }
        // EILSEQ or EINVAL: skip one byte and put in the replacement character.
        ++src;
        --srcLeft;
        static const char kReplacement[] = "\xEF\xBF\xBD";
        if (dstLeft < 3) {
            size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2 + 3);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        for (char c : std::string_view(kReplacement, 3)) *dst++ = c, --dstLeft;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

const char* CodepageName(int codepage) {
    switch (codepage) {
        case 936:
            return "GB18030";  // a superset of GBK: decodes every GBK text
        case 950:
            return "BIG5";
        case 932:
            return "CP932";
        case 949:
            return "CP949";
        case 1250:
            return "CP1250";
        case 1251:
            return "CP1251";
        case 1252:
            return "CP1252";
        case 10000:
            return "MACINTOSH";
        case 1200:
            return "UTF-16LE";
        case 65001:
            return "UTF-8";
        default:
            return "ISO-8859-1";
    }
}

}  // namespace

std::string CodepageToUtf8(std::string_view bytes, int codepage) {
    auto r = Convert(bytes, CodepageName(codepage), "UTF-8", true);
    return r ? *r : std::string();
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    return Convert(gbk, "GB18030", "UTF-8", false);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    if (!IsValidUtf8(utf8)) return std::nullopt;
    return Convert(utf8, "UTF-8", "GBK", false);
}

std::optional<char32_t> NextUtf8Char(std::string_view text, size_t& i) {
    auto bad = [&i] {
        ++i;
        return std::optional<char32_t>();
    };
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n;  // continuation bytes
    char32_t cp;
    if (lead < 0x80)
        n = 0, cp = lead;
    else if ((lead & 0xE0) == 0xC0)
        n = 1, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        n = 2, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        n = 3, cp = lead & 0x07;
    else
        return bad();
    if (i + n >= text.size()) return bad();  // truncated sequence
    for (size_t k = 1; k <= n; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return bad();
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return bad();
    i += n + 1;
    return cp;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (!NextUtf8Char(s, i)) return false;
    return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = NextUtf8Char(utf8, i).value_or(0xFFFD);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

namespace {

bool SurrogatePairAt(std::u16string_view s, size_t i) {
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
           s[i + 1] <= 0xDFFF;
}

// Writes the UTF-8 of `s` from `p` on (at most three bytes per unit of `s`; a
// lone surrogate becomes U+FFFD) and returns where it ends.
char* EncodeUtf8(std::u16string_view s, char* p) {
    auto put = [&p](uint32_t byte) { *p++ = static_cast<char>(byte); };
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (SurrogatePairAt(s, i)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }
    return p;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view s) {
    // Readers convert every string of a large file. The short texts that most
    // of them are go through a buffer on the stack in one pass; a long one is
    // measured first, so that it is allocated once at its size.
    constexpr size_t kShort = 64;
    if (s.size() <= kShort) {
        char buffer[3 * kShort];
        return std::string(buffer, EncodeUtf8(s, buffer));
    }
    size_t length = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] < 0x80)
            length += 1;
        else if (s[i] < 0x800)
            length += 2;
        else if (SurrogatePairAt(s, i))
            length += 4, ++i;
        else
            length += 3;
    }
    std::string out(length, '\0');
    EncodeUtf8(s, out.data());
    return out;
}

}  // namespace cj
