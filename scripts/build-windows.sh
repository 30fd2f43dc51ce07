#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 and Standalone into build-win/ with Debian's
# MinGW-w64. One command: installs the cross tools, builds the static libpng and
# libjpeg that JUCE's image loaders need from Debian's own source packages into
# build-win/sysroot (once; kept while it is complete), then configures and builds.
#
#   scripts/build-windows.sh            # everything
#   ZEPH_WIN_BUILD_DIR=... scripts/build-windows.sh
#
# Result: build-win/plugins/zephclipper/ZephClipper_artefacts/Release/
#         VST3/ZephClipper.vst3/Contents/x86_64-win/ZephClipper.vst3 and Standalone/ZephClipper.exe
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

BUILD_DIR="${ZEPH_WIN_BUILD_DIR:-$ROOT/build-win}"
SYSROOT="$BUILD_DIR/sysroot"
TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake"
JOBS="${ZEPH_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$ROOT"

scripts/setup-debian.sh --windows

# JUCE runs Windows' `attrib` on the generated icon file after a build that sets
# an icon; on the build machine that step has nothing to do.
mkdir -p "$BUILD_DIR/host-bin"
cat > "$BUILD_DIR/host-bin/attrib" <<'EOF'
#!/bin/sh
exit 0
EOF
chmod +x "$BUILD_DIR/host-bin/attrib"
export PATH="$BUILD_DIR/host-bin:$PATH"

build_sysroot()
{
    local src="$BUILD_DIR/sysroot-src"
    rm -rf "$src" "$SYSROOT"
    mkdir -p "$src" "$SYSROOT"
    (cd "$src" && apt-get source -qq libjpeg-turbo libpng1.6 >/dev/null)

    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
                  -DCMAKE_INSTALL_PREFIX="$SYSROOT" -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev)

    local jpeg
    jpeg="$(find "$src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
    cmake -S "$jpeg" -B "$src/jpeg-build" "${common[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DWITH_JAVA=OFF >/dev/null
    cmake --build "$src/jpeg-build" --parallel "$JOBS" --target jpeg-static >/dev/null
    mkdir -p "$SYSROOT/lib" "$SYSROOT/include"
    cp "$src/jpeg-build/libjpeg.a" "$SYSROOT/lib/libjpeg.a"
    cp "$jpeg"/{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$src/jpeg-build/jconfig.h" "$SYSROOT/include/"
    # JUCE includes jpeglib.h inside a C++ namespace after <windows.h>, whose
    # rpcndr.h already declared a global `boolean`: declare it in that
    # namespace as well, with the same type the library was compiled with.
    sed -i 's|^#ifndef __RPCNDR_H__ .*$|#if !defined(__RPCNDR_H__) \|\| defined(__cplusplus)|' "$SYSROOT/include/jconfig.h"
    grep -q 'defined(__cplusplus)' "$SYSROOT/include/jconfig.h"

    local png
    png="$(find "$src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)"
    cmake -S "$png" -B "$src/png-build" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
    cmake --build "$src/png-build" --parallel "$JOBS" --target png_static >/dev/null
    cp "$src/png-build/libpng16.a" "$SYSROOT/lib/libpng.a"
    cp "$png"/{png.h,pngconf.h} "$src/png-build/pnglibconf.h" "$SYSROOT/include/"

    rm -rf "$src"
    touch "$SYSROOT/.complete"
}

if [ ! -f "$SYSROOT/.complete" ]; then
    echo "Building the MinGW sysroot (libjpeg, libpng) in $SYSROOT"
    build_sysroot
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZEPH_WINDOWS_SYSROOT="$SYSROOT" \
    -DZEPH_BUILD_TESTS=OFF -DZEPH_BUILD_BENCHMARKS=OFF -DZEPH_BUILD_TOOLS=OFF \
    -DZEPH_BUILD_WINDOWS_TESTS=ON "$@"
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target ZephClipper_VST3 ZephClipper_Standalone
