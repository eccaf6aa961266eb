// Spreadsheet automation on the in-memory workbook model (see automation.h).
#include "platform/sheet/automation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/encoding.h"
#include "common/text.h"

namespace cj {

namespace {

// The limits of an .xls worksheet.
constexpr uint32_t kMaxRows = 65536;
// ParseCellAddress compares the 1-based column and row against these limits before subtracting
// one, so IV65536 is the last address it accepts.
constexpr uint32_t kMaxCols = 256;

// Palette entries of the default .xls palette behind the heading shades.
constexpr uint8_t kPalePaletteYellow = 0x2B;
constexpr uint8_t kPalePaletteTurquoise = 0x29;

// Only ASCII letters count, whatever the locale, so any byte of a multi-byte UTF-8 character ends
// the letter part of an address.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

Error Invalid(std::string message) {
    return Error{ErrorCode::Invalid, std::move(message)};
}

// A private folder for the files we hand to the desktop application: the
// user's runtime folder, else one of our own in the temporary folder that
// nobody else may own or replace by a link.
Result<std::filesystem::path> ShowFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir;
    // The runtime folder is used only when the variable is set, non-empty and names an existing
    // directory; otherwise the folder name carries the user id, e.g. uid 1000 gives "chengji-1000"
    // in the temporary folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && fs::is_directory(runtime, ec))
        dir = fs::path(runtime) / "chengji";
    else
        dir = fs::temp_directory_path(ec) / ("chengji-" + std::to_string(::getuid()));
    // An existing folder (EEXIST) is accepted here and judged by the lstat check below instead.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Error{ErrorCode::WriteFailed,
                     "无法建立临时文件夹“" + PathText(dir) + "”：" + SystemErrorReason(errno)};
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the folder fails S_ISDIR; the
    // folder must also be owned by the calling user.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return Error{ErrorCode::WriteFailed, "临时文件夹“" + PathText(dir) + "”不属于当前用户"};
    return dir;
}

// Writes the bytes to a new file of a unique name in the show folder.
Result<std::filesystem::path> WriteShowFile(const std::vector<uint8_t>& bytes) {
    Result<std::filesystem::path> dir = ShowFolder();
    if (!dir.ok()) return dir.error();
    // The six X's are replaced by mkstemps, and the ".xls" after them is kept as the suffix.
    std::string name = PathText(*dir / "成绩录入表-XXXXXX.xls");
    // mkstemps rewrites the name in place, so it needs a writable, NUL-terminated copy rather than
    // the string's own buffer.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // The suffix length 4 covers ".xls"; the file is created exclusively, so an existing file of
    // the same name is never reused.
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0)
        return Error{ErrorCode::WriteFailed, "无法建立临时文件：" + SystemErrorReason(errno)};
    // Taken from the buffer after mkstemps filled in the unique part.
    std::filesystem::path file(buf.data());
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (Status st = FinishNewFile(fd, file, data); !st) return st.error();
    return file;
}

}  // namespace

// Example: " IV65536" loses its blank, the letters give 9 * 26 + 22 = 256 and the digits 65536, so
// the result is row 65535, column 255; "b2" gives row 1, column 1.
std::optional<std::pair<uint32_t, uint16_t>> ParseCellAddress(std::string_view address) {
    if (!address.empty() && address.front() == ' ') address.remove_prefix(1);
    size_t i = 0;
    uint32_t col = 0;
    while (i < address.size() && IsLetter(address[i])) {
        // A third letter is rejected before it is added, so col stays at most 26 * 26 + 26 = 702
        // and never overflows.
        if (i == 2) return std::nullopt;  // three letters are beyond IV in any case
        // OR-ing 0x20 lower-cases an ASCII capital, so "B" and "b" both count as column 2.
        col = col * 26 + static_cast<uint32_t>((address[i] | 0x20) - 'a' + 1);
        ++i;
    }
    // There must be letters and then digits, and the row may not start with '0'. Rows and columns
    // are therefore at least 1, so the subtractions below never wrap.
    if (i == 0 || i == address.size() || address[i] == '0') return std::nullopt;
    uint32_t row = 0;
    for (size_t j = i; j < address.size(); ++j) {
        // At most six digits are read, so row stays at most 999999 and cannot overflow; anything
        // above 65536 is rejected below.
        if (!IsDigit(address[j]) || j - i >= 6) return std::nullopt;
        row = row * 10 + static_cast<uint32_t>(address[j] - '0');
    }
    if (col > kMaxCols || row > kMaxRows) return std::nullopt;
    return std::make_pair(row - 1, static_cast<uint16_t>(col - 1));
}

// Lower-cases only the ASCII capitals of CellName's result, giving the lower-case form that
// ParseCellAddress also reads.
std::string CellAddress(uint32_t row, uint16_t col) {
    std::string name = CellName(row, col);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Without a launcher the application counts as created at once; with one, it counts as created
// only when the launcher reports a spreadsheet program.
bool SpreadsheetApp::Create() {
    created_ = launcher_ == nullptr || launcher_->Available();
    return created_;
}

// Only the first failure since New or Open is kept; later ones are returned to the caller but
// leave firstError_ as it is, which is what SaveAs and Show report.
Status SpreadsheetWorkbook::Fail(Error e) {
    if (firstError_.ok()) firstError_ = Status(e);
    return Status(std::move(e));
}

// Passes a success through unchanged and records a failure through Fail.
Status SpreadsheetWorkbook::Check(Status s) {
    if (!s.ok()) return Fail(s.error());
    return s;
}

// Resets every piece of state, including the first error, so the new workbook starts clean; sheet_
// 0 is valid because "Sheet1" is added.
Status SpreadsheetWorkbook::New(SpreadsheetApp& app) {
    app_ = &app;
    firstError_ = Status::Ok();
    shownFile_.clear();
    start_.reset();
    end_.reset();
    sheet_ = 0;
    book_.emplace();
    book_->add_sheet("Sheet1");
    return Status::Ok();
}

Status SpreadsheetWorkbook::Open(const std::filesystem::path& path) {
    if (app_ == nullptr) return Fail(Invalid("工作簿对象尚未绑定电子表格程序"));
    // State is cleared before anything can fail, so a failed Open leaves no workbook and later
    // operations fail with "没有打开的工作簿".
    book_.reset();
    shownFile_.clear();
    firstError_ = Status::Ok();
    start_.reset();
    end_.reset();
    sheet_ = 0;
    // In this branch book_ stays empty: range operations fail, while Show returns success because
    // shownFile_ is set.
    if (app_->visible()) {
        // Shown as it is: the desktop application reads the file itself.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return Fail(Error{ErrorCode::NotFound, "找不到文件“" + PathText(path) + "”"});
        if (app_->launcher() == nullptr) return Fail(Invalid(kNoSpreadsheetMessage));
        Status s = app_->launcher()->Open(path, false);
        if (s.ok()) shownFile_ = path;
        return Check(s);
    }
    Result<xls::Workbook> read = xls::ReadWorkbook(path);
    if (!read.ok()) return Fail(read.error());
    // A workbook without sheets is refused so that the sheet_ index 0 set above is always valid.
    if (read->sheets().empty())
        return Fail(Error{ErrorCode::BadFormat, "工作簿“" + PathText(path) + "”中没有工作表"});
    book_ = std::move(read).value();
    return Status::Ok();
}

Status SpreadsheetWorkbook::NeedSheet() {
    // Both checks go through Fail, so a missing workbook or sheet also blocks SaveAs and Show
    // later.
    if (!book_) return Fail(Invalid("没有打开的工作簿"));
    if (sheet_ >= book_->sheets().size()) return Fail(Invalid("没有当前工作表"));
    return Status::Ok();
}

Status SpreadsheetWorkbook::NeedRange() {
    if (Status s = NeedSheet(); !s.ok()) return s;
    if (!start_ || !end_) return Fail(Invalid("没有设置当前单元格区域"));
    return Status::Ok();
}

Status SpreadsheetWorkbook::SheetIndex(int n) {
    if (!book_) return Fail(Invalid("没有打开的工作簿"));
    // n counts from 1: in a two-sheet book SheetIndex(3) fails and the current sheet stays as it
    // was.
    if (n < 1 || static_cast<size_t>(n) > book_->sheets().size())
        return Fail(Invalid("工作簿中没有第 " + std::to_string(n) + " 个工作表"));
    sheet_ = static_cast<size_t>(n - 1);
    return Status::Ok();
}

Status SpreadsheetWorkbook::SheetName(std::string_view name) {
    if (Status s = NeedSheet(); !s.ok()) return s;
    // The rules of the .xls format: 1 to 31 characters, none of : \ / ? * [ ],
    // and unique within the workbook.
    std::u16string wide = Utf8ToUtf16(name);
    // The length is counted in UTF-16 units, so 31 Chinese characters pass although they take 93
    // UTF-8 bytes; the forbidden characters are ASCII, so searching the UTF-8 bytes cannot match
    // inside a multi-byte character.
    if (wide.empty() || wide.size() > 31 || name.find_first_of(":\\/?*[]") != std::string::npos)
        return Fail(Invalid("工作表名“" + std::string(name) + "”无效"));
    auto& sheets = book_->sheets();
    // Names are compared byte for byte, and the current sheet is skipped, so renaming a sheet to
    // its own name succeeds.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (i != sheet_ && sheets[i].name() == name)
            return Fail(Invalid("工作簿中已有名为“" + std::string(name) + "”的工作表"));
    sheets[sheet_].set_name(std::string(name));
    return Status::Ok();
}

Status SpreadsheetWorkbook::RangeStart(std::string_view address) {
    // A bad address clears start_, so every range operation fails until a valid start is set
    // again.
    start_ = ParseCellAddress(address);
    if (!start_) return Fail(Invalid("单元格地址“" + std::string(address) + "”无效"));
    return Status::Ok();
}

Status SpreadsheetWorkbook::RangeEnd(std::string_view address) {
    end_ = ParseCellAddress(address);
    if (!end_) return Fail(Invalid("单元格地址“" + std::string(address) + "”无效"));
    return Status::Ok();
}

template <class F>
Status SpreadsheetWorkbook::ForEachCell(F&& f) {
    if (Status s = NeedRange(); !s.ok()) return s;
    // The corners are ordered with min and max, so the start may lie after the end: c5 to a2
    // covers rows 1–4 and columns 0–2, row by row.
    uint32_t r0 = std::min(start_->first, end_->first), r1 = std::max(start_->first, end_->first);
    uint16_t c0 = std::min(start_->second, end_->second),
             c1 = std::max(start_->second, end_->second);
    xls::Sheet& sheet = book_->sheets()[sheet_];
    for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) f(sheet, r, static_cast<uint16_t>(c));
    return Status::Ok();
}

template <class F>
Status SpreadsheetWorkbook::Restyle(F&& change) {
    return ForEachCell([&](xls::Sheet& sheet, uint32_t r, uint16_t c) {
        // The cell's current style, or a default one, is read and written back with only the
        // changed attribute, so alignment, bold, fill and border set earlier survive.
        xls::CellStyle style = sheet.style(r, c).value_or(xls::CellStyle{});
        change(style);
        sheet.set_style(r, c, style);
    });
}

Status SpreadsheetWorkbook::RangeValue(std::string_view text) {
    return ForEachCell([&](xls::Sheet& sheet, uint32_t r, uint16_t c) {
        // Only merges existing at the time of writing are checked: with a1:c1 merged, a value for
        // a1:c1 reaches only a1.
        for (const xls::Range& m : sheet.merges())
            if (r >= m.firstRow && r <= m.lastRow && c >= m.firstCol && c <= m.lastCol &&
                (r != m.firstRow || c != m.firstCol))
                return;  // hidden under a merged area
        sheet.set_text(r, c, std::string(text));
    });
}

Status SpreadsheetWorkbook::Merge() {
    if (Status s = NeedRange(); !s.ok()) return s;
    xls::Range range{std::min(start_->first, end_->first), std::max(start_->first, end_->first),
                     std::min(start_->second, end_->second),
                     std::max(start_->second, end_->second)};
    // A one-cell range needs no merge and succeeds without change.
    if (range.firstRow == range.lastRow && range.firstCol == range.lastCol) return Status::Ok();
    xls::Sheet& sheet = book_->sheets()[sheet_];
    for (const xls::Range& m : sheet.merges()) {
        // The same area merged twice is accepted as it is; any other overlap with an existing
        // merge fails with the range named.
        if (m == range) return Status::Ok();
        bool overlap = m.firstRow <= range.lastRow && range.firstRow <= m.lastRow &&
                       m.firstCol <= range.lastCol && range.firstCol <= m.lastCol;
        if (overlap)
            return Fail(Invalid("区域 " + CellAddress(range.firstRow, range.firstCol) + ":" +
                                CellAddress(range.lastRow, range.lastCol) +
                                " 与已合并的单元格重叠"));
    }
    sheet.add_merge(range);
    return Status::Ok();
}

Status SpreadsheetWorkbook::HAlign(int alignment) {
    xls::HAlign a;
    // An unknown value fails before any cell is touched; the automation constants are mapped to
    // the model's alignments here.
    switch (alignment) {
        case kHAlignCenter:
            a = xls::HAlign::Center;
            break;
        case kHAlignLeft:
            a = xls::HAlign::Left;
            break;
        case kHAlignRight:
            a = xls::HAlign::Right;
            break;
        case kHAlignGeneral:
            a = xls::HAlign::General;
            break;
        default:
            return Fail(Invalid("不支持的水平对齐方式 " + std::to_string(alignment)));
    }
    return Restyle([&](xls::CellStyle& s) { s.halign = a; });
}

Status SpreadsheetWorkbook::VAlign(int alignment) {
    xls::VAlign a;
    switch (alignment) {
        case kVAlignTop:
            a = xls::VAlign::Top;
            break;
        case kVAlignCenter:
            a = xls::VAlign::Center;
            break;
        case kVAlignBottom:
            a = xls::VAlign::Bottom;
            break;
        default:
            return Fail(Invalid("不支持的垂直对齐方式 " + std::to_string(alignment)));
    }
    return Restyle([&](xls::CellStyle& s) { s.valign = a; });
}

Status SpreadsheetWorkbook::CellFormatCode(int code) {
    // Any code other than 6 or 8 gives fill 0, which clears a shade set earlier.
    uint8_t fill = code == kHeadingShadeYellow ? kPalePaletteYellow
                   : code == kHeadingShadeBlue ? kPalePaletteTurquoise
                                               : 0;
    return Restyle([&](xls::CellStyle& s) { s.fill = fill; });
}

Status SpreadsheetWorkbook::CellFormatFlag(int flag) {
    // Any flag other than 1, not only 0, clears bold.
    return Restyle([&](xls::CellStyle& s) { s.bold = flag == 1; });
}

Status SpreadsheetWorkbook::SetBorders(int lineStyle, int /*weight*/, int /*colour*/) {
    // The model knows one border: a thin black line on all four sides.
    return Restyle([&](xls::CellStyle& s) { s.border = lineStyle > 0; });
}

Status SpreadsheetWorkbook::ColumnWidth(double characters) {
    if (Status s = NeedRange(); !s.ok()) return s;
    // Written as a negated range test so that NaN also fails.
    if (!(characters >= 0 && characters <= 255))
        return Fail(Invalid("列宽 " + std::to_string(characters) + " 无效"));
    uint16_t c0 = std::min(start_->second, end_->second),
             c1 = std::max(start_->second, end_->second);
    // Width is stored in 1/256 of a character: 12.5 gives 3200, and the 255 maximum gives 65280,
    // which still fits in 16 bits. Only the range's columns matter here.
    auto width = static_cast<uint16_t>(std::lround(characters * 256));
    for (uint32_t c = c0; c <= c1; ++c)
        book_->sheets()[sheet_].set_column_width(static_cast<uint16_t>(c), width);
    return Status::Ok();
}

Status SpreadsheetWorkbook::RowHeight(double points) {
    if (Status s = NeedRange(); !s.ok()) return s;
    if (!(points > 0 && points <= 409))
        return Fail(Invalid("行高 " + std::to_string(points) + " 无效"));
    const uint32_t r0 = std::min(start_->first, end_->first),
                   r1 = std::max(start_->first, end_->first);
    // Height is stored in twips, 1/20 of a point: 15 points give 300 and the 409 maximum gives
    // 8180. Zero and negative heights are rejected above.
    const auto twips = static_cast<uint16_t>(std::lround(points * 20));
    for (uint32_t r = r0; r <= r1; ++r) book_->sheets()[sheet_].set_row_height(r, twips);
    return Status::Ok();
}

Status SpreadsheetWorkbook::Protect(std::string_view password) {
    if (Status s = NeedSheet(); !s.ok()) return s;
    book_->sheets()[sheet_].protect(std::string(password));
    return Status::Ok();
}

Status SpreadsheetWorkbook::SaveAs(const std::filesystem::path& path) {
    // Any earlier failure since New or Open is returned as it was, and nothing is written.
    if (!firstError_.ok()) return firstError_;
    if (!book_) return Fail(Invalid("没有打开的工作簿"));
    return Check(xls::WriteWorkbook(*book_, path));
}

Status SpreadsheetWorkbook::Show() {
    if (!firstError_.ok()) return firstError_;
    // A file already shown, by a visible Open or an earlier Show, is not written or launched
    // again.
    if (!shownFile_.empty()) return Status::Ok();
    if (!book_) return Fail(Invalid("没有打开的工作簿"));
    if (app_ == nullptr || app_->launcher() == nullptr) return Fail(Invalid(kNoSpreadsheetMessage));
    // The workbook is serialized in memory and written under a fresh unique name, then opened with
    // asNewDocument set.
    Result<std::vector<uint8_t>> bytes = xls::WriteWorkbookToMemory(*book_);
    if (!bytes.ok()) return Fail(bytes.error());
    Result<std::filesystem::path> file = WriteShowFile(*bytes);
    if (!file.ok()) return Fail(file.error());
    Status s = app_->launcher()->Open(*file, true);
    if (s.ok()) shownFile_ = *file;
    return Check(s);
}

void SpreadsheetWorkbook::Close() {
    // The application binding, the sheet index and the first error stay; New or Open resets them.
    book_.reset();
    shownFile_.clear();
    start_.reset();
    end_.reset();
}

}  // namespace cj
