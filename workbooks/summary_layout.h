// The layout of sheet 成绩 of 汇总成绩.xls, shared by the builder that lays it
// out and the processing run that fills it: the field names of row 1 and the
// rows of one subject's block, top to bottom.
#pragma once

#include <string>

#include "core/app_state.h"

namespace cj {

// The height of a heading row (the summary's, the score-entry sheet's) in
// points: room for 12-point Chinese text in every spreadsheet program.
inline constexpr double kHeadingRowPoints = 24;

inline constexpr const char* kSubjectField = "科目";
inline constexpr const char* kItemField = "项目";
inline constexpr const char* kBandField = "分数段";
inline constexpr const char* kGradeField = "合计";  // the whole grade's column

enum class BlockRow { TopN1, TopN2, Excellent, Pass, Low, Average, Index, Teacher };

inline constexpr BlockRow kBlockRows[] = {BlockRow::TopN1,  BlockRow::TopN2,   BlockRow::Excellent,
                                          BlockRow::Pass,   BlockRow::Low,     BlockRow::Average,
                                          BlockRow::Index,  BlockRow::Teacher};
inline constexpr int kBlockRowCount = sizeof kBlockRows / sizeof kBlockRows[0];

// The 项目 text of a block row. The cut-off rows carry the labels of the
// current cut-offs ("前70名"); the last row names the teacher of the block.
inline std::string BlockRowItem(BlockRow row, const std::string& subject,
                                const std::string& topN1Label, const std::string& topN2Label) {
    switch (row) {
        case BlockRow::TopN1:
            return topN1Label;
        case BlockRow::TopN2:
            return topN2Label;
        case BlockRow::Excellent:
            return "优秀率";
        case BlockRow::Pass:
            return "及格率";
        case BlockRow::Low:
            return "低分率";
        case BlockRow::Average:
            return "人平分";
        case BlockRow::Index:
            return "综合指数";
        case BlockRow::Teacher:
            return subject == kTotalSubject ? "班主任" : "任课教师";
    }
    return {};
}

}  // namespace cj
