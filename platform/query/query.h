// SQL over workbooks. A QueryConnection opens one .xls workbook and serves each
// sheet as a table "<sheet name>$" (so [Sheet1$] and [成绩$] work), columns named
// by the row-1 headings. A QueryRecordset holds the result of one statement and
// can write into the sheet row behind its current record; a writable connection
// saves its workbook, atomically, when it closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/xls/workbook.h"

namespace cj {

namespace query {
class SheetModel;
}

class QueryConnection {
  public:
    QueryConnection();
    ~QueryConnection();
    QueryConnection(const QueryConnection&) = delete;
    QueryConnection& operator=(const QueryConnection&) = delete;

    // Opens the workbook at `path`: any kind ReadSpreadsheet reads when only
    // read, an .xls when writable. Opening an open connection closes it first
    // (saving what was written) and then serves the new file.
    // When that close fails to save, the new file is still served and the
    // failed save is returned.
    Status Open(const std::filesystem::path& path, bool writable);
    // Serves a workbook already in memory; a writable one is saved to `path`
    // when it closes, if anything was written. With a model (only read), the
    // model's sheet takes its column values from the model, and the model
    // answers the statements it recognises.
    Status Open(xls::Workbook workbook, const std::filesystem::path& path, bool writable,
                std::shared_ptr<const query::SheetModel> model = nullptr);
    bool IsOpen() const;
    // Saves the workbook if it is writable and anything was written, then
    // closes. A failed save is reported and leaves the old file unchanged.
    Status Close();

    // Adds to SQLite's copy of sheet `table` ("成绩$") an index on the columns
    // headed `headings`, in that order, for statements that look rows up by
    // them again and again (the summary's writes find their row by 科目 and
    // 项目). Results stay the same; an unknown sheet or heading is an error.
    Status IndexColumns(std::string_view table, const std::vector<std::string_view>& headings);

    // The model answers the statements it recognises unless this is switched
    // off; then SQLite answers every statement. For tests and measurements
    // that compare the two.
    void SetFastPathEnabled(bool enabled);

    struct Impl;
    Impl* impl() { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

class QueryRecordset {
  public:
    QueryRecordset();
    ~QueryRecordset();
    QueryRecordset(const QueryRecordset&) = delete;
    QueryRecordset& operator=(const QueryRecordset&) = delete;

    void SetConnection(QueryConnection& connection);

    // Runs a statement; 1 on success (the first record is then current), 0 on
    // failure (LastError says why). Texts from outside the program go in
    // `params`, bound to the statement's ? placeholders, never into the SQL text.
    int Open(std::string_view sql, const std::vector<std::string>& params = {});
    const Error& LastError() const;

    int RecordCount() const;
    bool IsEof() const;  // no current record
    void MoveNext();

    // Field 0 of the current record; for NULL or no record: "" and 0.
    std::string ReadText() const;
    double ReadNumber() const;
    int32_t ReadInt() const;
    bool IsNull() const;  // field 0 is NULL or there is no current record

    int FieldCount() const;
    std::string FieldName(int index) const;

    // Sets the cell of the current record's sheet row in the named column; the
    // empty text empties it. Fails (and writes nothing) without a current
    // record, for an unknown field, or on a read-only connection.
    Status WriteFieldByName(std::string_view field, std::string_view text);
    void Close();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cj
