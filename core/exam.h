// One exam as it is kept and compared: the settings it was processed with and
// every student as the grade model read them. The run builds it from the grade
// model (stats/exam_record.h), the archive (成绩档案.db) stores and loads it,
// and the comparison of two exams reads it. Plain data, no behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cj {

struct ExamSubject {
    std::string name;     // "语文" …
    double fullMark = 0;  // as set when the exam was processed
};

struct ExamStudent {
    uint32_t sheetRow = 0;           // 1-based row of the score sheet
    std::string examNumber;          // 考号 as the cell shows it ("" when empty)
    std::string name;                // 姓名 as the cell shows it
    std::optional<int> classNumber;  // the whole class number read; none without one
    // One entry per ExamRecord::subjects, in that order; none for no score.
    std::vector<std::optional<double>> scores;
    std::optional<double> total;  // 总分
};

struct ExamRecord {
    std::string name;      // 考试名称
    std::string time;      // when it was first processed, local time "2026-12-13 16:40:05"
    std::string fileName;  // the score file's name, without its folder
    std::string sha256;    // of the score file's bytes, lowercase hex
    std::vector<ExamSubject> subjects;  // the selected subjects in order, without 总分
    double totalFullMark = 0;
    int classCount = 0;
    int topN[2] = {0, 0};
    std::vector<ExamStudent> students;  // in sheet order
};

}  // namespace cj
