#!/usr/bin/env bash
# Set-up, build and the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh
scripts/build.sh
BUILD_DIR="${ZEPH_BUILD_DIR:-build}"
# Every test process gets the same virtual display for the whole run. Without
# one, JUCE falls back to display :0, and a test that brings its own Xvfb may
# take that number and end it while other tests are connected to it.
xvfb-run --auto-servernum --server-args="-screen 0 1400x1100x24 -nolisten tcp" \
    ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)"
