#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything, installs the
# plug-ins for the current user, then renders the generated test groove through
# the INSTALLED VST3 with our command-line host and prints the summary.
# Leaves out/testclip.wav, out/zephclipper-render.wav and out/summary.txt.
#
# The render uses the factory preset "Drums - Smash" with the output guard in
# true-peak mode; ZEPH_PRESET names another preset (a factory or user preset,
# or a .zephpreset file; empty for none), ZEPH_GUARD another guard mode (off,
# peak, true-peak), and ZEPH_RENDER_ARGS adds options that override them, e.g.
#   ZEPH_PRESET="Creative - Lo-Fi Crunch" scripts/main-job.sh
#   ZEPH_PRESET="" ZEPH_RENDER_ARGS="--drive 12 --ceiling -3 --os off" scripts/main-job.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh
scripts/build.sh
scripts/install-plugins.sh

BUILD_DIR="${ZEPH_BUILD_DIR:-build}"
OUT_DIR="out"
PLUGIN="$HOME/.vst3/ZephClipper.vst3"
PRESET="${ZEPH_PRESET-Drums - Smash}"
RENDER_ARGS=()
if [[ -n "$PRESET" ]]; then
    RENDER_ARGS+=(--preset "$PRESET")
fi
RENDER_ARGS+=(--guard "${ZEPH_GUARD:-true-peak}")
if [[ -n "${ZEPH_RENDER_ARGS:-}" ]]; then
    read -r -a EXTRA_ARGS <<< "$ZEPH_RENDER_ARGS"
    RENDER_ARGS+=("${EXTRA_ARGS[@]}")
fi

mkdir -p "$OUT_DIR"
"$BUILD_DIR/tools/testclip/zephclipper-testclip" "$OUT_DIR/testclip.wav"
"$BUILD_DIR/tools/render/zephclipper-render" "$OUT_DIR/testclip.wav" "$OUT_DIR/zephclipper-render.wav" \
    --plugin "$PLUGIN" "${RENDER_ARGS[@]}" > "$OUT_DIR/summary.txt"

echo
echo "== ZephClipper render (installed VST3: $PLUGIN) =="
cat "$OUT_DIR/summary.txt"
