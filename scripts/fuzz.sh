#!/usr/bin/env bash
# Runs the libFuzzer targets of the clang ASan+UBSan build (build-asan, shared
# with scripts/test-sanitizers.sh address, which builds them too) for a bounded
# time each, starting from the committed seed corpus. Fails on any crash,
# sanitizer report or parameter found outside its range.
#   ZEPH_FUZZ_SECONDS  time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD"
source scripts/lib/asan-build.sh
BUILD_DIR="$ZEPH_ASAN_BUILD_DIR"
SECONDS_PER_TARGET="${ZEPH_FUZZ_SECONDS:-60}"

cmake -S . -B "$BUILD_DIR" "${ZEPH_ASAN_CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target zeph_fuzz_state zeph_fuzz_preset

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

for target in state preset; do
    # New inputs go to a scratch folder; the committed seeds stay as they are.
    work="$(mktemp -d)"
    artifacts="$BUILD_DIR/fuzz-artifacts/$target"
    mkdir -p "$artifacts"
    echo "== fuzzing $target for ${SECONDS_PER_TARGET}s"
    "$BUILD_DIR/tests/fuzz/zeph_fuzz_$target" \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" \
        "$work" "tests/fuzz/corpus/$target"
    rm -rf "$work"
done
