// What the readers of this folder share: the limits that keep hostile input
// from costing unbounded time or memory, the zip archive, the XML stream and
// the sheet filler. Not for use outside platform/files.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/xls/workbook.h"

namespace files {

// Limits on what a file may make us do.
inline constexpr size_t kMaxFileBytes = size_t{256} << 20;  // the file itself
// All zip entries read: the sheet XML of 1,048,576 rows of 13 cells as
// LibreOffice writes it (about 0.9 GB) fits; as .ods (twice as wordy) about
// half as many rows do.
inline constexpr uint64_t kMaxInflatedBytes = uint64_t{1} << 30;
// Zip entries, and the central directory that lists them (libzip reads it
// whole, in about seven times its size): a workbook has a few dozen entries
// of short names.
inline constexpr uint64_t kMaxZipEntries = 10000;
inline constexpr uint64_t kMaxZipDirectoryBytes = uint64_t{4} << 20;
inline constexpr int kMaxXmlDepth = 256;
// One XML token: a tag with its attributes, a comment. A cell's text may be
// longer (it comes in pieces), a tag or a comment of a real sheet never is.
inline constexpr uint64_t kMaxXmlToken = uint64_t{1} << 20;
inline constexpr size_t kMaxTextBytes = size_t{1} << 20;  // one cell's or one name's text
inline constexpr size_t kMaxSharedStrings = 4'000'000;
// All cells' texts together: a shared string or a run of repeated cells may
// put one long text into millions of cells.
inline constexpr size_t kMaxCellTextBytes = size_t{256} << 20;
// Sheets (tables) of a workbook (see xls::kMaxSheets).
inline constexpr size_t kMaxSheets = xls::kMaxSheets;
// The shortest XML a stored cell takes ("<c><v>1</v></c>" is 15 bytes): a
// sheet's claimed size (<dimension>) is believed only as far as its part's
// bytes can hold cells.
inline constexpr uint64_t kMinCellXmlBytes = 12;
// Relationships of xl/workbook.xml, each one part.
inline constexpr size_t kMaxRelations = kMaxZipEntries;

// A refusal thrown inside a reader and turned into its error at the reader's
// top (and by the XML stream before it returns to the parser).
struct Failure {
    cj::Error error;
};
[[noreturn]] void Fail(cj::ErrorCode code, std::string message);
// "文件“<file>”已损坏：<detail>"
[[noreturn]] void Damaged(const std::string& file, const std::string& detail);
// A TooLarge refusal of a file beyond a budget no spreadsheet program's file
// reaches: "文件“<file>”<what>，不是电子表格程序保存的成绩表：…" with what the
// clerk can do.
[[noreturn]] void Hostile(const std::string& file, const std::string& what);

// Runs `read`, turning a Failure or exhausted memory into an error.
cj::Result<xls::Workbook> Guarded(const std::string& file,
                                  const std::function<xls::Workbook()>& read);
// The refusal of a file whose reading exhausted memory.
Failure OutOfMemory(const std::string& file);

// Runs `f` inside a callback of a C parser, which no exception may cross: a
// Failure (or exhausted memory) is kept in `failure` for the caller to throw
// once the parser has returned. True when `f` failed.
template <class F>
bool HoldFailure(std::optional<Failure>& failure, const std::string& file, F&& f) {
    try {
        f();
    } catch (const Failure& fail) {
        failure = fail;
    } catch (const std::bad_alloc&) {
        failure = OutOfMemory(file);
    }
    return failure.has_value();
}

// Puts values into the sheets of one workbook within the model's limits: a
// value outside 1,048,576 rows or 256 columns, beyond 16 million cells or beyond
// kMaxCellTextBytes of text in all, is refused with a message naming the
// sheet and the cell.
class Filler {
  public:
    explicit Filler(std::string file) : file_(std::move(file)) {}
    void Put(xls::Sheet& sheet, uint64_t row, uint64_t col, xls::CellValue value);
    // Refuses, before they are made, `cells` more cells holding `textBytes`
    // of text in all that would go beyond the limits (a run of repeated
    // cells is checked whole before its value is copied into each).
    void Expect(uint64_t cells, uint64_t textBytes) const;
    // Cells the reader may reserve room for: the claim, cut to what is left of
    // the workbook's cells and to `entryBytes` / kMinCellXmlBytes.
    size_t ReservableCells(uint64_t claimed, uint64_t entryBytes);
    // Counts a sheet as it is declared; refuses more than kMaxSheets.
    void CountSheet();
    // A merged range (inclusive, either corner first): kept when it lies
    // within the sheet's limits and covers more than one cell; each counts
    // as a cell against the workbook's limit.
    void Merge(xls::Sheet& sheet, uint64_t row1, uint64_t col1, uint64_t row2, uint64_t col2);
    // A formula left to be computed (Sheet::uncomputed), counted as a cell
    // with its text; a cell outside the sheet's limits is refused as Put
    // refuses a value there.
    void Formula(xls::Sheet& sheet, uint64_t row, uint64_t col, std::string text);

  private:
    // Refuses a cell outside the sheet's limits or beyond the workbook's;
    // counts it and its text.
    void Admit(const xls::Sheet& sheet, uint64_t row, uint64_t col, size_t textBytes);
    std::string file_;
    size_t cells_ = 0;
    size_t textBytes_ = 0;
    size_t reserved_ = 0;
    size_t sheets_ = 0;
};

// A zip archive in memory (libzip). Reading an entry counts the bytes it
// inflates against the workbook's budget, whatever size the entry claims.
class ZipArchive {
  public:
    ZipArchive(std::span<const uint8_t> bytes, std::string file);  // throws Failure
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool Has(const std::string& name) const;
    // The size the entry claims once inflated (0 when absent); a claim that
    // reading then belies is refused by Read.
    uint64_t SizeOf(const std::string& name) const;
    // Hands the entry's bytes to `sink` piece by piece; throws Failure.
    void Read(const std::string& name, const std::function<void(std::string_view)>& sink);
    // The whole entry, for small ones (at most `maxBytes`); nullopt when absent.
    std::optional<std::string> ReadSmall(const std::string& name, size_t maxBytes);
    static bool LooksLikeZip(std::span<const uint8_t> bytes);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A NUL-terminated text of the parser's (a name, a namespace), compared
// without counting its length first: most elements are told apart by their
// local names alone, and this runs for every element of a sheet.
class XmlText {
  public:
    explicit XmlText(const char* text = "") : text_(text) {}
    bool operator==(std::string_view s) const {
        // Stops at the text's NUL, which no compared string holds.
        for (size_t i = 0; i < s.size(); ++i)
            if (text_[i] != s[i]) return false;
        return text_[s.size()] == '\0';
    }
    bool empty() const { return *text_ == '\0'; }
    std::string_view view() const { return text_; }

  private:
    const char* text_;
};

// A name in an XML stream: its local part and the namespace it is in (empty
// for none). A prefix never counts, so every prefix of a namespace reads the
// same.
struct XmlName {
    XmlText local, ns;
    bool Is(std::string_view inNs, std::string_view name) const {
        return local == name && ns == inNs;
    }
};

// The attributes of a start tag, as the parser hands them over: for each, its
// local name, prefix, namespace, value and the value's end. Namespace
// declarations are not among them.
class XmlAttributes {
  public:
    struct Attribute {
        XmlName name;
        std::string_view value;
    };
    XmlAttributes(const unsigned char** raw, int count) : raw_(raw), count_(count) {}
    int size() const { return count_; }
    Attribute operator[](int i) const;
    // The value of the attribute with the given local name, in namespace
    // `ns`, or in any namespace when `ns` is empty.
    std::optional<std::string_view> Get(std::string_view local, std::string_view ns = {}) const;

  private:
    const unsigned char** raw_;
    int count_;
};

// The handler of an XML stream.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void Start(const XmlName& name, const XmlAttributes& attributes) = 0;
    virtual void End(const XmlName& name) = 0;
    virtual void Text(std::string_view text) = 0;
};

// Parses the zip entry `name` as XML into `handler` (libxml2's SAX2 push
// parser). A document type declaration is refused, so no entity is ever
// defined or expanded, and nothing is fetched from the network; nesting
// deeper than kMaxXmlDepth and a token longer than kMaxXmlToken are refused.
// Throws Failure.
void ParseXml(ZipArchive& zip, const std::string& name, XmlHandler& handler,
              const std::string& file);
// The same for a whole file of XML in memory (a flat .fods, an XML
// Spreadsheet 2003).
void ParseXml(std::string_view xml, XmlHandler& handler, const std::string& file);

// Appends text to a cell's text, refusing one longer than kMaxTextBytes.
void AppendText(std::string& to, std::string_view text, const std::string& file);

// The serial number of a date "YYYY-MM-DD" with an optional time
// "THH:MM:SS[.fff]", as spreadsheets count days (1899-12-30 is day 0).
std::optional<double> DateSerial(std::string_view iso);

// A number written in a file (decimal, optional sign and exponent); nullopt
// for anything else, "inf" and "nan" included.
std::optional<double> ParseNumber(std::string_view text);

// The code of an error value's text ("#DIV/0!" -> 0x07), as an .xls stores it.
std::optional<uint8_t> ErrorCode(std::string_view text);

}  // namespace files
