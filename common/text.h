// Text helpers shared by every layer: the number value of a text, the class
// count, the class column names, and the text forms of the figures we write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cj {

// The number at the start of a text: leading blanks (TrimBlanks) skipped, then the longest
// leading decimal number (sign, digits, point, exponent); 0 when there is none.
// "120" -> 120, " 7.9abc" -> 7.9, "1e2" -> 100, "abc" -> 0, "" -> 0.
double NumberValue(std::string_view text);

// The number value truncated toward zero, clamped to the int range
// ("7.9" -> 7, "" -> 0, "abc" -> 0, "-3" -> -3).
int TruncatedInt(std::string_view text);

// Whether two texts are equal when ASCII letters are folded to lower case (the
// way Windows matches sys.ini names and the ODBC driver sheet names). Bytes of
// a UTF-8 Chinese character are all above 0x7F, so they compare exactly.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The text without the blanks a person may type around a value: ASCII white
// space, the ideographic blank U+3000 and the no-break blank U+00A0. The one
// set of blanks of the whole program.
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimLeadingBlanks(std::string_view s);
// Appends the text to `out` without any of those blanks, wherever they stand
// ("张 三" and "张　三" both give "张三").
void AppendWithoutBlanks(std::string_view s, std::string& out);

// The number a whole text stands for once blanks are trimmed: an optional sign,
// decimal digits with an optional point and an optional exponent. "85",
// " 7.5 ", "-3", "1e2" read; "", "缺考", "85分", "0x10", "inf", "1,000" do not.
std::optional<double> ParseNumericText(std::string_view text);

// The A1 name of a 0-based cell position, as messages show it: (0, 0) "A1",
// (1, 27) "AB2".
std::string CellName(uint64_t row, uint64_t col);

// Number of classes: the truncated number value of the class-count text.
int ClassCount(std::string_view classCountText);

// Heading of the summary column of class k (k >= 1): 一班 … 九班, 十班, 十一班,
// 二十班, 一百班, 一百零一班 … The builder and the statistics use only this.
std::string ClassColumnName(int k);

// Rounds half away from zero to `decimals` places, as a spreadsheet's ROUND
// does: the value is first taken to 15 significant digits, so 2.675 (stored
// just below) gives 2.68.
double RoundHalfAway(double value, int decimals);

// Shortest text that shows the value rounded to two decimals: 85.46, 85.5, 85,
// -0.33; never "-0".
std::string FormatFigure(double value);

// The value to 15 significant digits, in plain decimal without exponent where
// possible, as a line enters SQL: 120 * 0.6 gives "72", 115 * 0.6 gives "69".
std::string FormatLine(double value);

// The shortest text that reads back as exactly the same double; a whole number
// below 2^53 in plain digits ("100000", not "1e+05").
std::string FormatExact(double value);

// The print header of a sheet: the exam's name on the left, the sheet's name in
// the middle, the date on the right, as fixed texts ("&" doubled, as the header
// codes of the spreadsheet programs need it). The exam's name is cut to 60
// characters so that the header stays within the 255 the formats allow.
std::string PageHeaderText(std::string_view exam, std::string_view sheet, std::string_view date);

// Today's date as the printouts show it: "2026年12月13日".
std::string TodayText();

}  // namespace cj
