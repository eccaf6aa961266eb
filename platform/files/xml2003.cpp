// "XML Spreadsheet 2003" (one XML file, often named .xls or .xml, that Excel
// 2003 and LibreOffice write): each Worksheet's Table of Rows of Cells, a
// cell's value in its Data element by ss:Type. ss:Index skips to a row or a
// column; ss:MergeAcross and ss:MergeDown make a merged range, kept in the
// sheet as an .xls keeps one.
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {
namespace {

constexpr std::string_view kSs = "urn:schemas-microsoft-com:office:spreadsheet";

bool Is(const XmlName& name, std::string_view local) { return name.Is(kSs, local); }

// A count or 1-based place of an attribute: nullopt when absent or not a
// whole number within `cap`.
std::optional<uint64_t> Whole(std::optional<std::string_view> text, uint64_t cap) {
    if (!text) return std::nullopt;
    auto n = ParseNumber(*text);
    if (!n || *n < 0 || *n != static_cast<double>(static_cast<uint64_t>(*n))) return std::nullopt;
    return std::min(static_cast<uint64_t>(*n), cap);
}

struct Spreadsheet2003 : XmlHandler {
    Spreadsheet2003(xls::Workbook& book, const std::string& file)
        : book(book), filler(file), file(file) {}
    xls::Workbook& book;
    Filler filler;
    const std::string& file;

    xls::Sheet* sheet = nullptr;
    bool inTable = false, inCell = false;
    int inData = 0;  // depth inside Data (rich text holds elements of its own)
    uint64_t row = 0, col = 0, merged = 0;
    std::string type, text;

    [[noreturn]] void Bad(const std::string& what) {
        Damaged(file, "工作表“" + sheet->name() + "”的单元格 " + CellName(row, col) + what);
    }

    void Start(const XmlName& name, const XmlAttributes& attributes) override {
        if (inData > 0) {
            ++inData;
            return;
        }
        if (Is(name, "Worksheet")) {
            filler.CountSheet();
            sheet = &book.add_sheet(std::string(attributes.Get("Name", kSs).value_or("")));
            row = 0;
        } else if (Is(name, "Table") && sheet) {
            inTable = true;
        } else if (Is(name, "Row") && inTable) {
            if (auto at = Whole(attributes.Get("Index", kSs), xls::Sheet::kMaxRows + 1))
                if (*at >= 1) row = *at - 1;
            col = 0;
        } else if (Is(name, "Cell") && inTable) {
            if (auto at = Whole(attributes.Get("Index", kSs), xls::Sheet::kMaxCols + 1))
                if (*at >= 1) col = *at - 1;
            const uint64_t across =
                Whole(attributes.Get("MergeAcross", kSs), xls::Sheet::kMaxCols).value_or(0);
            const uint64_t down =
                Whole(attributes.Get("MergeDown", kSs), xls::Sheet::kMaxRows).value_or(0);
            if ((across > 0 || down > 0) && row + down < xls::Sheet::kMaxRows &&
                col + across < xls::Sheet::kMaxCols)
                sheet->add_merge({static_cast<uint32_t>(row), static_cast<uint32_t>(row + down),
                                  static_cast<uint16_t>(col), static_cast<uint16_t>(col + across)});
            merged = across;
            inCell = true;
        } else if (inCell && name.local == "Data") {
            type = attributes.Get("Type", kSs).value_or("String");
            text.clear();
            inData = 1;
        }
    }

    void End(const XmlName& name) override {
        if (inData > 0 && --inData > 0) return;
        if (inData == 0 && inCell && name.local == "Data" && !type.empty()) {
            filler.Put(*sheet, row, col, Value());
            type.clear();
        } else if (Is(name, "Cell") && inCell) {
            inCell = false;
            col += 1 + merged;
        } else if (Is(name, "Row") && inTable) {
            ++row;
        } else if (Is(name, "Table")) {
            inTable = false;
        } else if (Is(name, "Worksheet")) {
            sheet = nullptr;
        }
    }

    void Text(std::string_view piece) override {
        if (inData > 0) AppendText(text, piece, file);
    }

    xls::CellValue Value() {
        if (type == "String") return xls::CellValue::Text(std::move(text));
        if (type == "Boolean") return {xls::CellKind::Boolean, text == "1" ? 1.0 : 0.0, {}};
        if (type == "Error")
            return {xls::CellKind::Error, static_cast<double>(ErrorCode(text).value_or(0x0F)), {}};
        const auto n = type == "DateTime" ? DateSerial(text) : ParseNumber(text);
        if (!n) Bad("的数值“" + text.substr(0, 40) + "”有错");
        return xls::CellValue::Number(*n);
    }
};

}  // namespace

cj::Result<xls::Workbook> ReadSpreadsheet2003(std::string_view bytes, const std::string& file) {
    return Guarded(file, [&] {
        xls::Workbook book;
        Spreadsheet2003 handler(book, file);
        ParseXml(bytes, handler, file);
        if (book.sheets().empty()) Damaged(file, "其中没有工作表（Worksheet）");
        return book;
    });
}

}  // namespace files
