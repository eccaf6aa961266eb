// The exam a run stores in the archive: its name, the score file (name and
// SHA-256 of its bytes), the settings in force, and every student as the grade
// model read them.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "core/app_state.h"
#include "core/exam.h"
#include "stats/grade.h"

namespace cj {

// The SHA-256 of a file's bytes, lowercase hex.
Result<std::string> FileSha256(const std::filesystem::path& path);

// Everything of the exam but its students and its time: the checked name
// (CurrentExamName), the score file and its SHA-256, the subjects with their
// full marks from sys.ini, the class count and the cut-offs.
Result<ExamRecord> ExamHeader(const AppState& state);

// Adds every student of the grade (a model loaded with 考号 and 姓名, as
// LoadScoreGrade does with names), in sheet order.
void AddExamStudents(ExamRecord& exam, const GradeModel& grade);

}  // namespace cj
