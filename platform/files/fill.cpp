// The pieces every reader of this folder shares (see internal.h).
#include <algorithm>
#include <charconv>
#include <new>
#include <utility>

#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {

// The readers' refusals are all thrown as a Failure; Guarded or HoldFailure turns it back into an
// error, so it is never left to cross a C parser's callback.
void Fail(cj::ErrorCode code, std::string message) {
    throw Failure{cj::Error{code, std::move(message)}};
}

void Damaged(const std::string& file, const std::string& detail) {
    Fail(cj::ErrorCode::BadFormat, "文件“" + file + "”已损坏：" + detail);
}

void Hostile(const std::string& file, const std::string& what) {
    Fail(cj::ErrorCode::TooLarge,
         "文件“" + file + "”" + what +
             "，不是电子表格程序保存的成绩表：它可能已经损坏，或是为攻击程序而特意制作的。"
             "请用电子表格程序（如 WPS 表格、LibreOffice）打开它，另存后再导入");
}

// A Failure thrown anywhere inside `read` becomes the returned error, and std::bad_alloc becomes
// the TooLarge out-of-memory error, so a file too big for memory ends in a message. Any other
// exception passes through.
cj::Result<xls::Workbook> Guarded(const std::string& file,
                                  const std::function<xls::Workbook()>& read) {
    try {
        return read();
    } catch (const Failure& f) {
        return f.error;
    } catch (const std::bad_alloc&) {
        return OutOfMemory(file).error;
    }
}

Failure OutOfMemory(const std::string& file) {
    return {{cj::ErrorCode::TooLarge, "文件“" + file + "”过大，内存不足"}};
}

namespace {

[[noreturn]] void TooManyCells(const std::string& file) {
    Fail(cj::ErrorCode::TooLarge,
         "文件“" + file + "”过大：单元格超过 " + std::to_string(xls::kMaxCells / 10000) + " 万个");
}
[[noreturn]] void TooMuchText(const std::string& file) {
    Fail(cj::ErrorCode::TooLarge, "文件“" + file + "”过大：单元格中的文字共超过 256 MB");
}

}  // namespace

// Compares against what is left instead of adding first, so a huge count cannot wrap around; the
// min keeps the subtraction from going below zero. Example: with 10 cells left, Expect(11, 0)
// refuses and Expect(10, 0) passes.
void Filler::Expect(uint64_t cells, uint64_t textBytes) const {
    if (cells > xls::kMaxCells - std::min<uint64_t>(cells_, xls::kMaxCells)) TooManyCells(file_);
    if (textBytes > kMaxCellTextBytes - std::min<uint64_t>(textBytes_, kMaxCellTextBytes))
        TooMuchText(file_);
}

// Keeps its own tally in reserved_, apart from the cells Admit counts. The result is the smallest
// of the claim, the cells not yet reserved, and what the entry's bytes could hold. Example: a
// claim of 1,000,000 cells in an entry of 1,200 bytes gives 1200 / 12 = 100.
size_t Filler::ReservableCells(uint64_t claimed, uint64_t entryBytes) {
    const uint64_t left = xls::kMaxCells - std::min<uint64_t>(reserved_, xls::kMaxCells);
    const size_t cells =
        static_cast<size_t>(std::min({claimed, left, entryBytes / kMinCellXmlBytes}));
    reserved_ += cells;
    return cells;
}

// Counts on every call, so the call that takes the count past kMaxSheets refuses, as a TooLarge
// error.
void Filler::CountSheet() {
    if (++sheets_ > kMaxSheets)
        Hostile(file_, "中的工作表超过 " + std::to_string(kMaxSheets) + " 张");
}

// An empty value is neither counted nor stored, so blank fields use up no budget. Admit runs
// before set_value, so the casts only see a row below kMaxRows and a column below kMaxCols.
void Filler::Put(xls::Sheet& sheet, uint64_t row, uint64_t col, xls::CellValue value) {
    if (value.empty()) return;
    Admit(sheet, row, col, value.text.size());
    sheet.set_value(static_cast<uint32_t>(row), static_cast<uint16_t>(col), std::move(value));
}

void Filler::Formula(xls::Sheet& sheet, uint64_t row, uint64_t col, std::string text) {
    Admit(sheet, row, col, text.size());
    // The key puts the row above the column's 8 bits: row 2, column 3 is 2 << 8 | 3 = 515.
    sheet.uncomputed()[static_cast<uint32_t>(row) << 8 | static_cast<uint32_t>(col)] =
        std::move(text);
}

// Columns are checked before rows, so a cell beyond both is reported as too many columns. The cell
// is counted before the limit is tested, and its text is added after.
void Filler::Admit(const xls::Sheet& sheet, uint64_t row, uint64_t col, size_t textBytes) {
    const char* limit =
        "本系统只能读取 1048576 行、256 列以内的工作表，请删去多余的行或列，另存后再导入";
    if (col >= xls::Sheet::kMaxCols)
        Fail(cj::ErrorCode::TooLarge, "文件“" + file_ + "”的工作表“" + sheet.name() +
                                          "”超过 256 列（单元格 " + CellName(row, col) +
                                          " 有数据）。" + limit);
    if (row >= xls::Sheet::kMaxRows)
        Fail(cj::ErrorCode::TooLarge, "文件“" + file_ + "”的工作表“" + sheet.name() +
                                          "”超过 1048576 行（单元格 " + CellName(row, col) +
                                          " 有数据）。" + limit);
    if (++cells_ > xls::kMaxCells) TooManyCells(file_);
    textBytes_ += textBytes;
    if (textBytes_ > kMaxCellTextBytes) TooMuchText(file_);
}

// Unlike Put, a range reaching past the sheet's limits is dropped without a refusal. A one-cell
// range is dropped too. A kept range adds one to cells_ but nothing to the text total.
void Filler::Merge(xls::Sheet& sheet, uint64_t row1, uint64_t col1, uint64_t row2, uint64_t col2) {
    if (row1 > row2) std::swap(row1, row2);
    if (col1 > col2) std::swap(col1, col2);
    if (row2 >= xls::Sheet::kMaxRows || col2 >= xls::Sheet::kMaxCols) return;
    if (row1 == row2 && col1 == col2) return;
    if (++cells_ > xls::kMaxCells) TooManyCells(file_);
    sheet.add_merge({static_cast<uint32_t>(row1), static_cast<uint32_t>(row2),
                     static_cast<uint16_t>(col1), static_cast<uint16_t>(col2)});
}

// The limit holds for the text built up, not for one piece, so a cell's text that arrives in many
// pieces is held to kMaxTextBytes as a whole.
void AppendText(std::string& to, std::string_view text, const std::string& file) {
    if (to.size() + text.size() > kMaxTextBytes)
        Fail(cj::ErrorCode::TooLarge, "文件“" + file + "”中有一段文字超过 1 MB，不是成绩表");
    to.append(text);
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that February 29 falls at a year's end. Example for 1970-01-01:
    // y becomes 1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe 135080, and 4*146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly n decimal digits starting at `at`. It returns false when they run past the end or
// any one is not a digit; `out` then holds a partial value.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<double> DateSerial(std::string_view iso) {
    int y, m, d;
    if (!Digits(iso, 0, 4, y) || iso.size() < 10 || iso[4] != '-' || !Digits(iso, 5, 2, m) ||
        iso[7] != '-' || !Digits(iso, 8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    // Counted from 1899-12-30, so 1900-01-01 gives 2.
    double serial =
        static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                            DaysFromCivil(1899, 12, 30));
    std::string_view time = iso.substr(10);
    // A bare date is a whole number. Anything after it must begin with a full "THH:MM:SS", or the
    // whole text is refused.
    if (time.empty()) return serial;
    int h, mi, s;
    if (time[0] != 'T' || !Digits(time, 1, 2, h) || time.size() < 9 || time[3] != ':' ||
        !Digits(time, 4, 2, mi) || time[6] != ':' || !Digits(time, 7, 2, s))
        return std::nullopt;
    double seconds = h * 3600.0 + mi * 60.0 + s;
    // ".25" adds 0.2 + 0.05 seconds. Digits stop at the first non-digit, and whatever follows it
    // is ignored.
    if (time.size() > 9 && time[9] == '.') {
        double scale = 0.1;
        for (size_t i = 10; i < time.size() && time[i] >= '0' && time[i] <= '9'; ++i, scale /= 10)
            seconds += (time[i] - '0') * scale;
    }
    return serial + seconds / 86400.0;
}

// Blanks at either end and a leading plus are dropped. The first character must then begin a
// decimal number, so from_chars never reads "inf" or "nan"; "-.5" passes.
std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const char first = text[0];
    const char second = text.size() > 1 ? text[1] : '0';
    const bool numeric = (first >= '0' && first <= '9') || first == '.' ||
                         (first == '-' && ((second >= '0' && second <= '9') || second == '.'));
    if (!numeric) return std::nullopt;
    // Most scores are whole numbers, and one of up to 15 digits is exact as a
    // double: counted directly, without the general parse.
    if (text.size() <= 15) {
        uint64_t whole = 0;
        size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
        if (i == text.size()) return static_cast<double>(whole);
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Text left after the number refuses the whole field, so "12abc" stays text.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<uint8_t> ErrorCode(std::string_view text) {
    static const std::pair<std::string_view, uint8_t> kCodes[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A},
    };
    // The names must match exactly and in the same case.
    for (const auto& [name, code] : kCodes)
        if (text == name) return code;
    return std::nullopt;
}

}  // namespace files
