// Conversions between UTF-8 (the engine's text inside) and the legacy code
// pages of the files we read and write: GBK (code page 936) for sys.ini and
// BIFF5 workbooks, UTF-16LE inside BIFF8 workbooks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cj {

// Bytes in the given Windows code page (936, 1252, …) to UTF-8. Bytes that do
// not decode become U+FFFD. Unknown code pages are read as Latin-1.
std::string CodepageToUtf8(std::string_view bytes, int codepage);

// GBK bytes to UTF-8; nullopt when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK; nullopt when a character has no GBK form or the input is not UTF-8.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// UTF-8 to UTF-16LE bytes and back. Invalid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Decodes the UTF-8 character at byte `i` of `text` (i < text.size()) and moves
// `i` past it. A malformed, truncated, overlong or surrogate sequence gives
// nullopt and moves `i` on by one byte.
std::optional<char32_t> NextUtf8Char(std::string_view text, size_t& i);

}  // namespace cj
