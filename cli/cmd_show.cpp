// chengji-cli show [--format table|csv|json]: prints sheet 成绩 of
// 汇总成绩.xls. The table form lines the columns up on a terminal, counting a
// Chinese character as two columns, and starts with the current settings as
// the main window shows them; csv and json print the sheet alone.
// chengji-cli show --analysis prints the sheets of 成绩分析.xlsx as they are in
// the file, read back with libzip and expat.
#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "common/encoding.h"
#include "common/text.h"
#include "platform/xls/workbook.h"
#include "stats/analysis.h"

namespace cj::cli {

namespace {

const char kUsage[] =
    "用法：chengji-cli [--dir 文件夹] show [--format table|csv|json] [--analysis]\n"
    "  显示当前设置和汇总成绩.xls 的工作表“成绩”（默认 table：按列对齐的表格）；\n"
    "  --analysis 显示成绩分析.xlsx 的各张表。\n"
    "usage: chengji-cli [--dir DIR] show [--format table|csv|json] [--analysis]\n";

using Grid = std::vector<std::vector<std::string>>;

std::string CellText(const xls::CellValue& v) {
    switch (v.kind) {
        case xls::CellKind::Text:
            return v.text;
        case xls::CellKind::Number:
            return FormatExact(v.number);
        case xls::CellKind::Boolean:
            return v.number != 0 ? "TRUE" : "FALSE";
        case xls::CellKind::Error:
            return "#错误";
        case xls::CellKind::Empty:
            break;
    }
    return {};
}

Grid SheetGrid(const xls::Sheet& sheet) {
    Grid grid(sheet.row_count(), std::vector<std::string>(sheet.col_count()));
    for (uint32_t r = 0; r < grid.size(); ++r)
        for (uint16_t c = 0; c < sheet.col_count(); ++c) grid[r][c] = CellText(sheet.value(r, c));
    // Trailing empty rows (cells that carry only a frame) are not printed.
    while (!grid.empty() && std::all_of(grid.back().begin(), grid.back().end(),
                                        [](const std::string& s) { return s.empty(); }))
        grid.pop_back();
    return grid;
}

// Terminal columns of a text: East Asian wide and full-width characters take
// two, combining marks none, everything else one.
size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = NextUtf8Char(text, i).value_or(0xFFFD);
        if ((c >= 0x300 && c <= 0x36F) || c == 0x200B || (c >= 0xFE00 && c <= 0xFE0F)) continue;
        bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

void PrintTable(const Grid& grid, std::ostream& out) {
    std::vector<size_t> widths;
    for (const auto& row : grid) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    for (size_t r = 0; r < grid.size(); ++r) {
        std::string line;
        for (size_t c = 0; c < grid[r].size(); ++c) {
            if (c > 0) line += "  ";
            line += grid[r][c];
            line.append(widths[c] - DisplayWidth(grid[r][c]), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
        if (r == 0) {
            size_t total = 0;
            for (size_t w : widths) total += w;
            out << std::string(total + 2 * (widths.empty() ? 0 : widths.size() - 1), '-') << "\n";
        }
    }
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// --- Reading back an .xlsx workbook: the sheets in order, each as a grid of
// the texts its cells hold (numbers shown to two decimals, as the analysis
// formats them). ---

struct XlsxSheet {
    std::string name;
    Grid grid;
};

// The local part of an XML name ("r:id" -> "id").
std::string_view LocalName(const XML_Char* name) {
    std::string_view n(name);
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

const XML_Char* Attribute(const XML_Char** attrs, std::string_view local) {
    for (int i = 0; attrs[i]; i += 2)
        if (LocalName(attrs[i]) == local) return attrs[i + 1];
    return nullptr;
}

// Parses `xml`, calling the handler object's Start, End and Text.
template <class Handler>
bool ParseXml(const std::string& xml, Handler& handler) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &handler);
    XML_SetElementHandler(
        parser,
        [](void* h, const XML_Char* name, const XML_Char** attrs) {
            static_cast<Handler*>(h)->Start(LocalName(name), attrs);
        },
        [](void* h, const XML_Char* name) { static_cast<Handler*>(h)->End(LocalName(name)); });
    XML_SetCharacterDataHandler(parser, [](void* h, const XML_Char* text, int len) {
        static_cast<Handler*>(h)->Text(std::string_view(text, static_cast<size_t>(len)));
    });
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != 0;
    XML_ParserFree(parser);
    return ok;
}

// The workbook's sheets (name, relation id) and the relations' targets.
struct BookHandler {
    std::vector<std::pair<std::string, std::string>> sheets;
    std::map<std::string, std::string> targets;
    void Start(std::string_view name, const XML_Char** attrs) {
        if (name == "sheet") {
            const XML_Char* n = Attribute(attrs, "name");
            const XML_Char* id = Attribute(attrs, "id");
            if (n && id) sheets.emplace_back(n, id);
        } else if (name == "Relationship") {
            const XML_Char* id = Attribute(attrs, "Id");
            const XML_Char* target = Attribute(attrs, "Target");
            if (id && target) targets[id] = target;
        }
    }
    void End(std::string_view) {}
    void Text(std::string_view) {}
};

// The shared strings: the texts of each <si>, phonetic runs left out.
struct SharedStringsHandler {
    std::vector<std::string> strings;
    bool inText = false, inPhonetic = false;
    void Start(std::string_view name, const XML_Char**) {
        if (name == "si") strings.emplace_back();
        if (name == "rPh") inPhonetic = true;
        if (name == "t") inText = !inPhonetic;
    }
    void End(std::string_view name) {
        if (name == "t") inText = false;
        if (name == "rPh") inPhonetic = false;
    }
    void Text(std::string_view text) {
        if (inText && !strings.empty()) strings.back() += text;
    }
};

// The cells of a worksheet.
struct SheetHandler {
    const std::vector<std::string>& shared;
    Grid grid;
    size_t row = 0, col = 0;
    std::string type, value;
    bool inValue = false;

    void Start(std::string_view name, const XML_Char** attrs) {
        if (name == "row") {
            if (const XML_Char* r = Attribute(attrs, "r")) row = std::stoul(r) - 1;
        } else if (name == "c") {
            col = 0;
            if (const XML_Char* r = Attribute(attrs, "r"))
                for (const char* p = r; *p >= 'A' && *p <= 'Z'; ++p)
                    col = col * 26 + (*p - 'A' + 1);
            col = col ? col - 1 : 0;
            const XML_Char* t = Attribute(attrs, "t");
            type = t ? t : "n";
            value.clear();
        } else if (name == "v" || name == "t") {
            inValue = true;
        }
    }
    void End(std::string_view name) {
        if (name == "v" || name == "t") inValue = false;
        if (name != "c") return;
        std::string text = value;
        if (type == "s") {
            const size_t i = std::strtoul(value.c_str(), nullptr, 10);
            text = i < shared.size() ? shared[i] : std::string();
        } else if (type == "n" && !value.empty()) {
            text = FormatFigure(std::strtod(value.c_str(), nullptr));
        }
        if (grid.size() <= row) grid.resize(row + 1);
        if (grid[row].size() <= col) grid[row].resize(col + 1);
        grid[row][col] = std::move(text);
    }
    void Text(std::string_view text) {
        if (inValue) value += text;
    }
};

Result<std::string> ZipEntry(zip_t* zip, const std::string& name, const std::string& file) {
    zip_stat_t st;
    zip_file_t* entry = nullptr;
    if (zip_stat(zip, name.c_str(), 0, &st) == 0) entry = zip_fopen(zip, name.c_str(), 0);
    if (!entry)
        return Error{ErrorCode::BadFormat, "“" + file + "”中没有“" + name + "”，文件可能已损坏"};
    std::string bytes(st.size, '\0');
    const zip_int64_t read = zip_fread(entry, bytes.data(), st.size);
    zip_fclose(entry);
    if (read != static_cast<zip_int64_t>(st.size))
        return Error{ErrorCode::BadFormat,
                     "“" + file + "”中的“" + name + "”无法读出，文件可能已损坏"};
    return bytes;
}

Result<std::vector<XlsxSheet>> ReadXlsxSheets(const std::filesystem::path& path) {
    const std::string file = PathText(path);
    // libzip would wait on a FIFO in open().
    if (Status regular = RefuseIrregularFile(path); !regular) return regular.error();
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!zip) return Error{ErrorCode::BadFormat, "“" + file + "”不是可以读取的 .xlsx 文件"};
    auto fail = [&](Error e) {
        zip_close(zip);
        return e;
    };
    auto corrupt = [&](const std::string& name) {
        return fail(Error{ErrorCode::BadFormat,
                          "“" + file + "”中的“" + name + "”无法解析，文件可能已损坏"});
    };
    BookHandler book;
    for (const char* name : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels"}) {
        auto xml = ZipEntry(zip, name, file);
        if (!xml) return fail(xml.error());
        if (!ParseXml(*xml, book)) return corrupt(name);
    }
    SharedStringsHandler shared;
    if (zip_name_locate(zip, "xl/sharedStrings.xml", 0) >= 0) {
        auto xml = ZipEntry(zip, "xl/sharedStrings.xml", file);
        if (!xml) return fail(xml.error());
        if (!ParseXml(*xml, shared)) return corrupt("xl/sharedStrings.xml");
    }
    std::vector<XlsxSheet> sheets;
    for (const auto& [name, id] : book.sheets) {
        std::string target = book.targets[id];
        target = target.starts_with("/") ? target.substr(1) : "xl/" + target;
        auto xml = ZipEntry(zip, target, file);
        if (!xml) return fail(xml.error());
        SheetHandler cells{shared.strings, {}, 0, 0, {}, {}, false};
        if (!ParseXml(*xml, cells)) return corrupt(target);
        sheets.push_back({name, std::move(cells.grid)});
    }
    zip_close(zip);
    return sheets;
}

// Whether there is a file at `path`; if not, says that there is no `what`
// yet and how to make it.
bool FileExists(Context& ctx, const std::filesystem::path& path, const std::string& what,
                const std::string& how) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    ctx.messages.ShowMessage("还没有" + what + "“" + PathText(path) + "”，" + how,
                             MessageIcon::Warning);
    return false;
}

// show --analysis: every sheet of 成绩分析.xlsx with its rows.
int ShowAnalysis(Context& ctx) {
    const auto path = AnalysisWorkbookPath(ctx.state.AppDir);
    if (!FileExists(ctx, path, "成绩分析文件", "请先运行 chengji-cli process 处理成绩"))
        return kExitFailure;
    auto sheets = ReadXlsxSheets(path);
    if (!sheets) {
        ctx.messages.ShowMessage(sheets.error().message, MessageIcon::Warning);
        return kExitFailure;
    }
    std::ostringstream out;
    for (const XlsxSheet& sheet : *sheets) {
        out << "【" << sheet.name << "】\n";
        PrintTable(sheet.grid, out);
        out << "\n";
    }
    std::cout << out.str();
    return kExitOk;
}

}  // namespace

int CmdShow(Context& ctx, const std::vector<std::string>& args) {
    std::string format = "table";
    bool analysis = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help") {
            std::cout << kUsage;
            return kExitOk;
        }
        if (args[i] == "--analysis") {
            analysis = true;
        } else if (args[i] == "--format" && i + 1 < args.size()) {
            format = args[++i];
        } else if (args[i].starts_with("--format=")) {
            format = args[i].substr(9);
        } else {
            std::cerr << "chengji-cli show：未知的参数“" << args[i] << "”\n" << kUsage;
            return kExitUsage;
        }
    }
    if (format != "table" && format != "csv" && format != "json") {
        std::cerr << "chengji-cli show：未知的格式“" << format << "”\n" << kUsage;
        return kExitUsage;
    }
    if (analysis) {
        if (format != "table") {
            std::cerr << "chengji-cli show：--analysis 只能以表格（table）显示\n" << kUsage;
            return kExitUsage;
        }
        return ShowAnalysis(ctx);
    }

    const auto path = SummaryWorkbookPath(ctx.state.AppDir);
    if (!FileExists(ctx, path, "汇总成绩文件", "请先运行 chengji-cli apply 生成汇总表"))
        return kExitFailure;
    Result<xls::Workbook> book = xls::ReadWorkbook(path);
    if (!book.ok()) {
        ctx.messages.ShowMessage(book.error().message, MessageIcon::Warning);
        return kExitFailure;
    }
    const xls::Sheet* sheet = book->find_sheet("成绩");
    if (sheet == nullptr) {
        ctx.messages.ShowMessage("“" + PathText(path) + "”中没有工作表“成绩”",
                                 MessageIcon::Warning);
        return kExitFailure;
    }
    const Grid grid = SheetGrid(*sheet);

    std::ostringstream out;
    if (format == "table") {
        out << "处理的学科：" << ctx.labels.subjectList << "\n"
            << "处理的班级数：" << ctx.labels.classCount << "\n"
            << "成绩项目：" << ctx.labels.topN << "\n\n";
        PrintTable(grid, out);
    } else if (format == "csv") {
        for (const auto& row : grid) {
            for (size_t c = 0; c < row.size(); ++c) out << (c ? "," : "") << CsvField(row[c]);
            out << "\n";
        }
    } else {
        out << "{\"sheet\": " << JsonString(sheet->name()) << ", \"rows\": [";
        for (size_t r = 0; r < grid.size(); ++r) {
            out << (r ? ",\n  [" : "\n  [");
            for (size_t c = 0; c < grid[r].size(); ++c)
                out << (c ? ", " : "") << JsonString(grid[r][c]);
            out << "]";
        }
        out << "\n]}\n";
    }
    std::cout << out.str();
    return kExitOk;
}

}  // namespace cj::cli
