#!/usr/bin/env bash
# Makes the two pictures of the summary table in this folder from the sample
# grade of examples/ (as scripts/demo processes it):
#   summary-gnumeric.png  the table on screen, gnumeric on a virtual X display
#   summary-print.png     the first printed page, LibreOffice's PDF drawn by pdftoppm
# Usage: docs/screenshots/make_summary_pictures.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
"$root/scripts/install-deps" --docs
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target chengji-cli summary_template -j2

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$root/examples/sys.ini" "$dir/sys.ini"
"$build/cli/chengji-cli" --dir "$dir" apply >/dev/null
"$build/cli/chengji-cli" --dir "$dir" process "$root/examples/初二期中成绩.xls" >/dev/null
summary="$dir/汇总成绩.xls"

# On screen: gnumeric maximised on a 1280x800 display, shot after it has drawn.
HOME="$dir" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    gnumeric --geometry=1280x800+0+0 "$1" >/dev/null 2>&1 &
    app=$!
    sleep 12
    import -window root "$2"
    kill "$app"' _ "$summary" "$here/summary-gnumeric.png"

# On paper: LibreOffice prints to PDF; the first page at 80 dpi.
soffice --headless --norestore "-env:UserInstallation=file://$dir/lo" \
    --infilter="MS Excel 97" --convert-to pdf --outdir "$dir" "$summary" >/dev/null 2>&1
pdftoppm -r 80 -png -f 1 -l 1 -singlefile "$dir/汇总成绩.pdf" "$here/summary-print"
echo "$(pdfinfo "$dir/汇总成绩.pdf" | grep Pages)"
ls -l "$here"/summary-*.png
