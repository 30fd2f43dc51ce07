#!/usr/bin/env bash
# Smoke-tests the Windows module under Wine: builds it (scripts/build-windows.sh),
# renders reference output with the Linux build's VST3, then runs the
# cross-built test host and the import check through CTest in build-win/.
#
#   scripts/test-windows.sh
#
# ZEPH_BUILD_DIR names the Linux build folder (default build/), ZEPH_WIN_BUILD_DIR
# the Windows one (default build-win/).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

WIN_DIR="${ZEPH_WIN_BUILD_DIR:-$ROOT/build-win}"
LINUX_DIR="${ZEPH_BUILD_DIR:-$ROOT/build}"
JOBS="${ZEPH_JOBS:-$(nproc)}"
REFERENCE="$WIN_DIR/reference"
export CCACHE_BASEDIR="$ROOT"

ZEPH_WIN_BUILD_DIR="$WIN_DIR" scripts/build-windows.sh -DZEPH_WINDOWS_REFERENCE_DIR="$REFERENCE"

# The reference comes from the Linux VST3, hosted the same way.
cmake -S . -B "$LINUX_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEPH_BUILD_WINDOWS_TESTS=ON >/dev/null
cmake --build "$LINUX_DIR" --parallel "$JOBS" --target ZephClipper_VST3 zeph_windows_reference

# The plug-in writes its session log below the user's config folder: keep the
# renderer's in a folder of its own.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
rm -rf "$REFERENCE"
XDG_CONFIG_HOME="$scratch" HOME="$scratch" \
    "$LINUX_DIR/tests/windows/zeph_windows_reference" \
    "$LINUX_DIR/plugins/zephclipper/ZephClipper_artefacts/Release/VST3/ZephClipper.vst3" "$REFERENCE"

cmake --build "$WIN_DIR" --parallel "$JOBS" --target zeph_windows_tests

# The tests' own Wine prefix (made once, inside the build tree). Without Mono
# and Gecko set-up dialogs: the tests need neither.
export WINEPREFIX="$WIN_DIR/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE64="$(command -v wine64 || echo /usr/lib/wine/wine64)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix in $WINEPREFIX"
    "$WINE64" wineboot --init >/dev/null 2>&1
    "$(dirname "$WINE64")/wineserver" --wait 2>/dev/null || wineserver --wait 2>/dev/null || true
fi

# JUCE creates a hidden message window, which needs an X display under Wine.
xvfb-run --auto-servernum ctest --test-dir "$WIN_DIR" --output-on-failure
