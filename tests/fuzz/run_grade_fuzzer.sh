#!/bin/sh
# Builds the differential fuzzer of the grade model (clang, ASan + UBSan) and
# runs it for $1 seconds (default 300). A disagreement with SQLite aborts and
# lands in crashers/.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$src/build-xls-fuzz}
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCHENGJI_FUZZ=ON -DCHENGJI_GUI=OFF \
    -DCHENGJI_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --target grade_query_fuzzer -j2
corpus=$build/grade-corpus
mkdir -p "$corpus"
cd "$src/tests/fuzz"
"$build/tests/fuzz/grade_query_fuzzer" "$corpus" -max_total_time="${1:-300}" -max_len=4096 \
    -rss_limit_mb=1024 -timeout=10 -artifact_prefix=crashers/grade- -print_final_stats=1
