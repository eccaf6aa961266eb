// Matching the students of two exams and the figures of both (see comparison.h).
// The keys are views into the records (and one buffer of names without
// blanks), counted in flat tables, so a large grade costs a few allocations,
// not several per student.
#include "stats/comparison.h"

#include <bit>
#include <map>
#include <span>

#include "common/text.h"
#include "stats/statistics.h"

namespace cj {
namespace {

constexpr uint32_t kNotFound = ComparedStudent::kNotFound;

// A student's key: a text (考号 or 姓名), with a class or without (0). An
// empty text is no key.
struct Key {
    std::string_view text;
    int classNumber = 0;
    bool operator==(const Key&) const = default;
};

// One exam's keys: 考号 trimmed, 姓名 without blanks (views into one buffer).
struct ExamKeys {
    const ExamRecord& exam;
    std::string nameBuffer;
    std::vector<std::string_view> number, name;

    explicit ExamKeys(const ExamRecord& e) : exam(e) {
        const auto& students = exam.students;
        size_t bytes = 0;
        for (const ExamStudent& s : students) bytes += s.name.size();
        nameBuffer.reserve(bytes);  // no growth: the views below stay valid
        std::vector<uint32_t> end(students.size());
        for (size_t i = 0; i < students.size(); ++i) {
            AppendWithoutBlanks(students[i].name, nameBuffer);
            end[i] = static_cast<uint32_t>(nameBuffer.size());
        }
        number.reserve(students.size());
        name.reserve(students.size());
        for (uint32_t i = 0; i < students.size(); ++i) {
            const size_t begin = i == 0 ? 0 : end[i - 1];
            name.push_back(std::string_view(nameBuffer).substr(begin, end[i] - begin));
            number.push_back(TrimBlanks(students[i].examNumber));
        }
    }
    size_t size() const { return number.size(); }
    Key NumberKey(uint32_t i) const { return {number[i]}; }
    Key NameKey(uint32_t i) const { return {name[i]}; }
    Key NameAndClassKey(uint32_t i) const {
        const auto& k = exam.students[i].classNumber;
        return k ? Key{name[i], *k} : Key{};
    }
};

// Some keys of this exam's students, and how often each stands in this exam
// and in the earlier one, with the first student of each: a table with open
// addressing, at most half full, in one allocation.
class KeyTally {
  public:
    using KeyOf = Key (ExamKeys::*)(uint32_t student) const;
    KeyTally(const ExamKeys& now, const ExamKeys& before, KeyOf keyOf, size_t keys)
        : exams_{&now, &before}, keyOf_(keyOf), slots_(std::bit_ceil(2 * keys + 2)) {}

    // Adds the key of this exam's student i to those counted.
    void Insert(uint32_t i) {
        const Key key = KeyIn(kNow, i);
        if (key.text.empty()) return;
        Slot& slot = slots_[Position(key)];
        if (slot.keyOf == kNotFound) slot.keyOf = i;
    }
    // Counts the keys inserted among every student of both exams.
    void CountAll() {
        for (size_t e = 0; e < 2; ++e) {
            for (uint32_t i = 0; i < exams_[e]->size(); ++i) {
                const Key key = KeyIn(e, i);
                if (key.text.empty()) continue;
                Slot& slot = slots_[Position(key)];
                if (slot.keyOf != kNotFound && slot.count[e]++ == 0) slot.first[e] = i;
            }
        }
    }
    // The earlier exam's student with the key of this exam's student i, when
    // the key stands once in each exam; kNotFound otherwise.
    uint32_t Partner(uint32_t i) const {
        const Key key = KeyIn(kNow, i);
        if (key.text.empty()) return kNotFound;
        const Slot& slot = slots_[Position(key)];
        return slot.count[kNow] == 1 && slot.count[kBefore] == 1 ? slot.first[kBefore] : kNotFound;
    }

  private:
    struct Slot {
        uint32_t keyOf = kNotFound;  // this exam's student whose key it is; kNotFound: empty
        uint32_t first[2] = {kNotFound, kNotFound};
        uint32_t count[2] = {0, 0};
    };
    Key KeyIn(size_t exam, uint32_t i) const { return (exams_[exam]->*keyOf_)(i); }
    // The key's slot, or the empty one where it would go.
    size_t Position(const Key& key) const {
        const size_t hash = std::hash<std::string_view>()(key.text) +
                            static_cast<size_t>(key.classNumber) * 0x9E3779B97F4A7C15u;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
            if (slots_[i].keyOf == kNotFound || KeyIn(kNow, slots_[i].keyOf) == key) return i;
    }
    const ExamKeys* exams_[2];
    KeyOf keyOf_;
    std::vector<Slot> slots_;
};

// Matches the students into `c.students[*].before`, fills the counts and lists.
void MatchStudents(const ExamRecord& now, const ExamRecord& before, Comparison& c) {
    const ExamKeys a(now), b(before);
    const uint32_t n = static_cast<uint32_t>(now.students.size());
    std::vector<uint8_t> taken(before.students.size());
    c.students.assign(n, ComparedStudent{});
    auto match = [&](uint32_t i, uint32_t j, MatchRule rule) {
        if (j == kNotFound || taken[j]) return;
        c.students[i].before = j;
        taken[j] = 1;
        ++c.matched[static_cast<size_t>(rule)];
    };

    // 考号: the pairs that stand once in each exam with the same name.
    KeyTally numbers(a, b, &ExamKeys::NumberKey, n);
    for (uint32_t i = 0; i < n; ++i) numbers.Insert(i);
    numbers.CountAll();
    size_t numbered = 0, agreeing = 0;
    std::vector<uint32_t> byNumber(n, kNotFound);
    for (uint32_t i = 0; i < n; ++i) {
        if (a.number[i].empty()) continue;
        ++numbered;
        const uint32_t j = numbers.Partner(i);
        if (j == kNotFound) continue;
        if (a.name[i] == b.name[j]) {
            byNumber[i] = j;
            ++agreeing;
        } else {
            c.numberClashes.push_back({a.number[i], i, j});
        }
    }
    c.byExamNumber = agreeing > 0 && 2 * agreeing >= numbered;
    if (c.byExamNumber) {
        for (uint32_t i = 0; i < n; ++i) match(i, byNumber[i], MatchRule::ExamNumber);
    } else {
        c.numberClashes.clear();  // numbered afresh: the 考号 say nothing
    }

    // Then the students left by 姓名 and class, then by 姓名 alone, where the
    // key stands once in each whole exam.
    auto byKey = [&](KeyTally::KeyOf keyOf, MatchRule rule) {
        std::vector<uint32_t> left;
        for (uint32_t i = 0; i < n; ++i)
            if (!c.students[i].Matched()) left.push_back(i);
        if (left.empty()) return;
        KeyTally keys(a, b, keyOf, left.size());
        for (uint32_t i : left) keys.Insert(i);
        keys.CountAll();
        for (uint32_t i : left) match(i, keys.Partner(i), rule);
    };
    byKey(&ExamKeys::NameAndClassKey, MatchRule::NameAndClass);
    byKey(&ExamKeys::NameKey, MatchRule::Name);

    for (uint32_t i = 0; i < n; ++i)
        if (!c.students[i].Matched()) c.onlyNow.push_back(i);
    for (uint32_t j = 0; j < taken.size(); ++j)
        if (!taken[j]) c.onlyBefore.push_back(j);
}

// One exam's classes: the distinct class numbers, and each student's place
// among them (-1 without a class).
struct ExamClasses {
    std::vector<int> numbers;  // ascending
    std::vector<int> slot;     // per student

    explicit ExamClasses(const ExamRecord& exam) {
        std::map<int, int> seen;
        for (const ExamStudent& s : exam.students)
            if (s.classNumber) seen.emplace(*s.classNumber, 0);
        for (auto& [number, slotOf] : seen) {
            slotOf = static_cast<int>(numbers.size());
            numbers.push_back(number);
        }
        slot.reserve(exam.students.size());
        for (const ExamStudent& s : exam.students)
            slot.push_back(s.classNumber ? seen[*s.classNumber] : -1);
    }
    // The slot of class k, -1 when no student is in it.
    int SlotOf(int k) const {
        const auto it = std::lower_bound(numbers.begin(), numbers.end(), k);
        return it != numbers.end() && *it == k ? static_cast<int>(it - numbers.begin()) : -1;
    }
};

// The columns a comparison reads of one exam (the subjects of both, then 总分):
// a score per student (NaN for none), all read in one pass over the students.
struct ExamColumns {
    size_t students;
    std::vector<double> values;  // column k of student i at k * students + i

    ExamColumns(const ExamRecord& exam, const std::vector<size_t>& subjects)
        : students(exam.students.size()), values((subjects.size() + 1) * students) {
        for (size_t i = 0; i < students; ++i) {
            const ExamStudent& s = exam.students[i];
            for (size_t k = 0; k < subjects.size(); ++k)  // a short list: no scores
                values[k * students + i] =
                    subjects[k] < s.scores.size() ? s.scores[subjects[k]].value_or(NAN) : NAN;
            values[subjects.size() * students + i] = s.total.value_or(NAN);
        }
    }
    std::span<const double> Column(size_t k) const {
        return std::span<const double>(values).subspan(k * students, students);
    }
};

// One column of one exam: each student's score and the sorted scores of the
// grade and of every class.
struct ColumnScores {
    std::span<const double> values;
    ScoreSet grade;
    std::vector<ScoreSet> classes;  // by class slot

    ColumnScores(std::span<const double> column, const ExamClasses& classes_) : values(column) {
        ScoreSet::OfColumn(values, classes_.slot, classes_.numbers.size(), grade, classes);
    }
    int GradeRank(size_t student) const { return RankIn(grade, values[student]); }
};

std::optional<double> Share(size_t count, size_t of) {
    if (of == 0) return std::nullopt;
    return static_cast<double>(count) / static_cast<double>(of);
}

// The figures of one exam's column in one scope, into slot `e` of `out`.
void ScopeFigures(const ScoreSet& scope, size_t students, const ScoreSet& grade, double fullMark,
                  const int topN[2], size_t e, ClassComparison& out) {
    out.average[e] = Average(scope);
    const std::optional<double> gradeAverage = Average(grade);
    if (out.average[e] && gradeAverage && *gradeAverage != 0)
        out.ratio[e] = *out.average[e] / *gradeAverage;
    out.excellentRate[e] = Share(CountAtLeast(scope, SummaryLine(fullMark, 0.8)), students);
    out.passRate[e] = Share(CountAtLeast(scope, SummaryLine(fullMark, 0.6)), students);
    for (int t = 0; t < 2; ++t)
        if (const auto cut = NthBest(grade, topN[t])) out.top[t][e] = CountAtLeast(scope, *cut);
}

}  // namespace

Comparison CompareExams(const ExamRecord& now, const ExamRecord& before) {
    Comparison c;
    c.now = &now;
    c.before = &before;
    MatchStudents(now, before, c);
    if (2 * c.MatchedCount() < now.students.size() || c.MatchedCount() == 0) {
        c.anotherGrade = true;
        c.students.clear();
        return c;
    }

    for (size_t s = 0; s < now.subjects.size(); ++s)
        for (size_t t = 0; t < before.subjects.size(); ++t)
            if (now.subjects[s].name == before.subjects[t].name) c.subjects.push_back({s, t});

    const ExamRecord* exams[2] = {&now, &before};
    const ExamClasses classes[2] = {ExamClasses(now), ExamClasses(before)};
    // Students per class 1 … this exam's class count, then the whole exam.
    const int classCount = std::max(now.classCount, 0);
    std::vector<size_t> scopeSize[2];
    for (size_t e = 0; e < 2; ++e) {
        scopeSize[e].assign(classCount + 1, 0);
        for (const ExamStudent& s : exams[e]->students)
            if (s.classNumber && *s.classNumber >= 1 && *s.classNumber <= classCount)
                ++scopeSize[e][*s.classNumber - 1];
        scopeSize[e][classCount] = exams[e]->students.size();
    }

    const size_t n = now.students.size();
    const size_t shared = c.subjects.size();
    std::vector<size_t> subjectsOf[2];
    for (const auto& subject : c.subjects) {
        subjectsOf[kNow].push_back(subject.now);
        subjectsOf[kBefore].push_back(subject.before);
    }
    const ExamColumns columnsOf[2] = {ExamColumns(now, subjectsOf[kNow]),
                                      ExamColumns(before, subjectsOf[kBefore])};
    c.subjectRankChanges.assign(n * shared, std::nullopt);

    // Column k: a shared subject, or 总分 for k == shared.
    for (size_t k = 0; k <= shared; ++k) {
        const ColumnScores columns[2] = {
            ColumnScores(columnsOf[kNow].Column(k), classes[kNow]),
            ColumnScores(columnsOf[kBefore].Column(k), classes[kBefore])};
        const bool isTotal = k == shared;
        if (isTotal) {
            for (size_t i = 0; i < n; ++i) {
                ComparedStudent& st = c.students[i];
                // The student in each exam: i itself, and whom it was matched with.
                const uint32_t in[2] = {static_cast<uint32_t>(i), st.before};
                for (size_t e = 0; e < 2; ++e) {
                    const uint32_t j = in[e];
                    if (j == kNotFound) continue;
                    st.gradeRank[e] = columns[e].GradeRank(j);
                    if (const int slot = classes[e].slot[j]; slot >= 0)
                        st.classRank[e] = RankIn(columns[e].classes[slot], columns[e].values[j]);
                }
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t j = c.students[i].before;
                if (j == kNotFound) continue;
                const int was = columns[kBefore].GradeRank(j), is = columns[kNow].GradeRank(i);
                if (was && is) c.subjectRankChanges[i * shared + k] = was - is;
            }
        }

        SubjectComparison& out = c.classes.emplace_back();
        out.name = isTotal ? GradeModel::kTotalHeading : now.subjects[c.subjects[k].now].name;
        out.scopes.resize(classCount + 1);
        for (size_t e = 0; e < 2; ++e) {
            const ExamRecord& exam = *exams[e];
            const double fullMark =
                isTotal ? exam.totalFullMark : exam.subjects[subjectsOf[e][k]].fullMark;
            static const ScoreSet kEmpty;
            for (int klass = 1; klass <= classCount; ++klass) {
                const int slot = classes[e].SlotOf(klass);
                ScopeFigures(slot < 0 ? kEmpty : columns[e].classes[slot], scopeSize[e][klass - 1],
                             columns[e].grade, fullMark, now.topN, e, out.scopes[klass - 1]);
            }
            ScopeFigures(columns[e].grade, scopeSize[e][classCount], columns[e].grade, fullMark,
                         now.topN, e, out.scopes[classCount]);
        }
    }
    return c;
}

std::string AnotherGradeMessage(const Comparison& c) {
    return "上次考试“" + c.before->name + "”看来是另一个年级的成绩：本次 " +
           std::to_string(c.now->students.size()) + " 名学生中只有 " +
           std::to_string(c.MatchedCount()) + " 名在其中找到，没有对比。";
}

}  // namespace cj
