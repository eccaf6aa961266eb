// Number parsing and formatting rules of the whole system (see text.h).
#include "common/text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>

namespace cj {

double NumberValue(std::string_view text) {
    text = TrimLeadingBlanks(text);
    auto digits = [&](size_t& p) {
        size_t n = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p, ++n;
        return n;
    };
    size_t p = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    size_t mantissa = digits(p);
    if (p < text.size() && text[p] == '.') {
        ++p;
        mantissa += digits(p);
    }
    if (mantissa == 0) return 0.0;
    size_t end = p;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
        if (digits(q) > 0) end = q;
    }
    std::string number(text.substr(0, end));
    // strtod follows the process locale (the desktop toolkit sets it from the
    // environment, and some locales write a decimal comma); numbers here always
    // use a point.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    double value = ::strtod_l(number.c_str(), nullptr, cLocale);
    if (!std::isfinite(value)) return value > 0 ? HUGE_VAL : -HUGE_VAL;
    return value;
}

int TruncatedInt(std::string_view text) {
    double v = std::trunc(NumberValue(text));
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

namespace {

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool EndsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

namespace {

// The ASCII white space, the ideographic blank U+3000 and the no-break blank
// U+00A0 (in UTF-8).
constexpr std::string_view kWideBlank = "\xE3\x80\x80", kNoBreakBlank = "\xC2\xA0";

bool IsAsciiBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string_view TrimLeadingBlanks(std::string_view s) {
    for (;;) {
        if (!s.empty() && IsAsciiBlank(s.front()))
            s.remove_prefix(1);
        else if (StartsWith(s, kWideBlank))
            s.remove_prefix(kWideBlank.size());
        else if (StartsWith(s, kNoBreakBlank))
            s.remove_prefix(kNoBreakBlank.size());
        else
            return s;
    }
}

std::string_view TrimBlanks(std::string_view s) {
    s = TrimLeadingBlanks(s);
    for (;;) {
        if (!s.empty() && IsAsciiBlank(s.back()))
            s.remove_suffix(1);
        else if (EndsWith(s, kWideBlank))
            s.remove_suffix(kWideBlank.size());
        else if (EndsWith(s, kNoBreakBlank))
            s.remove_suffix(kNoBreakBlank.size());
        else
            return s;
    }
}

void AppendWithoutBlanks(std::string_view s, std::string& out) {
    // The length of the blank at i, 0 for none.
    auto blankAt = [&](size_t i) -> size_t {
        if (IsAsciiBlank(s[i])) return 1;
        if (s[i] == kWideBlank[0] && s.substr(i, kWideBlank.size()) == kWideBlank)
            return kWideBlank.size();
        if (s[i] == kNoBreakBlank[0] && s.substr(i, kNoBreakBlank.size()) == kNoBreakBlank)
            return kNoBreakBlank.size();
        return 0;
    };
    size_t i = 0;
    while (i < s.size()) {
        if (const size_t blank = blankAt(i)) {
            i += blank;
            continue;
        }
        size_t end = i + 1;
        while (end < s.size() && blankAt(end) == 0) ++end;
        out.append(s.substr(i, end - i));
        i = end;
    }
}

std::optional<double> ParseNumericText(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Check the shape ourselves: from_chars alone would also take "inf", "nan"
    // and hexadecimal forms.
    size_t i = 0, digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < s.size() && IsDigit(s[j])) ++j, ++expDigits;
        if (expDigits == 0) return std::nullopt;
        i = j;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string CellName(uint64_t row, uint64_t col) {
    std::string letters;
    for (uint64_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

int ClassCount(std::string_view classCountText) {
    return TruncatedInt(classCountText);
}

namespace {

// printf and strtod follow the process locale; these never do.
std::string Significant15(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}

double ParseC(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Chinese numeral of 1 … 9999 in the everyday form: 十, 十一, 二十, 一百零一, 一千零十.
std::string ChineseNumeral(int n) {
    static const char* const kUnits[] = {"", "十", "百", "千"};
    if (n >= 10 && n < 20) return std::string("十") + (n % 10 ? kDigits[n % 10] : "");
    std::string out;
    bool pendingZero = false;
    for (int unit = 3; unit >= 0; --unit) {
        int div = unit == 3 ? 1000 : unit == 2 ? 100 : unit == 1 ? 10 : 1;
        int d = (n / div) % 10;
        if (d == 0) {
            if (!out.empty()) pendingZero = true;
            continue;
        }
        if (pendingZero) out += kDigits[0];
        pendingZero = false;
        out += kDigits[d];
        out += kUnits[unit];
    }
    return out;
}

}  // namespace

std::string ClassColumnName(int k) {
    if (k >= 1 && k <= 9999) return ChineseNumeral(k) + "班";
    return std::to_string(k) + "班";
}

double RoundHalfAway(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    // Take the value to 15 significant digits first, as the spreadsheet does,
    // then round the decimal digits half away from zero.
    double v = ParseC(Significant15(value));
    double scale = std::pow(10.0, decimals);
    // scaled carries at most 15 significant digits; snap to that precision so a
    // product like 267.49999999999997 is seen as the 267.5 it stands for.
    double scaled = ParseC(Significant15(std::fabs(v) * scale));
    if (!(scaled < 9007199254740992.0)) return v;  // 2^53: no fraction left to round
    double r = std::floor(scaled + 0.5) / scale;
    return std::signbit(v) ? -r : r;
}

std::string FormatFigure(double value) {
    if (!std::isfinite(value)) return std::string();
    double r = RoundHalfAway(value, 2);
    if (r == 0) r = 0;  // no "-0"
    char buf[400];      // room for the largest double in fixed notation
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 2);
    std::string s(buf, res.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

std::string FormatLine(double value) {
    if (!std::isfinite(value)) return "0";
    double v = ParseC(Significant15(value));
    if (v == 0) return "0";
    return FormatExact(v);
}

std::string FormatExact(double value) {
    if (value == 0) return "0";
    char buf[64];
    // A whole number below 2^53 in plain digits, as a cell shows an id: the
    // shortest form would make 100000 "1e+05".
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (std::fabs(value) < kExact) {
        const auto whole = static_cast<int64_t>(value);
        if (static_cast<double>(whole) == value)
            return std::string(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
    }
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

namespace {

// The text with "&" doubled, cut to `maxChars` characters (UTF-8 aware).
std::string HeaderPart(std::string_view text, size_t maxChars) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size() && chars < maxChars; ++chars) {
        size_t n = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            n = 4;
        else if (lead >= 0xE0)
            n = 3;
        else if (lead >= 0xC0)
            n = 2;
        n = std::min(n, text.size() - i);
        if (text[i] == '&') out += '&';
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::string PageHeaderText(std::string_view exam, std::string_view sheet, std::string_view date) {
    return "&L" + HeaderPart(exam, 60) + "&C" + HeaderPart(sheet, 31) + "&R" + HeaderPart(date, 20);
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900) + "年" + std::to_string(local.tm_mon + 1) + "月" +
           std::to_string(local.tm_mday) + "日";
}

}  // namespace cj
