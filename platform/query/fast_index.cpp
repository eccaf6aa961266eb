// Sorted numeric columns (see fast_index.h).
#include "platform/query/fast_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace cj::query {

namespace {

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

}  // namespace

size_t CountMatching(const SortedValues& values, CompareOp op, double bound) {
    const auto& v = values.ascending;
    auto lower = [&] {
        return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), bound) - v.begin());
    };
    auto upper = [&] {
        return static_cast<size_t>(std::upper_bound(v.begin(), v.end(), bound) - v.begin());
    };
    switch (op) {
        case CompareOp::Less:
            return lower();
        case CompareOp::LessEqual:
            return upper();
        case CompareOp::Greater:
            return v.size() - upper();
        case CompareOp::GreaterEqual:
            return v.size() - lower();
        case CompareOp::Equal:
            return upper() - lower();
    }
    return 0;
}

const FastIndex::Grouping& FastIndex::GroupingOf(const Table& table, int groupColumn) {
    auto [it, inserted] = groupings_.try_emplace(groupColumn);
    Grouping& g = it->second;
    if (inserted) {
        const auto& keys = table.columns[groupColumn].numbers;
        std::map<double, int> ids;
        for (double k : keys)
            if (!std::isnan(k)) ids.emplace(k, 0);
        for (auto& [k, id] : ids) {
            id = static_cast<int>(g.keys.size());
            g.keys.push_back(k);
        }
        g.id.resize(keys.size(), -1);
        int last = -1;
        double lastKey = 0;
        for (size_t r = 0; r < keys.size(); ++r) {
            if (std::isnan(keys[r])) continue;
            if (last < 0 || keys[r] != lastKey) last = ids.find(keys[r])->second, lastKey = keys[r];
            g.id[r] = last;
        }
        g.size.assign(g.keys.size(), 0);
        for (int id : g.id)
            if (id >= 0) ++g.size[id];
    }
    return g;
}

std::shared_ptr<const SortedValues> FastIndex::Whole(const Table& table, int column) {
    auto& slot = whole_[column];
    if (!slot) {
        auto values = std::make_shared<SortedValues>();
        values->ascending.reserve(table.recordCount);
        for (double x : table.columns[column].numbers) {
            if (std::isnan(x)) continue;
            values->ascending.push_back(x);
            values->sum += x;
        }
        SortValues(values->ascending);
        slot = std::move(values);
    }
    return slot;
}

std::shared_ptr<const SortedValues> FastIndex::Group(const Table& table, int column,
                                                     int groupColumn, double key) {
    const Grouping& grouping = GroupingOf(table, groupColumn);
    auto [it, inserted] = groups_.try_emplace({column, groupColumn});
    Groups& groups = it->second;
    if (inserted) {
        // One pass in record order splits the column by every group at once.
        std::vector<std::shared_ptr<SortedValues>> building(grouping.keys.size());
        for (size_t k = 0; k < building.size(); ++k) {
            building[k] = std::make_shared<SortedValues>();
            building[k]->ascending.reserve(grouping.size[k]);
        }
        const auto& values = table.columns[column].numbers;
        for (size_t r = 0; r < values.size(); ++r) {
            if (std::isnan(values[r]) || grouping.id[r] < 0) continue;
            SortedValues& g = *building[grouping.id[r]];
            g.ascending.push_back(values[r]);
            g.sum += values[r];
        }
        for (auto& g : building) {
            SortValues(g->ascending);
            groups.push_back(std::move(g));
        }
    }
    auto found = std::lower_bound(grouping.keys.begin(), grouping.keys.end(), key);
    if (found != grouping.keys.end() && *found == key) return groups[found - grouping.keys.begin()];
    static const auto kEmpty = std::make_shared<const SortedValues>();
    return kEmpty;
}

void FastIndex::Clear() {
    groupings_.clear();
    whole_.clear();
    groups_.clear();
}

}  // namespace cj::query
