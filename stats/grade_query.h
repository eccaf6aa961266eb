// The grade model behind the query interface: the score sheet's statements
// that the summary sends (averages, counts against a line, the descending walk
// of a column, per class or for the grade) are answered by the statistics
// functions over the model, and SQLite sees the model's values for the
// columns it read.
#pragma once

#include <memory>

#include "platform/query/sheet_model.h"
#include "stats/grade.h"

namespace cj {

std::shared_ptr<const query::SheetModel> GradeSheetModel(std::shared_ptr<const GradeModel> grade,
                                                         std::string sheetName);

}  // namespace cj
