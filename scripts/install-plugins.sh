#!/usr/bin/env bash
# Installs the built plug-ins for the current user: ~/.vst3, ~/.lv2 and the
# Standalone program in ~/.local/bin.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${ZEPH_BUILD_DIR:-build}"
ARTEFACTS="$BUILD_DIR/plugins/zephclipper/ZephClipper_artefacts/Release"

mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/ZephClipper.vst3" "$HOME/.lv2/ZephClipper.lv2"
cp -R "$ARTEFACTS/VST3/ZephClipper.vst3" "$HOME/.vst3/"
cp -R "$ARTEFACTS/LV2/ZephClipper.lv2" "$HOME/.lv2/"
install -m 755 "$ARTEFACTS/Standalone/ZephClipper" "$HOME/.local/bin/ZephClipper"
echo "Installed: $HOME/.vst3/ZephClipper.vst3, $HOME/.lv2/ZephClipper.lv2, $HOME/.local/bin/ZephClipper"
