#include "common/encoding.h"

#include <gtest/gtest.h>

namespace cj {
namespace {

TEST(Encoding, GbkRoundTrip) {
    // 学科状态 in GBK: D1A7 BFC6 D7B4 CCAC
    const std::string gbk = "\xD1\xA7\xBF\xC6\xD7\xB4\xCC\xAC";
    EXPECT_EQ(GbkToUtf8(gbk).value(), "学科状态");
    EXPECT_EQ(Utf8ToGbk("学科状态").value(), gbk);
    EXPECT_EQ(Utf8ToGbk("abc=1").value(), "abc=1");
}

TEST(Encoding, RejectsWhatGbkCannotHold) {
    EXPECT_FALSE(Utf8ToGbk("\xF0\x9F\x98\x80").has_value());  // an emoji
    EXPECT_FALSE(Utf8ToGbk("\xFF").has_value());              // not UTF-8
    EXPECT_FALSE(GbkToUtf8("\xD1").has_value());              // cut in half
}

TEST(Encoding, Utf16) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("成绩 Sheet1 😀")), "成绩 Sheet1 😀");
    // Lone surrogates (a cut-off pair, a stray low half) become U+FFFD; two-byte forms.
    const char16_t high = 0xD83D, low = 0xDE00;
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', high}), "a\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{low, high, low, u'\u00E9'}), "\uFFFD😀\u00E9");
    // A long text, which is measured before it is written, converts as its
    // short pieces do; a high half at its end is lone.
    std::u16string longText;
    std::string want;
    for (int i = 0; i < 30; ++i) {
        longText += std::u16string{u'a', u'\u00E9', u'成', high, low, low};
        want += "a\u00E9成😀\uFFFD";
    }
    longText += high;
    EXPECT_EQ(Utf16ToUtf8(longText), want + "\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xE6\x88"), std::u16string(u"\uFFFD\uFFFD"));
    EXPECT_EQ(CodepageToUtf8("\xB3\xC9\xBC\xA8", 936), "成绩");
}

// Validation and conversion share one decoder: what IsValidUtf8 refuses never
// reaches a workbook as a character (an overlong NUL used to become U+0000).
TEST(Encoding, MalformedUtf8) {
    const struct {
        const char* bytes;
        std::u16string utf16;
    } cases[] = {
        {"\xC0\x80"
         "a",
         u"\uFFFD\uFFFDa"},                                 // overlong NUL
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate half
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xE6\x88x", u"\uFFFD\uFFFDx"},                    // cut short
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsValidUtf8(c.bytes)) << c.bytes;
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.utf16) << c.bytes;
    }
    EXPECT_TRUE(IsValidUtf8("成绩 a 😀"));
}

}  // namespace
}  // namespace cj
