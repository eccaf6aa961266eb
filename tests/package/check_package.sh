#!/usr/bin/env bash
# Checks the Debian package that scripts/package built: its control fields, the
# files it installs (and no others), and that the unpacked chengji-cli runs a
# whole grade and builds the summary from the template the package ships,
# wherever the package was unpacked.
# Usage: tests/package/check_package.sh [DEB]
#        (default dist/chengji_<project version>_<arch>.deb)
set -euo pipefail
cd "$(dirname "$0")/../.."
project_version=$(sed -n 's/^project(chengji VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${1:-dist/chengji_${project_version}_$(dpkg --print-architecture).deb}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
    echo "check_package: $*" >&2
    exit 1
}
field() { dpkg-deb -f "$deb" "$1"; }

[ -f "$deb" ] || fail "no package $deb; run scripts/package first"

# Control fields: name, the project's version, Depends from the programs plus the run-time data.
[ "$(field Package)" = chengji ] || fail "Package is $(field Package)"
version=$(field Version)
[ "$version" = "$project_version" ] || fail "Version $version, project version $project_version"
[ "$(basename "$deb")" = "chengji_${version}_$(field Architecture).deb" ] || fail "file name $deb"
depends=$(field Depends)
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 libgsf-1-114 libsqlite3-0 \
           fonts-noto-cjk qt6-translations-l10n qt6-qpa-plugins; do
    grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done

# The files, exactly.
dpkg -x "$deb" "$root"
expected=(
    usr/bin/chengji
    usr/bin/chengji-cli
    usr/share/applications/chengji.desktop
    usr/share/chengji/mufa
    usr/share/doc/chengji/changelog.gz
    usr/share/doc/chengji/copyright
    usr/share/icons/hicolor/scalable/apps/chengji.svg
    usr/share/man/man1/chengji-cli.1.gz
    usr/share/man/man1/chengji.1.gz
)
sizes=(16 32 48 64 128 256)
for n in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${n}x${n}/apps/chengji.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
    fail "the package's files differ from the list above (< missing, > unexpected)"

for program in chengji chengji-cli; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not executable"
    if ldd "$root/usr/bin/$program" | grep -q 'not found'; then fail "$program lacks a library"; fi
done
for n in "${sizes[@]}"; do
    file "$root/usr/share/icons/hicolor/${n}x${n}/apps/chengji.png" | grep -q "PNG image data, $n x $n," ||
        fail "icon ${n}x${n} is not a $n x $n PNG"
done
for page in chengji-cli chengji; do
    man="$root/usr/share/man/man1/$page.1.gz"
    gzip -t "$man" || fail "$page.1.gz is not gzip"
    zcat "$man" | grep -q '^\.SH ENGLISH' || fail "$page.1 has no English part"
done
zcat "$root/usr/share/doc/chengji/changelog.gz" | head -1 | grep -q "^chengji ($version) " ||
    fail "the changelog's version is not $version"
head -1 "$root/usr/share/doc/chengji/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"

# The unpacked command line: its version, and the sample grade end to end.
cli="$root/usr/bin/chengji-cli"
[ "$("$cli" --version)" = "chengji-cli $version" ] || fail "chengji-cli --version: $("$cli" --version)"
CHENGJI_CLI="$cli" scripts/demo >"$root/demo.txt" 2>&1 || fail "the sample grade failed: $(cat "$root/demo.txt")"
grep -q '数据处理完毕' "$root/demo.txt" || fail "the sample grade was not processed"

# The shipped template is a blank workbook; the summary is built from the one
# under the unpacked tree: a mark put into it shows up in the summary.
template="$root/usr/share/chengji/mufa"
/usr/bin/python3 - "$template" <<'PY' || fail "the shipped template is not a blank workbook"
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sys.exit(book.nsheets != 1 or book.sheet_by_index(0).nrows != 0)
PY
/usr/bin/python3 - "$template" <<'PY'
import sys, xlwt
book = xlwt.Workbook()
book.add_sheet("Sheet1").write(30, 10, "模板标记")
book.save(sys.argv[1])
PY
mkdir "$root/work"
"$cli" --dir "$root/work" apply --subjects 语文,数学 --full-mark 语文=100 数学=100 --classes 2 \
    --top 5,10 >/dev/null
/usr/bin/python3 - "$root/work/汇总成绩.xls" <<'PY' || fail "the summary was not built from $template"
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
sys.exit(sheet.nrows <= 30 or sheet.cell_value(30, 10) != "模板标记")
PY
echo "check_package: $deb passed"
