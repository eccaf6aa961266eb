// Differential libFuzzer target: a grade made from the input bytes, and
// statements in the shapes the summary sends with variants of their numbers,
// answered once by the grade model and once by SQLite. Where the model answers
// it must give exactly SQLite's answer; a disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/query/query.h"
#include "stats/grade.h"
#include "stats/grade_query.h"

namespace {

// A cursor over the fuzz input. Once the bytes run out, Next keeps returning 0, so the generators
// below always finish their values.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Reads the kind byte and the value byte before the switch, so every kind consumes two bytes.
// Kinds 3 and 5 read a third. Kinds 8 to 11 fall to the default, which weights plain numbers. The
// value is (byte % 241) / 2, so it runs from 0 to 120 in steps of 0.5; byte 255 gives 14 / 2 = 7.
xls::CellValue Cell(Bytes& in) {
    const uint8_t kind = in.Next() % 12;
    const double v = (in.Next() % 241) / 2.0;
    switch (kind) {
        case 0:
            return {};
        case 1:
            return xls::CellValue::Text("缺考");
        case 2:
            // A whole number held as text with blanks around it, e.g. " 7 ".
            return xls::CellValue::Text(" " + std::to_string(static_cast<int>(v)) + " ");
        case 3:
            // Adds up to 255/997 ≈ 0.256 so that values fall between the half steps.
            return xls::CellValue::Number(v + in.Next() / 997.0);
        case 4:
            return xls::CellValue::Number(-v);
        case 5:
            return {xls::CellKind::Boolean, static_cast<double>(in.Next() & 1), {}};
        case 6:
            return {xls::CellKind::Error, 7, {}};
        case 7:
            return xls::CellValue::Number(-0.0);
        default:
            return xls::CellValue::Number(v);
    }
}

const char* const kColumns[] = {"语文", "数学", "总分"};

// Includes forms that are equal as numbers but differ as text (72, 72.0, 7.2e1). It also includes
// 1e400, which overflows a double, and 9007199254740993, which is 2^53 + 1 and cannot be held
// exactly.
std::string Literal(Bytes& in) {
    static const char* const kLines[] = {"0",   "-0",   "24",  "72", "72.0", "7.2e1", "96.5",
                                         ".5",  "-3",   "1e2", "120.25", "59.999999999999",
                                         "1e400", "9007199254740993"};
    return kLines[in.Next() % (sizeof kLines / sizeof kLines[0])];
}

std::string Statement(Bytes& in) {
    const std::string s = kColumns[in.Next() % 3];
    // The class runs from -1 to 7 ((byte % 9) - 1), so -1 never matches a row.
    const std::string k = std::to_string(static_cast<int>(in.Next() % 9) - 1);
    static const char* const kOps[] = {">=", ">", "<", "<="};
    const std::string op = kOps[in.Next() % 4];
    switch (in.Next() % 7) {
        case 0:
            return "select avg(" + s + ") from [Sheet1$] ";
        case 1:
            return "select avg(" + s + ") from [Sheet1$] where 班级=" + k;
        case 2:
            return "select count(" + s + ") from [Sheet1$] where " + s + op + Literal(in);
        case 3:
            return "select count(" + s + ") from [Sheet1$] where 班级=" + k + " and " + s + op +
                   Literal(in);
        case 4:
            // Compares the class column with a literal, which reaches rows whose class is the text
            // "3".
            return "select count(班级) from [Sheet1$] where 班级=" + Literal(in);
        case 5:
            return "select count(" + s + ") from [Sheet1$] ";
        default:
            return "select " + s + " from [Sheet1$] order by " + s + " desc ";
    }
}

// Flattens a result into strings so that two answers can be compared whole. A failed Open becomes
// the single entry "failed", so both connections must fail together. The first entry joins the
// record count with the first field's name.
std::vector<std::string> Answer(cj::QueryRecordset& rs, const std::string& sql) {
    std::vector<std::string> out;
    if (rs.Open(sql) != 1) return {"failed"};
    out.push_back(std::to_string(rs.RecordCount()) + rs.FieldName(0));
    for (; !rs.IsEof(); rs.MoveNext()) out.push_back(rs.IsNull() ? "NULL" : rs.ReadText());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    xls::Workbook wb;
    xls::Sheet& sheet = wb.add_sheet("Sheet1");
    sheet.set_text(0, 0, "班级");
    for (uint16_t c = 0; c < 3; ++c) sheet.set_text(0, c + 1, kColumns[c]);
    // Up to 63 data rows below the header row.
    const uint32_t rows = in.Next() % 64;
    for (uint32_t r = 1; r <= rows; ++r) {
        // 0–7 give a numeric class, 8 the text "3", and 9 leaves the class empty.
        const uint8_t k = in.Next() % 10;
        if (k < 8) sheet.set_number(r, 0, k);
        else if (k == 8) sheet.set_text(r, 0, "3");
        for (uint16_t c = 1; c <= 3; ++c) {
            xls::CellValue v = Cell(in);
            if (!v.empty()) sheet.set_value(r, c, v);
        }
    }
    // The headers are always written, so a failed load aborts like a disagreement would.
    auto grade = cj::GradeModel::Load(sheet, {"语文", "数学", "总分"});
    if (!grade.ok()) abort();
    auto model = cj::GradeSheetModel(std::make_shared<const cj::GradeModel>(std::move(*grade)),
                                     "Sheet1");
    cj::QueryConnection fast, plain;
    // Both connections share one model and differ only in the fast-path setting.
    plain.SetFastPathEnabled(false);
    if (!fast.Open(wb, "a.xls", false, model).ok() || !plain.Open(wb, "b.xls", false, model).ok())
        abort();
    cj::QueryRecordset f, p;
    f.SetConnection(fast);
    p.SetConnection(plain);
    // Statements are made until the input is used up; the last one may be completed with zero
    // bytes.
    while (!in.empty()) {
        const std::string sql = Statement(in);
        if (Answer(f, sql) != Answer(p, sql)) abort();
    }
    return 0;
}
