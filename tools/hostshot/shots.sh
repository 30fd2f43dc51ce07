#!/usr/bin/env bash
# Takes the editor frame's screenshots in docs/gui/ from a build directory:
# the hosted VST3 at three scales, with the preset panel, with the settings
# menu, with keyboard focus on a header button, in help mode, bypassed and
# with a host content scale; and the Standalone.
# Everything runs on a private virtual display.
#
#   tools/hostshot/shots.sh BUILD_DIR [OUT_DIR]
set -euo pipefail

BUILD="$(cd "${1:?usage: shots.sh BUILD_DIR [OUT_DIR]}" && pwd)"
OUT="${2:-$(cd "$(dirname "$0")/../.." && pwd)/docs/gui}"
SHOT="$BUILD/tools/hostshot/zeph-hostshot"
STANDALONE="$BUILD/plugins/zephclipper/ZephClipper_artefacts/Release/Standalone/ZephClipper"
mkdir -p "$OUT"

# One display for all shots; 1400 x 1100 holds the editor at 200 % and an open menu.
run() { xvfb-run -a -s "-screen 0 1400x1100x24" "$@"; }

run "$SHOT" --scale 0.75 --out "$OUT/shell-vst3-075.png"
run "$SHOT" --scale 1 --out "$OUT/shell-vst3-100.png"
run "$SHOT" --scale 2 --out "$OUT/shell-vst3-200.png"
# The panel opened after ">" loaded the first preset: the list marks it.
run "$SHOT" --click 363,28 --panel --out "$OUT/shell-vst3-panel.png"
run "$SHOT" --menu --out "$OUT/shell-vst3-menu.png"
# A click on the bar hands the window the focus, Tab takes the keyboard on to
# the next header button; the help button shows help mode on.
run "$SHOT" --click 100,28 --key Tab --out "$OUT/shell-vst3-focus.png"
run "$SHOT" --click 503,28 --out "$OUT/shell-vst3-help.png"
run "$SHOT" --set bypass=on --out "$OUT/shell-vst3-bypass.png"
run "$SHOT" --scale 1.25 --host-scale 1.5 --out "$OUT/shell-vst3-host-scale.png"
# The LV2 through JUCE's LV2 host opens and closes (see --cycles) but its window stays black
# here, so it is not photographed.

# The Standalone is its own process; the tool only photographs the display.
# It starts first: it prepares the bare display as a desktop would (X11Screen).
config="$(mktemp -d)"
run sh -c "'$SHOT' --grab '$OUT/shell-standalone.png' --wait 5000 & shot=\$!; sleep 1; \
           XDG_CONFIG_HOME='$config' '$STANDALONE' >/dev/null 2>&1 & app=\$!; \
           wait \$shot; status=\$?; kill \$app; wait \$app 2>/dev/null; exit \$status"
rm -rf "$config"
