#!/bin/bash
# Builds and runs every test: the web page first (the normal build's tests
# drive it in a browser), the normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short bounded run
# of each fuzz target.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-15}
"$ROOT/scripts/setup.sh" --tests
"$ROOT/scripts/web.sh" --build

cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j"$JOBS"
(cd "$ROOT/build" && ctest -j"$JOBS" --output-on-failure)

cmake -S "$ROOT" -B "$ROOT/build-san" -DCMAKE_BUILD_TYPE=Debug -DEMU_SANITIZE=ON >/dev/null
cmake --build "$ROOT/build-san" -j"$JOBS"
(cd "$ROOT/build-san" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j"$JOBS" --output-on-failure)

if ls "$ROOT"/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DEMU_FUZZ=ON >/dev/null
    cmake --build "$ROOT/build-fuzz" -j"$JOBS"
    for src in "$ROOT"/fuzz/fuzz_*.cpp; do
        name=$(basename "$src" .cpp)
        corpus="$ROOT/build-fuzz/corpus/$name"
        mkdir -p "$corpus"
        seeds=""
        [ -d "$ROOT/fuzz/corpus/$name" ] && seeds="$ROOT/fuzz/corpus/$name"
        echo "fuzz: $name for ${FUZZ_SECONDS}s"
        (cd "$ROOT/build-fuzz" && "./fuzz/$name" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=0 "$corpus" $seeds >fuzz-$name.log 2>&1) ||
            { tail -50 "$ROOT/build-fuzz/fuzz-$name.log"; exit 1; }
    done
fi
echo "all tests passed"
