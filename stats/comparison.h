// An exam compared with an earlier one: which student of this exam is which
// student of the earlier one, each student's ranks in both, and per subject and
// class both exams' averages, rates and top-N counts. The figures behind the
// sheets 进退步, 班级对比 and 对比说明 of 成绩分析.xlsx (comparison_sheets.cpp).
//
// Students are matched by 考号 when at least half of this exam's 考号 stand
// once in each exam with the same 姓名; the rest by 姓名 and class, then by 姓名
// alone, each only where the key is unique in both whole exams. Names compare
// without blanks (ideographic ones too), 考号 as trimmed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exam.h"

namespace cj {

enum class MatchRule { ExamNumber, NameAndClass, Name };
inline constexpr size_t kMatchRules = 3;

// [0] this exam, [1] the earlier one, in every two-element array below.
inline constexpr size_t kNow = 0, kBefore = 1;

struct ComparedStudent {
    static constexpr uint32_t kNotFound = UINT32_MAX;
    uint32_t before = kNotFound;  // index into the earlier exam's students
    // Ranks as 成绩排名 gives them (ties share, the next skips); 0 for none.
    int gradeRank[2] = {0, 0};
    int classRank[2] = {0, 0};

    bool Matched() const { return before != kNotFound; }
    // 上次年级名次 − 年级名次: positive when the student moved up.
    std::optional<int> RankChange() const {
        if (gradeRank[kNow] == 0 || gradeRank[kBefore] == 0) return std::nullopt;
        return gradeRank[kBefore] - gradeRank[kNow];
    }
};

// One class (or 合计) in one subject, in both exams.
struct ClassComparison {
    std::optional<double> average[2];
    std::optional<double> ratio[2];          // the average over the grade's, unrounded
    std::optional<double> excellentRate[2];  // 0 … 1 of the scope's students
    std::optional<double> passRate[2];
    size_t top[2][2] = {};  // [N1 or N2][exam]: students at or above the grade's N-th score
};

struct SubjectComparison {
    std::string name;  // a subject of both exams, or 总分 (last)
    // The classes 1 … this exam's class count, then 合计.
    std::vector<ClassComparison> scopes;
};

// A 考号 that stands once in each exam, for two different names.
struct NumberClash {
    std::string_view examNumber;
    uint32_t now = 0, before = 0;  // indices into the exams' students
};

struct Comparison {
    // The two exams; they must outlive the comparison.
    const ExamRecord* now = nullptr;
    const ExamRecord* before = nullptr;

    bool byExamNumber = false;         // whether the 考号 rule applied
    size_t matched[kMatchRules] = {};  // students matched per rule
    // Fewer than half of this exam's students matched: the earlier exam looks
    // like another grade, and nothing below is filled in.
    bool anotherGrade = false;

    std::vector<uint32_t> onlyNow, onlyBefore;  // students found in one exam only
    std::vector<NumberClash> numberClashes;     // listed when the 考号 rule applied

    // The subjects of both exams, in this exam's order, as indices into each
    // exam's subjects.
    struct SharedSubject {
        size_t now, before;
    };
    std::vector<SharedSubject> subjects;
    std::vector<ComparedStudent> students;  // one per student of this exam, same order
    // Per student and shared subject (row-major): the earlier subject rank
    // minus this one; none when a rank is missing or the student is unmatched.
    std::vector<std::optional<int>> subjectRankChanges;
    // Per shared subject, then 总分.
    std::vector<SubjectComparison> classes;

    size_t MatchedCount() const { return matched[0] + matched[1] + matched[2]; }
    std::optional<int> SubjectRankChange(size_t student, size_t subject) const {
        return subjectRankChanges[student * subjects.size() + subject];
    }
};

Comparison CompareExams(const ExamRecord& now, const ExamRecord& before);

// The words for a comparison that found another grade, for the run's message:
// "上次考试“…”看来是另一个年级的成绩：…".
std::string AnotherGradeMessage(const Comparison& comparison);

}  // namespace cj
