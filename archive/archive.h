// The exam archive: 成绩档案.db beside sys.ini, a SQLite file that keeps every
// processed exam (its settings and every student) so that later exams can be
// compared with it and a school can back it up and query it with sqlite3. A
// file that is damaged, of a newer schema or not a regular file is reported
// and never written; a write is one transaction. The tables are described in
// docs/archive.md.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/exam.h"

struct sqlite3;

namespace cj {

inline constexpr const char* kArchiveFileName = "成绩档案.db";
std::filesystem::path ArchivePath(const std::string& appDir);

// The longest exam name, in characters.
inline constexpr size_t kMaxExamNameChars = 100;

// The name as it is stored (blanks around it trimmed), or an error that says
// what is wrong with it: empty, only blanks, control characters, too long.
Result<std::string> CheckExamName(std::string_view name);

// One line of the archive's list.
struct StoredExam {
    std::string name;
    std::string time;
    std::string fileName;
    size_t students = 0;
    std::vector<std::string> subjects;  // in their order
};

// "初二期中（2026-12-13 16:40:05 处理，1234 名学生）": how messages name a stored exam.
std::string DescribeStoredExam(const StoredExam& exam);

// Whether two records were made from the same file with the same settings: a
// run of such an exam under its stored name replaces it without a question.
bool SameFileAndSettings(const ExamRecord& a, const ExamRecord& b);

// What errors of the archive mean for a caller (Error::code):
//   BadFormat    damaged, not an archive, of a newer version, not a regular
//                file: never read nor written, left for the user to restore;
//   WriteFailed  busy (another program holds it), read-only, disk full;
//   NotFound     no exam of that name; Invalid  a bad name or a clash of names.
class ExamArchive {
  public:
    enum class Access {
        Read,    // without a file, an empty archive
        Write,   // without a file, a new one
        Change,  // writes to an archive there is; without a file, an empty archive
    };
    static constexpr int kBusyMilliseconds = 3000;

    // Opens the archive at `path` (Access says what happens without a file).
    // Waits up to `busyMs` for another program's lock before a statement
    // gives up.
    static Result<ExamArchive> Open(const std::filesystem::path& path, Access access,
                                    int busyMs = kBusyMilliseconds);

    ExamArchive(ExamArchive&&) noexcept;
    ExamArchive& operator=(ExamArchive&&) noexcept;
    ~ExamArchive();

    // Newest first.
    Result<std::vector<StoredExam>> List();
    Result<std::optional<StoredExam>> Find(std::string_view name);

    // The stored exam of that name with every student; NotFound without one.
    Result<ExamRecord> Load(std::string_view name);
    // The stored exam of that name with its settings and file, without its
    // students; nullopt without one.
    Result<std::optional<ExamRecord>> LoadHeader(std::string_view name);

    // The newest exam stored before an exam of that name and time (one stored
    // in the same second counts as earlier when it was stored first), never
    // the exam itself; nullopt when there is none.
    Result<std::optional<std::string>> EarlierExam(std::string_view name, std::string_view time);

    // The stored exam whose name `exam` would take and which it may not
    // replace without asking: other file or other settings. nullopt when the
    // name is free or the stored exam is the same exam again.
    Result<std::optional<StoredExam>> Clash(const ExamRecord& exam);

    // Stores the exam in one transaction. An exam of the same name is
    // replaced, keeping its time, when it is the same file with the same
    // settings or when `replace` is set; any other clash is an Invalid error
    // and nothing is written. exam.time is set to the time kept (now for a
    // new exam, unless it is set).
    Status Store(ExamRecord& exam, bool replace);

    Status Rename(std::string_view from, std::string_view to);
    Status Delete(std::string_view name);

    const std::filesystem::path& path() const { return path_; }

  private:
    struct Db;
    ExamArchive(std::filesystem::path path, std::unique_ptr<Db> db, int busyMs);
    Error Failure() const;  // from the connection's last error
    std::filesystem::path path_;
    std::unique_ptr<Db> db_;  // null: no file yet, opened for reading
    int busyMs_ = kBusyMilliseconds;
};

// The local time now as the archive keeps it: "2026-12-13 16:40:05".
std::string ArchiveTimeNow();

}  // namespace cj
