// The grade model (see grade.h): the score rules and the sorted sets.
#include "stats/grade.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

#include "common/text.h"
#include "platform/query/table.h"

namespace cj {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Scores are nearly always whole numbers or halves within a few hundred: then
// twice each value is a small whole number, and counting sorts them. Values
// are added one by one (NaN, no score, is not added); Range() gives twice the
// lowest value and the count of slots, or nullopt when a value is no such
// number, the range is wide (its slots, in each of `sets` sets, would take
// more room than `count` values) or a value is a negative zero, which must
// keep its sign.
class HalvesRange {
  public:
    int64_t base = 0;
    size_t slots = 0;

    void Add(double v) {
        constexpr double kLimit = 1e6;
        // The range first: a double beyond int64_t has no conversion.
        if (!(std::fabs(v) < kLimit)) {
            halves_ = false;
            return;
        }
        const double twice = v * 2;
        const auto k = static_cast<int64_t>(twice);
        if (static_cast<double>(k) != twice || (k == 0 && std::signbit(v))) {
            halves_ = false;
            return;
        }
        lo_ = std::min(lo_, k);
        hi_ = std::max(hi_, k);
    }
    std::optional<HalvesRange> Range(size_t count, size_t sets = 1) const {
        if (!halves_) return std::nullopt;
        HalvesRange r;
        if (lo_ > hi_) return r;  // nothing added
        r.base = lo_;
        r.slots = static_cast<size_t>(hi_ - lo_) + 1;
        if (r.slots > (4 * count + 1024) / sets) return std::nullopt;
        return r;
    }
    // The slot of a value added, in the range Range() gave.
    size_t Slot(double v) const { return static_cast<size_t>(static_cast<int64_t>(v * 2) - base); }

  private:
    bool halves_ = true;
    int64_t lo_ = INT64_MAX, hi_ = INT64_MIN;
};

// Writes the values counted in `count` (by slot of `range`) ascending.
void FillCounted(const HalvesRange& range, std::span<const uint32_t> count,
                 std::vector<double>& out) {
    out.clear();
    out.reserve(std::accumulate(count.begin(), count.end(), size_t{0}));
    for (size_t k = 0; k < range.slots; ++k)
        out.insert(out.end(), count[k], ScoreSet::SlotScore(range.base, k));
}

bool SortWholesAndHalves(std::vector<double>& values) {
    HalvesRange seen;
    for (double v : values) seen.Add(v);
    const auto range = seen.Range(values.size());
    if (!range) return false;
    std::vector<uint32_t> count(range->slots);
    for (double v : values) ++count[range->Slot(v)];
    FillCounted(*range, count, values);
    return true;
}

// Sorts doubles (no NaN) ascending with a byte-wise radix sort on their bit
// patterns, several times faster than a comparison sort on a 65,535-row
// column. Flipping the sign bit of positives and every bit of negatives makes
// the patterns order as the numbers do.
void SortValues(std::vector<double>& values) {
    const size_t n = values.size();
    if (n < 64) {
        std::sort(values.begin(), values.end());
        return;
    }
    if (SortWholesAndHalves(values)) return;
    std::vector<uint64_t> keys(n), scratch(n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t bits = std::bit_cast<uint64_t>(values[i]);
        keys[i] = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
    }
    // All eight byte histograms in one read; a byte that every key shares
    // (the low bytes of scores in halves, the high ones of a narrow range)
    // needs no pass.
    std::vector<std::array<size_t, 256>> count(8);
    for (uint64_t k : keys)
        for (int d = 0; d < 8; ++d) ++count[d][(k >> (8 * d)) & 0xFF];
    for (int d = 0; d < 8; ++d) {
        const int shift = 8 * d;
        if (count[d][(keys[0] >> shift) & 0xFF] == n) continue;
        size_t offset[256], total = 0;
        for (int b = 0; b < 256; ++b) offset[b] = total, total += count[d][b];
        for (uint64_t k : keys) scratch[offset[(k >> shift) & 0xFF]++] = k;
        keys.swap(scratch);
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = keys[i];
        values[i] = std::bit_cast<double>((k >> 63) ? k & ~(uint64_t{1} << 63) : ~k);
    }
}

bool IsBlankText(const xls::Sheet& sheet, const xls::Sheet::CellData& cell) {
    return cell.kind == xls::CellKind::Text && sheet.text_of(cell).empty();
}

// The text a cell shows, for the text columns.
std::string CellText(const xls::Sheet& sheet, const xls::Sheet::CellData& cell) {
    switch (cell.kind) {
        case xls::CellKind::Text:
            return std::string(sheet.text_of(cell));
        case xls::CellKind::Number:
            return FormatExact(cell.number);
        case xls::CellKind::Boolean:
            return cell.number != 0 ? "TRUE" : "FALSE";
        default:
            return {};
    }
}

}  // namespace

namespace {

// The text with blanks trimmed and full-width digits, point and signs as ASCII
// (U+FF10 … U+FF19, U+FF0E, U+FF0B, U+FF0D: EF BC 90 … 99, 8E, 8B, 8D in UTF-8).
std::string AsciiNumberText(std::string_view text) {
    text = TrimBlanks(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b1 = static_cast<unsigned char>(i + 1 < text.size() ? text[i + 1] : 0);
        const auto b2 = static_cast<unsigned char>(i + 2 < text.size() ? text[i + 2] : 0);
        if (static_cast<unsigned char>(text[i]) == 0xEF && b1 == 0xBC &&
            ((b2 >= 0x90 && b2 <= 0x99) || b2 == 0x8E || b2 == 0x8B || b2 == 0x8D)) {
            out += b2 == 0x8E   ? '.'
                   : b2 == 0x8B ? '+'
                   : b2 == 0x8D ? '-'
                                : static_cast<char>('0' + (b2 - 0x90));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of a Chinese numeral of the kind that numbers classes: 三, 十一,
// 二十, 一百零一, 两; nullopt for anything else (two digits in a row, no digit).
std::optional<double> ChineseNumeral(std::u32string_view s) {
    static const std::u32string_view kDigits = U"零一二三四五六七八九";
    if (s.empty()) return std::nullopt;
    double total = 0;
    int pending = -1;  // a digit waiting for its unit
    for (char32_t c : s) {
        int digit = c == U'两' ? 2 : c == U'〇' ? 0 : -1;
        if (const size_t at = kDigits.find(c); at != std::u32string_view::npos)
            digit = static_cast<int>(at);
        if (digit >= 0) {
            if (pending > 0) return std::nullopt;  // "二三"
            pending = digit;
        } else if (c == U'十' || c == U'百') {
            const double unit = c == U'十' ? 10 : 100;
            total += (pending < 0 ? 1 : pending) * unit;
            pending = -1;
        } else {
            return std::nullopt;
        }
    }
    return total + (pending < 0 ? 0 : pending);
}

bool IsChineseNumeral(char32_t c) {
    return std::u32string_view(U"零〇一二两三四五六七八九十百").find(c) != std::u32string_view::npos;
}

std::u32string ToUtf32(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += n;
    }
    return out;
}

// A class in a text: a plain number; else the one run of Arabic digits; else
// the Chinese numeral before 班 (the longest that reads); else the one run of
// Chinese numerals. `plain` tells whether the text was a plain number.
std::optional<double> ClassInText(std::string_view text, bool& plain) {
    const std::string ascii = AsciiNumberText(text);
    plain = true;
    if (auto v = ParseNumericText(ascii)) return v;
    plain = false;
    std::vector<std::string> arabic;
    for (size_t i = 0; i < ascii.size();) {
        if (ascii[i] < '0' || ascii[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < ascii.size() && ascii[j] >= '0' && ascii[j] <= '9') ++j;
        arabic.push_back(ascii.substr(i, j - i));
        i = j;
    }
    if (arabic.size() == 1) return ParseNumericText(arabic[0]);
    if (!arabic.empty()) return std::nullopt;

    const std::u32string u = ToUtf32(ascii);
    if (const size_t ban = u.find(U'班'); ban != std::u32string::npos) {
        size_t start = ban;
        while (start > 0 && IsChineseNumeral(u[start - 1])) --start;
        for (size_t from = start; from < ban; ++from)  // the longest that reads
            if (auto v = ChineseNumeral(std::u32string_view(u).substr(from, ban - from))) return v;
    }
    std::vector<std::u32string_view> runs;
    for (size_t i = 0; i < u.size();) {
        if (!IsChineseNumeral(u[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < u.size() && IsChineseNumeral(u[j])) ++j;
        runs.push_back(std::u32string_view(u).substr(i, j - i));
        i = j;
    }
    if (runs.size() == 1) return ChineseNumeral(runs[0]);
    return std::nullopt;
}

}  // namespace

std::optional<double> TextScore(std::string_view text) {
    return ParseNumericText(AsciiNumberText(text));
}

std::optional<double> ReadClass(const xls::Sheet& sheet, const xls::Sheet::CellData& cell) {
    bool plain = false;
    if (cell.kind == xls::CellKind::Text) return ClassInText(sheet.text_of(cell), plain);
    return ReadScore(sheet, cell);
}

const xls::Sheet* ScoreSheet(const xls::Workbook& book) {
    for (const xls::Sheet& sheet : book.sheets())
        if (EqualIgnoringAsciiCase(sheet.name(), "Sheet1")) return &sheet;
    return nullptr;
}

bool IsAbsenceMark(std::string_view text) {
    text = TrimBlanks(text);
    for (std::string_view mark : {"缺考", "缺", "缺席", "免考", "-", "/", "－", "／"})
        if (text == mark) return true;
    return false;
}

ScoreSet ScoreSet::Of(std::vector<double> scores) {
    ScoreSet set;
    for (double x : scores) set.sum_ += x;
    std::sort(scores.begin(), scores.end());
    set.sorted_ = std::move(scores);
    return set;
}

void ScoreSet::OfColumn(std::span<const double> values, std::span<const int> classIndex,
                        size_t classes, ScoreSet& grade, std::vector<ScoreSet>& byClass) {
    // The sums are added in sheet order; the sets of wholes and halves are
    // counted in one pass over the column, by class, others are gathered and
    // sorted.
    const size_t records = values.size();
    grade = ScoreSet();
    byClass.assign(classes, ScoreSet());
    HalvesRange seen;
    std::vector<size_t> classSize(classes);
    for (size_t r = 0; r < records; ++r) {
        const double v = values[r];
        if (std::isnan(v)) continue;
        grade.sum_ += v;
        if (classIndex[r] >= 0) {
            byClass[classIndex[r]].sum_ += v;
            ++classSize[classIndex[r]];
        }
        seen.Add(v);
    }
    // Counts for every class and the grade, as long as they take no more room
    // than the scores would (a class column of 考号 makes thousands of classes).
    if (const auto range = seen.Range(records, classes + 1)) {
        // Slot k of class c (the last row of counts: no class) at c * slots + k.
        const size_t slots = range->slots;
        std::vector<uint32_t> count((classes + 1) * slots);
        for (size_t r = 0; r < records; ++r) {
            const double v = values[r];
            if (std::isnan(v)) continue;
            const size_t c = classIndex[r] >= 0 ? static_cast<size_t>(classIndex[r]) : classes;
            ++count[c * slots + range->Slot(v)];
        }
        std::vector<uint32_t> all(slots);
        auto countIn = [&](ScoreSet& set, std::span<const uint32_t> own) {
            set.base_ = range->base;
            set.below_.assign(slots + 1, 0);
            for (size_t k = 0; k < slots; ++k) set.below_[k + 1] = set.below_[k] + own[k];
        };
        for (size_t c = 0; c <= classes; ++c) {
            const std::span<const uint32_t> own(count.data() + c * slots, slots);
            for (size_t k = 0; k < slots; ++k) all[k] += own[k];
            if (c < classes) countIn(byClass[c], own);
        }
        countIn(grade, all);
        return;
    }
    grade.sorted_.reserve(records);
    for (size_t k = 0; k < classes; ++k) byClass[k].sorted_.reserve(classSize[k]);
    for (size_t r = 0; r < records; ++r) {
        const double v = values[r];
        if (std::isnan(v)) continue;
        grade.sorted_.push_back(v);
        if (classIndex[r] >= 0) byClass[classIndex[r]].sorted_.push_back(v);
    }
    SortValues(grade.sorted_);
    for (ScoreSet& set : byClass) SortValues(set.sorted_);
}

double ScoreSet::operator[](size_t i) const {
    if (!counted()) return sorted_[i];
    // The slot whose scores hold position i: the last k with below_[k] <= i.
    const auto after = std::upper_bound(below_.begin(), below_.end(), i);
    return SlotScore(base_, static_cast<size_t>(after - below_.begin()) - 1);
}

namespace {

// The scores before the first slot whose score s has !before(s): slot scores
// ascend, so the slots split as the sorted scores would.
template <class Before>
size_t CountBefore(const std::vector<uint32_t>& below, int64_t base, Before before) {
    size_t lo = 0, hi = below.size() - 1;  // the answer is a slot in [lo, hi]
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (before(ScoreSet::SlotScore(base, mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return below[lo];
}

}  // namespace

std::optional<size_t> ScoreSet::SlotOf(double line) const {
    const double twice = line * 2;
    if (!(std::fabs(twice) < 2e6) || twice != std::trunc(twice)) return std::nullopt;
    const int64_t k = static_cast<int64_t>(twice) - base_;
    if (k < 0 || k + 1 >= static_cast<int64_t>(below_.size())) return std::nullopt;
    return static_cast<size_t>(k);
}

size_t ScoreSet::Lower(double line) const {
    if (!counted())
        return static_cast<size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), line) -
                                   sorted_.begin());
    if (const auto k = SlotOf(line)) return below_[*k];
    return CountBefore(below_, base_, [line](double x) { return x < line; });
}

size_t ScoreSet::Upper(double line) const {
    if (!counted())
        return static_cast<size_t>(std::upper_bound(sorted_.begin(), sorted_.end(), line) -
                                   sorted_.begin());
    if (const auto k = SlotOf(line)) return below_[*k + 1];
    return CountBefore(below_, base_, [line](double x) { return !(line < x); });
}

std::vector<double> ScoreSet::Ascending() const {
    if (!counted()) return sorted_;
    std::vector<double> out;
    out.reserve(size());
    ForEachScore([&](double x, size_t n) { out.insert(out.end(), n, x); });
    return out;
}

int GradeModel::ColumnOf(std::string_view heading) const {
    for (size_t i = 0; i < headings_.size(); ++i)
        if (headings_[i] == heading) return static_cast<int>(i);
    return -1;
}

const ScoreSet& GradeModel::Class(int column, double classValue) const {
    static const ScoreSet kEmpty;
    auto found = std::lower_bound(classValues_.begin(), classValues_.end(), classValue);
    if (found == classValues_.end() || *found != classValue) return kEmpty;
    return columns_[column].byClass[found - classValues_.begin()];
}

std::string_view GradeModel::MarkText(int column, size_t record) const {
    auto at = std::lower_bound(marks_.begin(), marks_.end(), record,
                               [](const Mark& m, size_t r) { return m.record < r; });
    for (; at != marks_.end() && at->record == record; ++at)
        if (at->column == column) return markTexts_[static_cast<size_t>(at - marks_.begin())];
    return {};
}

cj::Result<GradeModel> GradeModel::Load(const xls::Sheet& sheet,
                                        const std::vector<std::string>& headings,
                                        const std::vector<std::string>& textHeadings) {
    GradeModel m;
    m.headings_.push_back(kClassHeading);
    for (const std::string& h : headings)
        if (std::find(m.headings_.begin(), m.headings_.end(), h) == m.headings_.end())
            m.headings_.push_back(h);

    // What each sheet column is to the loader: the column read from it (the
    // first one on row 1 with its heading), the text kept from it, and
    // whether it tells a student's row from an empty one (考号 and 姓名, read
    // or not).
    struct Role {
        int column = -1;
        int text = -1;
        bool identifies = false;
    };
    // Cells right of the last heading or value are blank, and blank cells are
    // passed over: every column may have a role, none needs the sheet's width.
    constexpr uint16_t kColumns = xls::Sheet::kMaxCols;
    std::vector<Role> roles(kColumns);
    std::vector<std::string_view> headingAt(kColumns);
    for (const auto& cell : sheet.rows().empty() ? xls::Sheet::Row() : sheet.rows()[0])
        headingAt[cell.col] = sheet.text_of(cell);
    auto heading = [&](uint16_t c) { return headingAt[c]; };
    m.columns_.resize(m.headings_.size());
    for (size_t i = 0; i < m.headings_.size(); ++i) {
        int found = -1;
        for (uint16_t c = 0; c < kColumns && found < 0; ++c)
            if (heading(c) == m.headings_[i]) found = c;
        if (found < 0)
            return cj::Error{cj::ErrorCode::NotFound,
                             "成绩表中没有“" + m.headings_[i] + "”一栏。"};
        roles[found].column = static_cast<int>(i);
        m.columns_[i].sheetCol = static_cast<uint16_t>(found);
    }
    for (uint16_t c = 0; c < kColumns; ++c)
        roles[c].identifies = heading(c) == "考号" || heading(c) == "姓名";
    for (size_t i = 0; i < textHeadings.size(); ++i) {
        for (uint16_t c = 0; c < kColumns; ++c) {
            if (heading(c) == textHeadings[i]) {
                if (roles[c].text < 0) roles[c].text = static_cast<int>(i);
                break;
            }
        }
    }

    const int totalColumn = m.ColumnOf(kTotalHeading);
    m.records_ = query::RecordsOf(sheet);
    for (Column& col : m.columns_) col.values.assign(m.records_, kNone);
    m.student_.assign(m.records_, 0);
    std::vector<CellFinding> findings;
    m.texts_.resize(textHeadings.size());
    for (cj::TextList& t : m.texts_) t.reserve(m.records_);
    const auto& rows = sheet.rows();
    auto note = [&](CellFinding::Kind kind, size_t r, const xls::Sheet::CellData& cell) {
        findings.push_back({kind, static_cast<uint32_t>(r), cell.col, CellText(sheet, cell)});
    };
    for (size_t r = 1; r <= m.records_; ++r) {
        bool student = false, anything = false;
        for (const auto& cell : rows[r]) {
            if (cell.kind == xls::CellKind::Empty || IsBlankText(sheet, cell)) continue;
            anything = true;
            const Role& role = roles[cell.col];
            student |= role.identifies;
            if (role.text >= 0) m.texts_[role.text].push_back(CellText(sheet, cell));
            const int i = role.column;
            if (i < 0) continue;
            double& value = m.columns_[i].values[r - 1];
            if (i == 0) {  // the class column
                bool plain = true;
                std::optional<double> k = cell.kind == xls::CellKind::Text
                                              ? ClassInText(sheet.text_of(cell), plain)
                                              : ReadScore(sheet, cell);
                if (k) value = *k;
                if (k && !plain) note(CellFinding::Kind::ClassFromText, r, cell);
                if (!k) note(CellFinding::Kind::NoClass, r, cell);
                if (k) student = true;
                continue;
            }
            if (auto score = ReadScore(sheet, cell)) {
                value = *score;
                if (i != totalColumn) student = true;
            } else if (cell.kind == xls::CellKind::Text) {
                if (!IsAbsenceMark(sheet.text_of(cell)))
                    note(CellFinding::Kind::NotAScore, r, cell);
                m.marks_.push_back({static_cast<uint32_t>(r - 1), static_cast<uint16_t>(i)});
                m.markTexts_.push_back(CellText(sheet, cell));
            } else {
                note(CellFinding::Kind::TruthOrError, r, cell);
            }
        }
        for (cj::TextList& t : m.texts_)  // one sheet column each: one text per record at most
            if (t.size() < r) t.push_back({});
        m.student_[r - 1] = student;
        m.studentCount_ += student;
        if (!student) {  // a filled-down 总分 and nothing else: counts nowhere
            for (Column& col : m.columns_) col.values[r - 1] = kNone;
            if (anything) m.ignored_.push_back(r - 1);
        }
    }
    for (CellFinding& f : findings)
        if (m.student_[f.row - 1]) m.findings_.push_back(std::move(f));

    // The classes: every distinct value of the class column, and each record's.
    const std::vector<double>& classOf = m.columns_[0].values;
    for (double k : classOf)
        if (!std::isnan(k)) m.classValues_.push_back(k);
    SortValues(m.classValues_);
    m.classValues_.erase(std::unique(m.classValues_.begin(), m.classValues_.end()),
                         m.classValues_.end());
    // Class values are nearly always small whole numbers: then a table gives
    // each record's class at once, otherwise a search does.
    constexpr double kTableLimit = 4096;
    const std::vector<double>& values = m.classValues_;
    const size_t classes = values.size();
    std::vector<int> classOfWhole;
    if (classes > 0 && values.front() >= 0 && values.back() <= kTableLimit &&
        std::all_of(values.begin(), values.end(), [](double k) { return k == std::trunc(k); })) {
        classOfWhole.assign(static_cast<size_t>(values.back()) + 1, -1);
        for (size_t i = 0; i < classes; ++i)
            classOfWhole[static_cast<size_t>(values[i])] = static_cast<int>(i);
    }
    std::vector<int> classIndex(m.records_, -1);
    for (size_t r = 0; r < m.records_; ++r) {
        const double k = classOf[r];
        if (std::isnan(k)) continue;
        classIndex[r] = !classOfWhole.empty()
                            ? classOfWhole[static_cast<size_t>(k)]
                            : static_cast<int>(std::lower_bound(values.begin(), values.end(), k) -
                                               values.begin());
    }

    for (Column& col : m.columns_)
        ScoreSet::OfColumn(col.values, classIndex, classes, col.grade, col.byClass);
    return m;
}

}  // namespace cj
