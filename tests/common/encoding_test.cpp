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
    EXPECT_EQ(Utf8ToUtf16("\xE6\x88"), std::u16string(u"\uFFFD\uFFFD"));
    EXPECT_EQ(CodepageToUtf8("\xB3\xC9\xBC\xA8", 936), "成绩");
}

}  // namespace
}  // namespace cj
