#!/usr/bin/env bash
# Makes the pictures of the comparison sheets of 成绩分析.xlsx in this folder:
# the pair of exams of tests/fixtures/stats goes through chengji-cli (期中, then
# 期末 compared with it), LibreOffice prints the workbook to PDF, and the first
# page of 进退步, 班级对比 and 对比说明 becomes comparison-<n>.png.
# Usage: docs/screenshots/make_comparison_pictures.sh [chengji-cli]
#        (default build/cli/chengji-cli)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cli="${1:-$root/build/cli/chengji-cli}"
fixtures="$root/tests/fixtures/stats"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" --dir "$work" apply --subjects 语文,数学,物理 --full-mark 语文=120 数学=120 物理=100 \
    --classes 3 --top 10,20 >/dev/null
"$cli" --dir "$work" process --exam 期中 "$fixtures/exam_before.xls" >/dev/null 2>&1
"$cli" --dir "$work" apply --subjects 语文,数学,英语 --full-mark 英语=100 >/dev/null
"$cli" --dir "$work" process --exam 期末 --compare 期中 "$fixtures/exam_now.xlsx" >/dev/null 2>&1
"$here/print_sheet_pages.sh" "$work/成绩分析.xlsx" comparison 进退步 班级对比 对比说明
