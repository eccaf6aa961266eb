// The grade as the statistics see it: the score sheet read once by the score
// rules, which live here and nowhere else (what a score is, what a class is),
// and then each column's scores for the whole grade and for every class,
// sorted. The figures themselves are the functions of statistics.h over these
// sets; the SQL statements of the summary reach them through grade_query.h.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/xls/workbook.h"

namespace cj {

// What the score rules make of one cell of a score column: a number cell, or a
// text that reads as a number once blanks are trimmed and full-width digits,
// point and signs are taken as ASCII ("85", " 72.5 ", "８５"). Empty cells,
// truth values, error values and other texts ("缺考", "8五") are no score.
inline std::optional<double> ReadScore(const xls::Sheet& sheet,
                                       const xls::Sheet::CellData& cell);
// The same for the text of a text cell.
std::optional<double> TextScore(std::string_view text);

// The class of a cell of the class column: a number, or a text with one number
// in it, in Arabic or Chinese numerals ("3", "03", "3班", "三班", "初二(3)班",
// "初二三班": the numeral before 班 counts).
std::optional<double> ReadClass(const xls::Sheet& sheet, const xls::Sheet::CellData& cell);

// The score sheet of a workbook: the sheet named Sheet1, without regard to
// ASCII case; nullptr when there is none.
const xls::Sheet* ScoreSheet(const xls::Workbook& book);

// Texts that mark a student as absent: no score, and nothing to report.
bool IsAbsenceMark(std::string_view text);

// A cell the loader read in a way a clerk should know of (the import report).
struct CellFinding {
    enum class Kind {
        NotAScore,      // a text in a score column, neither a score nor an absence mark
        TruthOrError,   // a truth value or an error value in a score column
        ClassFromText,  // a class text read as a number ("3班")
        NoClass,        // a text in the class column with no class in it
    };
    Kind kind;
    uint32_t row = 0;  // sheet row and column, 0-based
    uint16_t col = 0;
    std::string text;  // the cell as it shows
};

// One column's scores within one scope (a class or the whole grade), lowest
// first. Nearly every column holds whole numbers or halves over a narrow range:
// such a set is kept as a count per value, a few hundred numbers however large
// the grade; other sets as the sorted list of their scores.
class ScoreSet {
  public:
    ScoreSet() = default;
    // The scores of a list in any order; the sum is added in list order.
    static ScoreSet Of(std::vector<double> scores);
    // The sets of one column (a score per record, NaN for none) for the whole
    // grade and for each of `classes` classes, by each record's class index
    // (-1 for none). Counted when the scores are wholes and halves.
    static void OfColumn(std::span<const double> values, std::span<const int> classIndex,
                         size_t classes, ScoreSet& grade, std::vector<ScoreSet>& byClass);

    size_t size() const { return counted() ? below_.back() : sorted_.size(); }
    bool empty() const { return size() == 0; }
    // The scores added in sheet order, as SQL's avg() adds them.
    double sum() const { return sum_; }
    // The i-th lowest score (0 the lowest), for i < size().
    double operator[](size_t i) const;
    // Where `line` would go among the scores, lowest first, as std::lower_bound
    // (the scores below it) and std::upper_bound (the scores at or below it).
    size_t Lower(double line) const;
    size_t Upper(double line) const;
    // Calls f(score, n) for each score, lowest first, with the number of times
    // it occurs; equal scores may come in more than one call.
    template <class F>
    void ForEachScore(F f) const {
        if (!counted()) {
            for (double x : sorted_) f(x, size_t{1});
            return;
        }
        for (size_t k = 0; k + 1 < below_.size(); ++k)
            if (below_[k + 1] > below_[k])
                f(SlotScore(base_, k), size_t{below_[k + 1] - below_[k]});
    }
    // Every score, lowest first.
    std::vector<double> Ascending() const;

    // The score that counting slot k stands for, when twice the lowest
    // score counted is `base` (slot k holds the scores s with 2s = base + k).
    static double SlotScore(int64_t base, size_t k) {
        return static_cast<double>(base + static_cast<int64_t>(k)) / 2;
    }

  private:
    friend class GradeModel;
    bool counted() const { return !below_.empty(); }
    // The counting slot a whole or half line falls on; none for other lines
    // and lines beyond the slots (the search finds their place).
    std::optional<size_t> SlotOf(double line) const;
    double sum_ = 0;
    std::vector<double> sorted_;   // the list form
    int64_t base_ = 0;             // the counted form: slot k stands for (base_ + k) / 2,
    std::vector<uint32_t> below_;  // and below_[k] scores lie in the slots before k
};

class GradeModel {
  public:
    static constexpr const char* kClassHeading = "班级";
    static constexpr const char* kTotalHeading = "总分";

    // Reads the columns headed (exactly, first match on row 1) `headings` and
    // the class column. A missing column is an error that names it. The
    // columns headed `textHeadings` (考号, 姓名) are kept as texts, as the
    // cells show them; a sheet without one reads it as empty texts.
    static cj::Result<GradeModel> Load(const xls::Sheet& sheet,
                                       const std::vector<std::string>& headings,
                                       const std::vector<std::string>& textHeadings = {});

    // Records are the sheet's rows 1 … the last one holding a value. A record
    // without 考号, 姓名, class and a subject score (a row where only a filled-
    // down 总分 formula stands) is no student: it counts nowhere, all its
    // values are none.
    size_t RecordCount() const { return records_; }
    bool IsStudent(size_t record) const { return student_[record] != 0; }
    size_t StudentCount() const { return studentCount_; }
    // The sheet column of a heading read (of Headings()).
    uint16_t SheetColumn(int column) const { return columns_[column].sheetCol; }
    // What the loader noticed, in sheet order per column.
    const std::vector<CellFinding>& Findings() const { return findings_; }
    // Records that hold something but are no students.
    const std::vector<size_t>& IgnoredRecords() const { return ignored_; }

    // The columns read, class column first; -1 for a heading not read.
    const std::vector<std::string>& Headings() const { return headings_; }
    int ColumnOf(std::string_view heading) const;

    // Per record, the score (NaN for none).
    const std::vector<double>& Values(int column) const { return columns_[column].values; }
    // Per record, the text of column textHeadings[i] of Load: a text cell as
    // it is, a number as its shortest text, "" for an empty cell.
    const cj::TextList& Texts(size_t i) const { return texts_[i]; }
    size_t TextColumnCount() const { return texts_.size(); }
    size_t ScoreCount(int column) const { return columns_[column].grade.size(); }

    // The whole grade's scores in a column.
    const ScoreSet& Grade(int column) const { return columns_[column].grade; }
    // The scores of the records whose class value equals `classValue` (an
    // empty set for a class that no record has).
    const ScoreSet& Class(int column, double classValue) const;

    // The text a student's score cell holds instead of a score ("缺考", "病假"),
    // "" for a score or an empty cell. Only such cells are kept, in record order.
    std::string_view MarkText(int column, size_t record) const;

  private:
    struct Column {
        std::vector<double> values;
        uint16_t sheetCol = 0;
        ScoreSet grade;
        std::vector<ScoreSet> byClass;  // by index into classValues_
    };
    size_t records_ = 0;
    std::vector<std::string> headings_;
    std::vector<Column> columns_;
    std::vector<cj::TextList> texts_;  // by index into textHeadings
    std::vector<double> classValues_;  // the distinct class values, ascending
    std::vector<uint8_t> student_;     // per record
    size_t studentCount_ = 0;
    std::vector<CellFinding> findings_;
    std::vector<size_t> ignored_;
    struct Mark {
        uint32_t record;
        uint16_t column;
    };
    std::vector<Mark> marks_;  // with their texts at the same index
    cj::TextList markTexts_;
};

// Inline: the loader reads every score cell of a grade through it.
inline std::optional<double> ReadScore(const xls::Sheet& sheet,
                                       const xls::Sheet::CellData& cell) {
    switch (cell.kind) {
        case xls::CellKind::Number:
            if (std::isfinite(cell.number)) return cell.number;
            return std::nullopt;
        case xls::CellKind::Text:
            return TextScore(sheet.text_of(cell));
        default:  // empty cells, truth values and error values
            return std::nullopt;
    }
}

}  // namespace cj
