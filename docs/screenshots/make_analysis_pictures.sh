#!/usr/bin/env bash
# Makes the pictures of 成绩分析.xlsx in this folder: the sample grade of
# examples/ goes through chengji-cli (apply, process), LibreOffice prints the
# workbook to PDF, and the first page of each sheet becomes analysis-<n>.png.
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
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to pdf --outdir "$work" "$work/成绩分析.xlsx" >/dev/null 2>&1
pdf="$work/成绩分析.pdf"
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
n=0
previous=""
for ((p = 1; p <= pages; p++)); do
    # Each page's header: the exam's name, the sheet's name, the date.
    sheet=$(pdftotext -layout -f "$p" -l "$p" "$pdf" - | awk 'NF && !done { print; done = 1 }' |
        sed 's/^ *//' | awk -F '  +' '{ print $2 }')
    [ "$sheet" = "$previous" ] && continue
    previous=$sheet
    n=$((n + 1))
    pdftoppm -png -r 90 -f "$p" -l "$p" -singlefile "$pdf" "$here/analysis-$n"
    echo "analysis-$n.png: $sheet"
done
