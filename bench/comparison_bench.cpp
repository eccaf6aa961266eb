// Speed of comparing two exams at the .xls row limit: 65,535 students each,
// nine subjects and 总分, twelve classes. Between the exams a twentieth of the
// students are renumbered (found again by name), a fiftieth leave and as many
// join, and a tenth move class. The figure is CompareExams alone: matching,
// every rank and every class figure, before any sheet is written.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "stats/comparison.h"

namespace {

constexpr uint32_t kStudents = 65535;
constexpr int kClasses = 12;
const char* const kSubjects[] = {"语文", "数学", "英语", "物理", "思品",
                                 "历史", "地理", "生物", "化学"};

// A name of its own for every index below 689,210.
std::string Name(uint32_t i) {
    static const char* const family[] = {"张", "王", "李", "赵", "刘",
                                         "陈", "杨", "黄", "周", "吴"};
    static const std::string given =
        "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰红梅建国志文斌辉鹏飞宇浩然子轩嘉";
    auto part = [&](uint32_t k) { return given.substr((k % 41) * 3, 3); };
    return std::string(family[i % 10]) + part(i / 10) + part(i / 410) + part(i / 16810);
}

cj::ExamRecord Exam(uint32_t seed, bool earlier) {
    std::mt19937 rng(seed);
    cj::ExamRecord e;
    e.name = earlier ? "期中" : "期末";
    for (const char* s : kSubjects) e.subjects.push_back({s, 120});
    e.totalFullMark = 120 * 9;
    e.classCount = kClasses;
    e.topN[0] = 70;
    e.topN[1] = 140;
    e.students.reserve(kStudents);
    for (uint32_t i = 0; i < kStudents; ++i) {
        // The later exam: students 0 … 1,310 left, as many new ones at the end.
        const uint32_t who = earlier ? i : i + kStudents / 50;
        cj::ExamStudent s;
        s.sheetRow = i + 2;
        const bool renumbered = !earlier && who % 20 == 0;
        s.examNumber = std::to_string((renumbered ? 30000000 : 20240000) + who);
        s.name = Name(who);
        s.classNumber = 1 + static_cast<int>((who + (!earlier && who % 10 == 3)) % kClasses);
        double total = 0;
        for (size_t k = 0; k < 9; ++k) {
            if (rng() % 200 == 0) {
                s.scores.emplace_back();
                continue;
            }
            const double score = static_cast<double>(rng() % 241) / 2;
            s.scores.emplace_back(score);
            total += score;
        }
        s.total = total;
        e.students.push_back(std::move(s));
    }
    return e;
}

void CompareTwoFullGrades(benchmark::State& state) {
    const cj::ExamRecord before = Exam(1, true), now = Exam(2, false);
    for (auto _ : state) {
        const cj::Comparison c = cj::CompareExams(now, before);
        benchmark::DoNotOptimize(c.students.data());
        state.counters["matched"] = static_cast<double>(c.MatchedCount());
    }
}
BENCHMARK(CompareTwoFullGrades)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
