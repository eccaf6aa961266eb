#!/usr/bin/env bash
# Makes the pictures of 成绩分析.xlsx in this folder: the sample grade of
# examples/ goes through chengji-cli (apply, process), LibreOffice prints the
# workbook to PDF, and the first page of each sheet becomes analysis-<n>.png
# (print_sheet_pages.sh).
# Usage: docs/screenshots/make_analysis_pictures.sh [chengji-cli]
#        (default build/cli/chengji-cli)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cli="${1:-$root/build/cli/chengji-cli}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/sys.ini" "$work/"
"$cli" --dir "$work" apply >/dev/null
"$cli" --dir "$work" process "$root/examples/初二期中成绩.xls" >/dev/null
"$here/print_sheet_pages.sh" "$work/成绩分析.xlsx" analysis
