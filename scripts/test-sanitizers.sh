#!/usr/bin/env bash
# The test suite under sanitizers, each in a build directory of its own.
#   scripts/test-sanitizers.sh address   ASan+UBSan: the whole suite (build-asan, with the fuzzers)
#   scripts/test-sanitizers.sh thread    TSan: the stress test (build-tsan)
# ZEPH_STRESS_SECONDS sets how long the TSan stress test runs (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

MODE="${1:-address}"
export CCACHE_BASEDIR="$PWD"
JOBS="$(nproc)"
# Both builds use clang; the plain build stays with gcc, so both compilers'
# warnings are seen.
source scripts/lib/asan-build.sh

case "$MODE" in
    address)
        # The fuzzers are built here too (scripts/fuzz.sh runs them).
        BUILD_DIR="$ZEPH_ASAN_BUILD_DIR"
        cmake -S . -B "$BUILD_DIR" "${ZEPH_ASAN_CMAKE_ARGS[@]}"
        cmake --build "$BUILD_DIR" --parallel "$JOBS"
        # JUCE's own leak detector stays on as well; a report from either fails the test.
        export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
        # One virtual display for the whole run, as in scripts/test.sh.
        xvfb-run --auto-servernum --server-args="-screen 0 1400x1100x24 -nolisten tcp" \
            ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS"
        ;;
    thread)
        BUILD_DIR="${ZEPH_TSAN_BUILD_DIR:-build-tsan}"
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ZEPH_CLANG_ARGS[@]}" \
            -DZEPH_SANITIZE=thread -DZEPH_BUILD_BENCHMARKS=OFF -DZEPH_BUILD_TOOLS=OFF
        cmake --build "$BUILD_DIR" --parallel "$JOBS" --target zeph_stress_tests
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
        ZEPH_STRESS_SECONDS="${ZEPH_STRESS_SECONDS:-60}" "$BUILD_DIR/tests/zeph_stress_tests"
        ;;
    *)
        echo "usage: $0 [address|thread]" >&2
        exit 2
        ;;
esac
