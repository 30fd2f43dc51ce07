#!/usr/bin/env bash
# Drives the built editor in real windows as a user does: a private X display
# with a window manager (openbox), the pointer and the keyboard from xdotool.
#
#   editor-in-window.sh jalv ARTEFACTS_DIR        the LV2 bundle in jalv.gtk3
#   editor-in-window.sh standalone ARTEFACTS_DIR  the Standalone's own window
#
# ARTEFACTS_DIR is the plug-in's artefacts folder (…/ZephClipper_artefacts/Release).
#
# Both type into two value chips, one after the other (the second while the
# first still holds the focus, with decimal commas), then name a preset in
# the preset panel and save it with Return: the preset file appears in the
# user folder of a temporary home and holds the typed values.
# jalv.gtk3 embeds the editor's X11 window through suil, as Ardour does, and
# passes the keyboard focus around after each click; it also opens the editor
# at 200 % and takes every size of the settings menu and the corner both ways.
#
# Every wait is for an event (a window, a size, a change on the screen, a
# file) with a bound of several seconds. Exits 77 (skipped) only when a tool
# it needs is not installed (scripts/setup-debian.sh installs them all).
set -euo pipefail

MODE="${1:?usage: editor-in-window.sh jalv|standalone ARTEFACTS_DIR}"
ARTEFACTS="$(cd "${2:?usage: editor-in-window.sh jalv|standalone ARTEFACTS_DIR}" && pwd)"
URI="https://zephaudio.com/plugins/zephclipper"
DESIGN_WIDTH=560
DESIGN_HEIGHT=480

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
    done
}
need Xvfb openbox xdotool xwininfo xprop import compare python3
if [ "$MODE" = jalv ]; then
    need jalv.gtk3 jackd jack_lsp
fi

WORK="$(mktemp -d)"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"
USER_FOLDER="$XDG_CONFIG_HOME/Zeph Audio/ZephClipper"
mkdir -p "$HOME" "$USER_FOLDER"

fail() {
    echo "FAIL: $*"
    echo "host window: $(host_window) at $(geometry "$(host_window)" 2>/dev/null); editor at $(editor_area 2>/dev/null)"
    for log in jackd host; do
        [ -s "$WORK/$log.log" ] && { echo "--- $log:"; tail -n 8 "$WORK/$log.log"; }
    done
    exit 1
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND until it succeeds.
wait_for() {
    local what="$1" limit="$2"
    shift 2
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < end)) || fail "$what (waited $limit s)"
        sleep 0.1
    done
}

# A display of our own (the server picks a free number) with a window manager.
Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
pids+=($!)
wait_for "the X server starts" 20 test -s "$WORK/display"
export DISPLAY=":$(head -n1 "$WORK/display")"
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
pids+=($!)
wait_for "openbox manages the display" 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

#==============================================================================
host_window() { xdotool search --name '^ZephClipper$' 2>/dev/null | head -n1; }

# (xwininfo without a window would wait for one to be clicked.)
geometry() { [ -n "${1:-}" ] || return 1; xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }

# The editor's X window: in jalv the plug-in's own window inside suil's
# (the innermost unnamed window at the origin of its parent); in the
# Standalone the bottom of its window, which holds the editor under the
# options bar and the audio notice.
editor_area() {
    local host
    host="$(host_window)"
    [ -n "$host" ] || return 1
    if [ "$MODE" = jalv ]; then
        local inner
        inner="$(xwininfo -tree -id "$host" | awk '/\(has no name\): \(\)  [0-9]+x[0-9]+\+0\+0/ { w = $1 } END { print w }')"
        [ -n "$inner" ] || return 1
        geometry "$inner"
    else
        # JUCE's window draws a border of 4 pixels around its content.
        read -r x y w h <<<"$(geometry "$host")"
        local ew=$((w - 8))
        local eh=$((ew * DESIGN_HEIGHT / DESIGN_WIDTH))
        echo $((x + 4)) $((y + h - 4 - eh)) "$ew" "$eh"
    fi
}

editor_width_is() { read -r _ _ w _ <<<"$(editor_area)"; [ "$w" -eq "$1" ]; }
host_width_is() { read -r _ _ w _ <<<"$(geometry "$(host_window)")"; [ "$w" -eq "$1" ]; }
# The host has laid its window out around the editor: the editor sits at the
# left edge of the host's window, not where suil centred it in the old size.
editor_in_place() {
    read -r hx _ hw _ <<<"$(geometry "$(host_window)")"
    read -r ex _ ew _ <<<"$(editor_area)"
    [ "$ex" -eq "$hx" ] && [ "$ew" -eq "$hw" ]
}

# design_to_screen X Y: a point in the editor's design coordinates (560 x 480).
design_to_screen() {
    read -r x y w _ <<<"$(editor_area)"
    python3 -c "print(int($x + $1 * $w / $DESIGN_WIDTH), int($y + $2 * $w / $DESIGN_WIDTH))"
}

click_design() {
    read -r sx sy <<<"$(design_to_screen "$1" "$2")"
    xdotool mousemove "$sx" "$sy" click 1
}

# A rectangle of the screen around a design point: before an action, and
# waiting until it looks different after it (the entry opened, closed, ...).
region_of() {
    read -r x y w _ <<<"$(editor_area)"
    python3 -c "s = $w / $DESIGN_WIDTH; print(int($x + ($1 - $3 / 2) * s), int($y + ($2 - $4 / 2) * s), max(1, int($3 * s)), max(1, int($4 * s)))"
}
snap() { read -r rx ry rw rh <<<"$(region_of "$@")"; import -window root -crop "${rw}x${rh}+${rx}+${ry}" "$WORK/before.png"; }
differs() {
    read -r rx ry rw rh <<<"$(region_of "$@")"
    import -window root -crop "${rw}x${rh}+${rx}+${ry}" "$WORK/after.png"
    local changed
    changed="$(compare -metric AE "$WORK/before.png" "$WORK/after.png" null: 2>&1 || true)"
    [ "${changed%%.*}" -gt 8 ] 2>/dev/null
}
wait_for_change() { local what="$1"; shift; wait_for "$what" 10 differs "$@"; }

menu_geometry() { xwininfo -root -children | awk '/"menu"/ { split($4, g, /[x+]/); print g[3], g[4], g[1], g[2]; found = 1; exit } END { exit !found }'; }
no_menu() { ! menu_geometry; }

# Chooses a size of the settings menu: 1 = 100 %, 2 = 125 %, 3 = 150 %, 4 = 200 %.
choose_size() {
    local item="$1" width="$2"
    click_design 534 28
    # A click that arrives while the host's toolkit is still laying out the
    # last size can be lost to it; the button is clicked once more then.
    local end=$((SECONDS + 4))
    until menu_geometry >/dev/null 2>&1 || ((SECONDS >= end)); do sleep 0.1; done
    menu_geometry >/dev/null 2>&1 || click_design 534 28
    wait_for "the settings menu opens" 10 menu_geometry
    # JUCE's menu takes no click in the first moments after it opens (the
    # click that opened it must not choose an item); the item is clicked
    # again until the menu closes.
    local end=$((SECONDS + 10))
    while menu_geometry >/dev/null 2>&1; do
        ((SECONDS < end)) || fail "the settings menu closes on item $item (waited 10 s)"
        read -r mx my mw mh <<<"$(menu_geometry)"
        xdotool mousemove "$(python3 -c "print(int($mx + $mw * 0.3))")" "$(python3 -c "print(int($my + $mh * (51 + 20 * $item) / 144))")" click 1
        local closing=$((SECONDS + 2))
        until no_menu || ((SECONDS >= closing)); do sleep 0.1; done
    done
    wait_for "the editor takes $width pixels' width (menu item $item)" 10 editor_width_is "$width"
    if [ "$MODE" = jalv ]; then
        wait_for "jalv's window follows the editor to $width pixels" 10 host_width_is "$width"
        wait_for "jalv lays its window out around the editor" 10 editor_in_place
    fi
    echo "size item $item: editor and window $width pixels wide"
}

# Types text into the value chip at a design point and applies it with Return.
type_into_chip() {
    local cx="$1" cy="$2" text="$3"
    snap "$cx" "$cy" 70 24
    click_design "$cx" "$cy"
    wait_for_change "the chip at $cx,$cy opens its text entry" "$cx" "$cy" 70 24
    xdotool type --delay 40 -- "$text"
    snap "$cx" "$cy" 70 24
    xdotool key Return
    wait_for_change "Return closes the chip's text entry" "$cx" "$cy" 70 24
}

#==============================================================================
if [ "$MODE" = jalv ]; then
    # A server of our own; no client may start another one by itself. The
    # tests that start one take turns (ctest's resource lock), so the name
    # can stay the same.
    export JACK_DEFAULT_SERVER="zeph-window-test" JACK_NO_START_SERVER=1
    # JACK keeps one registry of servers for the machine and frees a killed
    # server's place only for a server of the same name, so dead servers of
    # other names can fill it. With no server running, nothing in it is alive.
    if ! pgrep -x jackd >/dev/null; then
        rm -rf /dev/shm/jack* 2>/dev/null || true
    fi
    # While a server outside the tests holds places, this one is started
    # again until it gets one.
    start_jackd() {
        jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$WORK/jackd.log" 2>&1 &
        jackd_pid=$!
        pids+=("$jackd_pid")
    }
    jack_ready() {
        timeout 5 jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 && return 0
        kill -0 "$jackd_pid" 2>/dev/null || start_jackd
        return 1
    }
    start_jackd
    wait_for "the JACK server starts" 60 jack_ready

    # The last size chosen is remembered: this session opens at 200 %.
    printf '2.0\n' >"$USER_FOLDER/ui-scale.txt"
    LV2_PATH="$ARTEFACTS/LV2" jalv.gtk3 "$URI" >"$WORK/host.log" 2>&1 &
    pids+=($!)
else
    printf '1.0\n' >"$USER_FOLDER/ui-scale.txt"
    "$ARTEFACTS/Standalone/ZephClipper" >"$WORK/host.log" 2>&1 &
    pids+=($!)
fi

wait_for "the host's window appears" 30 sh -c '[ -n "$(xdotool search --name "^ZephClipper\$")" ]'

if [ "$MODE" = jalv ]; then
    wait_for "the editor opens at 200 %" 20 editor_width_is $((2 * DESIGN_WIDTH))
    # Smaller than the opening size first, then every size both ways.
    choose_size 1 560
    choose_size 3 840
    choose_size 2 700
    choose_size 4 1120
    choose_size 2 700
    choose_size 1 560
    choose_size 4 1120

    # The corner makes it smaller than the opening size, too.
    read -r x y w h <<<"$(editor_area)"
    cx=$((x + w - 8)) cy=$((y + h - 8))
    xdotool mousemove "$cx" "$cy" mousedown 1 mousemove $((cx - 100)) $((cy - 100)) mousemove $((cx - 300)) $((cy - 300)) mouseup 1
    shrunk() { read -r _ _ w _ <<<"$(editor_area)"; [ "$w" -lt 1000 ] && host_width_is "$w"; }
    wait_for "the corner makes the editor and the window smaller" 10 shrunk
    echo "corner: editor and window now $(editor_area | awk '{print $3}') pixels wide"
    choose_size 1 560
else
    wait_for "the editor opens at 100 %" 20 editor_width_is "$DESIGN_WIDTH"
fi

# Values typed into two chips in turn, with decimal commas; the second
# while the first has kept the focus after its Return.
type_into_chip 287 422 "-6,5"
type_into_chip 156 422 "4,5 dB"

# A preset named by typing and saved with Return.
snap 280 170 200 120
click_design 266 28
wait_for_change "the preset panel opens" 280 170 200 120
snap 214 297 130 24
click_design 214 297
wait_for_change "the name field shows its caret" 214 297 130 24
xdotool type --delay 40 -- "Typed In Window"
xdotool key Return

PRESET="$USER_FOLDER/Presets/Typed In Window.zephpreset"
wait_for "the preset file is written" 10 test -s "$PRESET"
grep -q '<PARAM id="ceiling" value="-6.5"/>' "$PRESET" || fail "the preset does not hold the typed ceiling -6,5: $(cat "$PRESET")"
grep -q '<PARAM id="drive" value="4.5"/>' "$PRESET" || fail "the preset does not hold the typed drive 4,5 dB: $(cat "$PRESET")"
echo "typed values and preset name arrived; the preset file holds ceiling -6.5 and drive 4.5"
