// The statistics over sorted score sets (see statistics.h).
#include "stats/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cj {
namespace {

size_t Lower(const ScoreSet& set, double line) {  // scores < line
    const auto& v = set.ascending;
    return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), line) - v.begin());
}

size_t Upper(const ScoreSet& set, double line) {  // scores <= line
    const auto& v = set.ascending;
    return static_cast<size_t>(std::upper_bound(v.begin(), v.end(), line) - v.begin());
}

}  // namespace

size_t CountAtLeast(const ScoreSet& set, double line) {
    return set.ascending.size() - Lower(set, line);
}

size_t CountAbove(const ScoreSet& set, double line) {
    return set.ascending.size() - Upper(set, line);
}

size_t CountBelow(const ScoreSet& set, double line) {
    return Lower(set, line);
}

size_t CountAtMost(const ScoreSet& set, double line) {
    return Upper(set, line);
}

size_t CountEqual(const ScoreSet& set, double value) {
    return Upper(set, value) - Lower(set, value);
}

std::optional<double> Average(const ScoreSet& set) {
    if (set.ascending.empty()) return std::nullopt;
    return set.sum / static_cast<double>(set.ascending.size());
}

std::optional<double> NthBest(const ScoreSet& set, double n) {
    const auto& v = set.ascending;
    if (v.empty()) return std::nullopt;
    // Steps down from the best: n - 1, at least 0, at most to the lowest.
    const double steps = std::trunc(n - 1.0);
    if (!(steps > 0)) return v.back();
    if (steps >= static_cast<double>(v.size() - 1)) return v.front();
    return v[v.size() - 1 - static_cast<size_t>(steps)];
}

std::optional<double> StandardDeviation(const ScoreSet& set) {
    const auto& v = set.ascending;
    if (v.empty()) return std::nullopt;
    // Two passes: the mean first, then the squares of the distances from it,
    // which keeps the rounding of large sums of squares out.
    const double n = static_cast<double>(v.size());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
    double squares = 0;
    for (double x : v) squares += (x - mean) * (x - mean);
    return std::sqrt(squares / n);
}

std::vector<size_t> BandCounts(const ScoreSet& set, double fullMark, int bands) {
    const size_t n = static_cast<size_t>(std::max(bands, 1));
    std::vector<size_t> counts(n);
    const double last = static_cast<double>(n - 1);
    for (double x : set.ascending) {
        // Band i from the bottom holds [i·F/n, (i+1)·F/n); x·n/F is exact for
        // whole and half scores of the usual full marks.
        const double fromBottom = fullMark > 0 ? std::floor(x * static_cast<double>(n) / fullMark) : last;
        ++counts[n - 1 - static_cast<size_t>(std::clamp(fromBottom, 0.0, last))];
    }
    return counts;
}

int RankIn(const ScoreSet& set, double score) {
    if (std::isnan(score)) return 0;
    return static_cast<int>(CountAbove(set, score)) + 1;
}

std::vector<int> Ranks(const std::vector<double>& values) {
    ScoreSet set;
    for (double x : values)
        if (!std::isnan(x)) set.ascending.push_back(x);
    std::sort(set.ascending.begin(), set.ascending.end());
    std::vector<int> ranks(values.size());
    for (size_t i = 0; i < values.size(); ++i) ranks[i] = RankIn(set, values[i]);
    return ranks;
}

}  // namespace cj
