// SQL over workbooks. A connection holds the workbook in memory and an
// in-memory SQLite database into which each sheet is copied, as a table, the
// first time a statement names it. The statistics' frequent statements
// (averages, counts against a line, the descending walk of a column) on a
// sheet that has a model (sheet_model.h) are answered by the model instead and
// never need the table. Results are materialised when a statement is opened, so the record
// count is exact and a recordset does not hold SQLite busy; each record keeps
// the sheet row it came from so that writes reach the workbook.
#include "platform/query/query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>

#include "common/atomic_file.h"
#include "common/text.h"
#include "platform/files/spreadsheet.h"
#include "platform/query/sheet_model.h"
#include "platform/query/sql_scan.h"
#include "platform/query/table.h"

namespace cj {

namespace {

using query::ColumnType;
using query::Table;

using Value = std::variant<std::monostate, int64_t, double, std::string>;

Error QueryError(std::string message) {
    return Error{ErrorCode::Query, std::move(message)};
}

std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Prepared statements kept for reuse; the summary sheet sees the same few
// dozen statements thousands of times in a run.
constexpr size_t kStatementCacheSize = 256;

// A statement as a recordset runs it: SQLite's statement and what its text
// told, kept with it so that running the same text again costs one lookup.
struct PreparedStatement {
    sqlite3_stmt* stmt = nullptr;
    // "select * from <table> …": the sheet its records are rows of; SQLite
    // then gives the sheet row as an extra first field.
    int writableSheet = -1;
    std::vector<std::string> fieldNames;  // a plain column under its sheet heading
};

// Lets a map keyed by std::string be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct SheetState {
    std::optional<Table> table;  // made on first use
    bool inSqlite = false;
    std::string rowidName;  // how SQL reaches the sheet row; empty when every alias is a column
    std::unordered_map<int, sqlite3_stmt*> updates;  // per column
};

}  // namespace

namespace query {

namespace {
std::vector<StatementLogEntry>* statementLog = nullptr;
}

void SetStatementLog(std::vector<StatementLogEntry>* log) {
    statementLog = log;
}

// One open workbook. Recordsets share it so that a recordset closed after its
// connection (as the processing run does) finds it marked closed, not freed.
struct Session {
    std::filesystem::path path;
    bool writable = false;
    bool dirty = false;
    bool open = true;
    bool fastPath = true;
    xls::Workbook workbook;
    std::shared_ptr<const SheetModel> model;
    int modelSheet = -1;
    std::vector<SheetState> sheets;
    sqlite3* db = nullptr;
    // By the caller's text.
    std::unordered_map<std::string, PreparedStatement, TextHash, std::equal_to<>> statements;
    std::unordered_map<std::string, std::optional<double>> literals;
    // Cells written through a recordset whose SQLite copy is not yet updated:
    // SQLite gets them just before it next runs a statement (FlushWrites), so
    // that a run whose later statements need no SQLite never pays for them.
    struct PendingWrite {
        int sheet;
        size_t record;
        int column;
        auto operator<=>(const PendingWrite&) const = default;
    };
    std::vector<PendingWrite> pending;

    ~Session() { Release(); }

    void Release() {
        pending.clear();
        for (auto& [sql, prepared] : statements) sqlite3_finalize(prepared.stmt);
        statements.clear();
        for (auto& sheet : sheets)
            for (auto& [col, stmt] : sheet.updates) sqlite3_finalize(stmt);
        sheets.clear();
        if (db) sqlite3_close(db);
        db = nullptr;
        workbook = {};
    }

    std::string DbError() const { return db ? sqlite3_errmsg(db) : std::string(); }

    // The sheet a table name ("Sheet1$", any ASCII case) stands for, or -1.
    int FindSheet(std::string_view tableName) const {
        if (!tableName.ends_with('$')) return -1;
        tableName.remove_suffix(1);
        for (size_t i = 0; i < workbook.sheets().size(); ++i)
            if (EqualIgnoringAsciiCase(workbook.sheets()[i].name(), tableName))
                return static_cast<int>(i);
        return -1;
    }

    Table& TableOf(int sheet) {
        SheetState& s = sheets[sheet];
        if (!s.table) {
            s.table = query::LoadTable(workbook.sheets()[sheet],
                                       sheet == modelSheet ? model.get() : nullptr);
            for (const char* alias : {"rowid", "_rowid_", "oid"})
                if (s.table->FindColumn(alias) < 0) {
                    s.rowidName = alias;
                    break;
                }
        }
        return *s.table;
    }

    bool Exec(const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Copies a sheet into SQLite; records get the rowids 1, 2, … which are
    // their sheet rows.
    Status EnsureInSqlite(int sheet) {
        SheetState& s = sheets[sheet];
        if (s.inSqlite) return Status::Ok();
        const Table& t = TableOf(sheet);
        std::string create = "CREATE TABLE " + QuoteName(t.name) + " (";
        std::string insert = "INSERT INTO " + QuoteName(t.name) + " VALUES (";
        for (size_t c = 0; c < t.columns.size(); ++c) {
            create += (c ? ", " : "") + QuoteName(t.columns[c].sqlName) +
                      (t.columns[c].type == ColumnType::Real ? " REAL" : " TEXT");
            insert += c ? ", ?" : "?";
        }
        create += ")";
        insert += ")";
        auto fail = [&] {
            return QueryError("无法读取工作表“" + workbook.sheets()[sheet].name() + "”：" +
                              DbError());
        };
        if (!Exec(create)) return fail();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return fail();
        EndWrites();
        Exec("BEGIN");
        bool ok = true;
        for (size_t r = 0; ok && r < t.recordCount; ++r) {
            for (size_t c = 0; c < t.columns.size(); ++c) {
                const query::Column& col = t.columns[c];
                const int p = static_cast<int>(c) + 1;
                if (col.IsNull(r))
                    sqlite3_bind_null(stmt, p);
                else if (col.type == ColumnType::Real)
                    sqlite3_bind_double(stmt, p, col.numbers[r]);
                else
                    sqlite3_bind_text(stmt, p, col.texts[r].data(),
                                      static_cast<int>(col.texts[r].size()), SQLITE_STATIC);
            }
            ok = sqlite3_step(stmt) == SQLITE_DONE;
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        if (!ok) {
            Status st = fail();
            Exec("ROLLBACK");
            Exec("DROP TABLE " + QuoteName(t.name));
            return st;
        }
        Exec("COMMIT");
        s.inSqlite = true;
        return Status::Ok();
    }

    // The recordset's writes reach SQLite's copy within one transaction: the
    // database lives in memory and goes with the session, so committing each
    // update would only cost time. It ends before a sheet is copied in.
    void BeginWrites() {
        if (sqlite3_get_autocommit(db)) Exec("BEGIN");
    }
    void EndWrites() {
        if (!sqlite3_get_autocommit(db)) Exec("COMMIT");
    }

    // Prepares a statement for a recordset, once per text: copies into SQLite
    // every sheet it may name (all of them when it is beyond the scanner),
    // and asks a "select * from <table> …" for the sheet row of each record.
    Result<const PreparedStatement*> Prepare(std::string_view sqlText) {
        if (auto it = statements.find(sqlText); it != statements.end()) return &it->second;
        if (statements.size() >= kStatementCacheSize) {
            for (auto& [text, prepared] : statements) sqlite3_finalize(prepared.stmt);
            statements.clear();
        }
        auto tokens = query::Tokenize(sqlText);
        std::vector<uint8_t> named(sheets.size(), !tokens);
        for (size_t k = 0; tokens && k < tokens->size(); ++k) {
            const query::Token& tok = (*tokens)[k];
            if (tok.kind == query::TokenKind::Word || tok.kind == query::TokenKind::QuotedName)
                if (const int sheet = FindSheet(tok.text); sheet >= 0) named[sheet] = 1;
        }
        for (size_t i = 0; i < sheets.size(); ++i) {
            if (!named[i]) continue;
            if (Status st = EnsureInSqlite(static_cast<int>(i)); !st.ok()) return st.error();
        }

        PreparedStatement p;
        const std::string key(sqlText);
        std::string sql = key;
        if (tokens && tokens->size() >= 4 && query::IsKeyword((*tokens)[0], "select") &&
            (*tokens)[1].kind == query::TokenKind::Symbol && (*tokens)[1].text == "*" &&
            query::IsKeyword((*tokens)[2], "from") &&
            ((*tokens)[3].kind == query::TokenKind::Word ||
             (*tokens)[3].kind == query::TokenKind::QuotedName) &&
            (tokens->size() == 4 || query::IsKeyword((*tokens)[4], "where") ||
             query::IsKeyword((*tokens)[4], "order") || query::IsKeyword((*tokens)[4], "limit"))) {
            const int sh = FindSheet((*tokens)[3].text);
            if (sh >= 0 && !sheets[sh].rowidName.empty()) {
                p.writableSheet = sh;
                const size_t at = (*tokens)[0].end;
                sql = std::string(sqlText.substr(0, at)) + " " + sheets[sh].rowidName + "," +
                      std::string(sqlText.substr(at));
            }
        }
        auto stmt = PrepareSql(sql);
        if (!stmt && p.writableSheet >= 0) {
            p.writableSheet = -1;
            stmt = PrepareSql(key);
        }
        if (!stmt) return stmt.error();
        p.stmt = *stmt;

        const int skip = p.writableSheet >= 0 ? 1 : 0;
        for (int c = skip; c < sqlite3_column_count(p.stmt); ++c) {
            std::string name = sqlite3_column_name(p.stmt, c);
            // A plain column keeps the sheet's own heading (duplicates were renamed for SQL).
            const char* origin = sqlite3_column_origin_name(p.stmt, c);
            const char* table = sqlite3_column_table_name(p.stmt, c);
            if (origin && table && name == origin) {
                const int sh = FindSheet(table);
                if (sh >= 0 && sheets[sh].table) {
                    const int col = sheets[sh].table->FindColumn(origin);
                    if (col >= 0) name = sheets[sh].table->columns[col].heading;
                }
            }
            p.fieldNames.push_back(std::move(name));
        }
        return &statements.emplace(key, std::move(p)).first->second;
    }

    Result<sqlite3_stmt*> PrepareSql(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK)
            return QueryError("语句无法执行：" + DbError());
        if (!stmt) return QueryError("语句为空");
        for (; tail && *tail; ++tail)
            if (*tail != ';' && *tail != ' ' && !(*tail >= '\t' && *tail <= '\r')) {
                sqlite3_finalize(stmt);
                return QueryError("一次只能执行一条语句");
            }
        // Changes go through the recordset's writes, which keep the workbook
        // and the tables in step; SQL may only read.
        if (!sqlite3_stmt_readonly(stmt)) {
            sqlite3_finalize(stmt);
            return QueryError("只能执行查询语句");
        }
        return stmt;
    }

    // The value SQLite gives a numeric literal, so that the fast path compares
    // with exactly the number SQLite would. nullopt for an integer too large to
    // stand exactly as a double.
    std::optional<double> Literal(const std::string& text) {
        if (auto it = literals.find(text); it != literals.end()) return it->second;
        std::optional<double> value;
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "SELECT " + text;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
                const int64_t i = sqlite3_column_int64(stmt, 0);
                if (i >= -(int64_t{1} << 53) && i <= (int64_t{1} << 53))
                    value = static_cast<double>(i);
            } else if (sqlite3_column_type(stmt, 0) == SQLITE_FLOAT) {
                value = sqlite3_column_double(stmt, 0);
            }
        }
        sqlite3_finalize(stmt);
        literals.emplace(text, value);
        return value;
    }

    // Updates SQLite's copies with the cells written since the last statement,
    // each once, with the table's value now.
    Status FlushWrites() {
        if (pending.empty()) return Status::Ok();
        std::sort(pending.begin(), pending.end());
        pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
        BeginWrites();
        bool ok = true;
        for (const PendingWrite& w : pending) {
            sqlite3_stmt* update = UpdateStatement(w.sheet, w.column);
            if (!(ok = update != nullptr)) break;
            const query::Column& col = sheets[w.sheet].table->columns[w.column];
            if (col.IsNull(w.record))
                sqlite3_bind_null(update, 1);
            else if (col.type == ColumnType::Real)
                sqlite3_bind_double(update, 1, col.numbers[w.record]);
            else
                sqlite3_bind_text(update, 1, col.texts[w.record].data(),
                                  static_cast<int>(col.texts[w.record].size()), SQLITE_STATIC);
            sqlite3_bind_int64(update, 2, static_cast<int64_t>(w.record) + 1);  // the sheet row
            ok = sqlite3_step(update) == SQLITE_DONE;
            sqlite3_reset(update);
            if (!ok) break;
        }
        pending.clear();
        if (!ok) return QueryError("写入失败：" + DbError());
        return Status::Ok();
    }

    sqlite3_stmt* UpdateStatement(int sheet, int column) {
        SheetState& s = sheets[sheet];
        auto& slot = s.updates[column];
        if (!slot) {
            const Table& t = *s.table;
            const std::string sql = "UPDATE " + QuoteName(t.name) + " SET " +
                                    QuoteName(t.columns[column].sqlName) + " = ? WHERE " +
                                    s.rowidName + " = ?";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &slot, nullptr) != SQLITE_OK)
                slot = nullptr;
        }
        return slot;
    }
};

}  // namespace query

// ---------------------------------------------------------------------------
// QueryConnection

struct QueryConnection::Impl {
    std::shared_ptr<query::Session> session;
    bool fastPath = true;
};

QueryConnection::QueryConnection() : impl_(std::make_unique<Impl>()) {}

QueryConnection::~QueryConnection() {
    Close();
}

Status QueryConnection::Open(const std::filesystem::path& path, bool writable) {
    Status closed = Close();
    // A workbook only read may be of any kind; one written back is saved as
    // .xls, so it must be one.
    auto workbook = writable ? xls::ReadWorkbook(path) : files::ReadSpreadsheet(path);
    if (!workbook) return workbook.error();
    Status opened = Open(std::move(*workbook), path, writable);
    return opened.ok() ? closed : opened;
}

Status QueryConnection::Open(xls::Workbook workbook, const std::filesystem::path& path,
                             bool writable, std::shared_ptr<const query::SheetModel> model) {
    Status closed = Close();
    // A model knows the sheet as it was read; writes would leave it behind.
    if (model && writable)
        return Error{ErrorCode::Invalid, "带有模型的工作簿只能以只读方式打开"};
    auto session = std::make_shared<query::Session>();
    session->path = path;
    session->writable = writable;
    session->fastPath = impl_->fastPath;
    session->workbook = std::move(workbook);
    if (model) {
        session->modelSheet = session->FindSheet(model->SheetName() + "$");
        session->model = std::move(model);
    }
    session->sheets.resize(session->workbook.sheets().size());
    // One connection per session, used by one thread at a time: no mutex.
    if (sqlite3_open_v2(":memory:", &session->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return Error{ErrorCode::Invalid, "无法建立查询数据库：" + session->DbError()};
    }
    // Statements come from this program, but still: no other database files.
    sqlite3_limit(session->db, SQLITE_LIMIT_ATTACHED, 0);
    impl_->session = std::move(session);
    return closed;
}

bool QueryConnection::IsOpen() const {
    return impl_->session != nullptr;
}

Status QueryConnection::Close() {
    std::shared_ptr<query::Session> session = std::move(impl_->session);
    impl_->session.reset();
    if (!session) return Status::Ok();
    Status saved;
    if (session->writable && session->dirty) {
        saved = xls::WriteWorkbook(session->workbook, session->path);
        if (!saved.ok() && saved.error().message.empty())
            saved = Error{ErrorCode::WriteFailed, "无法保存“" + PathText(session->path) + "”"};
    }
    session->open = false;
    session->Release();
    return saved;
}

Status QueryConnection::IndexColumns(std::string_view table,
                                     const std::vector<std::string_view>& headings) {
    query::Session* s = impl_->session.get();
    if (!s || !s->open) return Error{ErrorCode::NotFound, "没有打开的工作簿"};
    const int sheet = s->FindSheet(table);
    if (sheet < 0) return QueryError("没有工作表“" + std::string(table) + "”");
    const Table& t = s->TableOf(sheet);
    std::string name = t.name, columns;
    for (std::string_view heading : headings) {
        const int column = t.FindHeading(heading);
        if (column < 0) return QueryError("没有名为“" + std::string(heading) + "”的列");
        name += "." + t.columns[column].sqlName;
        columns += (columns.empty() ? "" : ", ") + QuoteName(t.columns[column].sqlName);
    }
    if (columns.empty()) return QueryError("索引没有列");
    if (Status st = s->EnsureInSqlite(sheet); !st.ok()) return st;
    if (!s->Exec("CREATE INDEX IF NOT EXISTS " + QuoteName(name) + " ON " + QuoteName(t.name) +
                 " (" + columns + ")"))
        return QueryError("无法建立索引：" + s->DbError());
    return Status::Ok();
}

void QueryConnection::SetFastPathEnabled(bool enabled) {
    impl_->fastPath = enabled;
    if (impl_->session) impl_->session->fastPath = enabled;
}

// ---------------------------------------------------------------------------
// QueryRecordset

struct QueryRecordset::Impl {
    QueryConnection* connection = nullptr;
    std::shared_ptr<query::Session> session;
    Error lastError{ErrorCode::Query, {}};

    std::vector<std::string> fieldNames;
    size_t recordCount = 0;
    size_t current = 0;
    std::vector<Value> values;  // recordCount × fieldNames.size(), row by row
    // A descending walk from the model: record i is the i-th largest value,
    // the NULLs last (as SQLite orders them for "desc").
    std::function<double(size_t)> nthLargest;
    size_t present = 0;
    // Writable results ("select * from <table> …"): the sheet and the sheet
    // row of each record; field j is column j of the table.
    int sheet = -1;
    std::vector<int64_t> sheetRows;

    void Reset() {
        fieldNames.clear();
        recordCount = current = 0;
        values.clear();
        nthLargest = nullptr;
        present = 0;
        sheet = -1;
        sheetRows.clear();
    }

    bool Eof() const { return current >= recordCount; }

    Value Field0() const {
        if (Eof() || fieldNames.empty()) return {};
        if (nthLargest) {
            if (current < present) return nthLargest(current);
            return {};
        }
        return values[current * fieldNames.size()];
    }

    int Fail(Error e) {
        Reset();
        lastError = std::move(e);
        return 0;
    }

    bool TryFast(std::string_view sql);
    bool TryKeyed(std::string_view sql, const std::vector<std::string>& params);
    int RunGeneral(std::string_view sql, const std::vector<std::string>& params);
};

bool QueryRecordset::Impl::TryFast(std::string_view sql) {
    query::Session& s = *session;
    if (!s.model) return false;
    auto fs = query::RecogniseFastStatement(sql);
    if (!fs || s.FindSheet(fs->table) != s.modelSheet) return false;
    query::FastQuestion q;
    q.kind = fs->kind;
    q.column = fs->column;
    if (fs->groupColumn) {
        auto key = s.Literal(fs->groupLiteral);
        if (!key) return false;
        q.groupColumn = fs->groupColumn;
        q.groupKey = *key;
    }
    if (fs->filterColumn) {
        auto bound = s.Literal(fs->filterLiteral);
        if (!bound) return false;
        q.filterColumn = fs->filterColumn;
        q.op = fs->op;
        q.bound = *bound;
    }
    auto answer = s.model->Answer(q);
    if (!answer) return false;
    if (fs->kind == query::FastStatement::Kind::OrderDesc) {
        if (!answer->nthLargest) return false;
        fieldNames = {fs->column};
        recordCount = answer->present + answer->nulls;
        present = answer->present;
        nthLargest = std::move(answer->nthLargest);
        return true;
    }
    fieldNames = {fs->expression};
    recordCount = 1;
    if (!answer->value)
        values = {Value{}};
    else if (fs->kind == query::FastStatement::Kind::Count)
        values = {Value{static_cast<int64_t>(*answer->value)}};
    else
        values = {Value{*answer->value}};
    return true;
}

// "select * from <table> where A=? and B=?" over two text columns, as the
// summary finds the row of each value it writes: answered from the table, as
// SQLite answers it (the records whose A and B hold the two texts, in sheet
// order; an empty cell is NULL and equals nothing). Any other shape, or a
// column typed as numbers, goes to SQLite.
bool QueryRecordset::Impl::TryKeyed(std::string_view sql, const std::vector<std::string>& params) {
    query::Session& s = *session;
    const auto tokens = query::Tokenize(sql);
    if (!tokens || tokens->size() != 12 || params.size() != 2) return false;
    const std::vector<query::Token>& t = *tokens;
    auto name = [&](size_t k) {
        return t[k].kind == query::TokenKind::Word || t[k].kind == query::TokenKind::QuotedName;
    };
    auto symbol = [&](size_t k, std::string_view text) {
        return t[k].kind == query::TokenKind::Symbol && t[k].text == text;
    };
    if (!query::IsKeyword(t[0], "select") || !symbol(1, "*") || !query::IsKeyword(t[2], "from") ||
        !name(3) || !query::IsKeyword(t[4], "where") || !name(5) || !symbol(6, "=") ||
        t[7].kind != query::TokenKind::Param || !query::IsKeyword(t[8], "and") || !name(9) ||
        !symbol(10, "=") || t[11].kind != query::TokenKind::Param)
        return false;
    const int sh = s.FindSheet(t[3].text);
    if (sh < 0) return false;
    const Table& table = s.TableOf(sh);
    if (s.sheets[sh].rowidName.empty()) return false;
    const int a = table.FindColumn(t[5].text), b = table.FindColumn(t[9].text);
    if (a < 0 || b < 0 || table.columns[a].type != ColumnType::Text ||
        table.columns[b].type != ColumnType::Text)
        return false;
    auto holds = [&](int column, size_t record, const std::string& text) {
        const query::Column& col = table.columns[column];
        return !col.IsNull(record) && col.texts[record] == text;
    };
    for (const query::Column& col : table.columns) fieldNames.push_back(col.heading);
    for (size_t record = 0; record < table.recordCount; ++record) {
        if (!holds(a, record, params[0]) || !holds(b, record, params[1])) continue;
        for (const query::Column& col : table.columns) {
            if (col.IsNull(record))
                values.emplace_back();
            else if (col.type == ColumnType::Real)
                values.emplace_back(col.numbers[record]);
            else
                values.emplace_back(col.texts[record]);
        }
        sheetRows.push_back(static_cast<int64_t>(record) + 1);
        ++recordCount;
    }
    sheet = sh;
    return true;
}

int QueryRecordset::Impl::RunGeneral(std::string_view sqlText,
                                     const std::vector<std::string>& params) {
    query::Session& s = *session;
    auto prepared = s.Prepare(sqlText);
    if (!prepared) return Fail(prepared.error());
    sqlite3_stmt* stmt = (*prepared)->stmt;
    const int writableSheet = (*prepared)->writableSheet;
    if (Status st = s.FlushWrites(); !st.ok()) return Fail(st.error());

    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size()))
        return Fail(QueryError("语句的参数个数不符"));
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i) + 1, params[i].data(),
                          static_cast<int>(params[i].size()), SQLITE_STATIC);

    const int skip = writableSheet >= 0 ? 1 : 0;
    fieldNames = (*prepared)->fieldNames;
    const int columns = static_cast<int>(fieldNames.size());

    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (skip) sheetRows.push_back(sqlite3_column_int64(stmt, 0));
        for (int j = 0; j < columns; ++j) {
            const int c = j + skip;
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_NULL:
                    values.emplace_back();
                    break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    values.emplace_back(std::string(text, sqlite3_column_bytes(stmt, c)));
                }
            }
        }
        ++recordCount;
    }
    std::string message = rc == SQLITE_DONE ? std::string() : s.DbError();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) return Fail(QueryError("语句执行失败：" + message));
    sheet = writableSheet;
    return 1;
}

QueryRecordset::QueryRecordset() : impl_(std::make_unique<Impl>()) {}
QueryRecordset::~QueryRecordset() = default;

void QueryRecordset::SetConnection(QueryConnection& connection) {
    impl_->connection = &connection;
}

int QueryRecordset::Open(std::string_view sql, const std::vector<std::string>& params) {
    Impl& r = *impl_;
    r.Reset();
    r.session = r.connection ? r.connection->impl()->session : nullptr;
    if (!r.session || !r.session->open)
        return r.Fail(Error{ErrorCode::NotFound, "没有打开的工作簿，无法执行语句"});
    const bool fast =
        r.session->fastPath && (params.empty() ? r.TryFast(sql) : r.TryKeyed(sql, params));
    if (query::statementLog) query::statementLog->push_back({std::string(sql), fast});
    return fast ? 1 : r.RunGeneral(sql, params);
}

const Error& QueryRecordset::LastError() const {
    return impl_->lastError;
}

int QueryRecordset::RecordCount() const {
    return static_cast<int>(std::min<size_t>(impl_->recordCount, std::numeric_limits<int>::max()));
}

bool QueryRecordset::IsEof() const {
    return impl_->Eof();
}

void QueryRecordset::MoveNext() {
    if (!impl_->Eof()) ++impl_->current;
}

std::string QueryRecordset::ReadText() const {
    Value v = impl_->Field0();
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return FormatExact(*d);
    if (auto* t = std::get_if<std::string>(&v)) return std::move(*t);
    return {};
}

double QueryRecordset::ReadNumber() const {
    Value v = impl_->Field0();
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* t = std::get_if<std::string>(&v)) return NumberValue(*t);
    return 0;
}

int32_t QueryRecordset::ReadInt() const {
    constexpr auto kMin = std::numeric_limits<int32_t>::min();
    constexpr auto kMax = std::numeric_limits<int32_t>::max();
    Value v = impl_->Field0();
    if (auto* i = std::get_if<int64_t>(&v))
        return static_cast<int32_t>(std::clamp<int64_t>(*i, kMin, kMax));
    if (auto* d = std::get_if<double>(&v)) {
        if (std::isnan(*d)) return 0;
        return static_cast<int32_t>(std::clamp(std::trunc(*d), double{kMin}, double{kMax}));
    }
    if (auto* t = std::get_if<std::string>(&v)) return TruncatedInt(*t);
    return 0;
}

bool QueryRecordset::IsNull() const {
    return std::holds_alternative<std::monostate>(impl_->Field0());
}

int QueryRecordset::FieldCount() const {
    return static_cast<int>(impl_->fieldNames.size());
}

std::string QueryRecordset::FieldName(int index) const {
    if (index < 0 || index >= FieldCount()) return {};
    return impl_->fieldNames[index];
}

Status QueryRecordset::WriteFieldByName(std::string_view field, std::string_view text) {
    Impl& r = *impl_;
    if (!r.session || !r.session->open) return Error{ErrorCode::Invalid, "工作簿已关闭，不能写入"};
    query::Session& s = *r.session;
    if (!s.writable) return Error{ErrorCode::Invalid, "工作簿以只读方式打开，不能写入"};
    if (r.sheet < 0) return Error{ErrorCode::Invalid, "这个查询结果不能写入"};
    if (r.Eof())
        return Error{ErrorCode::NotFound, "没有当前记录，无法写入“" + std::string(field) + "”"};
    Table& t = *s.sheets[r.sheet].table;
    const int column = t.FindHeading(field);
    if (column < 0) return Error{ErrorCode::NotFound, "没有名为“" + std::string(field) + "”的列"};

    // The workbook: the cell becomes a text (or empty) and keeps its format.
    const int64_t row = r.sheetRows[r.current];
    xls::Sheet& sheet = s.workbook.sheets()[r.sheet];
    const uint32_t sheetRow = static_cast<uint32_t>(row);
    const uint16_t sheetCol = t.columns[column].sheetCol;
    if (!text.empty())
        sheet.set_text(sheetRow, sheetCol, std::string(text));
    else if (sheet.find(sheetRow, sheetCol))
        sheet.clear(sheetRow, sheetCol);
    s.dirty = true;

    // The table, this record, and (before its next statement) SQLite's copy.
    const size_t record = static_cast<size_t>(row - 1);
    t.SetText(record, column, text);
    const query::Column& col = t.columns[column];
    Value typed;
    if (!col.IsNull(record)) {
        if (col.type == ColumnType::Real)
            typed = col.numbers[record];
        else
            typed = col.texts[record];
    }
    if (s.sheets[r.sheet].inSqlite) s.pending.push_back({r.sheet, record, column});
    r.values[r.current * r.fieldNames.size() + column] = std::move(typed);
    return Status::Ok();
}

void QueryRecordset::Close() {
    impl_->Reset();
    impl_->session.reset();
}

}  // namespace cj
