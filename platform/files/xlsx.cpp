// .xlsx and .xlsm (Office Open XML workbooks, transitional or strict): the
// sheet list of xl/workbook.xml with its relationships, the shared strings,
// and each worksheet's sheetData. Elements are matched by their local name,
// so either namespace (transitional or strict) reads the same.
#include <map>

#include "platform/files/internal.h"
#include "platform/files/spreadsheet.h"

namespace files {
namespace {

// xl/_rels/workbook.xml.rels: relationship id -> part name and kind.
struct Relations : XmlHandler {
    explicit Relations(const std::string& file) : file(file) {}
    const std::string& file;
    struct Target {
        std::string part;
        std::string kind;  // the last segment of the relationship type: "worksheet", …
    };
    std::map<std::string, Target> byId;

    void Start(const XmlName& name, const XmlAttributes& attributes) override {
        if (name.local != "Relationship") return;
        const auto id = attributes.Get("Id");
        const auto target = attributes.Get("Target");
        if (!id || !target) return;
        std::string_view kind = attributes.Get("Type").value_or("");
        kind = kind.substr(kind.rfind('/') + 1);
        if (byId.size() >= kMaxRelations)
            Hostile(file, "的工作簿关系超过 " + std::to_string(kMaxRelations) + " 条");
        byId[std::string(*id)] = {PartName(*target), std::string(kind)};
    }
    void End(const XmlName&) override {}
    void Text(std::string_view) override {}

    // A target relative to xl/ or absolute from the package's root.
    static std::string PartName(std::string_view target) {
        if (target.starts_with("/")) return std::string(target.substr(1));
        std::string part = "xl/";
        while (target.starts_with("../")) {
            target.remove_prefix(3);
            part.clear();
        }
        return part + std::string(target);
    }
};

// xl/workbook.xml: the sheets in order, counted as they come.
struct SheetList : XmlHandler {
    explicit SheetList(Filler& filler) : filler(filler) {}
    Filler& filler;
    struct Entry {
        std::string name, relation;
    };
    std::vector<Entry> sheets;

    bool recalculate = false;  // <calcPr fullCalcOnLoad="1">: stored results are stale

    void Start(const XmlName& name, const XmlAttributes& attributes) override {
        if (name.local == "calcPr") {
            const auto full = attributes.Get("fullCalcOnLoad");
            recalculate = full == "1" || full == "true";
        }
        if (name.local != "sheet") return;
        filler.CountSheet();
        std::string_view relation;
        // r:id: the attribute "id" in the relationships namespace.
        for (int i = 0; i < attributes.size(); ++i)
            if (attributes[i].name.local == "id" && !attributes[i].name.ns.empty())
                relation = attributes[i].value;
        sheets.push_back({std::string(attributes.Get("name").value_or("")), std::string(relation)});
    }
    void End(const XmlName&) override {}
    void Text(std::string_view) override {}
};

// Text inside <t> elements, leaving out phonetic runs (<rPh>): the text of a
// shared string (<si>) or of an inline string (<is>), rich-text runs joined.
struct RunText {
    bool inT = false;
    int inPhonetic = 0;
    std::string text;

    void Start(const XmlText& local) {
        if (local == "t") inT = true;
        if (local == "rPh") ++inPhonetic;
    }
    void End(const XmlText& local) {
        if (local == "t") inT = false;
        if (local == "rPh") --inPhonetic;
    }
    void Text(std::string_view piece, const std::string& file) {
        if (inT && inPhonetic == 0) AppendText(text, piece, file);
    }
};

struct SharedStrings : XmlHandler {
    explicit SharedStrings(const std::string& file) : file(file) {}
    const std::string& file;
    std::vector<std::string> strings;
    bool inItem = false;
    RunText run;

    void Start(const XmlName& name, const XmlAttributes&) override {
        const XmlText& local = name.local;
        if (local == "si") {
            inItem = true;
            run = {};
        } else if (inItem) {
            run.Start(local);
        }
    }
    void End(const XmlName& name) override {
        const XmlText& local = name.local;
        if (local == "si" && inItem) {
            if (strings.size() >= kMaxSharedStrings)
                Fail(cj::ErrorCode::TooLarge,
                     "文件“" + file + "”的共享文字超过 400 万条，不是成绩表");
            strings.push_back(std::move(run.text));
            inItem = false;
        } else if (inItem) {
            run.End(local);
        }
    }
    void Text(std::string_view piece) override {
        if (inItem) run.Text(piece, file);
    }
};

// "B12" -> row 11, column 1; nullopt for anything else.
std::optional<std::pair<uint64_t, uint64_t>> ParseRef(std::string_view ref) {
    constexpr uint64_t kFar = uint64_t{1} << 40;  // beyond every limit, short of overflow
    uint64_t col = 0, row = 0;
    size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
        col = std::min(kFar, col * 26 + static_cast<uint64_t>(ref[i] - 'A' + 1));
    const size_t letters = i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i)
        row = std::min(kFar, row * 10 + static_cast<uint64_t>(ref[i] - '0'));
    if (letters == 0 || i == letters || i != ref.size() || row == 0) return std::nullopt;
    return std::pair{row - 1, col - 1};
}

// A formula's relative references moved by rows and columns, as a shared
// formula's followers read it: "SUM(D2:F2)" one row down is "SUM(D3:F3)";
// "$D$2" stays. Texts in quotes and names of functions are left alone.
std::string MoveReferences(std::string_view text, int64_t rows, int64_t cols) {
    auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto word = [&](char c) {
        return letter(c) || digit(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '!';
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {  // a text, "" inside it for a quote
            const size_t end = text.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            out.append(text.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (i > 0 && word(text[i - 1])) {
            out += text[i++];
            continue;
        }
        size_t j = i;
        const bool colFixed = j < text.size() && text[j] == '$';
        j += colFixed;
        const size_t lettersAt = j;
        while (j < text.size() && letter(text[j])) ++j;
        const size_t letters = j - lettersAt;
        const bool rowFixed = j < text.size() && text[j] == '$';
        j += rowFixed;
        const size_t digitsAt = j;
        while (j < text.size() && digit(text[j])) ++j;
        if (letters == 0 || letters > 3 || j == digitsAt ||
            (j < text.size() && (word(text[j]) || text[j] == '('))) {
            out += text[i++];
            continue;
        }
        int64_t c = 0, r = 0;
        for (size_t k = lettersAt; k < lettersAt + letters; ++k) c = c * 26 + (text[k] - 'A' + 1);
        for (size_t k = digitsAt; k < j && r < (int64_t{1} << 40); ++k) r = r * 10 + (text[k] - '0');
        c = c - 1 + (colFixed ? 0 : cols);
        r = r - 1 + (rowFixed ? 0 : rows);
        if (c < 0 || r < 0) return {};  // off the sheet: no formula we read
        std::string name = CellName(static_cast<uint64_t>(r), static_cast<uint64_t>(c));
        const size_t split = name.find_first_of("0123456789");
        out += (colFixed ? "$" : "") + name.substr(0, split) + (rowFixed ? "$" : "") +
               name.substr(split);
        i = j;
    }
    return out;
}

struct Worksheet : XmlHandler {
    Worksheet(xls::Sheet& sheet, Filler& filler, const std::vector<std::string>& shared,
              const std::string& file, uint64_t partBytes)
        : sheet(sheet), filler(filler), shared(shared), file(file), partBytes(partBytes) {}
    xls::Sheet& sheet;
    Filler& filler;
    const std::vector<std::string>& shared;
    const std::string& file;
    uint64_t partBytes;  // the sheet's XML, as its zip entry claims

    bool inData = false;  // inside <sheetData>
    uint64_t row = 0, nextRow = 0, col = 0, nextCol = 0;
    bool inCell = false, inValue = false, inInline = false;
    // The cell's t attribute; anything else reads as a number, as "n" does.
    enum class Type : uint8_t { Number, Shared, Inline, String, Boolean, Error, Date } type{};
    std::string value;
    RunText inlineText;
    // The cell's formula (<f>); a shared one's followers have no text of
    // their own and take their master's, moved by their distance from it.
    bool recalculate = false;  // the workbook asks for it: every result is stale
    bool hasFormula = false, inFormula = false;
    std::string formula, sharedIndex;
    struct Master {
        std::string text;
        uint64_t row, col;
    };
    std::map<std::string, Master> masters;

    [[noreturn]] void Bad(const std::string& what) {
        Damaged(file, "工作表“" + sheet.name() + "”" + what);
    }

    // <dimension ref="A1:M65536">: room for the cells it claims, so that the
    // sheet's store need not regrow (the claim is only a hint: the sheet keeps
    // to its limits whatever it says, and a ref we cannot read is passed over).
    // Room only for as many cells as the part's bytes can hold and the
    // workbook has left: a small file of many sheets each claiming the
    // largest sheet reserves no more than its cells take.
    void Reserve(std::optional<std::string_view> ref) {
        if (!ref) return;
        const std::string_view text = *ref;
        const auto last = ParseRef(text.substr(text.find(':') + 1));
        if (!last) return;
        const uint64_t rows = std::min<uint64_t>(last->first + 1, xls::Sheet::kMaxRows);
        const uint64_t cols = std::min<uint64_t>(last->second + 1, xls::Sheet::kMaxCols);
        const size_t cells = filler.ReservableCells(rows * cols, partBytes);
        sheet.reserve(static_cast<uint32_t>(std::min<uint64_t>(rows, cells)), cells);
    }

    // <mergeCell ref="C2:C36">; a ref we cannot read is passed over.
    void Merge(std::optional<std::string_view> ref) {
        if (!ref) return;
        const std::string_view text = *ref;
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) return;
        const auto first = ParseRef(text.substr(0, colon)), last = ParseRef(text.substr(colon + 1));
        if (first && last) filler.Merge(sheet, first->first, first->second, last->first, last->second);
    }

    static Type TypeOf(std::string_view t) {
        if (t == "s") return Type::Shared;
        if (t == "inlineStr") return Type::Inline;
        if (t == "str") return Type::String;
        if (t == "b") return Type::Boolean;
        if (t == "e") return Type::Error;
        if (t == "d") return Type::Date;
        return Type::Number;
    }

    void Start(const XmlName& name, const XmlAttributes& attributes) override {
        const XmlText& local = name.local;
        if (!inData) {
            if (local == "dimension") Reserve(attributes.Get("ref"));
            if (local == "sheetData") inData = true;
            if (local == "mergeCell") Merge(attributes.Get("ref"));
            return;
        }
        if (inInline) {
            inlineText.Start(local);
        } else if (local == "c") {
            // Every cell of the sheet comes here: its attributes in one pass.
            std::optional<std::string_view> r;
            type = Type::Number;
            for (int i = 0; i < attributes.size(); ++i) {
                const auto a = attributes[i];
                if (a.name.local == "r")
                    r = a.value;
                else if (a.name.local == "t")
                    type = TypeOf(a.value);
            }
            col = nextCol;
            if (r) {
                auto ref = ParseRef(*r);
                if (!ref) Bad("的单元格名“" + std::string(*r) + "”有错");
                row = ref->first;
                col = ref->second;
            }
            nextCol = col + 1;
            value.clear();
            inlineText = {};
            hasFormula = false;
            inCell = true;
        } else if (inCell && local == "v") {
            inValue = true;
        } else if (local == "row") {
            const auto r = attributes.Get("r");
            row = nextRow;
            if (r) {
                auto n = ParseNumber(*r);
                if (!n || *n < 1 || *n > 1e12 || *n != static_cast<uint64_t>(*n))
                    Bad("的行号“" + std::string(*r) + "”有错");
                row = static_cast<uint64_t>(*n) - 1;
            }
            nextRow = row + 1;
            nextCol = 0;
        } else if (inCell && local == "f") {
            hasFormula = inFormula = true;
            formula.clear();
            const auto si = attributes.Get("si");
            sharedIndex = attributes.Get("t") == "shared" && si ? std::string(*si) : "";
        } else if (inCell && local == "is") {
            inInline = true;
        }
    }

    void End(const XmlName& name) override {
        if (!inData) return;
        const XmlText& local = name.local;
        if (inInline) {
            if (local == "is")
                inInline = false;
            else
                inlineText.End(local);
        } else if (local == "v") {
            inValue = false;
        } else if (local == "c" && inCell) {
            inCell = false;
            // A stored result of a workbook that asks for a recalculation
            // stays beside the formula: the formula decides.
            if (hasFormula && (recalculate || (value.empty() && type != Type::Inline))) {
                Uncomputed();
                if (value.empty()) return;
            }
            filler.Put(sheet, row, col, CellValue());
        } else if (local == "f") {
            inFormula = false;
            if (!sharedIndex.empty() && !formula.empty())
                masters[sharedIndex] = {formula, row, col};
        } else if (local == "sheetData") {
            inData = false;
        }
    }

    void Text(std::string_view piece) override {
        if (inInline)
            inlineText.Text(piece, file);
        else if (inValue)
            AppendText(value, piece, file);
        else if (inFormula)
            AppendText(formula, piece, file);
    }

    // A formula whose stored result does not count: kept to be computed, its
    // cell left without a value.
    void Uncomputed() {
        std::string text = formula;
        if (text.empty() && !sharedIndex.empty()) {
            const auto master = masters.find(sharedIndex);
            if (master != masters.end())
                text = MoveReferences(master->second.text, static_cast<int64_t>(row - master->second.row),
                                      static_cast<int64_t>(col - master->second.col));
        }
        filler.Formula(sheet, row, col, std::move(text));
    }

    xls::CellValue CellValue() {
        auto where = [&] { return "的单元格 " + CellName(row, col); };
        if (type == Type::Inline) return xls::CellValue::Text(std::move(inlineText.text));
        if (type == Type::String) return xls::CellValue::Text(std::move(value));
        if (value.empty()) return {};  // a cell with a format only
        if (type == Type::Shared) {
            auto n = ParseNumber(value);
            if (!n || *n < 0 || *n >= static_cast<double>(shared.size()) ||
                *n != static_cast<size_t>(*n))
                Bad(where() + "引用的共享文字不存在");
            return xls::CellValue::Text(shared[static_cast<size_t>(*n)]);
        }
        if (type == Type::Boolean)
            return {xls::CellKind::Boolean, value == "1" || value == "true" ? 1.0 : 0.0, {}};
        if (type == Type::Error)
            return {xls::CellKind::Error, static_cast<double>(ErrorCode(value).value_or(0x0F)), {}};
        if (type == Type::Date) {
            if (auto serial = DateSerial(value)) return xls::CellValue::Number(*serial);
            return xls::CellValue::Text(std::move(value));
        }
        auto n = ParseNumber(value);
        if (!n) Bad(where() + "的数值“" + value.substr(0, 40) + "”有错");
        return xls::CellValue::Number(*n);
    }
};

}  // namespace

cj::Result<xls::Workbook> ReadXlsx(std::span<const uint8_t> bytes, const std::string& file) {
    return Guarded(file, [&] {
        ZipArchive zip(bytes, file);
        if (!zip.Has("xl/workbook.xml"))
            Fail(cj::ErrorCode::BadFormat,
                 "文件“" + file + "”不是 .xlsx 工作簿：缺少 xl/workbook.xml");
        Relations relations(file);
        if (zip.Has("xl/_rels/workbook.xml.rels"))
            ParseXml(zip, "xl/_rels/workbook.xml.rels", relations, file);
        Filler filler(file);
        SheetList list(filler);
        ParseXml(zip, "xl/workbook.xml", list, file);

        SharedStrings shared(file);
        std::string sharedPart = "xl/sharedStrings.xml";
        for (const auto& [id, target] : relations.byId)
            if (target.kind == "sharedStrings") sharedPart = target.part;
        if (zip.Has(sharedPart)) ParseXml(zip, sharedPart, shared, file);

        xls::Workbook book;
        for (const auto& entry : list.sheets) {
            xls::Sheet& sheet = book.add_sheet(entry.name);
            auto target = relations.byId.find(entry.relation);
            // Chart and dialog sheets hold no cells: they stay empty sheets.
            if (target == relations.byId.end() || target->second.kind != "worksheet") continue;
            if (!zip.Has(target->second.part))
                Damaged(file, "缺少工作表“" + entry.name + "”的数据");
            Worksheet reader(sheet, filler, shared.strings, file, zip.SizeOf(target->second.part));
            reader.recalculate = list.recalculate;
            ParseXml(zip, target->second.part, reader, file);
        }
        if (book.sheets().empty()) Damaged(file, "其中没有工作表");
        return book;
    });
}

}  // namespace files
