// What a caller who knows the meaning of one sheet adds to a connection: the
// values of the columns it reads by its own rules (the query engine then uses
// them instead of typing those columns itself), and answers to the recognised
// statements over them, so that those statements never need SQLite. Every
// other statement and column goes to SQLite as before, which makes SQLite the
// reference the answers are checked against.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/query/sql_scan.h"

namespace cj::query {

// A recognised statement (see FastStatement) with its numbers read as SQLite
// reads them.
struct FastQuestion {
    FastStatement::Kind kind = FastStatement::Kind::Count;
    std::string column;
    std::optional<std::string> groupColumn;  // "… where G = key"
    double groupKey = 0;
    std::optional<std::string> filterColumn;  // "… F op bound"
    CompareOp op = CompareOp::Equal;
    double bound = 0;
};

struct FastAnswer {
    // Avg and Count: the one value (nullopt for NULL).
    std::optional<double> value;
    // OrderDesc: `present` values, nthLargest(i) the i-th largest (0 the
    // largest, i < present), then `nulls` records of NULL.
    std::function<double(size_t)> nthLargest;
    size_t present = 0;
    size_t nulls = 0;
};

class SheetModel {
  public:
    virtual ~SheetModel() = default;
    // The sheet it knows, by name ("Sheet1").
    virtual const std::string& SheetName() const = 0;
    // Per record, the values of the column with this heading (NaN for NULL);
    // nullptr for a column the model does not read.
    virtual const std::vector<double>* ColumnValues(std::string_view heading) const = 0;
    // The answer, or nullopt when the model cannot give exactly what SQLite
    // would (the statement then goes to SQLite).
    virtual std::optional<FastAnswer> Answer(const FastQuestion& question) const = 0;
};

// Every statement sent through any connection, and whether the model answered
// it; for tests that check which path a run's statements take. Not thread-safe:
// set it, run, read it, set it back to nullptr.
struct StatementLogEntry {
    std::string sql;
    bool fast = false;
};
void SetStatementLog(std::vector<StatementLogEntry>* log);

}  // namespace cj::query
