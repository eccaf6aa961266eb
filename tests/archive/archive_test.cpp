// The exam archive on its own: what goes in comes out, the clash rule and the
// kept time, rename and delete, the order of earlier exams, bad names, and the
// files it must refuse without touching them (damaged, newer, another
// database, a FIFO, a folder) or wait for (another connection's write lock).
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "run_support.h"

namespace cj {
namespace {

using namespace cj::testing;
namespace fs = std::filesystem;

// Builds one exam with two subjects and three students whose empty fields cover each kind of
// absent value: no exam number, no class, a missing subject score, an empty name and a zero score.
// A second argument gives another file hash, which the clash test uses to make "another file".
ExamRecord SampleExam(const std::string& name, const std::string& sha = "ab12") {
    ExamRecord e;
    e.name = name;
    e.fileName = "初二期中成绩.xls";
    e.sha256 = sha;
    e.subjects = {{"数学", 120}, {"语文", 150}};
    e.totalFullMark = 270;
    e.classCount = 3;
    e.topN[0] = 70;
    e.topN[1] = 140;
    e.students = {
        {2, "20240101", "张三", 1, {118.5, 140}, 258.5},
        {3, "", "李　四", std::nullopt, {std::nullopt, 99}, std::nullopt},  // no 考号, class, 数学
        {5, "20240103", "", 3, {0, std::nullopt}, 0},
    };
    return e;
}

// Opens with write access and a short busy wait. The lock test passes 300 to bound how long a
// blocked Store waits. A failed open shows its message through the expectation before the result
// is dereferenced.
ExamArchive OpenForWrite(const fs::path& path, int busyMs = 200) {
    auto a = ExamArchive::Open(path, ExamArchive::Access::Write, busyMs);
    EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
    return std::move(*a);
}

// Name, time and file name are compared field by field. The rest of the record is left to
// SameFileAndSettings, and then each student is compared in order.
void ExpectSameExam(const ExamRecord& a, const ExamRecord& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.fileName, b.fileName);
    EXPECT_TRUE(SameFileAndSettings(a, b));
    ASSERT_EQ(a.students.size(), b.students.size());
    for (size_t i = 0; i < a.students.size(); ++i) {
        const ExamStudent &x = a.students[i], &y = b.students[i];
        EXPECT_EQ(x.sheetRow, y.sheetRow);
        EXPECT_EQ(x.examNumber, y.examNumber);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.classNumber, y.classNumber);
        EXPECT_EQ(x.scores, y.scores);
        EXPECT_EQ(x.total, y.total);
    }
}

int64_t Count(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

TEST(Archive, StoredExamLoadsBackAsItWasAndNoJournalStays) {
    TempDir dir;
    const fs::path path = dir.path() / "成绩档案.db";
    ExamRecord exam = SampleExam("初二期中");
    {
        ExamArchive archive = OpenForWrite(path);
        ASSERT_TRUE(archive.Store(exam, false).ok());
        // Store writes the processing time back into the record when it was empty; ExpectSameExam
        // below depends on that time.
        EXPECT_FALSE(exam.time.empty());
        auto loaded = archive.Load("初二期中");
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        ExpectSameExam(*loaded, exam);
    }
    // Read by a fresh connection, and only the one file beside sys.ini.
    auto reader = ExamArchive::Open(path, ExamArchive::Access::Read);
    ASSERT_TRUE(reader.ok());
    auto list = reader->List();
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    // Three students, as in SampleExam. The subjects come back in the order they were stored, not
    // sorted.
    EXPECT_EQ((*list)[0].students, 3u);
    EXPECT_EQ((*list)[0].subjects, (std::vector<std::string>{"数学", "语文"}));
    EXPECT_FALSE(fs::exists(dir.path() / "成绩档案.db-journal"));
    EXPECT_FALSE(fs::exists(dir.path() / "成绩档案.db-wal"));
    // The archive's schema version. The "newer" file in the unusable-files test sets 2 to be
    // refused.
    EXPECT_EQ(Count(path, "PRAGMA user_version"), 1);
    // Subjects are ordered {数学, 语文}, so the student at sheet row 5 has 数学 = 0 and no 语文. Exactly
    // one row matching shows that a missing score is stored as NULL and a zero as 0, in columns
    // named after the subjects.
    EXPECT_EQ(Count(path, "SELECT count(*) FROM student WHERE 语文 IS NULL AND 数学 = 0"), 1);
}

TEST(Archive, ReadingOrChangingWithoutAFileCreatesNothing) {
    TempDir dir;
    // Neither Read nor Change access creates a file. A missing archive behaves as an empty one:
    // the list is empty and every lookup, rename or delete reports NotFound.
    for (auto access : {ExamArchive::Access::Read, ExamArchive::Access::Change}) {
        auto archive = ExamArchive::Open(dir.path() / "成绩档案.db", access);
        ASSERT_TRUE(archive.ok());
        EXPECT_TRUE(archive->List()->empty());
        EXPECT_EQ(archive->Load("x").error().code, ErrorCode::NotFound);
        EXPECT_EQ(archive->Rename("x", "y").error().code, ErrorCode::NotFound);
        EXPECT_EQ(archive->Delete("x").error().code, ErrorCode::NotFound);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "成绩档案.db"));
}

TEST(Archive, SameFileReplacesKeepingTimeOtherClashesNeedReplace) {
    TempDir dir;
    ExamArchive archive = OpenForWrite(dir.path() / "a.db");
    ExamRecord first = SampleExam("期中");
    first.time = "2026-11-02 09:00:00";
    ASSERT_TRUE(archive.Store(first, false).ok());

    // The same file and settings again (a score corrected elsewhere is not
    // this case, but a re-run is): replaced, time kept.
    ExamRecord again = SampleExam("期中");
    // Same hash and settings with one student fewer: Clash finds nothing to warn about. Store
    // replaces the exam and copies the stored time back into `again`.
    again.students.pop_back();
    EXPECT_FALSE(archive.Clash(again)->has_value());
    ASSERT_TRUE(archive.Store(again, false).ok());
    EXPECT_EQ(again.time, "2026-11-02 09:00:00");
    EXPECT_EQ(archive.Load("期中")->students.size(), 2u);

    // Another file, or other settings: refused, nothing changed.
    ExamRecord otherFile = SampleExam("期中", "ffff");
    ExamRecord otherSettings = SampleExam("期中");
    otherSettings.subjects[0].fullMark = 100;
    for (ExamRecord* e : {&otherFile, &otherSettings}) {
        auto clash = archive.Clash(*e);
        ASSERT_TRUE(clash.ok() && clash->has_value());
        // The clash reports the stored exam, which after the replacement above has 2 students. The
        // refusal message quotes that time and count.
        EXPECT_EQ((*clash)->students, 2u);
        Status st = archive.Store(*e, false);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().code, ErrorCode::Invalid);
        EXPECT_NE(st.error().message.find("2026-11-02 09:00:00 处理，2 名学生"), std::string::npos)
            << st.error().message;
        // After each refused Store, the stored exam still carries the first hash.
        EXPECT_EQ(archive.Load("期中")->sha256, "ab12");
    }
    // With replace: the new exam under the old time.
    ASSERT_TRUE(archive.Store(otherFile, true).ok());
    EXPECT_EQ(otherFile.time, "2026-11-02 09:00:00");
    ExpectSameExam(*archive.Load("期中"), otherFile);
    EXPECT_EQ(archive.List()->size(), 1u);
}

TEST(Archive, RenameAndDelete) {
    TempDir dir;
    const fs::path path = dir.path() / "a.db";
    ExamArchive archive = OpenForWrite(path);
    ExamRecord a = SampleExam("期中"), b = SampleExam("期末");
    ASSERT_TRUE(archive.Store(a, false).ok());
    ASSERT_TRUE(archive.Store(b, false).ok());

    // Renaming onto a name that is taken, or to a blank name, is Invalid; renaming a missing exam
    // is NotFound.
    EXPECT_EQ(archive.Rename("期中", "期末").error().code, ErrorCode::Invalid);  // taken
    EXPECT_EQ(archive.Rename("月考", "一月").error().code, ErrorCode::NotFound);
    EXPECT_EQ(archive.Rename("期中", "  ").error().code, ErrorCode::Invalid);
    // The new name is trimmed before it is stored, so Load finds it without the spaces.
    ASSERT_TRUE(archive.Rename("期中", " 初二上期中 ").ok());
    EXPECT_FALSE(archive.Find("期中")->has_value());
    EXPECT_EQ(archive.Load("初二上期中")->students.size(), 3u);

    EXPECT_EQ(archive.Delete("期中").error().code, ErrorCode::NotFound);
    ASSERT_TRUE(archive.Delete("期末").ok());
    EXPECT_EQ(archive.List()->size(), 1u);
    // The students and subjects of a deleted exam go with it.
    EXPECT_EQ(Count(path, "SELECT count(*) FROM student"), 3);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM exam_subject"), 2);
}

TEST(Archive, EarlierExamIsTheNewestBeforeNeverItself) {
    TempDir dir;
    ExamArchive archive = OpenForWrite(dir.path() / "a.db");
    struct {
        const char* name;
        const char* time;
    } stored[] = {{"月考一", "2026-09-30 10:00:00"},
                  {"期中", "2026-11-02 09:00:00"},
                  {"月考二", "2026-11-02 09:00:00"},  // the same second, stored later
                  {"期末", "2027-01-15 08:00:00"}};
    for (const auto& s : stored) {
        ExamRecord e = SampleExam(s.name);
        e.time = s.time;
        ASSERT_TRUE(archive.Store(e, false).ok());
    }
    // Maps both an error and "no earlier exam" to "-" so that each expectation is a single string
    // comparison.
    auto earlier = [&](const char* name, const char* time) {
        auto r = archive.EarlierExam(name, time);
        return r.ok() && *r ? **r : std::string("-");
    };
    // Two exams share the same second here. The one stored later counts as newer, so 期中 is earlier
    // than 月考二 but not the other way round.
    EXPECT_EQ(earlier("月考二", "2026-11-02 09:00:00"), "期中");
    EXPECT_EQ(earlier("期中", "2026-11-02 09:00:00"), "月考一");
    // The oldest exam has nothing before it and is never its own answer.
    EXPECT_EQ(earlier("月考一", "2026-09-30 10:00:00"), "-");
    EXPECT_EQ(earlier("新考试", "2026-12-01 00:00:00"), "月考二");
    // A name not yet stored counts as stored after every existing exam. At a tied second it
    // therefore gets the last one stored at that time.
    EXPECT_EQ(earlier("新考试", "2026-11-02 09:00:00"), "月考二");  // new: stored after all
    // The list is newest first.
    std::vector<std::string> names;
    const auto list = archive.List();
    for (const StoredExam& e : *list) names.push_back(e.name);
    // The list follows the same order, newest first, with ties broken by store order.
    EXPECT_EQ(names, (std::vector<std::string>{"期末", "月考二", "期中", "月考一"}));
}

TEST(Archive, ExamNamesAreCheckedBeforeAnythingIsWritten) {
    // Exactly 100 characters; the case that appends one more character makes 101, which is
    // refused.
    const std::string hundred = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "考";
        return s;
    }();
    struct {
        std::string name;
        const char* expected;  // the stored name, or a piece of the message
        bool ok;
    } cases[] = {
        {"", "不能为空", false},
        {"   ", "不能为空", false},
        {"\u3000\u3000 \u00a0", "不能为空", false},
        {"期中\n考试", "控制字符", false},
        {hundred + "试", "101 个字", false},
        {hundred, "", true},
        {"\u3000初二期中 ", "初二期中", true},
    };
    TempDir dir;
    ExamArchive archive = OpenForWrite(dir.path() / "a.db");
    // Every case goes through both CheckExamName and Store. Store must give the same verdict, so a
    // bad name is refused before anything is written.
    for (const auto& c : cases) {
        auto checked = CheckExamName(c.name);
        ASSERT_EQ(checked.ok(), c.ok) << c.name;
        ExamRecord e = SampleExam(c.name);
        Status st = archive.Store(e, false);
        EXPECT_EQ(st.ok(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_NE(checked.error().message.find(c.expected), std::string::npos)
                << checked.error().message;
        } else if (*c.expected) {
            EXPECT_EQ(*checked, c.expected);
        }
    }
    // Only the two accepted names were stored. Both trimmed forms are distinct.
    EXPECT_EQ(archive.List()->size(), 2u);
}

// Files the archive must not use: each is refused for reading and for writing,
// with a message that names the problem, and stays exactly as it was.
TEST(Archive, UnusableFilesAreRefusedAndLeftAsTheyAre) {
    TempDir dir;
    const fs::path damaged = dir.path() / "damaged.db", newer = dir.path() / "newer.db",
                   other = dir.path() / "other.db", cut = dir.path() / "cut.db";
    {
        // "damaged" starts with text matching the SQLite header but is otherwise junk. "newer"
        // carries a user_version above 1. "other" is a valid SQLite file without the archive's
        // tables.
        std::ofstream(damaged, std::ios::binary) << "SQLite format 3" << std::string(5000, 'x');
        for (const auto& [p, sql] : {std::pair{newer, "CREATE TABLE t(x); PRAGMA user_version=2"},
                                     std::pair{other, "CREATE TABLE notes(x)"}}) {
            sqlite3* db = nullptr;
            sqlite3_open(p.c_str(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        // A real archive with one page overwritten in its middle.
        ExamArchive archive = OpenForWrite(cut);
        ExamRecord e = SampleExam("期中");
        // Two thousand extra students spread the archive over many pages. Overwriting 4096 bytes
        // in the middle then hits data pages rather than the header, so the file can still open.
        for (uint32_t r = 0; r < 2000; ++r)
            e.students.push_back({r + 10, "x", "某某", 1, {1, 2}, 3});
        ASSERT_TRUE(archive.Store(e, false).ok());
    }
    {
        std::fstream f(cut, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(cut) / 2));
        f << std::string(4096, '\xff');
    }
    struct {
        fs::path path;
        const char* message;
    } cases[] = {
        {damaged, "已损坏"},
        {newer, "更新版本"},
        {other, "不是本程序的成绩档案"},
        {cut, "已损坏"},
    };
    for (const auto& c : cases) {
        const std::string bytes = FileBytes(c.path);
        for (auto access : {ExamArchive::Access::Read, ExamArchive::Access::Write}) {
            auto archive = ExamArchive::Open(c.path, access);
            Error e = archive ? Error{ErrorCode::Invalid, "opened"} : archive.error();
            // For reading, the cut file may still open, so the damage is looked for through Load.
            // An open or load that succeeds is turned into an Invalid error, which makes the
            // BadFormat expectation fail.
            if (archive && access == ExamArchive::Access::Read) {
                // A damaged page shows when it is read.
                auto loaded = archive->Load("期中");
                e = loaded ? Error{ErrorCode::Invalid, "read"} : loaded.error();
            }
            EXPECT_EQ(e.code, ErrorCode::BadFormat) << c.path << " " << e.message;
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
        // The bytes are compared after both access modes were tried: refusing must not rewrite or
        // repair the file, nor leave a journal.
        EXPECT_TRUE(FileBytes(c.path) == bytes) << c.path;
        EXPECT_FALSE(fs::exists(c.path.string() + "-journal"));
    }
}

TEST(Archive, FifoAndFolderAreRefusedWithoutBlocking) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo.db", folder = dir.path() / "folder.db";
    // A FIFO opened to read waits for a writer, so the 2-second bound below checks that the
    // archive refuses it without opening it that way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    for (const auto& [path, what] : {std::pair{fifo, "命名管道"}, std::pair{folder, "文件夹"}}) {
        for (auto access : {ExamArchive::Access::Read, ExamArchive::Access::Write}) {
            const auto start = std::chrono::steady_clock::now();
            auto archive = ExamArchive::Open(path, access);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            ASSERT_FALSE(archive.ok());
            EXPECT_EQ(archive.error().code, ErrorCode::BadFormat);
            EXPECT_NE(archive.error().message.find(what), std::string::npos)
                << archive.error().message;
        }
    }
    // Still a FIFO afterwards: refusing did not replace it with a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(Archive, AnotherConnectionsWriteLockMakesTheStoreWaitThenGiveUp) {
    TempDir dir;
    const fs::path path = dir.path() / "a.db";
    {
        ExamArchive archive = OpenForWrite(path);
        ExamRecord e = SampleExam("期中");
        ASSERT_TRUE(archive.Store(e, false).ok());
    }
    // Read first: closing any descriptor of the file drops the process's locks.
    const std::string bytes = FileBytes(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE holds the write lock for the other connection until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // A 300 ms busy wait. The 250 ms lower bound on the Store leaves margin for timer granularity
    // while still showing that it waited rather than failing at once.
    ExamArchive archive = OpenForWrite(path, 300);
    // Reading is not blocked by the other connection's pending write.
    EXPECT_EQ(archive.Load("期中")->students.size(), 3u);  // reading still works
    ExamRecord e = SampleExam("期末");
    const auto start = std::chrono::steady_clock::now();
    Status st = archive.Store(e, false);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, ErrorCode::WriteFailed);
    EXPECT_NE(st.error().message.find("正在被另一个程序使用"), std::string::npos)
        << st.error().message;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The failed Store left the file exactly as it was before the lock was taken.
    EXPECT_TRUE(FileBytes(path) == bytes);
    sqlite3_close(other);
    // The same record stores once the lock is released.
    EXPECT_TRUE(archive.Store(e, false).ok());
}

}  // namespace
}  // namespace cj
