#!/usr/bin/env bash
# Builds the release packages into dist/:
#
#   ZephClipper-<version>-linux-x86_64.tar.gz        VST3, LV2, Standalone, render tool, guide,
#                                                   licences, install.sh and uninstall.sh
#   ZephClipper-<version>-linux-x86_64-debug.tar.gz  the Linux binaries' debug information
#   ZephClipper-<version>-windows-x64.zip            VST3, Standalone, guide, licences
#   ZephClipper-<version>-windows-x64-debug.zip      the Windows binaries' debug information
#   ZephClipper-<version>-source.tar.gz              git archive of the tag v<version>, or of HEAD
#   SHA256SUMS                                      checksums of all of them
#
# The version is the CMake project's. The binaries are stripped; each keeps a
# link (.gnu_debuglink) to its debug file, which the debug archives hold at the
# same path, so unpacking a debug archive over its package puts every debug
# file beside its binary, where gdb and the minidump tools look.
#
# Reuses the Linux build in ZEPH_BUILD_DIR (default build/) and the Windows
# cross build in ZEPH_WIN_BUILD_DIR (default build-win/) when they exist, after
# bringing the packaged targets up to date; builds them otherwise. ZEPH_DIST_DIR
# names the output folder (default dist/).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

BUILD_DIR="${ZEPH_BUILD_DIR:-$ROOT/build}"
WIN_DIR="${ZEPH_WIN_BUILD_DIR:-$ROOT/build-win}"
DIST_DIR="${ZEPH_DIST_DIR:-$ROOT/dist}"
JOBS="${ZEPH_JOBS:-$(nproc)}"
PRODUCT="ZephClipper"
export CCACHE_BASEDIR="$ROOT"

VERSION="$(sed -n 's/^project(ZephClipper VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
if [ -z "$VERSION" ]; then
    echo "package: no version found in the project() line of CMakeLists.txt" >&2
    exit 1
fi

scripts/setup-debian.sh

cacheValue()
{
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# A build folder made for something else (a debug or sanitizer build) must not
# end up in a release package.
checkBuildFolder()
{
    local dir="$1"
    if [ "$(cacheValue "$dir" CMAKE_BUILD_TYPE)" != "Release" ] || [ -n "$(cacheValue "$dir" ZEPH_SANITIZE)" ]; then
        echo "package: $dir is not a plain Release build; point ZEPH_BUILD_DIR/ZEPH_WIN_BUILD_DIR elsewhere" >&2
        exit 1
    fi
    if [ "$(cacheValue "$dir" CMAKE_PROJECT_VERSION)" != "$VERSION" ]; then
        # The build below reconfigures it; the version is read again from it afterwards.
        echo "package: $dir was configured for version $(cacheValue "$dir" CMAKE_PROJECT_VERSION); rebuilding for $VERSION"
    fi
}

echo "== Linux build ($BUILD_DIR)"
if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
    checkBuildFolder "$BUILD_DIR"
    if [ "$(cacheValue "$BUILD_DIR" ZEPH_BUILD_TOOLS)" = "OFF" ]; then
        echo "package: $BUILD_DIR is configured without the tools (ZEPH_BUILD_TOOLS=OFF); the render tool is packaged" >&2
        exit 1
    fi
else
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target ZephClipper_VST3 ZephClipper_LV2 ZephClipper_Standalone zephclipper-render

echo "== Windows cross build ($WIN_DIR)"
if [ -f "$WIN_DIR/CMakeCache.txt" ] && [ -f "$WIN_DIR/sysroot/.complete" ]; then
    checkBuildFolder "$WIN_DIR"
    scripts/setup-debian.sh --windows
    # The stand-in for Windows' attrib that scripts/build-windows.sh provides.
    PATH="$WIN_DIR/host-bin:$PATH" cmake --build "$WIN_DIR" --parallel "$JOBS" --target ZephClipper_VST3 ZephClipper_Standalone
else
    ZEPH_WIN_BUILD_DIR="$WIN_DIR" ZEPH_JOBS="$JOBS" scripts/build-windows.sh
fi

for dir in "$BUILD_DIR" "$WIN_DIR"; do
    if [ "$(cacheValue "$dir" CMAKE_PROJECT_VERSION)" != "$VERSION" ]; then
        echo "package: $dir still reports version $(cacheValue "$dir" CMAKE_PROJECT_VERSION), not $VERSION" >&2
        exit 1
    fi
done

LINUX_ARTEFACTS="$BUILD_DIR/plugins/zephclipper/ZephClipper_artefacts/Release"
WIN_ARTEFACTS="$WIN_DIR/plugins/zephclipper/ZephClipper_artefacts/Release"

# Archives carry the time of the packaged commit and no owners, so that the
# same tree and binaries give the same archives.
EPOCH="$(git log -1 --format=%ct HEAD)"
export SOURCE_DATE_EPOCH="$EPOCH"
export TZ=UTC

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "package: warning: the working tree has uncommitted changes; the binaries may not match the source package"
fi

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
rm -rf "$DIST_DIR"
mkdir -p "$DIST_DIR"

makeTarGz()
{
    local archive="$1" dir="$2"
    find "$dir" -exec touch -h -d "@$EPOCH" {} +
    tar --sort=name --owner=0 --group=0 --numeric-owner --mode='u+w,go-w,a+rX' \
        -C "$(dirname "$dir")" -cf - "$(basename "$dir")" | gzip -9 -n > "$archive"
}

makeZip()
{
    local archive="$1" dir="$2"
    find "$dir" -exec touch -h -d "@$EPOCH" {} +
    (cd "$(dirname "$dir")" && find "$(basename "$dir")" | LC_ALL=C sort | zip -q -X -9 "$archive" -@)
}

# Moves the debug information of binary $3 into $4 (same relative path plus
# .debug) and strips the binary, with $1 as the objcopy to use and $2 as its
# strip option: ELF files keep the symbols that relocations need (as Debian
# strips shared libraries), PE files need none at all.
splitDebug()
{
    local objcopy="$1" stripOption="$2" binary="$3" debugFile="$4"
    mkdir -p "$(dirname "$debugFile")"
    "$objcopy" --only-keep-debug "$binary" "$debugFile"
    "$objcopy" "$stripOption" "$binary"
    (cd "$(dirname "$debugFile")" && "$objcopy" --add-gnu-debuglink="$(basename "$debugFile")" "$binary")
    chmod 644 "$debugFile"
}

# The user's guide with the pictures it shows and the measurements it links.
copyGuide()
{
    local dest="$1"
    mkdir -p "$dest"
    cp docs/user-guide.md docs/measurements.md "$dest/"
    local picture
    for picture in $(cat docs/user-guide.md docs/measurements.md | grep -o '([a-z0-9/._-]*\.png)' | tr -d '()' | sort -u); do
        mkdir -p "$dest/$(dirname "$picture")"
        cp "docs/$picture" "$dest/$picture"
    done
}

copyLicences()
{
    local dest="$1"
    mkdir -p "$dest"
    cp LICENSE "$dest/$PRODUCT-GPL-3.txt"
    cp /usr/share/doc/juce-modules-source/copyright "$dest/JUCE-copyright.txt"
    cp resources/licenses/*.txt "$dest/"
}

#==============================================================================
echo "== Linux package"
LINUX_NAME="$PRODUCT-$VERSION-linux-x86_64"
LINUX="$STAGE/$LINUX_NAME"
LINUX_DEBUG="$STAGE/$LINUX_NAME-debug"
mkdir -p "$LINUX/VST3" "$LINUX/LV2" "$LINUX/bin"
cp -R "$LINUX_ARTEFACTS/VST3/$PRODUCT.vst3" "$LINUX/VST3/"
cp -R "$LINUX_ARTEFACTS/LV2/$PRODUCT.lv2" "$LINUX/LV2/"
install -m 755 "$LINUX_ARTEFACTS/Standalone/$PRODUCT" "$LINUX/bin/$PRODUCT"
install -m 755 "$BUILD_DIR/tools/render/zephclipper-render" "$LINUX/bin/zephclipper-render"
while IFS= read -r -d '' binary; do
    relative="${binary#"$LINUX"/}"
    splitDebug objcopy --strip-unneeded "$binary" "$LINUX_DEBUG/$relative.debug"
done < <(find "$LINUX" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0)
copyGuide "$LINUX/doc"
copyLicences "$LINUX/doc/licenses"
install -m 755 scripts/package/install.sh scripts/package/uninstall.sh "$LINUX/"
install -m 644 scripts/package/README-linux.txt "$LINUX/README.txt"
cp LICENSE "$LINUX/LICENSE"
echo "$VERSION" > "$LINUX/VERSION"
makeTarGz "$DIST_DIR/$LINUX_NAME.tar.gz" "$LINUX"
makeTarGz "$DIST_DIR/$LINUX_NAME-debug.tar.gz" "$LINUX_DEBUG"

#==============================================================================
echo "== Windows package"
WIN_NAME="$PRODUCT-$VERSION-windows-x64"
WIN="$STAGE/$WIN_NAME"
WIN_DEBUG="$STAGE/$WIN_NAME-debug"
mkdir -p "$WIN"
cp -R "$WIN_ARTEFACTS/VST3/$PRODUCT.vst3" "$WIN/"
cp "$WIN_ARTEFACTS/Standalone/$PRODUCT.exe" "$WIN/"
for binary in "$WIN/$PRODUCT.vst3/Contents/x86_64-win/$PRODUCT.vst3" "$WIN/$PRODUCT.exe"; do
    splitDebug x86_64-w64-mingw32-objcopy --strip-all "$binary" "$WIN_DEBUG/${binary#"$WIN"/}.debug"
done
copyGuide "$WIN/doc"
copyLicences "$WIN/doc/licenses"
# The Windows binaries hold these libraries, built from Debian's sources.
for package in libpng16-16 libjpeg62-turbo libz-mingw-w64 mingw-w64-common gcc-mingw-w64-base; do
    cp "/usr/share/doc/$package/copyright" "$WIN/doc/licenses/$package-copyright.txt"
done
sed 's/$/\r/' scripts/package/README-windows.txt > "$WIN/README.txt"
sed 's/$/\r/' LICENSE > "$WIN/LICENSE.txt"
makeZip "$DIST_DIR/$WIN_NAME.zip" "$WIN"
makeZip "$DIST_DIR/$WIN_NAME-debug.zip" "$WIN_DEBUG"

#==============================================================================
echo "== Source package"
# The source of exactly the packaged binaries: the release tag when it names
# the commit they were built from, else that commit.
SOURCE_REF="HEAD"
if tagged="$(git rev-parse -q --verify "refs/tags/v$VERSION^{commit}")"; then
    if [ "$tagged" = "$(git rev-parse HEAD)" ]; then
        SOURCE_REF="v$VERSION"
    else
        echo "package: warning: the tag v$VERSION names another commit than HEAD; the source package is HEAD's"
    fi
fi
git archive --format=tar --prefix="$PRODUCT-$VERSION/" "$SOURCE_REF" | gzip -9 -n > "$DIST_DIR/$PRODUCT-$VERSION-source.tar.gz"
echo "source package from $SOURCE_REF ($(git rev-parse --short "$SOURCE_REF^{commit}"))"

(cd "$DIST_DIR" && sha256sum -- *.tar.gz *.zip > SHA256SUMS)

echo
echo "== $DIST_DIR"
find "$DIST_DIR" -maxdepth 1 -type f -printf '%12s  %f\n' | sort -k2
