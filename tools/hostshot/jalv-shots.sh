#!/usr/bin/env bash
# Photographs the LV2 editor in jalv.gtk3, as a user drives it: the settings
# menu's 200 % and back to 100 %, the bypass toggle on, and a window the host
# resizes (a host that resizes anyway: the bundle without its manifest's
# ui:noUserResize). Runs a private Xvfb with openbox and a dummy JACK server.
#
#   tools/hostshot/jalv-shots.sh BUILD_DIR [OUT_DIR]
set -euo pipefail

BUILD="$(cd "${1:?usage: jalv-shots.sh BUILD_DIR [OUT_DIR]}" && pwd)"
OUT="${2:-$(cd "$(dirname "$0")/../.." && pwd)/docs/gui}"
BUNDLE="$BUILD/plugins/zephclipper/ZephClipper_artefacts/Release/LV2/ZephClipper.lv2"
URI="https://zephaudio.com/plugins/zephclipper"
for tool in Xvfb openbox jackd jalv.gtk3 xdotool xwininfo import; do
    command -v "$tool" >/dev/null || { echo "jalv-shots.sh: needs $tool" >&2; exit 1; }
done

mkdir -p "$OUT"
WORK="$(mktemp -d)"
DISPLAY_NUMBER=$((900 + RANDOM % 90))
export DISPLAY=":$DISPLAY_NUMBER" JACK_DEFAULT_SERVER="zephshots$$" XDG_CONFIG_HOME="$WORK/config"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"; }
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1400x1100x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
sleep 1
openbox >/dev/null 2>&1 & pids+=($!)
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >/dev/null 2>&1 & pids+=($!)
sleep 2

host_window() { xwininfo -root -tree | awk '/"ZephClipper": \("jalv.gtk3"/ { print $1; exit }'; }
editor_window() { xwininfo -root -tree | awk '/\(has no name\): \(\)  [0-9][0-9][0-9]+x[0-9][0-9][0-9]+\+0\+0/ && $1 !~ /^0x2/ { w = $1 } END { print w }'; }
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x, y, w, h}'; }
# Clicks at a point given in the editor's design coordinates (560 x 480).
click_design() {
    read -r x y w _ <<<"$(geometry "$(editor_window)")"
    xdotool mousemove "$(python3 -c "print(int($x + $1 * $w / 560))")" "$(python3 -c "print(int($y + $2 * $w / 560))")" click 1
}
# Chooses a size of the settings menu: 1 = 100 %, 2 = 125 %, 3 = 150 %, 4 = 200 %.
choose_size() {
    click_design 534 28
    sleep 0.8
    read -r mx my mw mh <<<"$(xwininfo -root -children | awk '/"menu"/ { split($4, g, /[x+]/); print g[3], g[4], g[1], g[2]; exit }')"
    xdotool mousemove "$(python3 -c "print(int($mx + $mw * 0.3))")" "$(python3 -c "print(int($my + $mh * (51 + 20 * $1) / 144))")" click 1
    sleep 1.5
    xdotool mousemove 1 1
    sleep 0.5
}
shot() {
    read -r x y w h <<<"$(geometry "$(host_window)")"
    import -window root -crop "$((w + 2))x$((h + 22))+$((x - 1))+$((y - 21))" "$1"
    echo "$1: host window ${w} x ${h}"
}
start_jalv() {
    LV2_PATH="$1" jalv.gtk3 "$URI" >/dev/null 2>&1 & pids+=($!)
    for _ in $(seq 50); do [ -n "$(host_window)" ] && break; sleep 0.2; done
    sleep 2
}

start_jalv "$(dirname "$BUNDLE")"
choose_size 4
shot "$OUT/editor-lv2-jalv-200.png"
choose_size 1
shot "$OUT/editor-lv2-jalv-100.png"
click_design 30 458
sleep 1
shot "$OUT/editor-lv2-jalv-bypass.png"
click_design 30 458
kill "${pids[-1]}"; sleep 1

# A host that lets the user resize the window all the same.
mkdir -p "$WORK/lv2"
cp -r "$BUNDLE" "$WORK/lv2/"
python3 - "$WORK/lv2/ZephClipper.lv2/manifest.ttl" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read().replace("\tlv2:optionalFeature ui:noUserResize .\n", "\ta <http://lv2plug.in/ns/extensions/ui#X11UI> .\n")
open(path, "w").write(text)
PY
start_jalv "$WORK/lv2"
xdotool windowsize "$(host_window)" 600 520
sleep 1.5
shot "$OUT/editor-lv2-jalv-host-resized.png"
