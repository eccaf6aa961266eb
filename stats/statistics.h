// Every figure the program computes from a set of scores, one function each:
// the counts against a line, the average and the N-th best score that the
// summary shows, and the standard deviation, score bands and ranks of the
// analysis. Adding a statistic is one function here and its test.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "stats/grade.h"

namespace cj {

size_t CountAtLeast(const ScoreSet& set, double line);  // scores >= line
size_t CountAbove(const ScoreSet& set, double line);    // scores > line
size_t CountBelow(const ScoreSet& set, double line);    // scores < line
size_t CountAtMost(const ScoreSet& set, double line);   // scores <= line
size_t CountEqual(const ScoreSet& set, double value);

// A line of the summary (80 %, 60 %, 20 % of the full mark) as it enters its
// statements: to 15 significant digits, so that 115 × 0.6 is 69.
double SummaryLine(double fullMark, double share);

// The mean, nullopt without scores. The sum is added in sheet order, so the
// result is the same double that SQL's avg() gives.
std::optional<double> Average(const ScoreSet& set);

// The n-th best score (n = 1 the best); with fewer than n scores the lowest,
// with n < 1 the best; nullopt without scores.
std::optional<double> NthBest(const ScoreSet& set, double n);

// The population standard deviation (a spreadsheet's STDEV.P); nullopt
// without scores.
std::optional<double> StandardDeviation(const ScoreSet& set);

// Scores per band of a tenth (or 1/bands) of the full mark, best band first:
// for 120 and 10 bands, [108, 120], [96, 108), …, [0, 12). The top band holds
// the full mark; scores above it count in the top band, below 0 in the last.
std::vector<size_t> BandCounts(const ScoreSet& set, double fullMark, int bands = 10);

// The rank of a score among a set's scores, as a spreadsheet's RANK (best
// first): equal scores share a rank and the next rank skips (1, 2, 2, 4).
// NaN (no score) gets rank 0.
int RankIn(const ScoreSet& set, double score);

// The rank of each value of a list among the list's values, as RankIn.
std::vector<int> Ranks(const std::vector<double>& values);

}  // namespace cj
