// An HTML table saved as a workbook (what web systems export as .xls, and
// what spreadsheets save as a web page), read with libxml2's HTML parser,
// streamed: the first table that holds a score sheet's headings becomes sheet
// "Sheet1" (a page lays itself out with tables too). Rows and cells as a
// browser lays them out, colspan and rowspan included; a spanned cell is kept
// as a merged range, its value in its top-left cell, as a spreadsheet opens
// the page. The text is UTF-8 or GBK as the page declares (or, undeclared, as
// it reads); only HTML's own entities are known, nothing is fetched.
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <new>

#include "common/encoding.h"
#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {
namespace {

// What HTML allows of a span; more is read as that much.
constexpr uint64_t kMaxColspan = 1000, kMaxRowspan = 65534;
// Rows searched for a score sheet's headings in each table.
constexpr uint32_t kHeadingRows = 10;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The charset a page declares in its first bytes ("gbk", "utf-8"), lower case.
std::string DeclaredCharset(std::string_view bytes) {
    const std::string head = Lower(bytes.substr(0, 4096));
    const size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    size_t i = at + 8;
    while (i < head.size() && (head[i] == '"' || head[i] == '\'' || head[i] == ' ')) ++i;
    size_t j = i;
    while (j < head.size() &&
           (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '-' || head[j] == '_'))
        ++j;
    return head.substr(i, j - i);
}

// The page as UTF-8.
std::string Utf8Page(std::string_view bytes, const std::string& file) {
    if (bytes.starts_with("\xFF\xFE")) {
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                             static_cast<uint8_t>(bytes[3 + 2 * i]) << 8);
        return cj::Utf16ToUtf8(units);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const std::string charset = DeclaredCharset(bytes);
    const bool gbk = charset == "gbk" || charset == "gb2312" || charset == "gb18030" ||
                     charset == "x-gbk" || charset == "cp936";
    if (!gbk && cj::IsValidUtf8(bytes)) return std::string(bytes);
    if (auto text = cj::GbkToUtf8(bytes)) return std::move(*text);
    Fail(cj::ErrorCode::BadFormat, "文件“" + file +
                                       "”是网页，但其中的文字既不是 UTF-8 也不是 GBK 编码，"
                                       "可能已损坏。请用电子表格程序打开后另存为 .xlsx 再导入");
}

// A cell's text as a browser shows it: runs of blanks as one space, none at
// either end; a line break where the page has <br>, except at either end (a
// page may fill an empty cell with one).
std::string Shown(std::string_view raw) {
    std::string out;
    bool blank = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (raw.substr(i).starts_with("\xC2\xA0")) {  // no-break space
            c = ' ';
            ++i;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = true;
            continue;
        }
        if (c == '\x01') {  // <br>
            while (!out.empty() && out.back() == ' ') out.pop_back();
            if (!out.empty()) out += '\n';
            blank = false;
            continue;
        }
        if (blank && !out.empty() && out.back() != '\n') out += ' ';
        blank = false;
        out += c;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool IsHeading(std::string_view text) {
    for (std::string_view h : {"考号", "姓名", "班级", "总分", "语文"})
        if (text.starts_with(h)) return true;
    return false;
}

// One table being read: its own sheet, the place of the next cell, and for
// each column the row below the last cell that spans down into it.
struct Table {
    xls::Sheet sheet{"Sheet1"};
    uint32_t row = 0, col = 0;
    bool inRow = false;
    std::array<uint32_t, xls::Sheet::kMaxCols> busyUntil{};
    bool headings = false;
};

struct Page {
    explicit Page(const std::string& file) : filler(file), file(file) {}
    Filler filler;
    const std::string& file;
    htmlParserCtxtPtr ctxt = nullptr;
    std::optional<Failure> failure;

    std::vector<std::unique_ptr<Table>> tables;  // open ones, innermost last
    std::unique_ptr<Table> chosen, first;
    int depth = 0;
    // The cell being read: its place, spans, text and a value the page gives.
    bool inCell = false;
    uint32_t cellRow = 0, cellCol = 0;
    uint64_t colspan = 1, rowspan = 1;
    std::string text;
    std::optional<double> given;

    template <class F>
    void Guard(F&& f) {
        if (!failure && HoldFailure(failure, file, f)) xmlStopParser(ctxt);
    }

    static std::optional<uint64_t> Span(const char* text, uint64_t cap) {
        if (!text) return std::nullopt;
        auto n = ParseNumber(text);
        if (!n || *n < 1) return std::nullopt;
        return *n >= static_cast<double>(cap) ? cap : static_cast<uint64_t>(*n);
    }

    void StartRow(Table& t) {
        if (t.inRow) EndRow(t);
        t.inRow = true;
        t.col = 0;
    }
    void EndRow(Table& t) {
        t.inRow = false;
        ++t.row;
    }

    void Start(std::string_view name, const xmlChar** attrs) {
        if (++depth > kMaxXmlDepth) Damaged(file, "网页的元素嵌套过深");
        auto attr = [&](std::string_view want) -> const char* {
            for (const xmlChar** a = attrs; a && a[0]; a += 2)
                if (Lower(reinterpret_cast<const char*>(a[0])) == want)
                    return a[1] ? reinterpret_cast<const char*>(a[1]) : "";
            return nullptr;
        };
        if (name == "table") {
            if (inCell) EndCell();
            tables.push_back(std::make_unique<Table>());
            return;
        }
        if (tables.empty()) return;
        Table& t = *tables.back();
        if (name == "tr") {
            if (inCell) EndCell();
            StartRow(t);
        } else if (name == "td" || name == "th") {
            if (inCell) EndCell();
            if (!t.inRow) StartRow(t);
            while (t.col < xls::Sheet::kMaxCols && t.busyUntil[t.col] > t.row) ++t.col;
            inCell = true;
            cellRow = t.row;
            cellCol = t.col;
            colspan = Span(attr("colspan"), kMaxColspan).value_or(1);
            rowspan = Span(attr("rowspan"), kMaxRowspan).value_or(1);
            text.clear();
            given.reset();
            // LibreOffice keeps a number's value in sdval, Excel in x:num.
            for (const char* name : {"sdval", "x:num"})
                if (const char* v = attr(name); v && *v && !given) given = ParseNumber(v);
        } else if (name == "br" && inCell) {
            AppendText(text, "\x01", file);
        }
    }

    void End(std::string_view name) {
        --depth;
        if (tables.empty()) return;
        Table& t = *tables.back();
        if (name == "td" || name == "th") {
            if (inCell) EndCell();
        } else if (name == "tr") {
            if (inCell) EndCell();
            if (t.inRow) EndRow(t);
        } else if (name == "table") {
            if (inCell) EndCell();
            std::unique_ptr<Table> done = std::move(tables.back());
            tables.pop_back();
            if (!chosen && done->headings)
                chosen = std::move(done);
            else if (!first && done->sheet.row_count() > 0)
                first = std::move(done);
        }
    }

    void EndCell() {
        inCell = false;
        Table& t = *tables.back();
        std::string shown = Shown(text);
        if (!t.headings && cellRow < kHeadingRows && IsHeading(shown)) t.headings = true;
        xls::CellValue value;
        if (given)
            value = xls::CellValue::Number(*given);
        else if (auto n = ParseNumber(shown))
            value = xls::CellValue::Number(*n);
        else if (!shown.empty())
            value = xls::CellValue::Text(std::move(shown));
        filler.Put(t.sheet, cellRow, cellCol, std::move(value));
        const uint64_t lastCol = std::min<uint64_t>(cellCol + colspan, xls::Sheet::kMaxCols) - 1;
        const uint64_t lastRow = std::min<uint64_t>(cellRow + rowspan, xls::Sheet::kMaxRows) - 1;
        if (cellCol < xls::Sheet::kMaxCols && (lastCol > cellCol || lastRow > cellRow))
            t.sheet.add_merge({cellRow, static_cast<uint32_t>(lastRow),
                               static_cast<uint16_t>(cellCol), static_cast<uint16_t>(lastCol)});
        for (uint64_t c = cellCol; c <= lastCol && c < xls::Sheet::kMaxCols; ++c)
            t.busyUntil[c] = static_cast<uint32_t>(lastRow + 1);
        t.col = static_cast<uint32_t>(std::min<uint64_t>(cellCol + colspan, xls::Sheet::kMaxCols));
    }

    static void OnStart(void* ctx, const xmlChar* name, const xmlChar** attrs) {
        auto* p = static_cast<Page*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
        p->Guard([&] { p->Start(reinterpret_cast<const char*>(name), attrs); });
    }
    static void OnEnd(void* ctx, const xmlChar* name) {
        auto* p = static_cast<Page*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
        p->Guard([&] { p->End(reinterpret_cast<const char*>(name)); });
    }
    static void OnText(void* ctx, const xmlChar* chars, int length) {
        auto* p = static_cast<Page*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
        if (!p->inCell) return;
        p->Guard([&] {
            AppendText(
                p->text,
                std::string_view(reinterpret_cast<const char*>(chars), static_cast<size_t>(length)),
                p->file);
        });
    }
    static void OnScript(void*, const xmlChar*, int) {}  // scripts and styles are no cell's text
};

}  // namespace

cj::Result<xls::Workbook> ReadHtml(std::string_view bytes, const std::string& file) {
    return Guarded(file, [&] {
        const std::string page = Utf8Page(bytes, file);
        htmlSAXHandler sax{};
        sax.startElement = Page::OnStart;
        sax.endElement = Page::OnEnd;
        sax.characters = Page::OnText;
        sax.cdataBlock = Page::OnScript;
        Page reader(file);
        htmlParserCtxtPtr ctxt =
            htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
        if (!ctxt) throw std::bad_alloc();
        struct Freer {
            htmlParserCtxtPtr c;
            ~Freer() { htmlFreeParserCtxt(c); }
        } freer{ctxt};
        ctxt->_private = &reader;
        reader.ctxt = ctxt;
        htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                     HTML_PARSE_IGNORE_ENC);
        constexpr size_t kPiece = size_t{64} << 10;
        for (size_t at = 0; at < page.size() && !reader.failure; at += kPiece) {
            const std::string_view piece = std::string_view(page).substr(at, kPiece);
            htmlParseChunk(ctxt, piece.data(), static_cast<int>(piece.size()), 0);
        }
        if (!reader.failure) htmlParseChunk(ctxt, nullptr, 0, 1);
        if (reader.failure) throw *reader.failure;
        // Tables the page never closed end with it.
        while (!reader.tables.empty()) reader.End("table");
        std::unique_ptr<Table> table =
            reader.chosen ? std::move(reader.chosen) : std::move(reader.first);
        if (!table)
            Fail(cj::ErrorCode::BadFormat,
                 "文件“" + file + "”是网页，但其中没有表格，不是电子表格");
        xls::Workbook book;
        book.sheets().push_back(std::move(table->sheet));
        return book;
    });
}

}  // namespace files
