#!/usr/bin/env bash
# Set-up, build and the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh
scripts/build.sh
BUILD_DIR="${ZEPH_BUILD_DIR:-build}"
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)"
