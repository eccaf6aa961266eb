// .ods (OpenDocument spreadsheets): the tables of content.xml, or of the one
// XML file of a flat .fods, which holds the same body. Runs of equal
// rows and cells ("number-rows-repeated", "number-columns-repeated") are
// taken as the spreadsheet shows them; the empty runs that fill a sheet to its
// last row and column cost nothing, and a run of values stops at the model's
// limits with a refusal.
#include <algorithm>

#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {
namespace {

constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kDraw = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr std::string_view kCalcExt =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

// A repeat count: at least 1, and never more than `cap` (a run only has to
// reach past the model's limits to be refused).
uint64_t Repeat(std::optional<std::string_view> text, uint64_t cap) {
    if (!text) return 1;
    auto n = ParseNumber(*text);
    if (!n || *n < 1) return 1;
    return *n >= static_cast<double>(cap) ? cap : static_cast<uint64_t>(*n);
}

// An ISO 8601 duration ("PT12H30M05S", "P1DT2H") as a fraction of days.
std::optional<double> DurationDays(std::string_view text) {
    if (!text.starts_with("P")) return std::nullopt;
    double seconds = 0;
    bool time = false;
    size_t i = 1;
    while (i < text.size()) {
        if (text[i] == 'T') {
            time = true;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.')) ++j;
        if (j == i || j == text.size()) return std::nullopt;
        auto n = ParseNumber(text.substr(i, j - i));
        if (!n) return std::nullopt;
        switch (text[j]) {
            case 'D':
                seconds += *n * 86400;
                break;
            case 'H':
                seconds += *n * 3600;
                break;
            case 'M':
                seconds += time ? *n * 60 : *n * 30 * 86400;
                break;
            case 'S':
                seconds += *n;
                break;
            default:
                return std::nullopt;
        }
        i = j + 1;
    }
    return seconds / 86400;
}

// An OpenFormula as the A1 text of the other formats: "of:=SUM([.D2:.F2])"
// is "SUM(D2:F2)". A reference to another sheet keeps its brackets, which
// no evaluation reads.
std::string A1Formula(std::string_view text) {
    for (std::string_view prefix : {"of:", "oooc:"})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    if (text.starts_with("=")) text.remove_prefix(1);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t close = text[i] == '[' ? text.find(']', i) : std::string_view::npos;
        if (close == std::string_view::npos || text[i + 1] != '.') {
            out += text[i];
            continue;
        }
        for (size_t k = i + 1; k < close; ++k)
            if (!(text[k] == '.' && (k == i + 1 || text[k - 1] == ':'))) out += text[k];
        i = close;
    }
    return out;
}

struct Content : XmlHandler {
    Content(xls::Workbook& book, const std::string& file) : book(book), filler(file), file(file) {}
    xls::Workbook& book;
    Filler filler;
    const std::string& file;

    xls::Sheet* sheet = nullptr;
    uint64_t row = 0, col = 0, rowRepeat = 1, colRepeat = 1;
    std::vector<std::pair<uint64_t, xls::CellValue>> rowCells;
    uint64_t rowTextBytes = 0;  // of rowCells
    bool inCell = false;
    int skip = 0;         // depth inside a comment or a drawing, whose text is no cell's
    int paragraphs = 0;   // of the cell so far
    int inParagraph = 0;  // depth inside text:p
    std::string cellText;
    size_t collected = 0;  // bytes of all cells' texts so far
    // The cell's value attributes.
    std::string valueType, calcType, value, stringValue, formula;
    bool hasStringValue = false;

    void Start(const XmlName& name, const XmlAttributes& attributes) override {
        if (skip > 0) {
            ++skip;
            return;
        }
        if (name.Is(kTable, "table") && !inCell) {
            filler.CountSheet();
            sheet = &book.add_sheet(std::string(attributes.Get("name", kTable).value_or("")));
            row = 0;
        } else if (!sheet) {
            return;
        } else if (name.Is(kTable, "table-row") && !inCell) {
            rowRepeat = Repeat(attributes.Get("number-rows-repeated", kTable),
                               xls::Sheet::kMaxRows + 1);
            rowCells.clear();
            rowTextBytes = 0;
            col = 0;
        } else if ((name.Is(kTable, "table-cell") || name.Is(kTable, "covered-table-cell")) &&
                   !inCell) {
            inCell = true;
            colRepeat = Repeat(attributes.Get("number-columns-repeated", kTable),
                               xls::Sheet::kMaxCols + 1);
            // A cell spanning others: a merged range from here.
            const uint64_t rowsSpanned =
                Repeat(attributes.Get("number-rows-spanned", kTable), xls::Sheet::kMaxRows + 1);
            const uint64_t colsSpanned =
                Repeat(attributes.Get("number-columns-spanned", kTable), xls::Sheet::kMaxCols + 1);
            if (rowsSpanned > 1 || colsSpanned > 1)
                filler.Merge(*sheet, row, col, row + rowsSpanned - 1, col + colsSpanned - 1);
            auto get = [&](std::string_view local, std::string_view ns) {
                return std::string(attributes.Get(local, ns).value_or(""));
            };
            valueType = get("value-type", kOffice);
            formula = get("formula", kTable);
            calcType = get("value-type", kCalcExt);
            if (valueType == "float" || valueType == "percentage" || valueType == "currency")
                value = get("value", kOffice);
            else if (valueType == "date")
                value = get("date-value", kOffice);
            else if (valueType == "time")
                value = get("time-value", kOffice);
            else if (valueType == "boolean")
                value = get("boolean-value", kOffice);
            const auto sv = attributes.Get("string-value", kOffice);
            hasStringValue = sv.has_value();
            stringValue.clear();
            if (sv) AppendText(stringValue, *sv, file);
            cellText.clear();
            paragraphs = inParagraph = 0;
        } else if (inCell) {
            if (name.Is(kOffice, "annotation") || name.ns == kDraw) {
                skip = 1;
            } else if (name.Is(kText, "p") || name.Is(kText, "h")) {
                if (paragraphs++ > 0) Collect("\n");
                ++inParagraph;
            } else if (name.Is(kText, "s")) {
                const uint64_t n = Repeat(attributes.Get("c", kText), kMaxTextBytes + 1);
                Collect(std::string(static_cast<size_t>(n), ' '));
            } else if (name.Is(kText, "tab")) {
                Collect("\t");
            } else if (name.Is(kText, "line-break")) {
                Collect("\n");
            }
        }
    }

    void End(const XmlName& name) override {
        if (skip > 0) {
            --skip;
            return;
        }
        if (!sheet) return;
        if (inCell && (name.Is(kText, "p") || name.Is(kText, "h"))) {
            --inParagraph;
        } else if ((name.Is(kTable, "table-cell") || name.Is(kTable, "covered-table-cell")) &&
                   inCell) {
            inCell = false;
            // A formula without a stored result is kept to be computed.
            if (!formula.empty() && valueType.empty() && calcType.empty())
                filler.Formula(*sheet, row, col, A1Formula(formula));
            xls::CellValue v = CellValue();
            if (!v.empty()) {
                // A run reaching past the last column stops one beyond it,
                // where the filler refuses it. The run's cells and text are
                // checked before its value is copied into each.
                const uint64_t n =
                    std::min(colRepeat, xls::Sheet::kMaxCols + 1 -
                                            std::min<uint64_t>(col, xls::Sheet::kMaxCols));
                filler.Expect(rowCells.size() + n, rowTextBytes + n * v.text.size());
                rowTextBytes += n * v.text.size();
                for (uint64_t c = 0; c < colRepeat; ++c) {
                    rowCells.emplace_back(col + c, v);
                    if (col + c >= xls::Sheet::kMaxCols) break;
                }
            }
            col += colRepeat;
        } else if (name.Is(kTable, "table-row") && !inCell) {
            // Each repetition of a row with values puts at least one cell, so
            // the filler's limits end a long run; its cells and text are
            // checked before they are copied.
            if (!rowCells.empty()) {
                const uint64_t rows = std::min<uint64_t>(rowRepeat, xls::Sheet::kMaxRows + 1);
                filler.Expect(rowCells.size() * rows, rowTextBytes * rows);
            }
            for (uint64_t r = 0; r < rowRepeat && !rowCells.empty(); ++r)
                for (const auto& [c, v] : rowCells) filler.Put(*sheet, row + r, c, v);
            row += rowRepeat;
            rowCells.clear();
        } else if (name.Is(kTable, "table") && !inCell) {
            sheet = nullptr;
        }
    }

    void Text(std::string_view piece) override {
        if (inCell && skip == 0 && inParagraph > 0) Collect(piece);
    }

    // Adds to the cell's text. "text:s" stands for any number of blanks, so the
    // text of all cells together (kept or not) is held to the limit of all
    // cells' texts: a file of short elements cannot make long work.
    void Collect(std::string_view piece) {
        collected += piece.size();
        if (collected > kMaxCellTextBytes)
            Fail(cj::ErrorCode::TooLarge, "文件“" + file + "”过大：单元格中的文字共超过 256 MB");
        AppendText(cellText, piece, file);
    }

    xls::CellValue CellValue() {
        if (calcType == "error")
            return {
                xls::CellKind::Error, static_cast<double>(ErrorCode(cellText).value_or(0x0F)), {}};
        if (valueType.empty()) return {};
        if (valueType == "string")
            return xls::CellValue::Text(hasStringValue ? std::move(stringValue)
                                                       : std::move(cellText));
        if (valueType == "boolean")
            return {xls::CellKind::Boolean, value == "true" ? 1.0 : 0.0, {}};
        std::optional<double> n = valueType == "date"   ? DateSerial(value)
                                  : valueType == "time" ? DurationDays(value)
                                                        : ParseNumber(value);
        // A date or time beyond what a serial number holds (before 1900, say)
        // shows as its text.
        if (!n && (valueType == "date" || valueType == "time"))
            return xls::CellValue::Text(std::move(cellText));
        if (!n)
            Damaged(file, "工作表“" + sheet->name() + "”的单元格 " + CellName(row, col) +
                              "的数值“" + value.substr(0, 40) + "”有错");
        return xls::CellValue::Number(*n);
    }
};

// The tables of the body that `parse` hands to its handler.
xls::Workbook ReadTables(const std::string& file, const std::function<void(XmlHandler&)>& parse) {
    xls::Workbook book;
    Content content(book, file);
    parse(content);
    if (book.sheets().empty()) Damaged(file, "其中没有工作表");
    return book;
}

}  // namespace

cj::Result<xls::Workbook> ReadOds(std::span<const uint8_t> bytes, const std::string& file) {
    return Guarded(file, [&] {
        ZipArchive zip(bytes, file);
        // An encrypted document names its encryption in the manifest; its
        // content.xml is not XML until decrypted.
        auto manifest = zip.ReadSmall("META-INF/manifest.xml", size_t{1} << 20);
        if (manifest && manifest->find("encryption-data") != std::string::npos)
            Fail(cj::ErrorCode::Encrypted, "文件“" + file + "”已加密（设置了打开密码）");
        if (!zip.Has("content.xml")) Damaged(file, "缺少 content.xml");
        return ReadTables(file, [&](XmlHandler& h) { ParseXml(zip, "content.xml", h, file); });
    });
}

cj::Result<xls::Workbook> ReadFods(std::string_view bytes, const std::string& file) {
    return Guarded(file, [&] {
        return ReadTables(file, [&](XmlHandler& h) { ParseXml(bytes, h, file); });
    });
}

}  // namespace files
