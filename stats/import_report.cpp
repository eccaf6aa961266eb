// The import report (see import_report.h).
#include "stats/import_report.h"

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "common/text.h"
#include "platform/files/spreadsheet.h"
#include "settings/settings_file.h"
#include "stats/analysis.h"
#include "stats/grade.h"
#include "stats/statistics.h"

namespace cj {
namespace {

// Joins the sheet's name for the cell with the text as the cell shows it, in Chinese quotes,
// giving places such as "D17“8五”".
std::string Place(uint32_t row, uint16_t col, const std::string& text) {
    return files::CellName(row, col) + "“" + text + "”";
}

// Record r lies on 0-based sheet row r + 1, which a clerk reads as row r + 2: record 3 reports as
// "第 5 行".
std::string RowPlace(size_t record) {
    return "第 " + std::to_string(record + 2) + " 行";  // record 0 is sheet row 2
}

// Which texts of a list (the 考号 of a grade) were met before, in one
// open-addressed table sized for the list up front: a grade's worth of ids
// without an allocation each. A slot keeps part of the text's hash beside its
// place in the list, so a probe reads a text only when those match.
class SeenTexts {
  public:
    // The slot count is a power of two, so a mask can wrap the probe, and it exceeds twice the
    // list, so an empty slot always remains and the probe loop ends. For example, 1000 texts give
    // 2002, rounded up to 2048 slots.
    explicit SeenTexts(const cj::TextList& texts)
        : texts_(texts), slots_(std::bit_ceil(2 * texts.size() + 2)) {}
    // The index of the first equal text when texts[i] was met before;
    // otherwise it is met now.
    std::optional<size_t> Meet(size_t i) {
        const size_t mask = slots_.size() - 1;
        const size_t hash = std::hash<std::string_view>{}(texts_[i]);
        const auto tag = static_cast<uint32_t>(hash >> 32);
        // Linear probing starts at the hash's low bits and stops at the first empty slot or at an
        // equal text.
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.place == 0) {
                // The slot stores i + 1 so that 0 can mark an empty slot. Each index is met once
                // here; meeting the same index twice would find the text itself.
                slot = {tag, static_cast<uint32_t>(i + 1)};
                return std::nullopt;
            }
            // The tag is compared first, so most unequal texts are passed over without reading
            // their strings.
            if (slot.tag == tag && texts_[slot.place - 1] == texts_[i]) return slot.place - 1;
        }
    }

  private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t place = 0;  // 1 + the text's index; 0 for an empty slot
    };
    const cj::TextList& texts_;
    std::vector<Slot> slots_;
};

}  // namespace

// The count covers places across every kind, not the number of kinds.
std::string ImportReport::Summary() const {
    size_t places = 0;
    for (const auto& f : findings) places += f.places.size();
    return "成绩已导入，但有 " + std::to_string(places) + " 处需要核对：";
}

std::string ImportReport::Details(size_t perKind) const {
    std::string out;
    for (const auto& f : findings) {
        out += "· " + f.what + "，共 " + std::to_string(f.places.size()) + " 处：";
        // A perKind of 0 lists every place. With perKind 3 and 5 places, three places are shown,
        // then "……".
        const size_t shown = perKind == 0 ? f.places.size() : std::min(perKind, f.places.size());
        for (size_t i = 0; i < shown; ++i) out += (i ? "、" : "") + f.places[i];
        if (shown < f.places.size()) out += "……";
        out += "\n";
    }
    return out;
}

// Returns NotFound when there is no Sheet1. Errors from Load, such as a missing column, pass
// through unchanged.
Result<GradeModel> LoadScoreGrade(const AppState& state, const xls::Workbook& book, bool names) {
    const xls::Sheet* sheet = ScoreSheet(book);
    if (!sheet) return Error{ErrorCode::NotFound, "成绩表中没有工作表“Sheet1”。"};
    // AnalysisTextHeadings() begins with 考号, which the report reads.
    const std::vector<std::string> texts = names ? AnalysisTextHeadings()
                                                 : std::vector<std::string>{"考号"};
    return GradeModel::Load(*sheet, RunSubjects(state), texts);
}

Result<ImportReport> MakeImportReport(const AppState& state, const xls::Workbook& book) {
    // Loads without names, since the report reads only 考号 (text column 0).
    auto loaded = LoadScoreGrade(state, book, false);
    if (!loaded) return loaded.error();
    return MakeImportReport(state, *loaded, book.notes());
}

ImportReport MakeImportReport(const AppState& state, const GradeModel& grade,
                              const std::vector<xls::ReadNote>& readerNotes) {
    const std::vector<std::string> subjects = RunSubjects(state);

    // Groups the loader's findings by kind, keeping the loader's order within each kind.
    std::map<CellFinding::Kind, std::vector<std::string>> noted;
    for (const CellFinding& f : grade.Findings())
        noted[f.kind].push_back(Place(f.row, f.col, f.text));

    // Scores beyond the full mark or below 0; classes outside the settings;
    // scores without a class; duplicate 考号.
    std::vector<std::string> outOfRange, badClass, noClass, duplicates;
    // The class column is always present here, because Load fails without it.
    const int classColumn = grade.ColumnOf(GradeModel::kClassHeading);
    const std::vector<double>& classOf = grade.Values(classColumn);
    const int classCount = ClassCount(state.ClassCountText);
    for (const std::string& s : subjects) {
        const int c = grade.ColumnOf(s);
        // A full mark of 0, or one that cannot be read, turns off the upper check, because of the
        // `fullMark > 0` guards below.
        const double fullMark = NumberValue(ReadSetting(state.AppDir, FullMarkKey(s)));
        // The grade's scores tell whether there is any to look for.
        const ScoreSet& scores = grade.Grade(c);
        // The sorted set answers first whether any record needs walking. With scores from 0 to 100
        // and a full mark of 100, the column is skipped.
        if (CountBelow(scores, 0) == 0 && !(fullMark > 0 && CountAbove(scores, fullMark) > 0))
            continue;
        const std::vector<double>& v = grade.Values(c);
        // Record r sits on 0-based sheet row r + 1, since row 0 holds the headings.
        for (size_t r = 0; r < v.size(); ++r)
            if (v[r] < 0 || (fullMark > 0 && v[r] > fullMark))
                outOfRange.push_back(Place(static_cast<uint32_t>(r + 1), grade.SheetColumn(c),
                                           FormatExact(v[r])));
    }
    SeenTexts seen(grade.Texts(0));
    for (size_t r = 0; r < grade.RecordCount(); ++r) {
        // Records that are no students are left out of the class and duplicate checks.
        if (!grade.IsStudent(r)) continue;
        const double k = classOf[r];
        // A student with no class is reported only when some subject score is present, so an
        // absent student without a class passes.
        if (std::isnan(k)) {
            bool scored = false;
            for (const std::string& s : subjects)
                scored = scored || !std::isnan(grade.Values(grade.ColumnOf(s))[r]);
            if (scored) noClass.push_back(RowPlace(r));
        } else if (k != std::trunc(k) || k < 1 || k > classCount) {
            badClass.push_back(Place(static_cast<uint32_t>(r + 1), grade.SheetColumn(classColumn),
                                     FormatExact(k)));
        }
        const std::string_view id = grade.Texts(0)[r];
        // Empty 考号 are skipped, so blank ids are not paired as duplicates.
        if (id.empty()) continue;
        // Meet returns the earlier record, so the later row is named first: "第 9 行与第 4 行“…”".
        if (const std::optional<size_t> first = seen.Meet(r))  // both rows named
            duplicates.push_back(RowPlace(r) + "与" + RowPlace(*first) + "“" + std::string(id) +
                                 "”");
    }
    std::vector<std::string> ignored;
    for (size_t r : grade.IgnoredRecords()) ignored.push_back(RowPlace(r));
    std::vector<std::string> emptyTotal;
    const int total = grade.ColumnOf(kTotalSubject);
    // An empty 总分 column is flagged only when there are students.
    if (grade.StudentCount() > 0 && grade.ScoreCount(total) == 0)
        emptyTotal.push_back(files::CellName(0, grade.SheetColumn(total)) + "“总分”");

    using K = CellFinding::Kind;
    const std::string range = "1～" + std::to_string(classCount);
    // This array fixes the order of the report. `noted[]` creates empty entries for kinds that
    // never occurred, and those are dropped below as empty.
    const std::pair<std::string, std::vector<std::string>*> kinds[] = {
        {"成绩栏中既不是分数也不是缺考标记的文字（不算成绩）", &noted[K::NotAScore]},
        {"成绩栏中的逻辑值或错误值（不算成绩）", &noted[K::TruthOrError]},
        {"超过满分或低于 0 的分数", &outOfRange},
        {"按其中的数字读作班级号的班级文字", &noted[K::ClassFromText]},
        {"读不出班级号的班级文字", &noted[K::NoClass]},
        {"班级号不在 " + range + " 之内（只计入合计）", &badClass},
        {"有成绩但没有班级的行（只计入合计）", &noClass},
        {"重复的考号", &duplicates},
        {"不算学生的行（没有考号、姓名、班级和学科成绩，例如向下填充的总分公式），不计入任何统计", &ignored},
        {"“总分”一栏是空的", &emptyTotal},
    };
    ImportReport report;
    // The reader's notes come before the loader's findings.
    for (const xls::ReadNote& n : readerNotes) report.findings.push_back({n.what, n.places});
    for (const auto& [what, places] : kinds)
        if (!places->empty()) report.findings.push_back({what, std::move(*places)});
    return report;
}

void ShowImportReport(const ImportReport& report, MessagePort& messages) {
    // An empty report shows no message. The message lists three places per kind, and its details
    // carry the full list.
    if (report.empty()) return;
    messages.ShowDetailedMessage(report.Summary() + "\n" + report.Details(3),
                                 report.Summary() + "\n" + report.Details(0));
}

}  // namespace cj
