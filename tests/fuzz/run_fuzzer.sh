#!/bin/sh
# Builds the reader's fuzzer with clang (ASan + UBSan) and runs it for
# $1 seconds (default 300) in one process. New crashes land in crashers/; add
# each to git: tests/xls replays every file there.
# The seeds hold a minimised corpus of earlier runs; to add what a run found:
#   xls_read_fuzzer -merge=1 -use_counters=0 seeds "$build/xls-corpus"   (in tests/fuzz)
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$src/build-xls-fuzz}
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCHENGJI_FUZZ=ON -DCHENGJI_GUI=OFF \
    -DCHENGJI_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --target xls_read_fuzzer -j2
corpus=$build/xls-corpus
mkdir -p "$corpus"
cd "$src/tests/fuzz"
"$build/tests/fuzz/xls_read_fuzzer" "$corpus" seeds -max_total_time="${1:-300}" -max_len=65536 \
    -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 -artifact_prefix=crashers/ \
    -print_final_stats=1
