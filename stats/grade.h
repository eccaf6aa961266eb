// The grade as the statistics see it: the score sheet read once by the score
// rules, which live here and nowhere else (what a score is, what a class is),
// and then each column's scores for the whole grade and for every class,
// sorted. The figures themselves are the functions of statistics.h over these
// sets; the SQL statements of the summary reach them through grade_query.h.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/xls/workbook.h"

namespace cj {

// What the score rules make of one cell of a score or class column: a number
// cell, a truth value (1 or 0), or a text that reads as a number once blanks
// are trimmed ("85", " 72.5 "). Empty cells, error values and other texts
// ("缺考") are no score.
std::optional<double> ReadScore(const xls::Sheet& sheet, const xls::Sheet::CellData& cell);

// One column's scores within one scope (a class or the whole grade).
struct ScoreSet {
    std::vector<double> ascending;  // the scores present, lowest first
    double sum = 0;                 // added in sheet order, as SQL's avg() adds
};

class GradeModel {
  public:
    static constexpr const char* kClassHeading = "班级";

    // Reads the columns headed (exactly, first match on row 1) `headings` and
    // the class column. A missing column is an error that names it. The
    // columns headed `textHeadings` (考号, 姓名) are kept as texts, as the
    // cells show them; a sheet without one reads it as empty texts.
    static cj::Result<GradeModel> Load(const xls::Sheet& sheet,
                                       const std::vector<std::string>& headings,
                                       const std::vector<std::string>& textHeadings = {});

    // Records are the sheet's rows 1 … the last one holding a value.
    size_t RecordCount() const { return records_; }

    // The columns read, class column first; -1 for a heading not read.
    const std::vector<std::string>& Headings() const { return headings_; }
    int ColumnOf(std::string_view heading) const;

    // Per record, the score (NaN for none).
    const std::vector<double>& Values(int column) const { return columns_[column].values; }
    // Per record, the text of column textHeadings[i] of Load: a text cell as
    // it is, a number as its shortest text, "" for an empty cell.
    const std::vector<std::string>& Texts(size_t i) const { return texts_[i]; }
    size_t TextColumnCount() const { return texts_.size(); }
    // Texts in the column that are not scores (缺考 …), and cells that are.
    size_t NonScoreTexts(int column) const { return columns_[column].nonScoreTexts; }
    size_t ScoreCount(int column) const { return columns_[column].grade.ascending.size(); }

    // The whole grade's scores in a column.
    const ScoreSet& Grade(int column) const { return columns_[column].grade; }
    // The scores of the records whose class value equals `classValue` (an
    // empty set for a class that no record has).
    const ScoreSet& Class(int column, double classValue) const;

  private:
    struct Column {
        std::vector<double> values;
        size_t nonScoreTexts = 0;
        ScoreSet grade;
        std::vector<ScoreSet> byClass;  // by index into classValues_
    };
    size_t records_ = 0;
    std::vector<std::string> headings_;
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> texts_;  // by index into textHeadings
    std::vector<double> classValues_;              // the distinct class values, ascending
};

}  // namespace cj
