#!/bin/sh
# Builds a fuzzer with clang (ASan + UBSan) and runs it for $1 seconds
# (default 300) in one process. $2 names it: xls (default), files (.xlsx and
# .ods), csv or markup (web pages, XML Spreadsheet 2003, .fods), the readers;
# grade, the grade model against SQLite on the summary's statements (a
# disagreement aborts). Seeds come from seeds/ (xls) or
# seeds-<name>/ where there is one. New crashes land in crashers/; add each to
# git: tests/xls and tests/files replay every file there.
# Limits: an input may take 3 s and 768 MB (1 MB long for files, whose seeds
# hold the hostile files of tests/files/make_hostile.py): the readers' budgets
# keep every input far below, so a blow-up shows as a timeout or an OOM.
# The seeds hold a minimised corpus of earlier runs; to add what a run found:
#   xls_read_fuzzer -merge=1 -use_counters=0 seeds "$build/xls-corpus"   (in tests/fuzz)
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$src/build-xls-fuzz}
target=${2:-xls}
fuzzer=${target}_read_fuzzer
max_len=65536
case $target in
    xls) seeds=seeds ;;
    files) seeds=seeds-files max_len=1048576 ;;
    csv | markup) seeds=seeds-$target ;;
    grade) seeds= fuzzer=grade_query_fuzzer ;;
    *) echo "usage: $0 [seconds] [xls|files|csv|markup|grade]" >&2; exit 2 ;;
esac
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCHENGJI_FUZZ=ON -DCHENGJI_GUI=OFF \
    -DCHENGJI_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --target "$fuzzer" -j2
corpus=$build/$target-corpus
mkdir -p "$corpus"
cd "$src/tests/fuzz"
prefix=crashers/
[ "$target" = xls ] || prefix=crashers/$target-
"$build/tests/fuzz/$fuzzer" "$corpus" $seeds -max_total_time="${1:-300}" \
    -max_len=$max_len -rss_limit_mb=768 -malloc_limit_mb=512 -timeout=3 \
    -artifact_prefix="$prefix" -print_final_stats=1
