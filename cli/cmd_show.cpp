// chengji-cli show [--format table|csv|json]: prints sheet 成绩 of
// 汇总成绩.xls. The table form lines the columns up on a terminal, counting a
// Chinese character as two columns, and starts with the current settings as
// the main window shows them; csv and json print the sheet alone.
// chengji-cli show --analysis prints the sheets of 成绩分析.xlsx as they are in
// the file, read back by the program's one .xlsx reader (platform/files).
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "common/encoding.h"
#include "common/text.h"
#include "platform/files/spreadsheet.h"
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

// A cell as shown: a number exactly, or (the analysis) to two decimals.
std::string CellText(const xls::CellValue& v, bool twoDecimals = false) {
    switch (v.kind) {
        case xls::CellKind::Text:
            return v.text;
        case xls::CellKind::Number:
            return twoDecimals ? FormatFigure(v.number) : FormatExact(v.number);
        case xls::CellKind::Boolean:
            return v.number != 0 ? "TRUE" : "FALSE";
        case xls::CellKind::Error:
            return "#错误";
        case xls::CellKind::Empty:
            break;
    }
    return {};
}

Grid SheetGrid(const xls::Sheet& sheet, bool twoDecimals = false) {
    Grid grid(sheet.row_count(), std::vector<std::string>(sheet.col_count()));
    for (uint32_t r = 0; r < grid.size(); ++r)
        for (uint16_t c = 0; c < sheet.col_count(); ++c)
            grid[r][c] = CellText(sheet.value(r, c), twoDecimals);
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

// The settings as the main window shows them.
std::string SettingsLines(const Context& ctx) {
    return "处理的学科：" + ctx.labels.subjectList + "\n" + "处理的班级数：" +
           ctx.labels.classCount + "\n" + "成绩项目：" + ctx.labels.topN + "\n";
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
    auto book = files::ReadSpreadsheet(path);
    if (!book) {
        ctx.messages.ShowMessage("成绩分析文件“" + PathText(path) + "”无法读取：" +
                                     book.error().message,
                                 MessageIcon::Warning);
        return kExitFailure;
    }
    // Any file reads as text; only a workbook with the ranks is the analysis.
    if (!book->find_sheet("成绩排名")) {
        ctx.messages.ShowMessage("“" + PathText(path) + "”不是成绩分析表（没有工作表“成绩排名”）",
                                 MessageIcon::Warning);
        return kExitFailure;
    }
    std::ostringstream out;
    for (const xls::Sheet& sheet : book->sheets()) {
        out << "【" << sheet.name() << "】\n";
        PrintTable(SheetGrid(sheet, true), out);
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
    std::error_code ec;
    if (format == "table" && !std::filesystem::exists(path, ec)) {
        // The settings still show; the summary is what is missing.
        std::cout << SettingsLines(ctx);
        ctx.messages.ShowMessage("还没有汇总表“" + PathText(path) +
                                     "”：请先运行 chengji-cli apply 应用设置，生成汇总表",
                                 MessageIcon::None);
        return kExitOk;
    }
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
        out << SettingsLines(ctx) << "\n";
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
