#!/bin/sh
# Builds a fuzzer with clang (ASan + UBSan) and runs it for $1 seconds
# (default 300) in one process. $2 names it: xls (default), files (.xlsx and
# .ods) or csv, the readers; grade, the grade model against SQLite on the
# summary's statements (a disagreement aborts). Seeds come from seeds/ (xls) or
# seeds-<name>/ where there is one. New crashes land in crashers/; add each to
# git: tests/xls and tests/files replay every file there.
# The seeds hold a minimised corpus of earlier runs; to add what a run found:
#   xls_read_fuzzer -merge=1 -use_counters=0 seeds "$build/xls-corpus"   (in tests/fuzz)
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$src/build-xls-fuzz}
target=${2:-xls}
fuzzer=${target}_read_fuzzer
case $target in
    xls) seeds=seeds ;;
    files | csv) seeds=seeds-$target ;;
    grade) seeds= fuzzer=grade_query_fuzzer ;;
    *) echo "usage: $0 [seconds] [xls|files|csv|grade]" >&2; exit 2 ;;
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
    -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
    -artifact_prefix="$prefix" -print_final_stats=1
