/*
 * Checks the text helpers against tables of inputs and expected outputs. It covers four families
 * of helper: reading a leading number out of cell text, truncating a class count, and naming class
 * columns with Chinese numerals; printing figures at two decimals, at fifteen significant digits
 * and at round-trip precision; strictly parsing a whole text as a number; and stripping blanks and
 * building a print header. Each table row is checked on its own, and the streamed text names the
 * failing input.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace cj {
namespace {

// NumberValue takes the longest numeric prefix after leading blanks, and gives 0 when there is
// none. For example, "1e" gives 1 because an exponent without digits is not taken, while "1.5e-1x"
// gives 0.15.
TEST(NumberValue, ReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    } cases[] =
        {
            {"", 0},     {"abc", 0}, {"120", 120}, {"  7.9", 7.9},    {"7.9abc", 7.9},
            {"-3", -3},  {"+4", 4},  {"1e2", 100}, {"1e", 1},         {".5", 0.5},
            {"5.", 5},   {"-", 0},   {".", 0},     {"1.5e-1x", 0.15}, {"\t 12 34", 12},
            {"１２", 0},  // full-width digits are not digits
            {"\u3000" "85", 85}, // the same blanks as everywhere
            {"\u3000" "x", 0},
        };
    // EXPECT_DOUBLE_EQ allows a few units of last-place error, so decimal values like 7.9 and 0.15
    // compare equal despite binary rounding.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumberValue(c.text), c.value) << c.text;
}

// The "-2.5" case expects -2, not -3, so the cut is toward zero rather than a floor.
TEST(ClassCount, TruncatesTowardZero) {
    EXPECT_EQ(ClassCount("7.9"), 7);
    EXPECT_EQ(ClassCount(""), 0);
    EXPECT_EQ(ClassCount("abc"), 0);
    EXPECT_EQ(ClassCount("-2.5"), -2);
    // A value beyond the int range is expected to stop at the int maximum instead of overflowing.
    EXPECT_EQ(ClassCount("1e30"), 2147483647);
}

TEST(ClassColumnName, ChineseNumerals) {
    const char* expected[] = {"一班", "二班", "三班", "四班", "五班",   "六班",
                              "七班", "八班", "九班", "十班", "十一班", "十二班"};
    // The table starts at index 0 while k starts at 1, hence expected[k - 1].
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(ClassColumnName(k), expected[k - 1]);
    EXPECT_EQ(ClassColumnName(20), "二十班");
    EXPECT_EQ(ClassColumnName(21), "二十一班");
    EXPECT_EQ(ClassColumnName(100), "一百班");
    // 101 needs the zero numeral for the empty tens place, and 110 keeps "一十" after a hundreds
    // digit, unlike plain 10, which is "十班".
    EXPECT_EQ(ClassColumnName(101), "一百零一班");
    EXPECT_EQ(ClassColumnName(110), "一百一十班");
    EXPECT_EQ(ClassColumnName(251), "二百五十一班");
}

// 2.675 and 1.005 are stored slightly below their decimal text yet are expected to round up.
// -0.001 rounds to zero and prints without a minus sign, and 99.995 rounds to 100 with its
// trailing zeros dropped.
TEST(FormatFigure, ShortestFormToTwoDecimals) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {85.4567, "85.46"},  {85.5, "85.5"},         {85.0, "85"},
        {30.0, "30"},        {6.666666666, "6.67"},  {2.675, "2.68"},
        {1.005, "1.01"},     {-0.333333, "-0.33"},   {-0.001, "0"},
        {0.0, "0"},          {0.125, "0.13"},        {-2.675, "-2.68"},
        {0.6733333, "0.67"}, {1e6 / 3, "333333.33"}, {99.995, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFigure(c.value), c.text) << c.value;
    // Beyond the range where two decimals can be rounded the value stays whole.
    EXPECT_EQ(FormatFigure(1e20), "100000000000000000000");
    // 1e300 prints as a 1 followed by 300 zeros, with no exponent: 301 characters.
    EXPECT_EQ(FormatFigure(1e300).size(), 301u);
}

// Fifteen significant digits hide the last-bit error of a product, so 115 * 0.6 prints as 69 while
// 272 * 0.8 keeps its one decimal.
TEST(FormatLine, FifteenSignificantDigits) {
    EXPECT_EQ(FormatLine(120 * 0.8), "96");
    EXPECT_EQ(FormatLine(115 * 0.6), "69");  // 68.99999999999999 as a double
    EXPECT_EQ(FormatLine(115 * 0.8), "92");
    EXPECT_EQ(FormatLine(150 * 0.2), "30");
    EXPECT_EQ(FormatLine(272 * 0.8), "217.6");
    EXPECT_EQ(FormatLine(0.0), "0");
}

TEST(FormatExact, RoundTrips) {
    EXPECT_EQ(FormatExact(118.5), "118.5");
    // The shortest text that reads back to the same double, so this sum shows all 17 of its
    // digits.
    EXPECT_EQ(FormatExact(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(FormatExact(98), "98");
    EXPECT_EQ(FormatExact(1e21), "1e+21");
    // Whole numbers below 2^53 in plain digits, as a cell shows an id.
    EXPECT_EQ(FormatExact(100000), "100000");
    EXPECT_EQ(FormatExact(-2024000000), "-2024000000");
    EXPECT_EQ(FormatExact(9007199254740991.0), "9007199254740991");
    // 9007199254740992 is 2^53; its 16 plain digits are still shorter than the exponent form. 1e16
    // switches to "1e+16" because that beats 17 digits.
    EXPECT_EQ(FormatExact(9007199254740992.0), "9007199254740992");  // the exponent form is longer
    EXPECT_EQ(FormatExact(1e16), "1e+16");
}

}  // namespace
// ParseNumericText accepts a text only when all of it, after trimming blanks (the no-break space
// among them), is one decimal number. Units, thousands commas, hex, inf, nan, an inner blank or an
// out-of-range value like 1e999 give nullopt, unlike NumberValue's prefix reading.
TEST(Text, NumericTexts) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"85", 85},
        {" 7.5 ", 7.5},
        {"-3", -3},
        {"+2", 2},
        {"1e2", 100},
        {".5", 0.5},
        {"5.", 5},
        {"\t60\r\n", 60},
        {"\xC2\xA0"
         "12",
         12},  // no-break blank
        {"", std::nullopt},
        {"缺考", std::nullopt},
        {"85分", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1,000", std::nullopt},
        {"1e", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1e999", std::nullopt},
        {"8 5", std::nullopt},
    };
    // std::optional compares equal only when both are empty or both hold equal values, so each
    // failure case must really give nullopt.
    for (const auto& c : cases) EXPECT_EQ(ParseNumericText(c.text), c.value) << c.text;
}

// ASCII blanks, no-break blanks and ideographic blanks are removed anywhere in the text, while an
// incomplete multibyte sequence is copied through as its bytes.
TEST(Text, WithoutBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"张三", "张三"},
        {" 张 三\t", "张三"},
        {"\u3000张\u3000\u3000三\u3000", "张三"},
        {"\u00a0李\u00a0四", "李四"},
        {"\u3000", ""},
        {"A b", "Ab"},
        {"\xe3\x80", "\xe3\x80"},  // a cut ideographic blank is kept
    };
    for (const auto& [text, want] : cases) {
        // Starting with "x" shows that the function appends to out rather than replacing it.
        std::string out = "x";
        AppendWithoutBlanks(text, out);
        EXPECT_EQ(out, "x" + std::string(want)) << text;
    }
}

// The print header: "&" doubled (a single one starts a code), a long exam name
// cut on a character boundary so that the header stays within 255 characters.
TEST(PageHeaderText, EscapesAndCuts) {
    // &L, &C and &R open the left, centre and right parts of the header, and the single "&" of the
    // exam name is doubled.
    EXPECT_EQ(PageHeaderText("期中 A&B", "成绩", "2026年1月2日"),
              "&L期中 A&&B&C成绩&R2026年1月2日");
    std::string longName;
    // Each repetition escapes to "考&&", and the expected cut keeps exactly 30 whole repetitions,
    // so no escaped ampersand is left split from its pair.
    for (int i = 0; i < 100; ++i) longName += "考&";
    const std::string header = PageHeaderText(longName, "成绩排名", "2026年12月13日");
    std::string cut;
    for (int i = 0; i < 30; ++i) cut += "考&&";
    EXPECT_EQ(header, "&L" + cut + "&C成绩排名&R2026年12月13日");
}

}  // namespace cj
