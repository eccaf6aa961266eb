// A thin adapter from the recognised statements onto the grade model.
#include "stats/grade_query.h"

#include "stats/statistics.h"

namespace cj {
namespace {

class Adapter : public query::SheetModel {
  public:
    Adapter(std::shared_ptr<const GradeModel> grade, std::string sheetName)
        : grade_(std::move(grade)), sheetName_(std::move(sheetName)) {}

    const std::string& SheetName() const override { return sheetName_; }

    const std::vector<double>* ColumnValues(std::string_view heading) const override {
        const int column = grade_->ColumnOf(heading);
        return column < 0 ? nullptr : &grade_->Values(column);
    }

    std::optional<query::FastAnswer> Answer(const query::FastQuestion& q) const override {
        using Kind = query::FastStatement::Kind;
        const int column = grade_->ColumnOf(q.column);
        if (column < 0) return std::nullopt;
        if (q.groupColumn && *q.groupColumn != GradeModel::kClassHeading) return std::nullopt;
        // A count with a filter counts the filter column's scores (the counted
        // column is that one or the class column, which the group makes present).
        const int counted = q.filterColumn ? grade_->ColumnOf(*q.filterColumn) : column;
        if (counted < 0) return std::nullopt;
        const ScoreSet& set =
            q.groupColumn ? grade_->Class(counted, q.groupKey) : grade_->Grade(counted);

        query::FastAnswer answer;
        switch (q.kind) {
            case Kind::Avg:
                answer.value = Average(set);
                break;
            case Kind::Count:
                answer.value =
                    static_cast<double>(q.filterColumn ? Count(set, q.op, q.bound) : set.size());
                break;
            case Kind::OrderDesc:
                if (q.groupColumn || q.filterColumn) return std::nullopt;
                // Keeps the model for as long as the answer lives. A walk reads
                // the scores one after another: a run of equal scores is looked
                // up once (but a zero on its own, as 0 and -0 compare equal).
                answer.present = set.size();
                answer.nthLargest = [grade = grade_, &set, first = size_t{1}, last = size_t{0},
                                     score = 0.0](size_t i) mutable {
                    const size_t k = set.size() - 1 - i;  // from the lowest
                    if (k < first || k >= last) {
                        score = set[k];
                        first = score == 0 ? k : set.Lower(score);
                        last = score == 0 ? k + 1 : set.Upper(score);
                    }
                    return score;
                };
                answer.nulls = grade_->RecordCount() - set.size();
                break;
        }
        return answer;
    }

  private:
    static size_t Count(const ScoreSet& set, query::CompareOp op, double bound) {
        switch (op) {
            case query::CompareOp::Less:
                return CountBelow(set, bound);
            case query::CompareOp::LessEqual:
                return CountAtMost(set, bound);
            case query::CompareOp::Greater:
                return CountAbove(set, bound);
            case query::CompareOp::GreaterEqual:
                return CountAtLeast(set, bound);
            case query::CompareOp::Equal:
                return CountEqual(set, bound);
        }
        return 0;
    }

    std::shared_ptr<const GradeModel> grade_;
    std::string sheetName_;
};

}  // namespace

std::shared_ptr<const query::SheetModel> GradeSheetModel(std::shared_ptr<const GradeModel> grade,
                                                         std::string sheetName) {
    return std::make_shared<Adapter>(std::move(grade), std::move(sheetName));
}

}  // namespace cj
