// The analysis workbook (see analysis.h), written with libxlsxwriter in its
// constant-memory mode: each sheet is written row by row, top to bottom.
#include "stats/analysis.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

#include "common/atomic_file.h"
#include "common/text.h"
#include "stats/comparison.h"
#include "stats/statistics.h"

namespace cj {
namespace {

const char* const kRankSheet = "成绩排名";
const char* const kSubjectSheet = "学科分析";
const char* const kBandSheet = "分数段";
const char* const kChartSheet = "图表";
const char* const kSlipSheet = "成绩条";
const char* const kNearSheet = "临界生";
const char* const kGradeScope = "合计";
constexpr int kBands = 10;

// Band i (0 the best) of a full mark cut into kBands: "108–120" for the top
// band, which holds the full mark, then "96–<108": a band holds its lower end,
// never its upper one, and the label says so.
std::string BandLabel(double fullMark, int i) {
    const int fromBottom = kBands - 1 - i;
    return FormatExact(fullMark * fromBottom / kBands) + (i == 0 ? "–" : "–<") +
           FormatExact(fullMark * (fromBottom + 1) / kBands);
}

// The classes' names, then 合计.
std::vector<std::string> ScopeNames(int classCount) {
    std::vector<std::string> names;
    for (int k = 1; k <= classCount; ++k) names.push_back(ClassColumnName(k));
    names.push_back(kGradeScope);
    return names;
}

// One worksheet being written, with the print set-up every sheet shares. A
// failed call is kept; the workbook reports it when it closes.
class Sheet {
  public:
    // A sheet without a heading row (成绩条) neither repeats nor freezes row 1.
    Sheet(lxw_workbook* book, const char* name, lxw_format* heading, bool headingRow = true)
        : sheet_(workbook_add_worksheet(book, name)), heading_(heading) {
        worksheet_set_landscape(sheet_);
        worksheet_set_paper(sheet_, 9);  // A4
        worksheet_fit_to_pages(sheet_, 1, 0);
        if (headingRow) {
            worksheet_repeat_rows(sheet_, 0, 0);
            worksheet_freeze_panes(sheet_, 1, 0);
        }
        worksheet_set_footer(sheet_, "&C第 &P 页，共 &N 页");
    }
    lxw_worksheet* get() const { return sheet_; }

    void Headings(const std::vector<std::string>& texts) {
        for (size_t c = 0; c < texts.size(); ++c) Text(0, c, texts[c], heading_);
    }
    void Width(size_t first, size_t last, double characters) {
        worksheet_set_column(sheet_, static_cast<lxw_col_t>(first), static_cast<lxw_col_t>(last),
                             characters, nullptr);
    }
    void Text(size_t row, size_t col, std::string_view text, lxw_format* format = nullptr) {
        if (!text.empty() || format)
            worksheet_write_string(sheet_, Row(row), Col(col), std::string(text).c_str(), format);
    }
    // A number; NaN and nullopt leave the cell empty.
    void Number(size_t row, size_t col, double value, lxw_format* format = nullptr) {
        if (!std::isnan(value)) worksheet_write_number(sheet_, Row(row), Col(col), value, format);
    }
    void Number(size_t row, size_t col, std::optional<double> value, lxw_format* format) {
        if (value) Number(row, col, *value, format);
    }

    static lxw_row_t Row(size_t r) { return static_cast<lxw_row_t>(r); }
    static lxw_col_t Col(size_t c) { return static_cast<lxw_col_t>(c); }

  private:
    lxw_worksheet* sheet_;
    lxw_format* heading_;
};

struct Formats {
    lxw_format* heading;
    lxw_format* twoDecimals;
    lxw_format* boxed;         // the cells of a slip
    lxw_format* boxedHeading;  // a slip's headings
    lxw_format* wrappedHeading;
};

// Each record's rank by 总分 (the last subject) in the grade and in its class;
// 0 without a 总分 or a class. The model holds every one of these sets sorted.
struct TotalRanks {
    std::vector<int> grade, inClass;
};
TotalRanks RankByTotal(const GradeModel& grade, const AnalysisSettings& settings) {
    const size_t n = grade.RecordCount();
    const int totalColumn = grade.ColumnOf(settings.subjects.back().name);
    const std::vector<double>& total = grade.Values(totalColumn);
    const std::vector<double>& classOf = grade.Values(grade.ColumnOf(GradeModel::kClassHeading));
    TotalRanks ranks{std::vector<int>(n), std::vector<int>(n)};
    for (size_t r = 0; r < n; ++r) {
        ranks.grade[r] = RankIn(grade.Grade(totalColumn), total[r]);
        if (!std::isnan(classOf[r]))
            ranks.inClass[r] = RankIn(grade.Class(totalColumn, classOf[r]), total[r]);
    }
    return ranks;
}

// The students class by class (classes 1 … classCount, then any other class
// value, then those without a class), each class in sheet order.
std::vector<std::vector<size_t>> StudentsByClass(const GradeModel& grade) {
    const std::vector<double>& classOf = grade.Values(grade.ColumnOf(GradeModel::kClassHeading));
    std::map<double, std::vector<size_t>> byValue;
    std::vector<size_t> none;
    for (size_t r = 0; r < grade.RecordCount(); ++r) {
        if (!grade.IsStudent(r)) continue;
        if (std::isnan(classOf[r]))
            none.push_back(r);
        else
            byValue[classOf[r]].push_back(r);
    }
    std::vector<std::vector<size_t>> classes;
    for (auto& [value, records] : byValue) classes.push_back(std::move(records));
    if (!none.empty()) classes.push_back(std::move(none));
    return classes;
}

// A page break before each of `rows` (0-based, ascending), as many as the
// format allows (1023); later pages break where the page is full.
void BreakBefore(lxw_worksheet* sheet, std::vector<lxw_row_t> rows) {
    if (rows.size() > LXW_BREAKS_MAX) rows.resize(LXW_BREAKS_MAX);
    if (rows.empty()) return;
    rows.push_back(0);  // the end of the list
    worksheet_set_h_pagebreaks(sheet, rows.data());
}

// 成绩排名. Printed at full size (a teacher reads it; shrunk to one page
// width it was 5-point text) with grid lines: 考号 … 总分 on one page, the
// ranks on the page after it, 考号, 姓名 and 班级 repeated on both.
void WriteRanks(lxw_workbook* book, const Formats& f, const GradeModel& grade,
                const AnalysisSettings& settings, const TotalRanks& totalRanks) {
    const size_t n = grade.RecordCount();
    const auto& subjects = settings.subjects;
    const size_t scored = subjects.size() - 1;  // the subjects before 总分
    const int classColumn = grade.ColumnOf(GradeModel::kClassHeading);
    const std::vector<double>& classOf = grade.Values(classColumn);
    const std::vector<int>& gradeRank = totalRanks.grade;
    const std::vector<int>& classRank = totalRanks.inClass;
    std::vector<std::vector<int>> subjectRank(scored, std::vector<int>(n));
    for (size_t s = 0; s < scored; ++s) {
        const int column = grade.ColumnOf(subjects[s].name);
        const std::vector<double>& values = grade.Values(column);
        for (size_t r = 0; r < n; ++r) subjectRank[s][r] = RankIn(grade.Grade(column), values[r]);
    }

    // The students: best 总分 first, those without one last; otherwise in sheet order.
    std::vector<size_t> order;
    for (size_t r = 0; r < n; ++r)
        if (grade.IsStudent(r)) order.push_back(r);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int ra = gradeRank[a] ? gradeRank[a] : INT32_MAX;
        const int rb = gradeRank[b] ? gradeRank[b] : INT32_MAX;
        return ra < rb;
    });

    Sheet sheet(book, kRankSheet, f.heading);
    std::vector<std::string> headings = {"考号", "姓名", "班级"};
    for (const auto& s : subjects) headings.push_back(s.name);
    headings.insert(headings.end(), {"年级名次", "班级名次"});
    for (size_t s = 0; s < scored; ++s) headings.push_back(subjects[s].name + "名次");
    // About 96 characters of width fit across a landscape A4 page at full
    // size: nine subjects' ranks with 考号, 姓名 and 班级 take 91, their
    // headings ("语文名次") on two lines.
    worksheet_set_row(sheet.get(), 0, 30, nullptr);
    for (size_t c = 0; c < headings.size(); ++c)
        sheet.Text(0, c, headings[c], c < 3 + subjects.size() ? f.heading : f.wrappedHeading);
    sheet.Width(0, 0, 12);
    sheet.Width(1, 1, 8);
    sheet.Width(2, 2, 5);
    sheet.Width(3, 2 + subjects.size(), 7);
    sheet.Width(3 + subjects.size(), headings.size() - 1, 6);
    worksheet_set_print_scale(sheet.get(), 100);  // also ends the fit to one page width
    worksheet_gridlines(sheet.get(), LXW_SHOW_PRINT_GRIDLINES);
    worksheet_repeat_columns(sheet.get(), 0, 2);
    worksheet_print_across(sheet.get());  // each page of ranks right after its scores
    lxw_col_t ranksFrom[] = {Sheet::Col(3 + subjects.size()), 0};
    worksheet_set_v_pagebreaks(sheet.get(), ranksFrom);

    const size_t texts = std::min<size_t>(grade.TextColumnCount(), 2);
    std::vector<const std::vector<double>*> values;
    for (const auto& s : subjects) values.push_back(&grade.Values(grade.ColumnOf(s.name)));
    for (size_t i = 0; i < order.size(); ++i) {
        const size_t r = order[i], row = i + 1;
        for (size_t t = 0; t < texts; ++t) sheet.Text(row, t, grade.Texts(t)[r]);
        sheet.Number(row, 2, classOf[r]);
        size_t col = 3;
        for (const auto* v : values) sheet.Number(row, col++, (*v)[r]);
        auto rank = [&](int value) {
            if (value > 0) sheet.Number(row, col, static_cast<double>(value));
            ++col;
        };
        rank(gradeRank[r]);
        rank(classRank[r]);
        for (size_t s = 0; s < scored; ++s) rank(subjectRank[s][r]);
    }
}

// 学科分析.
void WriteSubjectFigures(lxw_workbook* book, const Formats& f, const GradeModel& grade,
                         const AnalysisSettings& settings) {
    Sheet sheet(book, kSubjectSheet, f.heading);
    sheet.Headings({"学科", "班级", "参考人数", "缺考人数", "最高分", "最低分", "平均分", "标准差",
                    "优秀人数", "及格人数", "低分人数"});
    sheet.Width(0, 1, 8);
    sheet.Width(2, 10, 10);
    const int classColumn = grade.ColumnOf(GradeModel::kClassHeading);
    const std::vector<std::string> scopes = ScopeNames(settings.classCount);
    size_t row = 1;
    for (const AnalysisSubject& s : settings.subjects) {
        const int column = grade.ColumnOf(s.name);
        for (size_t k = 0; k < scopes.size(); ++k, ++row) {
            const bool isGrade = k + 1 == scopes.size();
            const double classValue = static_cast<double>(k + 1);
            const ScoreSet& set = isGrade ? grade.Grade(column) : grade.Class(column, classValue);
            // The scope's students: the records of the class, or every student.
            const size_t students =
                isGrade ? grade.StudentCount() : grade.Class(classColumn, classValue).size();
            const size_t present = set.size();
            sheet.Text(row, 0, s.name);
            sheet.Text(row, 1, scopes[k]);
            sheet.Number(row, 2, static_cast<double>(present));
            sheet.Number(row, 3, static_cast<double>(students - std::min(students, present)));
            sheet.Number(row, 4, NthBest(set, 1), f.twoDecimals);
            sheet.Number(row, 5, set.empty() ? std::nullopt : std::optional(set[0]), f.twoDecimals);
            sheet.Number(row, 6, Average(set), f.twoDecimals);
            sheet.Number(row, 7, StandardDeviation(set), f.twoDecimals);
            sheet.Number(row, 8,
                         static_cast<double>(CountAtLeast(set, SummaryLine(s.fullMark, 0.8))));
            sheet.Number(row, 9,
                         static_cast<double>(CountAtLeast(set, SummaryLine(s.fullMark, 0.6))));
            sheet.Number(row, 10,
                         static_cast<double>(CountBelow(set, SummaryLine(s.fullMark, 0.2))));
        }
    }
}

// 分数段; returns the first row of 总分's bands.
size_t WriteBands(lxw_workbook* book, const Formats& f, const GradeModel& grade,
                  const AnalysisSettings& settings) {
    Sheet sheet(book, kBandSheet, f.heading);
    const std::vector<std::string> scopes = ScopeNames(settings.classCount);
    std::vector<std::string> headings = {"学科", "分数段"};
    headings.insert(headings.end(), scopes.begin(), scopes.end());
    sheet.Headings(headings);
    sheet.Width(0, 0, 8);
    sheet.Width(1, 1, 12);
    sheet.Width(2, headings.size() - 1, 8);
    size_t row = 1, totalRow = 1;
    for (const AnalysisSubject& s : settings.subjects) {
        const int column = grade.ColumnOf(s.name);
        std::vector<std::vector<size_t>> counts;
        for (size_t k = 0; k + 1 < scopes.size(); ++k)
            counts.push_back(
                BandCounts(grade.Class(column, static_cast<double>(k + 1)), s.fullMark, kBands));
        counts.push_back(BandCounts(grade.Grade(column), s.fullMark, kBands));
        totalRow = row;
        for (int b = 0; b < kBands; ++b, ++row) {
            sheet.Text(row, 0, s.name);
            sheet.Text(row, 1, BandLabel(s.fullMark, b));
            for (size_t k = 0; k < counts.size(); ++k)
                sheet.Number(row, 2 + k, static_cast<double>(counts[k][b]));
        }
    }
    return totalRow;
}

lxw_chart* NewColumnChart(lxw_workbook* book, const char* title, const char* xName,
                          const char* yName) {
    lxw_chart* chart = workbook_add_chart(book, LXW_CHART_COLUMN);
    chart_title_set_name(chart, title);
    chart_axis_set_name(chart->x_axis, xName);
    chart_axis_set_name(chart->y_axis, yName);
    return chart;
}

// 图表: the averages per subject and scope as a small table, the clustered
// columns over it, and the grade's 总分 over the bands of 分数段.
void WriteCharts(lxw_workbook* book, const Formats& f, const GradeModel& grade,
                 const AnalysisSettings& settings, size_t totalBandRow) {
    Sheet sheet(book, kChartSheet, f.heading);
    worksheet_fit_to_pages(sheet.get(), 1, 1);  // the table and both charts on one page
    const std::vector<std::string> scopes = ScopeNames(settings.classCount);
    std::vector<std::string> headings = {"学科"};
    headings.insert(headings.end(), scopes.begin(), scopes.end());
    sheet.Headings(headings);
    sheet.Width(0, 0, 8);
    sheet.Width(1, scopes.size(), 8);
    const size_t subjects = settings.subjects.size() - 1;  // 总分 is on its own scale
    for (size_t s = 0; s < subjects; ++s) {
        const int column = grade.ColumnOf(settings.subjects[s].name);
        sheet.Text(s + 1, 0, settings.subjects[s].name);
        for (size_t k = 0; k < scopes.size(); ++k) {
            const bool isGrade = k + 1 == scopes.size();
            const ScoreSet& set =
                isGrade ? grade.Grade(column) : grade.Class(column, static_cast<double>(k + 1));
            sheet.Number(s + 1, k + 1, Average(set), f.twoDecimals);
        }
    }

    size_t top = subjects + 2;
    if (subjects > 0) {
        lxw_chart* chart = NewColumnChart(book, "各班各科平均分", "学科", "平均分");
        for (size_t k = 0; k < scopes.size(); ++k) {
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(series, kChartSheet, 1, 0, Sheet::Row(subjects), 0);
            chart_series_set_values(series, kChartSheet, 1, Sheet::Col(k + 1), Sheet::Row(subjects),
                                    Sheet::Col(k + 1));
            chart_series_set_name_range(series, kChartSheet, 0, Sheet::Col(k + 1));
        }
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        lxw_chart_options place = {};
        place.x_scale = std::clamp(0.6 + 0.12 * static_cast<double>(subjects), 1.5, 3.0);
        place.y_scale = 1.4;
        worksheet_insert_chart_opt(sheet.get(), Sheet::Row(top), 0, chart, &place);
        top += 23;
    }

    lxw_chart* chart = NewColumnChart(book, "年级总分分布", "分数段", "人数");
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    const lxw_row_t first = Sheet::Row(totalBandRow), last = Sheet::Row(totalBandRow + kBands - 1);
    chart_series_set_categories(series, kBandSheet, first, 1, last, 1);
    chart_series_set_values(series, kBandSheet, first, Sheet::Col(1 + scopes.size()), last,
                            Sheet::Col(1 + scopes.size()));
    chart_series_set_name(series, "总分人数");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    chart_axis_set_reverse(chart->x_axis);  // the lowest band on the left
    lxw_chart_options place = {};
    place.x_scale = 1.5;
    place.y_scale = 1.4;
    worksheet_insert_chart_opt(sheet.get(), Sheet::Row(top), 0, chart, &place);
}

// The sheets of the comparison with an earlier exam: 进退步, 班级对比, 对比说明.

const char* const kProgressSheet = "进退步";
const char* const kClassCompareSheet = "班级对比";
const char* const kCompareNoteSheet = "对比说明";

// A number format of the workbook.
lxw_format* NumberFormat(lxw_workbook* book, const char* format) {
    lxw_format* f = workbook_add_format(book);
    format_set_num_format(f, format);
    return f;
}

// 进退步: one row per student of this exam, class by class (those without a
// class last), the largest rise first; each class starts a page.
void WriteProgress(lxw_workbook* book, const Formats& f, const Comparison& c) {
    const ExamRecord& now = *c.now;
    const ExamRecord& before = *c.before;
    std::vector<uint32_t> order(now.students.size());
    std::iota(order.begin(), order.end(), 0);
    auto classKey = [&](uint32_t i) {
        const auto& k = now.students[i].classNumber;
        return k ? static_cast<int64_t>(*k) : INT64_MAX;
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (classKey(a) != classKey(b)) return classKey(a) < classKey(b);
        const auto ca = c.students[a].RankChange(), cb = c.students[b].RankChange();
        if (ca.has_value() != cb.has_value()) return ca.has_value();
        return ca && *ca > *cb;
    });

    Sheet sheet(book, kProgressSheet, f.heading);
    std::vector<std::string> headings = {"考号",         "姓名",     "班级",     "总分",
                                         "年级名次",     "班级名次", "上次总分", "上次年级名次",
                                         "上次班级名次", "名次变化"};
    for (const auto& s : c.subjects) headings.push_back(now.subjects[s.now].name + "名次变化");
    sheet.Headings(headings);
    sheet.Width(0, 0, 14);
    sheet.Width(1, 1, 10);
    sheet.Width(2, 2, 5);
    sheet.Width(3, 5, 9);
    sheet.Width(6, 9, 12);
    sheet.Width(10, headings.size() - 1, 12);
    lxw_format* change = NumberFormat(book, "+0;-0;0");

    std::vector<lxw_row_t> breaks;
    for (size_t i = 0; i < order.size(); ++i) {
        const size_t row = i + 1;
        const ExamStudent& s = now.students[order[i]];
        const ComparedStudent& cs = c.students[order[i]];
        if (i > 0 && classKey(order[i]) != classKey(order[i - 1]))
            breaks.push_back(Sheet::Row(row));
        auto rank = [&](size_t col, int value) {
            if (value > 0) sheet.Number(row, col, static_cast<double>(value));
        };
        auto change_ = [&](size_t col, std::optional<int> value) {
            if (value) sheet.Number(row, col, static_cast<double>(*value), change);
        };
        sheet.Text(row, 0, s.examNumber);
        sheet.Text(row, 1, s.name);
        if (s.classNumber) sheet.Number(row, 2, static_cast<double>(*s.classNumber));
        if (s.total) sheet.Number(row, 3, *s.total);
        rank(4, cs.gradeRank[kNow]);
        rank(5, cs.classRank[kNow]);
        if (cs.Matched()) {
            if (const auto& was = before.students[cs.before].total) sheet.Number(row, 6, *was);
            rank(7, cs.gradeRank[kBefore]);
            rank(8, cs.classRank[kBefore]);
        }
        change_(9, cs.RankChange());
        for (size_t k = 0; k < c.subjects.size(); ++k)
            change_(10 + k, c.SubjectRankChange(order[i], k));
    }
    BreakBefore(sheet.get(), std::move(breaks));
}

// 班级对比: per subject of both exams and 总分, per class and 合计, this and
// the earlier exam's figures and the change of each.
void WriteClassComparison(lxw_workbook* book, const Formats& f, const Comparison& c) {
    const ExamRecord& now = *c.now;
    Sheet sheet(book, kClassCompareSheet, f.heading);
    std::vector<std::string> headings = {"学科", "班级"};
    for (const std::string item : {"人平分", "均分比值", "优秀率", "及格率"})
        headings.insert(headings.end(), {item, "上次" + item, item + "变化"});
    for (int t = 0; t < 2; ++t) {
        const std::string label = "前" + std::to_string(now.topN[t]) + "名人数";
        headings.push_back(label);
        headings.push_back("上次" + label);
    }
    sheet.Headings(headings);
    sheet.Width(0, 1, 7);
    sheet.Width(2, 13, 12);
    sheet.Width(14, headings.size() - 1, 14);
    lxw_format* formats[4][2] = {
        {f.twoDecimals, NumberFormat(book, "+0.00;-0.00;0.00")},
        {NumberFormat(book, "0.000"), NumberFormat(book, "+0.000;-0.000;0.000")},
        {NumberFormat(book, "0.0%"), NumberFormat(book, "+0.0%;-0.0%;0.0%")},
        {nullptr, nullptr},
    };
    formats[3][0] = formats[2][0];
    formats[3][1] = formats[2][1];

    const std::vector<std::string> scopes = ScopeNames(now.classCount);
    size_t row = 1;
    for (const SubjectComparison& subject : c.classes) {
        for (size_t k = 0; k < subject.scopes.size() && k < scopes.size(); ++k, ++row) {
            const ClassComparison& x = subject.scopes[k];
            sheet.Text(row, 0, subject.name);
            sheet.Text(row, 1, scopes[k]);
            const std::optional<double>* figures[4] = {x.average, x.ratio, x.excellentRate,
                                                       x.passRate};
            size_t col = 2;
            for (int item = 0; item < 4; ++item, col += 3) {
                const std::optional<double>* pair = figures[item];
                sheet.Number(row, col, pair[kNow], formats[item][0]);
                sheet.Number(row, col + 1, pair[kBefore], formats[item][0]);
                if (pair[kNow] && pair[kBefore])
                    sheet.Number(row, col + 2, *pair[kNow] - *pair[kBefore], formats[item][1]);
            }
            for (int t = 0; t < 2; ++t, col += 2) {
                sheet.Number(row, col, static_cast<double>(x.top[t][kNow]));
                sheet.Number(row, col + 1, static_cast<double>(x.top[t][kBefore]));
            }
        }
    }
}

// 对比说明: which exam was compared, which rule matched how many students,
// the students found in one exam only and the 考号 standing for two names.
void WriteComparisonNote(lxw_workbook* book, const Formats& f, const Comparison& c) {
    const ExamRecord& now = *c.now;
    const ExamRecord& before = *c.before;
    Sheet sheet(book, kCompareNoteSheet, f.heading);
    sheet.Headings({"项目", "内容", "", ""});
    sheet.Width(0, 0, 24);
    sheet.Width(1, 1, 24);
    sheet.Width(2, 3, 14);
    size_t row = 1;
    auto line = [&](std::string_view item, const std::string& text) {
        sheet.Text(row, 0, item);
        sheet.Text(row++, 1, text);
    };
    auto count = [&](std::string_view item, size_t n) {
        sheet.Text(row, 0, item);
        sheet.Number(row++, 1, static_cast<double>(n));
    };
    line("本次考试", now.name);
    line("对比的考试", before.name + (before.time.empty() ? "" : "（" + before.time + "）"));
    if (c.anotherGrade) {
        line("结果", AnotherGradeMessage(c));
        return;
    }
    if (c.byExamNumber)
        count("按考号对上的学生", c.matched[static_cast<size_t>(MatchRule::ExamNumber)]);
    else
        line("按考号对上的学生", "未按考号对照（两次考试的考号大多不同）");
    count("按姓名和班级对上的学生", c.matched[static_cast<size_t>(MatchRule::NameAndClass)]);
    count("按姓名对上的学生", c.matched[static_cast<size_t>(MatchRule::Name)]);
    count("只在本次考试中的学生", c.onlyNow.size());
    count("只在上次考试中的学生", c.onlyBefore.size());
    count("考号相同而姓名不同", c.numberClashes.size());

    // A list below an empty row, under its own headings.
    auto blockHeadings = [&](const std::vector<std::string>& texts) {
        ++row;
        for (size_t col = 0; col < texts.size(); ++col) sheet.Text(row, col, texts[col], f.heading);
        ++row;
    };
    auto students = [&](std::string_view title, const ExamRecord& exam,
                        const std::vector<uint32_t>& list) {
        if (list.empty()) return;
        blockHeadings({std::string(title), "考号", "姓名", "班级"});
        for (uint32_t i : list) {
            const ExamStudent& s = exam.students[i];
            sheet.Text(row, 1, s.examNumber);
            sheet.Text(row, 2, s.name);
            if (s.classNumber) sheet.Number(row, 3, static_cast<double>(*s.classNumber));
            ++row;
        }
    };
    students("只在本次考试中的学生", now, c.onlyNow);
    students("只在上次考试中的学生", before, c.onlyBefore);
    if (!c.numberClashes.empty()) {
        blockHeadings({"考号相同而姓名不同", "考号", "本次姓名", "上次姓名"});
        for (const NumberClash& x : c.numberClashes) {
            sheet.Text(row, 1, x.examNumber);
            sheet.Text(row, 2, now.students[x.now].name);
            sheet.Text(row, 3, before.students[x.before].name);
            ++row;
        }
    }
}

void WriteComparisonSheets(lxw_workbook* book, const Formats& f, const Comparison& c) {
    if (!c.anotherGrade) {
        WriteProgress(book, f, c);
        WriteClassComparison(book, f, c);
    }
    WriteComparisonNote(book, f, c);
}

// The name a class goes by on the printouts: 一班 … for 1 … , the value as it
// is for any other, "无班级" for students without one.
std::string ClassName(const GradeModel& grade, size_t record) {
    const double k = grade.Values(grade.ColumnOf(GradeModel::kClassHeading))[record];
    if (std::isnan(k)) return "无班级";
    if (k >= 1 && k <= 999 && k == std::trunc(k)) return ClassColumnName(static_cast<int>(k));
    return FormatExact(k);
}

// 成绩条: for every student a row of headings, the student's row and an empty
// row to cut along, all at full size. Classes follow each other in order, each
// from a new page; a page holds kSlipsPerPage slips, so that none is split.
void WriteSlips(lxw_workbook* book, const Formats& f, const GradeModel& grade,
                const AnalysisSettings& settings, const TotalRanks& ranks) {
    // Rows of 18 points and a cut row of 10: 10 slips take 460 of the 487
    // points between the margins of a landscape A4 page.
    constexpr size_t kSlipsPerPage = 10;
    constexpr double kRowPoints = 18, kCutPoints = 10;
    Sheet sheet(book, kSlipSheet, f.heading, false);
    worksheet_set_print_scale(sheet.get(), 100);
    std::vector<std::string> headings = {"考号", "姓名", "班级"};
    for (const auto& s : settings.subjects) headings.push_back(s.name);
    headings.insert(headings.end(), {"班级名次", "年级名次"});
    // A slip of nine subjects takes 89 of the 96 characters across the page.
    sheet.Width(0, 0, 11);
    sheet.Width(1, 1, 7);
    sheet.Width(2, 2, 5);
    sheet.Width(3, 2 + settings.subjects.size(), 5);
    sheet.Width(3 + settings.subjects.size(), headings.size() - 1, 8);

    std::vector<int> columns;
    for (const auto& s : settings.subjects) columns.push_back(grade.ColumnOf(s.name));
    const size_t texts = std::min<size_t>(grade.TextColumnCount(), 2);
    auto boxedNumber = [&](size_t row, size_t col, double value) {
        if (std::isnan(value))
            worksheet_write_blank(sheet.get(), Sheet::Row(row), Sheet::Col(col), f.boxed);
        else
            sheet.Number(row, col, value, f.boxed);
    };
    std::vector<lxw_row_t> breaks;
    size_t row = 0;
    for (const std::vector<size_t>& students : StudentsByClass(grade)) {
        for (size_t i = 0; i < students.size(); ++i) {
            if (row > 0 && i % kSlipsPerPage == 0) breaks.push_back(Sheet::Row(row));
            const size_t r = students[i];
            worksheet_set_row(sheet.get(), Sheet::Row(row), kRowPoints, nullptr);
            for (size_t c = 0; c < headings.size(); ++c)
                sheet.Text(row, c, headings[c], f.boxedHeading);
            ++row;
            worksheet_set_row(sheet.get(), Sheet::Row(row), kRowPoints, nullptr);
            for (size_t t = 0; t < 2; ++t)
                sheet.Text(row, t, t < texts ? grade.Texts(t)[r] : std::string_view(), f.boxed);
            sheet.Text(row, 2, ClassName(grade, r), f.boxed);
            for (size_t s = 0; s < columns.size(); ++s) {
                const double value = grade.Values(columns[s])[r];
                const std::string_view mark = grade.MarkText(columns[s], r);
                if (std::isnan(value) && !mark.empty())
                    sheet.Text(row, 3 + s, mark, f.boxed);
                else
                    boxedNumber(row, 3 + s, value);
            }
            const size_t rankCol = 3 + columns.size();
            boxedNumber(row, rankCol, ranks.inClass[r] ? ranks.inClass[r] : NAN);
            boxedNumber(row, rankCol + 1, ranks.grade[r] ? ranks.grade[r] : NAN);
            ++row;
            worksheet_set_row(sheet.get(), Sheet::Row(row), kCutPoints, nullptr);
            ++row;
        }
    }
    BreakBefore(sheet.get(), std::move(breaks));
}

// 临界生: for each class and each line of 总分 (the two cut-offs, 优秀 and
// 及格), the students with line − margin ≤ 总分 < line, nearest first, then
// those with line ≤ 总分 < line + margin, nearest first. A class starts a page.
void WriteNearLines(lxw_workbook* book, const Formats& f, const GradeModel& grade,
                    const AnalysisSettings& settings) {
    Sheet sheet(book, kNearSheet, f.heading);
    sheet.Headings({"班级", "分数线", "线", "位置", "分差", "考号", "姓名", "总分"});
    sheet.Width(0, 0, 8);
    sheet.Width(1, 1, 10);
    sheet.Width(2, 4, 7);
    sheet.Width(5, 5, 14);
    sheet.Width(6, 6, 10);
    sheet.Width(7, 7, 8);

    const AnalysisSubject& totalSubject = settings.subjects.back();
    const int totalColumn = grade.ColumnOf(totalSubject.name);
    const std::vector<double>& total = grade.Values(totalColumn);
    struct Line {
        std::string name;
        double score;
    };
    std::vector<Line> lines;
    for (double n : settings.topN) {
        if (n < 1) continue;
        if (auto cut = NthBest(grade.Grade(totalColumn), n))
            lines.push_back({"前" + FormatExact(n) + "名", *cut});
    }
    lines.push_back({"优秀", SummaryLine(totalSubject.fullMark, 0.8)});
    lines.push_back({"及格", SummaryLine(totalSubject.fullMark, 0.6)});

    const size_t texts = std::min<size_t>(grade.TextColumnCount(), 2);
    std::vector<lxw_row_t> breaks;
    size_t row = 1;
    for (const std::vector<size_t>& students : StudentsByClass(grade)) {
        if (row > 1) breaks.push_back(Sheet::Row(row));
        for (const Line& line : lines) {
            std::vector<size_t> below, above;
            for (size_t r : students) {
                if (std::isnan(total[r])) continue;
                if (total[r] < line.score && total[r] >= line.score - settings.margin)
                    below.push_back(r);
                else if (total[r] >= line.score && total[r] < line.score + settings.margin)
                    above.push_back(r);
            }
            std::stable_sort(below.begin(), below.end(),
                             [&](size_t a, size_t b) { return total[a] > total[b]; });
            std::stable_sort(above.begin(), above.end(),
                             [&](size_t a, size_t b) { return total[a] < total[b]; });
            auto list = [&](const std::vector<size_t>& records, const char* where) {
                for (size_t r : records) {
                    sheet.Text(row, 0, ClassName(grade, r));
                    sheet.Text(row, 1, line.name);
                    sheet.Number(row, 2, line.score);
                    sheet.Text(row, 3, where);
                    sheet.Number(row, 4, RoundHalfAway(std::fabs(total[r] - line.score), 2));
                    for (size_t t = 0; t < texts; ++t) sheet.Text(row, 5 + t, grade.Texts(t)[r]);
                    sheet.Number(row, 7, total[r]);
                    ++row;
                }
            };
            list(below, "线下");
            list(above, "线上");
        }
    }
    BreakBefore(sheet.get(), std::move(breaks));
}

Error WriteFailed(const std::filesystem::path& target, const std::string& reason) {
    return Error{ErrorCode::WriteFailed, "无法写入成绩分析表“" + PathText(target) + "”：" + reason};
}

// Flushes the finished temporary file to disk.
int SyncFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

}  // namespace

Status WriteAnalysisWorkbook(const GradeModel& grade, const AnalysisSettings& settings,
                             const std::filesystem::path& target, const Comparison* comparison) {
    if (settings.subjects.empty()) return Error{ErrorCode::Invalid, "成绩分析没有要统计的科目。"};
    for (const AnalysisSubject& s : settings.subjects) {
        if (grade.ColumnOf(s.name) < 0)
            return Error{ErrorCode::Invalid, "成绩分析的科目“" + s.name + "”没有读入。"};
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::random_device rd;
    const std::filesystem::path tmp =
        dir / (".~" + target.filename().string() + "." + std::to_string(rd()) + ".tmp");

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(tmp.c_str(), &options);
    if (!book) return WriteFailed(target, "内存不足");
    lxw_format* heading = workbook_add_format(book);
    format_set_bold(heading);
    format_set_align(heading, LXW_ALIGN_CENTER);
    format_set_bottom(heading, LXW_BORDER_THIN);
    lxw_format* twoDecimals = workbook_add_format(book);
    format_set_num_format(twoDecimals, "0.00");
    lxw_format* boxed = workbook_add_format(book);
    format_set_border(boxed, LXW_BORDER_THIN);
    format_set_align(boxed, LXW_ALIGN_CENTER);
    lxw_format* boxedHeading = workbook_add_format(book);
    format_set_border(boxedHeading, LXW_BORDER_THIN);
    format_set_align(boxedHeading, LXW_ALIGN_CENTER);
    format_set_bold(boxedHeading);
    lxw_format* wrappedHeading = workbook_add_format(book);
    format_set_bold(wrappedHeading);
    format_set_align(wrappedHeading, LXW_ALIGN_CENTER);
    format_set_align(wrappedHeading, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bottom(wrappedHeading, LXW_BORDER_THIN);
    format_set_text_wrap(wrappedHeading);
    const Formats formats{heading, twoDecimals, boxed, boxedHeading, wrappedHeading};

    const TotalRanks ranks = RankByTotal(grade, settings);
    WriteRanks(book, formats, grade, settings, ranks);
    WriteSubjectFigures(book, formats, grade, settings);
    const size_t totalBandRow = WriteBands(book, formats, grade, settings);
    WriteCharts(book, formats, grade, settings, totalBandRow);
    WriteSlips(book, formats, grade, settings, ranks);
    WriteNearLines(book, formats, grade, settings);
    if (comparison) WriteComparisonSheets(book, formats, *comparison);
    // Every printed page names the exam, the sheet and the processing date.
    lxw_worksheet* each;
    LXW_FOREACH_WORKSHEET(each, book) {
        worksheet_set_header(
            each, PageHeaderText(settings.examName, each->name, settings.processedOn).c_str());
    }

    errno = 0;
    const lxw_error closed = workbook_close(book);
    std::error_code ec;
    if (closed != LXW_NO_ERROR) {
        const int err = errno;
        std::filesystem::remove(tmp, ec);
        // libxlsxwriter's own texts are English: its failures are named by
        // the system error behind them.
        if (closed == LXW_ERROR_MEMORY_MALLOC_FAILED)
            return WriteFailed(target, SystemErrorReason(ENOMEM));
        return WriteFailed(target, SystemErrorReason(err ? err : EIO));
    }
    if (const int err = SyncFile(tmp); err != 0) {
        std::filesystem::remove(tmp, ec);
        return WriteFailed(target, SystemErrorReason(err));
    }
    if (Status replaced = ReplaceFile(tmp, target); !replaced) {
        std::filesystem::remove(tmp, ec);
        return replaced;
    }
    return Status::Ok();
}

}  // namespace cj
