// The grade model (see grade.h): the score rules and the sorted sets.
#include "stats/grade.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/text.h"
#include "platform/query/table.h"

namespace cj {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Scores are nearly always whole numbers or halves within a few hundred: then
// a counting sort over twice each value sorts in two passes. False (and
// nothing changed) for other values, a wide range or a negative zero, which
// must keep its sign.
bool SortWholesAndHalves(std::vector<double>& values) {
    constexpr double kLimit = 1e6;
    double lo = values[0], hi = values[0];
    for (double v : values) {
        const double twice = v * 2;
        if (!(std::fabs(v) < kLimit) || twice != std::trunc(twice) || (v == 0 && std::signbit(v)))
            return false;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const auto base = static_cast<int64_t>(lo * 2);
    const auto range = static_cast<size_t>(static_cast<int64_t>(hi * 2) - base) + 1;
    if (range > 4 * values.size() + 1024) return false;
    std::vector<uint32_t> count(range);
    for (double v : values) ++count[static_cast<size_t>(static_cast<int64_t>(v * 2) - base)];
    size_t at = 0;
    for (size_t k = 0; k < range; ++k) {
        const double v = static_cast<double>(base + static_cast<int64_t>(k)) / 2;
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(at), count[k], v);
        at += count[k];
    }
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

std::optional<double> ReadScore(const xls::Sheet& sheet, const xls::Sheet::CellData& cell) {
    switch (cell.kind) {
        case xls::CellKind::Number:
            if (std::isfinite(cell.number)) return cell.number;
            return std::nullopt;
        case xls::CellKind::Boolean:
            return cell.number != 0 ? 1.0 : 0.0;
        case xls::CellKind::Text:
            return ParseNumericText(sheet.text_of(cell));
        default:  // empty cells and error values
            return std::nullopt;
    }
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

cj::Result<GradeModel> GradeModel::Load(const xls::Sheet& sheet,
                                        const std::vector<std::string>& headings,
                                        const std::vector<std::string>& textHeadings) {
    GradeModel m;
    m.headings_.push_back(kClassHeading);
    for (const std::string& h : headings)
        if (std::find(m.headings_.begin(), m.headings_.end(), h) == m.headings_.end())
            m.headings_.push_back(h);

    // Which sheet column each heading is (the first one on row 1 with it).
    const query::SheetExtent extent = query::ExtentOf(sheet);
    std::vector<int> columnAt(extent.columns, -1);
    for (size_t i = 0; i < m.headings_.size(); ++i) {
        int found = -1;
        for (uint16_t c = 0; c < extent.columns && found < 0; ++c)
            if (sheet.kind(0, c) == xls::CellKind::Text && sheet.text(0, c) == m.headings_[i])
                found = c;
        if (found < 0)
            return cj::Error{cj::ErrorCode::NotFound,
                             "成绩表中没有“" + m.headings_[i] + "”一栏。"};
        columnAt[found] = static_cast<int>(i);
    }
    std::vector<int> textAt(extent.columns, -1);
    for (size_t i = 0; i < textHeadings.size(); ++i) {
        for (uint16_t c = 0; c < extent.columns; ++c) {
            if (sheet.kind(0, c) == xls::CellKind::Text && sheet.text(0, c) == textHeadings[i]) {
                if (textAt[c] < 0) textAt[c] = static_cast<int>(i);
                break;
            }
        }
    }

    m.records_ = extent.records;
    m.columns_.resize(m.headings_.size());
    for (Column& col : m.columns_) col.values.assign(m.records_, kNone);
    m.texts_.assign(textHeadings.size(), std::vector<std::string>(m.records_));
    const auto& rows = sheet.rows();
    for (size_t r = 1; r <= m.records_; ++r) {
        for (const auto& cell : rows[r]) {
            if (cell.col >= extent.columns) break;
            if (const int t = textAt[cell.col]; t >= 0) m.texts_[t][r - 1] = CellText(sheet, cell);
            const int i = columnAt[cell.col];
            if (i < 0) continue;
            if (auto score = ReadScore(sheet, cell))
                m.columns_[i].values[r - 1] = *score;
            else if (cell.kind == xls::CellKind::Text && !IsBlankText(sheet, cell))
                ++m.columns_[i].nonScoreTexts;
        }
    }

    // The classes: every distinct value of the class column, and each record's.
    const std::vector<double>& classOf = m.columns_[0].values;
    for (double k : classOf)
        if (!std::isnan(k)) m.classValues_.push_back(k);
    SortValues(m.classValues_);
    m.classValues_.erase(std::unique(m.classValues_.begin(), m.classValues_.end()),
                         m.classValues_.end());
    std::vector<int> classIndex(m.records_, -1);
    std::vector<size_t> classSize(m.classValues_.size());
    for (size_t r = 0; r < m.records_; ++r) {
        if (std::isnan(classOf[r])) continue;
        const auto at = std::lower_bound(m.classValues_.begin(), m.classValues_.end(), classOf[r]);
        classIndex[r] = static_cast<int>(at - m.classValues_.begin());
        ++classSize[classIndex[r]];
    }

    // One pass in sheet order per column fills the grade's set and every
    // class's; the sums are added in that order.
    for (Column& col : m.columns_) {
        col.grade.ascending.reserve(m.records_);
        col.byClass.resize(m.classValues_.size());
        for (size_t k = 0; k < classSize.size(); ++k) col.byClass[k].ascending.reserve(classSize[k]);
        for (size_t r = 0; r < m.records_; ++r) {
            const double v = col.values[r];
            if (std::isnan(v)) continue;
            col.grade.ascending.push_back(v);
            col.grade.sum += v;
            if (classIndex[r] >= 0) {
                ScoreSet& set = col.byClass[classIndex[r]];
                set.ascending.push_back(v);
                set.sum += v;
            }
        }
        SortValues(col.grade.ascending);
        for (ScoreSet& set : col.byClass) SortValues(set.ascending);
    }
    return m;
}

}  // namespace cj
