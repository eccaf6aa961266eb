// Building the exam record of a run from the state, sys.ini, the score file
// and the grade model. The file's SHA-256 comes from nettle: with the
// settings it tells a re-run of the same exam from another exam of that name.
#include "stats/exam_record.h"

#include <nettle/sha2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>

#include "archive/archive.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "settings/settings_file.h"

namespace cj {

// Reads the file in 64 KiB chunks into a nettle SHA-256 context and returns the 32-byte digest as
// 64 lowercase hex characters; a file that cannot be opened or fails mid-read gives an Unreadable
// error instead.
Result<std::string> FileSha256(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error{ErrorCode::Unreadable,
                     "成绩文件“" + PathText(path) + "”无法读取，请重新导入成绩！"};
    }
    sha256_ctx ctx;
    sha256_init(&ctx);
    const auto buffer = std::make_unique<char[]>(1 << 16);
    // The last read is usually short and sets the fail state, but gcount still holds the bytes it
    // got, so the tail is hashed before the loop ends.
    while (in) {
        in.read(buffer.get(), 1 << 16);
        sha256_update(&ctx, static_cast<size_t>(in.gcount()),
                      reinterpret_cast<const uint8_t*>(buffer.get()));
    }
    // End of file also stops the loop, so only bad() marks a real read error.
    if (in.bad()) {
        return Error{ErrorCode::Unreadable,
                     "成绩文件“" + PathText(path) + "”读取出错，请重新导入成绩！"};
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::string hex;
    for (uint8_t b : digest) {
        char two[3];
        // Each byte becomes two hex digits; the third char holds snprintf's terminator.
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Stops at the first failure, either the exam name check or the file hash, and returns that error
// unchanged.
Result<ExamRecord> ExamHeader(const AppState& state) {
    ExamRecord exam;
    auto name = CheckExamName(CurrentExamName(state));
    if (!name) return name.error();
    exam.name = *name;
    const auto file = std::filesystem::u8path(state.ScoreFilePath);
    const auto fileName = file.filename().u8string();
    // The filename's UTF-8 form is copied byte by byte, which works whether u8string() yields
    // std::string or std::u8string.
    exam.fileName.assign(fileName.begin(), fileName.end());
    auto sha = FileSha256(file);
    if (!sha) return sha.error();
    exam.sha256 = *sha;
    for (const std::string& s : state.SelectedSubjects)
        exam.subjects.push_back({s, NumberValue(ReadSetting(state.AppDir, FullMarkKey(s)))});
    exam.totalFullMark = NumberValue(ReadSetting(state.AppDir, FullMarkKey(kTotalSubject)));
    exam.classCount = ClassCount(state.ClassCountText);
    exam.topN[0] = TruncatedInt(state.TopN1Text);
    exam.topN[1] = TruncatedInt(state.TopN2Text);
    return exam;
}

void AddExamStudents(ExamRecord& exam, const GradeModel& grade) {
    // NaN marks a cell without a score in the grade model, so it becomes an empty optional.
    const auto score = [](double v) {
        return std::isnan(v) ? std::optional<double>() : std::optional<double>(v);
    };
    std::vector<const std::vector<double>*> columns;
    for (const ExamSubject& s : exam.subjects)
        columns.push_back(&grade.Values(grade.ColumnOf(s.name)));
    const std::vector<double>& total = grade.Values(grade.ColumnOf(GradeModel::kTotalHeading));
    const std::vector<double>& classes = grade.Values(grade.ColumnOf(GradeModel::kClassHeading));
    // 姓名 is read only when the model holds a second text column; text column 0 is taken as 考号.
    const bool names = grade.TextColumnCount() > 1;
    exam.students.clear();
    exam.students.reserve(grade.StudentCount());
    for (size_t r = 0; r < grade.RecordCount(); ++r) {
        // Rows that are not students are skipped, so an index into exam.students is not a record
        // index; sheetRow keeps the link.
        if (!grade.IsStudent(r)) continue;
        ExamStudent st;
        st.sheetRow = static_cast<uint32_t>(r + 2);  // record 0 is the row under the headings
        st.examNumber = grade.Texts(0)[r];
        if (names) st.name = grade.Texts(1)[r];
        // A class is a whole number; anything else reads as none.
        const double c = classes[r];
        // The range check comes before the cast, since converting an out-of-range double to int is
        // undefined; 3.0 gives class 3, while 3.5 or NaN leaves none.
        if (std::isfinite(c) && c == std::trunc(c) &&
            std::fabs(c) <= std::numeric_limits<int>::max())
            st.classNumber = static_cast<int>(c);
        st.scores.reserve(columns.size());
        for (const auto* column : columns) st.scores.push_back(score((*column)[r]));
        st.total = score(total[r]);
        exam.students.push_back(std::move(st));
    }
}

}  // namespace cj
