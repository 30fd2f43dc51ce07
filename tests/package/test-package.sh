#!/usr/bin/env bash
# Tests the release packages that scripts/package.sh wrote, as a user would
# meet them, without touching the real home folder:
#
#   - the checksums verify, and SHA256SUMS lists exactly the archives;
#   - the Linux package unpacks to the expected files; its binaries are stripped
#     and each links to a debug file of the debug archive whose CRC it carries;
#   - in a fresh temporary home, install.sh installs for that user, the
#     packaged render tool renders the test groove through the installed VST3
#     and the installed LV2 (which it cannot find before the installation nor
#     after the removal), install.sh again replaces its own installation,
#     uninstall.sh leaves nothing of ours but the plug-in's session logs;
#   - install.sh refuses to replace what it did not install unless a user on a
#     terminal says yes or --force is given, uninstall.sh refuses to remove a
#     changed file without --force;
#   - install.sh --prefix (the --system layout below a private folder)
#     installs and uninstall.sh --prefix removes everything again;
#   - the Windows zip holds the expected files; its VST3 module exports the
#     entry points and imports only DLLs that are part of Windows (the cross
#     build's own check), loads and sounds like the Linux build under Wine
#     (where scripts/test-windows.sh has built the test host), and both Windows
#     binaries are stripped and linked to the debug zip;
#   - the source package holds exactly the files of the commit it names.
#
#   tests/package/test-package.sh
#
# ZEPH_DIST_DIR names the packages' folder (default dist/), ZEPH_BUILD_DIR the
# Linux build whose zephclipper-testclip writes the groove (default build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"

DIST_DIR="${ZEPH_DIST_DIR:-$ROOT/dist}"
BUILD_DIR="${ZEPH_BUILD_DIR:-$ROOT/build}"
WIN_DIR="${ZEPH_WIN_BUILD_DIR:-$ROOT/build-win}"
PRODUCT="ZephClipper"
VERSION="$(sed -n 's/^project(ZephClipper VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
LINUX_NAME="$PRODUCT-$VERSION-linux-x86_64"
WIN_NAME="$PRODUCT-$VERSION-windows-x64"

failures=0
pass() { echo "ok   $*"; }
fail()
{
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}
check() # description command...
{
    local description="$1"
    shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}

scratch="$(mktemp -d)"
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
HOME_DIR="$scratch/home"
mkdir -p "$HOME_DIR"

# Everything the user would run, in the temporary home with a plain
# environment: no variable of the real user's can point the plug-ins, the
# hosts or the session log elsewhere.
inHome()
{
    env -i HOME="$HOME_DIR" USER=tester PATH=/usr/bin:/bin LANG=C.UTF-8 \
        ${DISPLAY:+DISPLAY="$DISPLAY"} ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} "$@"
}

#==============================================================================
echo "== Checksums"
check "SHA256SUMS verifies" bash -c "cd '$DIST_DIR' && sha256sum --strict --quiet -c SHA256SUMS"
expectedArchives="$(printf '%s\n' "$LINUX_NAME.tar.gz" "$LINUX_NAME-debug.tar.gz" "$WIN_NAME.zip" "$WIN_NAME-debug.zip" \
    "$PRODUCT-$VERSION-source.tar.gz" | sort)"
check "SHA256SUMS lists exactly the five archives" \
    test "$(awk '{ print $2 }' "$DIST_DIR/SHA256SUMS" | sort)" = "$expectedArchives"
check "dist/ holds the five archives and SHA256SUMS" \
    test "$(cd "$DIST_DIR" && find . -maxdepth 1 -type f -printf '%f\n' | grep -v '^SHA256SUMS$' | sort)" = "$expectedArchives"

#==============================================================================
echo "== Linux package"
UNPACK="$scratch/unpack"
mkdir -p "$UNPACK"
tar -xzf "$DIST_DIR/$LINUX_NAME.tar.gz" -C "$UNPACK"
tar -xzf "$DIST_DIR/$LINUX_NAME-debug.tar.gz" -C "$UNPACK"
PACKAGE="$UNPACK/$LINUX_NAME"
DEBUG="$UNPACK/$LINUX_NAME-debug"

for path in install.sh uninstall.sh README.txt LICENSE VERSION \
    VST3/$PRODUCT.vst3/Contents/x86_64-linux/$PRODUCT.so LV2/$PRODUCT.lv2/lib$PRODUCT.so LV2/$PRODUCT.lv2/manifest.ttl \
    bin/$PRODUCT bin/zephclipper-render doc/user-guide.md doc/measurements.md \
    doc/licenses/$PRODUCT-GPL-3.txt doc/licenses/JUCE-copyright.txt doc/licenses/HankenGrotesk-OFL.txt doc/licenses/Inter-OFL.txt; do
    [ -e "$PACKAGE/$path" ] || fail "the Linux package holds $path"
done
check "VERSION reads $VERSION" test "$(cat "$PACKAGE/VERSION")" = "$VERSION"
check "LICENSE is the GPL version 3" cmp -s "$PACKAGE/LICENSE" LICENSE

# Every picture the guide shows is in the package beside it.
missingPictures=0
while IFS= read -r picture; do
    [ -f "$PACKAGE/doc/$picture" ] || { fail "the guide's picture $picture is packaged"; missingPictures=1; }
done < <(grep -o '([a-z0-9/._-]*\.png)' "$PACKAGE/doc/user-guide.md" | tr -d '()' | sort -u)
[ "$missingPictures" -eq 1 ] || pass "every picture of the guide is packaged"

# A stripped binary with a .gnu_debuglink naming a file of the debug archive at
# the same place, whose CRC-32 is the one the link carries.
checkDebugLink() # objcopy readelf-like-symbol-check binary debug-file
{
    local objcopy="$1" binary="$2" debugFile="$3"
    "$objcopy" --dump-section .gnu_debuglink="$scratch/link" "$binary" "$scratch/binary-copy" || return 1
    rm -f "$scratch/binary-copy"
    python3 - "$scratch/link" "$debugFile" <<'EOF'
import sys, zlib
link = open(sys.argv[1], "rb").read()
name = link.split(b"\0", 1)[0].decode()
crc = int.from_bytes(link[-4:], "little")
debug = open(sys.argv[2], "rb").read()
if name != sys.argv[2].rsplit("/", 1)[-1]:
    sys.exit(f"the link names {name}")
if zlib.crc32(debug) & 0xffffffff != crc:
    sys.exit("the debug file's CRC differs from the link's")
EOF
}

while IFS= read -r -d '' binary; do
    relative="${binary#"$PACKAGE"/}"
    if readelf -S --wide "$binary" | grep -q ' \.symtab '; then
        fail "$relative is stripped"
    elif ! readelf -S --wide "$DEBUG/$relative.debug" 2>/dev/null | grep -q ' \.symtab '; then
        fail "$relative's debug file holds its symbols"
    else
        check "$relative is stripped and linked to its debug file" checkDebugLink objcopy "$binary" "$DEBUG/$relative.debug"
    fi
done < <(find "$PACKAGE" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0)

#==============================================================================
echo "== Install, render, uninstall in a fresh home ($HOME_DIR)"
inHome "$BUILD_DIR/tools/testclip/zephclipper-testclip" "$scratch/groove.wav" >/dev/null
RENDER="$HOME_DIR/.local/bin/zephclipper-render"
VST3="$HOME_DIR/.vst3/$PRODUCT.vst3"

renderLv2() # output.wav summary.txt
{
    inHome "$RENDER" "$scratch/groove.wav" "$1" --format lv2 --preset "Drums - Smash" > "$2" 2>&1
}

# Before the installation no host finds the LV2 plug-in (so the renders below
# can only have used the installed one).
cp "$PACKAGE/bin/zephclipper-render" "$scratch/render-before"
if inHome "$scratch/render-before" "$scratch/groove.wav" "$scratch/none.wav" --format lv2 >/dev/null 2>&1; then
    fail "before the installation the LV2 plug-in is not found"
else
    pass "before the installation the LV2 plug-in is not found"
fi

if inHome "$PACKAGE/install.sh" < /dev/null > "$scratch/install.txt" 2>&1; then
    pass "install.sh installs for the current user"
else
    fail "install.sh installs for the current user"
    cat "$scratch/install.txt" >&2
fi
for path in "$VST3" "$HOME_DIR/.lv2/$PRODUCT.lv2/manifest.ttl" "$HOME_DIR/.local/bin/$PRODUCT" "$RENDER" \
    "$HOME_DIR/.local/share/doc/$PRODUCT/user-guide.md" "$HOME_DIR/.local/share/$PRODUCT/manifest.txt" \
    "$HOME_DIR/.local/share/$PRODUCT/uninstall.sh"; do
    [ -e "$path" ] || fail "installed: ${path#"$HOME_DIR"/}"
done
check "install.sh says where everything went" grep -q "Installed $VST3" "$scratch/install.txt"

if inHome "$RENDER" "$scratch/groove.wav" "$scratch/vst3.wav" --plugin "$VST3" --preset "Drums - Smash" > "$scratch/vst3.txt" 2>&1; then
    pass "the installed render tool renders the groove through the installed VST3"
else
    fail "the installed render tool renders the groove through the installed VST3"
    cat "$scratch/vst3.txt" >&2
fi
if renderLv2 "$scratch/lv2.wav" "$scratch/lv2.txt"; then
    pass "the installed render tool renders the groove through the installed LV2"
else
    fail "the installed render tool renders the groove through the installed LV2"
    cat "$scratch/lv2.txt" >&2
fi

# "Drums - Smash" drives 9 dB into a -0.3 dB ceiling: the groove is clipped by
# several dB, and both formats run the same processor with the same settings.
gainReduction() { sed -n 's/^deepest gain reduction: *\(-\{0,1\}[0-9.]*\) dB.*/\1/p' "$1"; }
for format in vst3 lv2; do
    reduction="$(gainReduction "$scratch/$format.txt")"
    check "$format: the groove is clipped (deepest gain reduction ${reduction:-missing} dB)" \
        python3 -c "import sys; sys.exit(0 if float('${reduction:-0}') < -3.0 else 1)"
done
check "the VST3 names the installed module" grep -qF "($VST3)" "$scratch/vst3.txt"
# The hosts hand the preset's values over differently (JUCE's LV2 host through
# ports, after the start), so the first moments may differ while the values
# settle; from the first second on, both must be the same processor with the
# same settings, sample for sample.
sameFromOneSecond()
{
    python3 - "$1" "$2" <<'EOF'
import struct, sys
def samples(path):
    data = open(path, "rb").read()
    channels, rate = struct.unpack("<HI", data[data.index(b"fmt ") + 10:][:6])
    at = 12
    while at < len(data):
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        if data[at:at + 4] == b"data":
            return rate * channels, struct.unpack("<%df" % (size // 4), data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    sys.exit(path + ": no data")
(second, a), (_, b) = samples(sys.argv[1]), samples(sys.argv[2])
if len(a) != len(b) or len(a) <= second:
    sys.exit("the outputs differ in length or are shorter than a second")
if a[second:] != b[second:]:
    sys.exit("the outputs differ after the first second")
EOF
}
check "VST3 and LV2 give the same output from the first second on, sample for sample" \
    sameFromOneSecond "$scratch/vst3.wav" "$scratch/lv2.wav"

if inHome "$PACKAGE/install.sh" < /dev/null > "$scratch/reinstall.txt" 2>&1 && grep -q "Replaced  *$VST3" "$scratch/reinstall.txt"; then
    pass "install.sh again replaces its own installation without asking"
else
    fail "install.sh again replaces its own installation without asking"
    cat "$scratch/reinstall.txt" >&2
fi

if inHome "$HOME_DIR/.local/share/$PRODUCT/uninstall.sh" < /dev/null > "$scratch/uninstall.txt" 2>&1; then
    pass "the installed uninstall.sh runs"
else
    fail "the installed uninstall.sh runs"
    cat "$scratch/uninstall.txt" >&2
fi

# All that may stay is the plug-in's own per-user data: the session logs of
# the renders (presets and the editor size would live there too).
leftovers="$(cd "$HOME_DIR" && find . -mindepth 1 ! -path './.config' ! -path './.config/Zeph Audio' \
    ! -path './.config/Zeph Audio/diag' ! -path "./.config/Zeph Audio/diag/$PRODUCT-*.log" | sort)"
check "after uninstall.sh nothing of ours is left but the session logs${leftovers:+ (left: ${leftovers//$'\n'/, })}" \
    test -z "$leftovers"
hasSessionLogs() { compgen -G "$HOME_DIR/.config/Zeph Audio/diag/$PRODUCT-*.log" > /dev/null; }
check "the renders wrote session logs, which stay" hasSessionLogs
if renderLv2 "$scratch/after.wav" "$scratch/after.txt"; then
    fail "after uninstall.sh no host finds the LV2 plug-in"
else
    pass "after uninstall.sh no host finds the LV2 plug-in"
fi

#==============================================================================
echo "== Refusals"
rm -rf "$HOME_DIR/.config"
mkdir -p "$VST3"
echo "someone else's plug-in" > "$VST3/foreign.txt"
if inHome "$PACKAGE/install.sh" < /dev/null > "$scratch/refused.txt" 2>&1; then
    fail "install.sh without a terminal refuses to replace a folder it did not install"
else
    check "install.sh without a terminal refuses to replace a folder it did not install, and installs nothing" \
        test -f "$VST3/foreign.txt" -a ! -e "$HOME_DIR/.lv2/$PRODUCT.lv2" -a ! -e "$HOME_DIR/.local/share/$PRODUCT"
fi
check "install.sh says why it refused" grep -q "was not installed by this installer" "$scratch/refused.txt"

# On a terminal it asks; "no" keeps everything as it was.
onTerminal() # answer command...
{
    local answer="$1"
    shift
    printf '%s\n' "$answer" | inHome script -qec "$*" /dev/null
}
if onTerminal n "$PACKAGE/install.sh" > "$scratch/asked-no.txt" 2>&1; then
    fail "install.sh on a terminal asks, and the answer no installs nothing"
else
    check "install.sh on a terminal asks, and the answer no installs nothing" \
        test -f "$VST3/foreign.txt" -a ! -e "$HOME_DIR/.lv2/$PRODUCT.lv2" -a ! -e "$HOME_DIR/.local/share/$PRODUCT"
fi
check "the question names what is in the way" grep -q "$VST3 exists and was not installed by this installer.*Replace it?" "$scratch/asked-no.txt"
if inHome "$PACKAGE/install.sh" --force < /dev/null > "$scratch/forced.txt" 2>&1; then
    check "install.sh --force replaces it" test ! -e "$VST3/foreign.txt" -a -f "$VST3/Contents/x86_64-linux/$PRODUCT.so"
else
    fail "install.sh --force replaces it"
    cat "$scratch/forced.txt" >&2
fi

GUIDE="$HOME_DIR/.local/share/doc/$PRODUCT/user-guide.md"
echo "my notes" >> "$GUIDE"
if inHome "$PACKAGE/uninstall.sh" < /dev/null > "$scratch/changed.txt" 2>&1; then
    fail "uninstall.sh refuses to remove a file that was changed since the installation"
else
    check "uninstall.sh refuses to remove a file that was changed since the installation, and removes nothing" \
        test -f "$GUIDE" -a -f "$VST3/Contents/x86_64-linux/$PRODUCT.so" -a -f "$HOME_DIR/.local/share/$PRODUCT/manifest.txt"
fi
inHome "$PACKAGE/uninstall.sh" --force < /dev/null > "$scratch/forced-uninstall.txt" 2>&1 || cat "$scratch/forced-uninstall.txt" >&2
# The test made ~/.vst3 itself (for the foreign bundle), so it stays, empty.
leftovers="$(cd "$HOME_DIR" && find . -mindepth 1 ! -path './.vst3' | sort)"
check "uninstall.sh --force removes the rest${leftovers:+ (left: ${leftovers//$'\n'/, })}" test -z "$leftovers"

mkdir -p "$VST3"
echo "someone else's plug-in" > "$VST3/foreign.txt"
if onTerminal y "$PACKAGE/install.sh" > "$scratch/asked-yes.txt" 2>&1; then
    check "install.sh on a terminal replaces it after a yes" test ! -e "$VST3/foreign.txt" -a -f "$VST3/Contents/x86_64-linux/$PRODUCT.so"
else
    fail "install.sh on a terminal replaces it after a yes"
    cat "$scratch/asked-yes.txt" >&2
fi
inHome "$PACKAGE/uninstall.sh" < /dev/null > "$scratch/uninstall-after-yes.txt" 2>&1 || cat "$scratch/uninstall-after-yes.txt" >&2
leftovers="$(cd "$HOME_DIR" && find . -mindepth 1 ! -path './.vst3' | sort)"
check "uninstall.sh removes that installation too${leftovers:+ (left: ${leftovers//$'\n'/, })}" test -z "$leftovers"

#==============================================================================
echo "== System layout below a prefix"
PREFIX="$scratch/prefix"
mkdir -p "$PREFIX"
if inHome "$PACKAGE/install.sh" --prefix "$PREFIX" < /dev/null > "$scratch/prefix.txt" 2>&1; then
    pass "install.sh --prefix installs"
else
    fail "install.sh --prefix installs"
    cat "$scratch/prefix.txt" >&2
fi
for path in lib/vst3/$PRODUCT.vst3/Contents/x86_64-linux/$PRODUCT.so lib/lv2/$PRODUCT.lv2/manifest.ttl bin/$PRODUCT \
    bin/zephclipper-render share/doc/$PRODUCT/user-guide.md share/$PRODUCT/manifest.txt share/$PRODUCT/uninstall.sh; do
    [ -e "$PREFIX/$path" ] || fail "installed below the prefix: $path"
done
check "the home stays untouched by a --prefix installation" test -z "$(cd "$HOME_DIR" && find . -mindepth 1 ! -path './.vst3')"
inHome "$PREFIX/share/$PRODUCT/uninstall.sh" --prefix "$PREFIX" < /dev/null > "$scratch/prefix-uninstall.txt" 2>&1 \
    || cat "$scratch/prefix-uninstall.txt" >&2
check "uninstall.sh --prefix leaves the prefix empty" test -z "$(find "$PREFIX" -mindepth 1)"

#==============================================================================
echo "== Windows package"
WIN_UNPACK="$scratch/windows"
mkdir -p "$WIN_UNPACK"
unzip -l "$DIST_DIR/$WIN_NAME.zip" > "$scratch/zip-list.txt"
for path in README.txt LICENSE.txt $PRODUCT.exe $PRODUCT.vst3/Contents/x86_64-win/$PRODUCT.vst3 doc/user-guide.md \
    doc/licenses/$PRODUCT-GPL-3.txt doc/licenses/JUCE-copyright.txt doc/licenses/Inter-OFL.txt \
    doc/licenses/HankenGrotesk-OFL.txt doc/licenses/libpng16-16-copyright.txt; do
    grep -qF " $WIN_NAME/$path" "$scratch/zip-list.txt" || fail "the Windows zip lists $path"
done
check "the Windows zip holds no Linux or LV2 file" bash -c "! grep -qE '\\.so\$|\\.lv2/|install\\.sh' '$scratch/zip-list.txt'"
unzip -q "$DIST_DIR/$WIN_NAME.zip" -d "$WIN_UNPACK"
unzip -q "$DIST_DIR/$WIN_NAME-debug.zip" -d "$WIN_UNPACK"
MODULE="$WIN_UNPACK/$WIN_NAME/$PRODUCT.vst3/Contents/x86_64-win/$PRODUCT.vst3"
check "the Windows VST3 module exports the entry points and imports only Windows DLLs" \
    cmake -DOBJDUMP="$(command -v x86_64-w64-mingw32-objdump)" -DMODULE="$MODULE" -P tests/windows/CheckModuleImports.cmake
# The packaged (stripped) module under Wine, through the cross build's own test
# host where scripts/test-windows.sh has built it and its Wine prefix: it loads,
# its factory, version resource and manifest are right, and, with the Linux
# reference renders present, it sounds like the Linux build.
WIN_TESTS="$WIN_DIR/tests/windows/zeph_windows_tests.exe"
if [ -f "$WIN_TESTS" ] && [ -f "$WIN_DIR/wineprefix/system.reg" ]; then
    filter="WindowsModule.ExportsTheVst3EntryPoints:WindowsModule.CarriesItsVersionResourceAndManifest"
    filter="$filter:WindowsModule.FactoryDescribesTheClipper"
    if [ -d "$WIN_DIR/reference" ]; then
        filter="$filter:WindowsModule.ProcessesAudioLikeTheLinuxBuild"
    fi
    if WINEPREFIX="$WIN_DIR/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        ZEPH_WIN_VST3="Z:$WIN_UNPACK/$WIN_NAME/$PRODUCT.vst3" ZEPH_WIN_REFERENCE="Z:$WIN_DIR/reference" \
        xvfb-run --auto-servernum "$(command -v wine64 || echo /usr/lib/wine/wine64)" "$WIN_TESTS" \
        --gtest_filter="$filter" > "$scratch/wine.txt" 2>&1; then
        pass "under Wine the packaged module passes ${filter//:/, }"
    else
        fail "under Wine the packaged module passes ${filter//:/, }"
        cat "$scratch/wine.txt" >&2
    fi
else
    echo "skip the packaged module under Wine: no $WIN_TESTS and Wine prefix (scripts/test-windows.sh makes them)"
fi

for relative in "$PRODUCT.vst3/Contents/x86_64-win/$PRODUCT.vst3" "$PRODUCT.exe"; do
    binary="$WIN_UNPACK/$WIN_NAME/$relative"
    debugFile="$WIN_UNPACK/$WIN_NAME-debug/$relative.debug"
    if x86_64-w64-mingw32-objdump -h "$binary" | grep -q ' \.debug_'; then
        fail "$relative is stripped"
    elif [ "$(x86_64-w64-mingw32-nm "$binary" 2>&1)" != "x86_64-w64-mingw32-nm: $binary: no symbols" ]; then
        fail "$relative has no symbol table"
    elif [ -z "$(x86_64-w64-mingw32-nm "$debugFile" 2>/dev/null | head -n1)" ]; then
        fail "$relative's debug file holds its symbols"
    else
        check "$relative is stripped and linked to its debug file" \
            checkDebugLink x86_64-w64-mingw32-objcopy "$binary" "$debugFile"
    fi
done

#==============================================================================
echo "== Source package"
tar -tzf "$DIST_DIR/$PRODUCT-$VERSION-source.tar.gz" | grep -v '/$' | sed "s|^$PRODUCT-$VERSION/||" | sort > "$scratch/source-list.txt"
sourceRef=HEAD
if tagged="$(git rev-parse -q --verify "refs/tags/v$VERSION^{commit}")" && [ "$tagged" = "$(git rev-parse HEAD)" ]; then
    sourceRef="v$VERSION"
fi
git ls-tree -r --name-only "$sourceRef" | sort > "$scratch/tree-list.txt"
check "the source package holds exactly the files of $sourceRef" cmp -s "$scratch/source-list.txt" "$scratch/tree-list.txt"

echo
if [ "$failures" -gt 0 ]; then
    echo "package test: $failures checks failed" >&2
    exit 1
fi
echo "package test: all checks passed"
