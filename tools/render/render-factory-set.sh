#!/usr/bin/env bash
# Renders the test groove through a built VST3 for every factory preset, with
# the guard off, in peak and in true-peak mode, and with delta on (true peak),
# into one 32-bit float WAV each; or compares two such sets byte for byte.
# For changes that must leave the sound as it was: render with the build
# before, render with the build after, compare.
#
#   tools/render/render-factory-set.sh BUILD_DIR OUT_DIR
#   tools/render/render-factory-set.sh --compare DIR_A DIR_B
#
# BUILD_DIR is a build folder: its render tool and test clip writer are used,
# and its VST3 unless ZEPH_VST3 names another bundle (one kept from an
# earlier build). The groove is the 4 s test clip at 48 kHz.
set -euo pipefail

if [ "${1:-}" = "--compare" ]; then
    a="${2:?usage: render-factory-set.sh --compare DIR_A DIR_B}"
    b="${3:?usage: render-factory-set.sh --compare DIR_A DIR_B}"
    count=0
    differ=0
    for file in "$a"/*.wav; do
        count=$((count + 1))
        if ! cmp -s "$file" "$b/$(basename "$file")"; then
            echo "differs: $(basename "$file")"
            differ=$((differ + 1))
        fi
    done
    [ "$count" -gt 0 ] || { echo "no renders in $a" >&2; exit 2; }
    echo "$count renders compared, $differ differ"
    [ "$differ" -eq 0 ]
    exit
fi

BUILD="${1:?usage: render-factory-set.sh BUILD_DIR OUT_DIR}"
OUT="${2:?usage: render-factory-set.sh BUILD_DIR OUT_DIR}"
RENDER="$BUILD/tools/render/zephclipper-render"
VST3="${ZEPH_VST3:-$BUILD/plugins/zephclipper/ZephClipper_artefacts/Release/VST3/ZephClipper.vst3}"
mkdir -p "$OUT"
GROOVE_DIR="$(mktemp -d)"
trap 'rm -rf "$GROOVE_DIR"' EXIT
GROOVE="$GROOVE_DIR/groove.wav"
"$BUILD/tools/testclip/zephclipper-testclip" "$GROOVE" 48000 4 >/dev/null

# The plug-in's editor code needs a display to load, as in a host.
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi
}

index=0
while IFS= read -r preset; do
    for guard in off peak true-peak; do
        run "$RENDER" "$GROOVE" "$OUT/p$index-$guard.wav" --plugin "$VST3" --preset "$preset" --guard "$guard" >/dev/null
    done
    run "$RENDER" "$GROOVE" "$OUT/p$index-delta.wav" --plugin "$VST3" --preset "$preset" --guard true-peak --delta >/dev/null
    echo "p$index: $preset"
    index=$((index + 1))
done < <("$RENDER" --list-presets)
