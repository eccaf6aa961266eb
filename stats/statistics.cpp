// The statistics over sorted score sets (see statistics.h).
#include "stats/statistics.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace cj {

size_t CountAtLeast(const ScoreSet& set, double line) {
    return set.size() - set.Lower(line);
}

size_t CountAbove(const ScoreSet& set, double line) {
    return set.size() - set.Upper(line);
}

size_t CountBelow(const ScoreSet& set, double line) {
    return set.Lower(line);
}

size_t CountAtMost(const ScoreSet& set, double line) {
    return set.Upper(line);
}

size_t CountEqual(const ScoreSet& set, double value) {
    return set.Upper(value) - set.Lower(value);
}

double SummaryLine(double fullMark, double share) {
    return ParseNumericText(FormatLine(fullMark * share)).value_or(fullMark * share);
}

std::optional<double> Average(const ScoreSet& set) {
    if (set.empty()) return std::nullopt;
    return set.sum() / static_cast<double>(set.size());
}

std::optional<double> NthBest(const ScoreSet& set, double n) {
    const size_t size = set.size();
    if (size == 0) return std::nullopt;
    // Steps down from the best: n - 1, at least 0, at most to the lowest.
    const double steps = std::trunc(n - 1.0);
    if (!(steps > 0)) return set[size - 1];
    if (steps >= static_cast<double>(size - 1)) return set[0];
    return set[size - 1 - static_cast<size_t>(steps)];
}

std::optional<double> StandardDeviation(const ScoreSet& set) {
    if (set.empty()) return std::nullopt;
    // Two passes: the mean first, then the squares of the distances from it,
    // which keeps the rounding of large sums of squares out. Each score is
    // added on its own, lowest first.
    const double n = static_cast<double>(set.size());
    double total = 0;
    set.ForEachScore([&](double x, size_t times) {
        for (size_t i = 0; i < times; ++i) total += x;
    });
    const double mean = total / n;
    double squares = 0;
    set.ForEachScore([&](double x, size_t times) {
        for (size_t i = 0; i < times; ++i) squares += (x - mean) * (x - mean);
    });
    return std::sqrt(squares / n);
}

std::vector<size_t> BandCounts(const ScoreSet& set, double fullMark, int bands) {
    const size_t n = static_cast<size_t>(std::max(bands, 1));
    std::vector<size_t> counts(n);
    const double last = static_cast<double>(n - 1);
    set.ForEachScore([&](double x, size_t times) {
        // Band i from the bottom holds [i·F/n, (i+1)·F/n); x·n/F is exact for
        // whole and half scores of the usual full marks.
        const double fromBottom = fullMark > 0 ? std::floor(x * static_cast<double>(n) / fullMark) : last;
        counts[n - 1 - static_cast<size_t>(std::clamp(fromBottom, 0.0, last))] += times;
    });
    return counts;
}

int RankIn(const ScoreSet& set, double score) {
    if (std::isnan(score)) return 0;
    return static_cast<int>(CountAbove(set, score)) + 1;
}

std::vector<int> Ranks(const std::vector<double>& values) {
    std::vector<double> present;
    for (double x : values)
        if (!std::isnan(x)) present.push_back(x);
    const ScoreSet set = ScoreSet::Of(std::move(present));
    std::vector<int> ranks(values.size());
    for (size_t i = 0; i < values.size(); ++i) ranks[i] = RankIn(set, values[i]);
    return ranks;
}

}  // namespace cj
