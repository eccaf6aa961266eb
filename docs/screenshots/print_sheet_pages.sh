#!/usr/bin/env bash
# Prints a workbook to PDF with LibreOffice and turns the first page of each
# sheet into <prefix>-<n>.png in this folder. A page's sheet is read from its
# header line (the exam, the sheet's name, the date); with sheet names given,
# only those sheets are drawn.
# Usage: docs/screenshots/print_sheet_pages.sh WORKBOOK PREFIX [SHEET …]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
book="$1"
prefix="$2"
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to pdf --outdir "$work" "$book" >/dev/null 2>&1
pdf="$work/$(basename "${book%.*}").pdf"
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
n=0
previous=""
for ((p = 1; p <= pages; p++)); do
    sheet=$(pdftotext -layout -f "$p" -l "$p" "$pdf" - | awk 'NF && !done { print; done = 1 }' |
        sed 's/^ *//' | awk -F '  +' '{ print $2 }')
    [ "$sheet" = "$previous" ] && continue
    previous=$sheet
    if [ $# -gt 0 ]; then
        wanted=0
        for name in "$@"; do [ "$sheet" = "$name" ] && wanted=1; done
        [ $wanted = 1 ] || continue
    fi
    n=$((n + 1))
    pdftoppm -png -r 90 -f "$p" -l "$p" -singlefile "$pdf" "$here/$prefix-$n"
    echo "$prefix-$n.png: $sheet"
done
