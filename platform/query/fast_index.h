// Sorted copies of numeric columns, whole and split by the value of a group
// column (the class), built on first use. They answer the statements the
// statistics send thousands of times (an average, a count against a line, a
// descending walk) with a binary search instead of a scan of the sheet.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/query/sql_scan.h"
#include "platform/query/table.h"

namespace cj::query {

struct SortedValues {
    std::vector<double> ascending;  // the non-NULL values of the column
    double sum = 0;                 // added in record order, as SQLite's avg() adds
};

// Number of values v with `v op bound`.
size_t CountMatching(const SortedValues& values, CompareOp op, double bound);

class FastIndex {
  public:
    // Both columns must be numeric. The results stay valid after Clear().
    std::shared_ptr<const SortedValues> Whole(const Table& table, int column);
    std::shared_ptr<const SortedValues> Group(const Table& table, int column, int groupColumn,
                                              double key);
    void Clear();

  private:
    // The group of each record by the value of a group column: the class
    // column is split once and serves every subject.
    struct Grouping {
        std::vector<double> keys;  // the distinct values, ascending
        std::vector<int> id;       // per record: index into keys, -1 for NULL
        std::vector<size_t> size;  // records per key
    };
    const Grouping& GroupingOf(const Table& table, int groupColumn);

    using Groups = std::vector<std::shared_ptr<const SortedValues>>;  // by Grouping::keys
    std::map<int, Grouping> groupings_;
    std::map<int, std::shared_ptr<const SortedValues>> whole_;
    std::map<std::pair<int, int>, Groups> groups_;
};

}  // namespace cj::query
