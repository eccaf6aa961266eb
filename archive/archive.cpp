// The exam archive over SQLite: opening with the checks that keep a damaged,
// newer or odd file untouched, the schema and its version, and the exams
// stored, listed, loaded, renamed and deleted, each write in one transaction
// with every value bound as a parameter.
#include "archive/archive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>

#include "common/atomic_file.h"
#include "common/text.h"
#include "core/app_state.h"

namespace cj {

// The schema this program writes. A file of a higher version was written by a
// newer program and is left alone; a lower one is brought up by the steps of
// Migrate().
constexpr int kSchemaVersion = 1;

namespace {

// Scores are kept one column per subject of the system, named as the subject,
// so that a query reads a student's exam as one row.
std::string SchemaV1() {
    // Builds one quoted REAL column per subject of StartupSubjectOrder, in that order. For
    // example, subjects 语文 and 数学 give the lines `"语文" REAL,` and `"数学" REAL,`, which are spliced
    // in between class_number and 总分. The quotes let a Chinese name stand as a column name.
    std::string subjects;
    for (const std::string& s : StartupSubjectOrder()) subjects += "    \"" + s + "\" REAL,\n";
    // Both child tables cascade when their exam row is deleted, but only on a connection where
    // foreign_keys is ON, as Open sets it last. exam_subject keeps the exam's subjects in
    // `position` order with their full marks, and the UNIQUE pair stops one subject appearing
    // twice.
    return "CREATE TABLE exam (\n"
           "    id INTEGER PRIMARY KEY,\n"
           "    name TEXT NOT NULL UNIQUE,\n"
           "    time TEXT NOT NULL,\n"
           "    file_name TEXT NOT NULL,\n"
           "    file_sha256 TEXT NOT NULL,\n"
           "    class_count INTEGER NOT NULL,\n"
           "    top_n1 INTEGER NOT NULL,\n"
           "    top_n2 INTEGER NOT NULL,\n"
           "    total_full_mark REAL NOT NULL,\n"
           "    student_count INTEGER NOT NULL\n"
           ");\n"
           "CREATE TABLE exam_subject (\n"
           "    exam_id INTEGER NOT NULL REFERENCES exam(id) ON DELETE CASCADE,\n"
           "    position INTEGER NOT NULL,\n"
           "    subject TEXT NOT NULL,\n"
           "    full_mark REAL NOT NULL,\n"
           "    PRIMARY KEY (exam_id, position),\n"
           "    UNIQUE (exam_id, subject)\n"
           ") WITHOUT ROWID;\n"
           "CREATE TABLE student (\n"
           "    exam_id INTEGER NOT NULL REFERENCES exam(id) ON DELETE CASCADE,\n"
           "    sheet_row INTEGER NOT NULL,\n"
           "    exam_number TEXT NOT NULL,\n"
           "    name TEXT NOT NULL,\n"
           "    class_number INTEGER,\n" +
           subjects +
           "    \"总分\" REAL,\n"
           "    PRIMARY KEY (exam_id, sheet_row)\n"
           ") WITHOUT ROWID;\n";
}

// Open counts how many of these names sqlite_schema holds and requires all of them (three) once
// the file has a version.
const char* const kTables[] = {"exam", "exam_subject", "student"};

// Subject names are spliced into SQL as column names, which cannot be bound as parameters. Load
// and Store therefore accept only names found in this fixed list.
bool IsSystemSubject(std::string_view s) {
    const auto& all = StartupSubjectOrder();
    return std::find(all.begin(), all.end(), s) != all.end();
}

std::string Quoted(std::string_view name) {
    return "“" + std::string(name) + "”";
}

// A prepared statement, reset for reuse after each row written.
class Stmt {
  public:
    // The constructor keeps prepare's result code for ok(). On failure s_ stays null, and
    // finalizing a null statement does nothing, so the destructor needs no check.
    Stmt(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s_, nullptr);
    }
    // The statement handle is owned here, and a copy would finalize it twice.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s_); }
    bool ok() const { return rc_ == SQLITE_OK; }

    // Texts are bound without a copy: they must live until the next Reset().
    Stmt& Text(int i, std::string_view t) {
        // A default string_view has a null data pointer, and SQLite would bind that as NULL.
        // Passing "" instead stores empty text, which the NOT NULL text columns accept.
        sqlite3_bind_text(s_, i, t.data() ? t.data() : "", static_cast<int>(t.size()),
                          SQLITE_STATIC);
        return *this;
    }
    Stmt& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    // A missing or non-finite value (NaN or infinity) is stored as NULL, and ColOptReal later
    // reads it back as nullopt.
    Stmt& Real(int i, std::optional<double> v) {
        if (v && std::isfinite(*v))
            sqlite3_bind_double(s_, i, *v);
        else
            sqlite3_bind_null(s_, i);
        return *this;
    }
    // A student without a class number gets NULL in the nullable class_number column.
    Stmt& OptInt(int i, std::optional<int> v) {
        if (v)
            sqlite3_bind_int64(s_, i, *v);
        else
            sqlite3_bind_null(s_, i);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(s_); }
    // Runs a statement that returns no row; true when it succeeded.
    bool Run() {
        // Run is for statements that return no row, so a row counts as failure. The reset lets the
        // same statement be rebound and run again for the next row. Bindings survive a reset, so
        // each row binds every parameter again.
        const int rc = Step();
        sqlite3_reset(s_);
        return rc == SQLITE_DONE;
    }
    // Reset is used after reading a single row, so the statement is back at its start and no
    // longer stepping.
    void Reset() { sqlite3_reset(s_); }

    bool IsNull(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    // The byte count is used instead of stopping at a NUL, and a NULL column gives an empty
    // string.
    std::string ColText(int c) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, c))) : std::string();
    }
    int64_t ColInt(int c) const { return sqlite3_column_int64(s_, c); }
    double ColReal(int c) const { return sqlite3_column_double(s_, c); }
    // Tells a stored NULL (no score) apart from a score of 0.
    std::optional<double> ColOptReal(int c) const {
        if (IsNull(c)) return std::nullopt;
        return ColReal(c);
    }

  private:
    sqlite3_stmt* s_ = nullptr;
    int rc_ = SQLITE_OK;
};

// sqlite3_exec runs every statement in the text, which lets the three CREATE TABLE statements of
// SchemaV1 run in one call. The error text is dropped; SqliteFailure reads it later from the
// connection.
bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The transaction of a write; rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction() {
        if (open_) Exec(db_, "ROLLBACK");
    }
    // BEGIN IMMEDIATE takes the write lock at the start. A second writer therefore waits (up to
    // the busy timeout) here, before anything is read, and what the transaction reads cannot
    // change before it writes.
    bool Begin() { return open_ = Exec(db_, "BEGIN IMMEDIATE"); }
    bool Commit() {
        if (!Exec(db_, "COMMIT")) return false;  // still open: the destructor rolls back
        // open_ is cleared only after a successful COMMIT, so a failed commit is still rolled back
        // by the destructor.
        open_ = false;
        return true;
    }

  private:
    sqlite3* db_;
    bool open_ = false;
};

// Holds the exam's row id, its header fields and subjects (no students), and the student_count
// stored with it.
struct Header {
    int64_t id = 0;
    ExamRecord exam;
    size_t students = 0;
};

// The order of these columns is the order of the indices 0 to 9 that ReadHeader reads.
const char* const kHeaderColumns =
    "id, name, time, file_name, file_sha256, class_count, top_n1, top_n2, total_full_mark, "
    "student_count";

}  // namespace

// Owns the connection. sqlite3_close_v2 accepts a null handle, so a Db whose open never produced
// one is still destroyed without trouble.
struct ExamArchive::Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

std::filesystem::path ArchivePath(const std::string& appDir) {
    return AppFile(appDir, kArchiveFileName);
}

// Trims blanks, then refuses an empty name, control characters (below 0x20 and DEL) and names
// longer than kMaxExamNameChars characters. On success it returns the trimmed copy, which Store
// and Rename use as the stored name.
Result<std::string> CheckExamName(std::string_view name) {
    const std::string_view trimmed = TrimBlanks(name);
    if (trimmed.empty()) {
        return Error{ErrorCode::Invalid,
                     "考试名称不能为空，也不能只有空格，请输入考试名称（例如“初二期中”）。"};
    }
    size_t chars = 0;
    for (unsigned char c : trimmed) {
        if (c < 0x20 || c == 0x7F) {
            return Error{ErrorCode::Invalid,
                         "考试名称中不能有换行、制表符等控制字符，请重新输入考试名称。"};
        }
        // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted. For example,
        // 初二期中 is 12 bytes but 4 lead bytes, so 4 characters.
        if ((c & 0xC0) != 0x80) ++chars;
    }
    if (chars > kMaxExamNameChars) {
        return Error{ErrorCode::Invalid, "考试名称太长（" + std::to_string(chars) +
                                             " 个字），最多 " + std::to_string(kMaxExamNameChars) +
                                             " 个字，请改短一些。"};
    }
    return std::string(trimmed);
}

// Gives the quoted name, the processing time and the student count, for messages about an exam
// already stored.
std::string DescribeStoredExam(const StoredExam& exam) {
    return Quoted(exam.name) + "（" + exam.time + " 处理，" + std::to_string(exam.students) +
           " 名学生）";
}

// Compares the file hash, class count, both cut-offs, total full mark, and the subjects in order
// with their full marks, using exact double comparison. Name, time, file name and students are not
// compared, so the same content under another file name counts as the same.
bool SameFileAndSettings(const ExamRecord& a, const ExamRecord& b) {
    if (a.sha256 != b.sha256 || a.classCount != b.classCount || a.topN[0] != b.topN[0] ||
        a.topN[1] != b.topN[1] || a.totalFullMark != b.totalFullMark ||
        a.subjects.size() != b.subjects.size())
        return false;
    for (size_t i = 0; i < a.subjects.size(); ++i)
        if (a.subjects[i].name != b.subjects[i].name ||
            a.subjects[i].fullMark != b.subjects[i].fullMark)
            return false;
    return true;
}

// The fixed-width year-month-day hour:minute:second text in local time sorts as text in time
// order. List and EarlierExam rely on that in their ORDER BY time. The 19 characters fit in the
// 32-byte buffer.
std::string ArchiveTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A null db means there is no connection: no file existed, or an unversioned file was opened only
// for reading. Each method checks db_ and then behaves as if the archive were empty.
ExamArchive::ExamArchive(std::filesystem::path path, std::unique_ptr<Db> db, int busyMs)
    : path_(std::move(path)), db_(std::move(db)), busyMs_(busyMs) {}
ExamArchive::ExamArchive(ExamArchive&&) noexcept = default;
ExamArchive& ExamArchive::operator=(ExamArchive&&) noexcept = default;
ExamArchive::~ExamArchive() = default;

namespace {

std::string ArchiveName(const std::filesystem::path& path) {
    return "成绩档案" + Quoted(PathText(path));
}

// Used for a file the program must neither read nor change; the message tells the user to replace
// it or move it aside.
Error Damaged(const std::filesystem::path& path, const std::string& why) {
    return Error{
        ErrorCode::BadFormat,
        ArchiveName(path) + why +
            "，程序不读也不改动它。请用备份替换它；没有备份时可把它移走，下次处理时会新建档案。"};
}

// What an SQLite result code means for the user, and what to do.
Error SqliteFailure(sqlite3* db, const std::filesystem::path& path, int busyMs) {
    // Without a handle (open failed before creating one), the code is taken as SQLITE_CANTOPEN.
    // With extended codes on, the low byte of an extended code is its primary code, so masking
    // with 0xFF sorts every extended code into these cases.
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    const std::string detail = db ? sqlite3_errmsg(db) : "无法打开";
    const std::string name = ArchiveName(path);
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // busyMs is shown in whole seconds by integer division. For example, 5000 ms shows 5,
            // and anything below 1000 shows 0.
            return Error{
                ErrorCode::WriteFailed,
                name + "正在被另一个程序使用（等了 " + std::to_string(busyMs / 1000) +
                    " 秒仍未释放）。请等另一个成绩处理系统处理完，或关闭打开着档案的程序（如 "
                    "sqlite3），再重新处理。"};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return Error{ErrorCode::WriteFailed,
                         name + "无法写入：文件或它所在的文件夹是只读的（" + detail +
                             "）。请让这个文件夹可写，或用 --dir 选择可写的文件夹，再重新处理。"};
        case SQLITE_FULL:
            return Error{ErrorCode::WriteFailed,
                         name + "无法写入：磁盘已满。请腾出磁盘空间后再重新处理。"};
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Damaged(path, "已损坏（" + detail + "）");
        default:
            return Error{ErrorCode::WriteFailed,
                         name + "读写出错（" + detail + "）。请检查磁盘后再重新处理。"};
    }
}

// One step of the schema per version: steps[v - 1] brings version v to v + 1.
// Version 1 is the first; a later version adds its step here.
Status Migrate(sqlite3* db, int from, const std::function<Error()>& failure) {
    // The loop runs for versions from `from` up to kSchemaVersion - 1. With from equal to
    // kSchemaVersion it runs no step. Each step commits together with its new user_version, so an
    // interrupted upgrade resumes at the last version committed.
    static const std::vector<const char*> kSteps = {};
    for (int v = from; v < kSchemaVersion; ++v) {
        Transaction tx(db);
        if (!tx.Begin() || !Exec(db, kSteps[v - 1])) return failure();
        const std::string set = "PRAGMA user_version=" + std::to_string(v + 1);
        if (!Exec(db, set.c_str()) || !tx.Commit()) return failure();
    }
    return Status::Ok();
}

// Returns an empty optional when no exam has this name. Errors come from `failure`, which reads
// the connection's last error right after the failing call.
Result<std::optional<Header>> ReadHeader(sqlite3* db, std::string_view name,
                                         const std::function<Error()>& failure) {
    // name is UNIQUE, so one Step is enough to find the only possible row.
    Stmt q(db, std::string("SELECT ") + kHeaderColumns + " FROM exam WHERE name = ?");
    if (!q.ok()) return failure();
    q.Text(1, name);
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return std::optional<Header>();
    if (rc != SQLITE_ROW) return failure();
    Header h;
    h.id = q.ColInt(0);
    h.exam.name = q.ColText(1);
    h.exam.time = q.ColText(2);
    h.exam.fileName = q.ColText(3);
    h.exam.sha256 = q.ColText(4);
    h.exam.classCount = static_cast<int>(q.ColInt(5));
    h.exam.topN[0] = static_cast<int>(q.ColInt(6));
    h.exam.topN[1] = static_cast<int>(q.ColInt(7));
    h.exam.totalFullMark = q.ColReal(8);
    h.students = static_cast<size_t>(q.ColInt(9));
    // Puts the header query back at its start before the subject query is prepared and run.
    q.Reset();

    Stmt s(db, "SELECT subject, full_mark FROM exam_subject WHERE exam_id = ? ORDER BY position");
    if (!s.ok()) return failure();
    s.Int(1, h.id);
    int step;
    while ((step = s.Step()) == SQLITE_ROW) h.exam.subjects.push_back({s.ColText(0), s.ColReal(1)});
    // A loop that ends on anything but SQLITE_DONE stopped on an error, so a partial subject list
    // is never returned.
    if (step != SQLITE_DONE) return failure();
    return std::optional<Header>(std::move(h));
}

// Keeps only the subject names; the full marks and the row id are dropped.
StoredExam Summary(const Header& h) {
    StoredExam e{h.exam.name, h.exam.time, h.exam.fileName, h.students, {}};
    for (const ExamSubject& s : h.exam.subjects) e.subjects.push_back(s.name);
    return e;
}

}  // namespace

// Must be called right after the failing SQLite call, since the connection reports only its most
// recent error.
Error ExamArchive::Failure() const {
    return SqliteFailure(db_ ? db_->db : nullptr, path_, busyMs_);
}

Result<ExamArchive> ExamArchive::Open(const std::filesystem::path& path, Access access,
                                      int busyMs) {
    // Looked at without blocking: opening a FIFO for reading with O_NONBLOCK
    // returns at once, and nothing is read from what is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT) {
            return Error{ErrorCode::Unreadable, ArchiveName(path) + "无法打开（" +
                                                    SystemErrorReason(err) +
                                                    "）。请检查它的权限后再重新处理。"};
        }
        // With no file and any access other than Write, an empty archive is returned without
        // creating a file. A Write open goes on, and SQLite creates the file.
        if (access != Access::Write) return ExamArchive(path, nullptr, busyMs);
    } else {
        struct stat st {};
        // fstat on the open descriptor describes the very file just opened. The descriptor is
        // closed at once because SQLite opens the path itself.
        const int rc = ::fstat(fd, &st);
        ::close(fd);
        if (rc != 0 || !S_ISREG(st.st_mode)) {
            const char* what = rc != 0                ? "无法识别的文件"
                               : S_ISDIR(st.st_mode)  ? "文件夹"
                               : S_ISFIFO(st.st_mode) ? "命名管道"
                                                      : "设备或特殊文件";
            return Error{ErrorCode::BadFormat,
                         ArchiveName(path) + "是" + what +
                             "，不是普通文件，不能作为成绩档案。请把它移走或改名后再重新处理。"};
        }
    }

    // Db is created before the open so that every early return closes the handle. SQLite can set a
    // handle even when the open fails, and SqliteFailure then reads its message.
    auto db = std::make_unique<Db>();
    // One connection used by one thread at a time: no locking of SQLite's own.
    const int flags = (access == Access::Read ? SQLITE_OPEN_READONLY
                                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db->db, flags, nullptr) != SQLITE_OK)
        return SqliteFailure(db->db, path, busyMs);
    // Extended codes feed SqliteFailure's switch. The same busyMs is both the wait and the number
    // of seconds shown in the busy message.
    sqlite3_extended_result_codes(db->db, 1);
    sqlite3_busy_timeout(db->db, busyMs);
    auto failure = [&] { return SqliteFailure(db->db, path, busyMs); };

    // The first read of the file: a file that is not SQLite fails here.
    int version = 0, tables = 0;
    {
        // The first read of the file. A file that is not SQLite fails here, and a file newer than
        // this program is refused below before any write.
        Stmt v(db->db, "PRAGMA user_version");
        if (!v.ok() || v.Step() != SQLITE_ROW) return failure();
        version = static_cast<int>(v.ColInt(0));
    }
    if (version > kSchemaVersion) {
        return Error{ErrorCode::BadFormat,
                     ArchiveName(path) + "是更新版本的成绩处理系统写的（档案版本 " +
                         std::to_string(version) + "，这个程序只认识版本 " +
                         std::to_string(kSchemaVersion) +
                         "），程序不读也不改动它。请用更新版本的程序处理，或换用旧的档案备份。"};
    }
    {
        Stmt t(db->db,
               "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
               "('exam', 'exam_subject', 'student')");
        Stmt all(db->db, "SELECT count(*) FROM sqlite_schema");
        if (!t.ok() || !all.ok() || t.Step() != SQLITE_ROW || all.Step() != SQLITE_ROW)
            return failure();
        tables = static_cast<int>(t.ColInt(0));
        // A new or empty file has no schema objects. Version 0 with any object at all means
        // another program's database, which is refused.
        if (version == 0 && all.ColInt(0) != 0)
            return Damaged(path, "不是本程序的成绩档案（里面是别的数据库）");
    }
    // A versioned file with fewer than all three tables (for example, two found) is treated as
    // damaged.
    if (version > 0 && tables != static_cast<int>(std::size(kTables)))
        return Damaged(path, "缺少数据表，已损坏");

    if (access != Access::Read) {
        // Nothing is written to a file that is not whole.
        if (version > 0) {
            // quick_check(1) stops at the first problem found; a whole file yields the single row
            // "ok".
            Stmt check(db->db, "PRAGMA quick_check(1)");
            if (!check.ok() || check.Step() != SQLITE_ROW) return failure();
            if (check.ColText(0) != "ok")
                return Damaged(path, "已损坏（" + check.ColText(0) + "）");
        }
        // One file to back up: the rollback journal is deleted after each
        // write (a file someone switched to WAL is switched back).
        if (!Exec(db->db, "PRAGMA journal_mode=DELETE")) return failure();
        // The schema and user_version 1 commit together. A crash in between leaves version 0 and
        // no tables, so the next open builds the schema again.
        if (version == 0) {
            Transaction tx(db->db);
            const std::string schema = SchemaV1();
            if (!tx.Begin() || !Exec(db->db, schema.c_str()) ||
                !Exec(db->db, "PRAGMA user_version=1") || !tx.Commit())
                return failure();
            version = 1;
        }
        // The schema is brought up to kSchemaVersion only on a connection that may write.
        if (Status st = Migrate(db->db, version, failure); !st) return st.error();
    } else if (version == 0) {
        // A read of an unversioned file returns an empty archive without keeping a connection.
        return ExamArchive(path, nullptr, busyMs);  // an empty file: no exam yet
    } else if (version < kSchemaVersion) {
        // Read as it is only when its schema is this program's.
        return Error{ErrorCode::BadFormat,
                     ArchiveName(path) + "是旧版本的档案，需要先处理一次考试把它升级。"};
    }
    // foreign_keys is set per connection and must be on before any delete, so that removing an
    // exam also removes its subject and student rows.
    if (!Exec(db->db, "PRAGMA foreign_keys=ON")) return failure();
    return ExamArchive(path, std::move(db), busyMs);
}

// Lists the newest exam first, breaking equal times by the higher id. The subjects arrive as one
// tab-separated text in position order.
Result<std::vector<StoredExam>> ExamArchive::List() {
    std::vector<StoredExam> out;
    if (!db_) return out;
    Stmt q(db_->db,
           "SELECT e.name, e.time, e.file_name, e.student_count, "
           "(SELECT group_concat(subject, char(9)) FROM "
           "(SELECT subject FROM exam_subject WHERE exam_id = e.id ORDER BY position)) "
           "FROM exam e ORDER BY e.time DESC, e.id DESC");
    if (!q.ok()) return Failure();
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        StoredExam e{
            q.ColText(0), q.ColText(1), q.ColText(2), static_cast<size_t>(q.ColInt(3)), {}};
        const std::string subjects = q.ColText(4);
        // Splits on tabs. For example, "语文\t数学" finds the tab at byte 6, pushes 语文, continues at
        // byte 7 and pushes 数学. An exam with no subjects gives empty text and no entries.
        for (size_t from = 0; from < subjects.size();) {
            size_t to = subjects.find('\t', from);
            if (to == std::string::npos) to = subjects.size();
            e.subjects.push_back(subjects.substr(from, to - from));
            from = to + 1;
        }
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return Failure();
    return out;
}

// Finds only by the exact stored name; no connection or no such exam gives an empty optional.
Result<std::optional<StoredExam>> ExamArchive::Find(std::string_view name) {
    if (!db_) return std::optional<StoredExam>();
    auto h = ReadHeader(db_->db, name, [&] { return Failure(); });
    if (!h) return h.error();
    if (!*h) return std::optional<StoredExam>();
    return std::optional<StoredExam>(Summary(**h));
}

// Returns the header and subjects without reading any students, for comparisons that need no
// scores.
Result<std::optional<ExamRecord>> ExamArchive::LoadHeader(std::string_view name) {
    if (!db_) return std::optional<ExamRecord>();
    auto h = ReadHeader(db_->db, name, [&] { return Failure(); });
    if (!h) return h.error();
    if (!*h) return std::optional<ExamRecord>();
    return std::optional<ExamRecord>(std::move((*h)->exam));
}

// Reads the whole exam. The select lists the stored subjects' columns in position order. For
// example, 语文 and 数学 give …class_number, "语文", "数学", "总分", so subject i is column 4 + i and the
// total is column 4 + n.
Result<ExamRecord> ExamArchive::Load(std::string_view name) {
    const Error notFound{ErrorCode::NotFound, "成绩档案中没有考试" + Quoted(name) + "。"};
    if (!db_) return notFound;
    auto h = ReadHeader(db_->db, name, [&] { return Failure(); });
    if (!h) return h.error();
    if (!*h) return notFound;
    ExamRecord exam = std::move((*h)->exam);
    std::string sql = "SELECT sheet_row, exam_number, name, class_number";
    for (const ExamSubject& s : exam.subjects) {
        // The column names come from the file: only the system's subjects.
        if (!IsSystemSubject(s.name)) return Damaged(path_, "中有不认识的学科" + Quoted(s.name));
        sql += ", \"" + s.name + "\"";
    }
    sql += ", \"总分\" FROM student WHERE exam_id = ? ORDER BY sheet_row";
    Stmt q(db_->db, sql);
    if (!q.ok()) return Failure();
    q.Int(1, (*h)->id);
    // The stored student_count is used only to reserve space; the rows actually read decide the
    // size.
    exam.students.reserve((*h)->students);
    const int n = static_cast<int>(exam.subjects.size());
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        ExamStudent st;
        st.sheetRow = static_cast<uint32_t>(q.ColInt(0));
        st.examNumber = q.ColText(1);
        st.name = q.ColText(2);
        if (!q.IsNull(3)) st.classNumber = static_cast<int>(q.ColInt(3));
        st.scores.reserve(exam.subjects.size());
        for (int i = 0; i < n; ++i) st.scores.push_back(q.ColOptReal(4 + i));
        st.total = q.ColOptReal(4 + n);
        exam.students.push_back(std::move(st));
    }
    if (rc != SQLITE_DONE) return Failure();
    return exam;
}

// Finds the exam just before `name` in (time, id) order, leaving `name` itself out. When `name` is
// not stored, coalesce gives a value above every id, so every exam at the same time counts as
// earlier.
Result<std::optional<std::string>> ExamArchive::EarlierExam(std::string_view name,
                                                            std::string_view time) {
    if (!db_) return std::optional<std::string>();
    Stmt q(db_->db,
           "SELECT name FROM exam WHERE name <> ?1 AND (time < ?2 OR (time = ?2 AND id < "
           "coalesce((SELECT id FROM exam WHERE name = ?1), 9223372036854775807))) "
           "ORDER BY time DESC, id DESC LIMIT 1");
    if (!q.ok()) return Failure();
    // ?1 and ?2 are numbered parameters, so each value is bound once and used twice in the query.
    q.Text(1, name).Text(2, time);
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    if (rc != SQLITE_ROW) return Failure();
    return std::optional<std::string>(q.ColText(0));
}

// Reports a stored exam of the same name only when it came from another file or other settings. A
// missing exam or an identical one gives nothing.
Result<std::optional<StoredExam>> ExamArchive::Clash(const ExamRecord& exam) {
    if (!db_) return std::optional<StoredExam>();
    auto h = ReadHeader(db_->db, exam.name, [&] { return Failure(); });
    if (!h) return h.error();
    if (!*h || SameFileAndSettings((*h)->exam, exam)) return std::optional<StoredExam>();
    return std::optional<StoredExam>(Summary(**h));
}

// Writes the whole exam in one transaction: the header row (updated or inserted), then subjects by
// position, then one row per student. Any failing step returns, and the Transaction destructor
// rolls everything back. The statements are declared after tx, so they are finalized before that
// rollback runs.
Status ExamArchive::Store(ExamRecord& exam, bool replace) {
    auto name = CheckExamName(exam.name);
    if (!name) return name.error();
    // The trimmed name is written back into `exam`, so the caller sees the name as stored.
    exam.name = *name;
    for (const ExamSubject& s : exam.subjects)
        if (!IsSystemSubject(s.name))
            return Error{ErrorCode::Invalid,
                         Quoted(s.name) + "不是本系统的科目，无法存入成绩档案。"};
    // No connection means the archive was opened without Write access and had no file.
    if (!db_) return Error{ErrorCode::WriteFailed, ArchiveName(path_) + "是以只读方式打开的。"};
    sqlite3* db = db_->db;
    auto failure = [&] { return Failure(); };

    Transaction tx(db);
    if (!tx.Begin()) return failure();
    auto stored = ReadHeader(db, exam.name, failure);
    if (!stored) return stored.error();
    int64_t id = 0;
    if (*stored) {
        const Header& h = **stored;
        // An exam with the same file and settings is rewritten even without `replace`.
        if (!replace && !SameFileAndSettings(h.exam, exam)) {
            return Error{ErrorCode::Invalid, "成绩档案中已有考试" + DescribeStoredExam(Summary(h)) +
                                                 "，它来自另一个成绩文件或另一套设置。"};
        }
        id = h.id;
        exam.time = h.exam.time;  // a replaced exam keeps its time
        Stmt u(db,
               "UPDATE exam SET file_name = ?2, file_sha256 = ?3, class_count = ?4, top_n1 = ?5, "
               "top_n2 = ?6, total_full_mark = ?7, student_count = ?8 WHERE id = ?1");
        Stmt ds(db, "DELETE FROM exam_subject WHERE exam_id = ?");
        Stmt dt(db, "DELETE FROM student WHERE exam_id = ?");
        if (!u.ok() || !ds.ok() || !dt.ok()) return failure();
        u.Int(1, id).Text(2, exam.fileName).Text(3, exam.sha256).Int(4, exam.classCount);
        u.Int(5, exam.topN[0]).Int(6, exam.topN[1]).Real(7, exam.totalFullMark);
        u.Int(8, static_cast<int64_t>(exam.students.size()));
        // The old subject and student rows are removed here so the inserts below cannot clash with
        // the primary keys (exam_id, position) and (exam_id, sheet_row).
        if (!u.Run() || !ds.Int(1, id).Run() || !dt.Int(1, id).Run()) return failure();
    } else {
        // A new exam takes the current time unless the caller already set one.
        if (exam.time.empty()) exam.time = ArchiveTimeNow();
        Stmt in(db,
                "INSERT INTO exam (name, time, file_name, file_sha256, class_count, top_n1, "
                "top_n2, total_full_mark, student_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!in.ok()) return failure();
        in.Text(1, exam.name).Text(2, exam.time).Text(3, exam.fileName).Text(4, exam.sha256);
        in.Int(5, exam.classCount).Int(6, exam.topN[0]).Int(7, exam.topN[1]);
        in.Real(8, exam.totalFullMark).Int(9, static_cast<int64_t>(exam.students.size()));
        if (!in.Run()) return failure();
        id = sqlite3_last_insert_rowid(db);
    }

    Stmt sub(
        db, "INSERT INTO exam_subject (exam_id, position, subject, full_mark) VALUES (?, ?, ?, ?)");
    if (!sub.ok()) return failure();
    // Positions start at 1 and follow the order of exam.subjects, which ReadHeader and List read
    // back through ORDER BY position.
    for (size_t i = 0; i < exam.subjects.size(); ++i) {
        sub.Int(1, id).Int(2, static_cast<int64_t>(i + 1)).Text(3, exam.subjects[i].name);
        if (!sub.Real(4, exam.subjects[i].fullMark).Run()) return failure();
    }

    // One statement for every student, its subject columns in the exam's order.
    const int n = static_cast<int>(exam.subjects.size());
    std::string sql = "INSERT INTO student (exam_id, sheet_row, exam_number, name, class_number";
    for (const ExamSubject& s : exam.subjects) sql += ", \"" + s.name + "\"";
    sql += ", \"总分\") VALUES (?, ?, ?, ?, ?";
    // Five fixed placeholders are written above; this adds n for the subjects and one for 总分. For
    // example, two subjects give 8 placeholders in all.
    for (int i = 0; i <= n; ++i) sql += ", ?";
    sql += ")";
    Stmt row(db, sql);
    if (!row.ok()) return failure();
    for (const ExamStudent& st : exam.students) {
        row.Int(1, id).Int(2, st.sheetRow).Text(3, st.examNumber).Text(4, st.name);
        row.OptInt(5, st.classNumber);
        for (int i = 0; i < n; ++i)
            row.Real(6 + i,
                     static_cast<size_t>(i) < st.scores.size() ? st.scores[i] : std::nullopt);
        row.Real(6 + n, st.total);
        if (!row.Run()) return failure();
    }
    if (!tx.Commit()) return failure();
    return Status::Ok();
}

// Checks the new name before anything else; `from` is not trimmed and must match the stored name
// exactly.
Status ExamArchive::Rename(std::string_view from, std::string_view to) {
    auto name = CheckExamName(to);
    if (!name) return name.error();
    if (!db_) return Error{ErrorCode::NotFound, "成绩档案中没有考试" + Quoted(from) + "。"};
    Transaction tx(db_->db);
    if (!tx.Begin()) return Failure();
    auto clash = ReadHeader(db_->db, *name, [&] { return Failure(); });
    if (!clash) return clash.error();
    // A clash with the exam being renamed, as when the new name is its own, is allowed.
    if (*clash && (*clash)->exam.name != from)
        return Error{ErrorCode::Invalid, "成绩档案中已有考试" + Quoted(*name) + "，请换一个名称。"};
    Stmt u(db_->db, "UPDATE exam SET name = ? WHERE name = ?");
    if (!u.ok()) return Failure();
    u.Text(1, *name).Text(2, from);
    if (!u.Run()) return Failure();
    // No row changed means no exam was named `from`. Returning here leaves the transaction
    // uncommitted, and the destructor rolls it back.
    if (sqlite3_changes(db_->db) == 0)
        return Error{ErrorCode::NotFound, "成绩档案中没有考试" + Quoted(from) + "。"};
    if (!tx.Commit()) return Failure();
    return Status::Ok();
}

// Deletes the exam row only. Its subject and student rows go through ON DELETE CASCADE, which Open
// switched on.
Status ExamArchive::Delete(std::string_view name) {
    if (!db_) return Error{ErrorCode::NotFound, "成绩档案中没有考试" + Quoted(name) + "。"};
    Transaction tx(db_->db);
    if (!tx.Begin()) return Failure();
    Stmt d(db_->db, "DELETE FROM exam WHERE name = ?");
    if (!d.ok()) return Failure();
    d.Text(1, name);
    if (!d.Run()) return Failure();
    // No row deleted means no exam had this name; the empty transaction is rolled back.
    if (sqlite3_changes(db_->db) == 0)
        return Error{ErrorCode::NotFound, "成绩档案中没有考试" + Quoted(name) + "。"};
    if (!tx.Commit()) return Failure();
    return Status::Ok();
}

}  // namespace cj
