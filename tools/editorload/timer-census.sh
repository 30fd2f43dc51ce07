#!/usr/bin/env bash
# Which timers an open editor runs, and how often each fires: puts a uprobe on
# every timerCallback() in the plug-in module (JUCE's and ours), holds the
# editor open in zeph-editorload with audio stopped or the groove playing, and
# counts the calls with perf. Needs perf with uprobes (root, or
# kernel.perf_event_paranoid=-1 and a writable tracefs) and a display
# (xvfb-run). The probes are removed afterwards.
#   tools/editorload/timer-census.sh [idle|playing] [seconds] [build dir] [module]
set -euo pipefail
cd "$(dirname "$0")/../.."

PHASE="${1:-idle}"
SECONDS_HELD="${2:-10}"
BUILD_DIR="${3:-build}"
MODULE="${4:-$BUILD_DIR/plugins/zephclipper/ZephClipper_artefacts/Release/VST3/ZephClipper.vst3}"
SO="$(readlink -f "$MODULE/Contents/x86_64-linux/ZephClipper.so")"
TOOL="$BUILD_DIR/tools/editorload/zeph-editorload"
GROUP=zephcensus
# Counting starts this long after launch: the editor is open and settled by then.
DELAY_MS=3000

[[ -x "$TOOL" && -f "$SO" ]] || { echo "build zeph-editorload and the VST3 first" >&2; exit 1; }

work="$(mktemp -d)"
cleanup() { perf probe -q -d "$GROUP:*" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
perf probe -q -d "$GROUP:*" 2>/dev/null || true

events=()
n=0
while read -r address symbol; do
    n=$((n + 1))
    if perf probe -q -x "$SO" --add "$GROUP:t$n=0x$address" 2>/dev/null; then
        events+=("$GROUP:t$n")
        printf 't%s\t%s\n' "$n" "$(c++filt "$symbol")" >> "$work/names"
    fi
done < <(nm "$SO" | awk '$2 ~ /^[tT]$/ && $3 ~ /timerCallbackEv$/ { print $1, $3 }')
[[ ${#events[@]} -gt 0 ]] || { echo "no probe could be set (perf probe needs root or uprobes)" >&2; exit 1; }

list="$(IFS=,; echo "${events[*]}")"
xvfb-run -a -s "-screen 0 1400x1100x24" \
    perf stat -x, -D "$DELAY_MS" -e "$list" -o "$work/counts" \
    "$TOOL" --plugin "$MODULE" --hold "$PHASE" --seconds "$SECONDS_HELD" | tee "$work/held"

# The counted span: from the later of the delay and the hold's start to the
# hold's end (the tool prints both in seconds after launch).
span="$(awk -v d="$DELAY_MS" '/held from/ { start = $3 > d / 1000.0 ? $3 : d / 1000.0; printf "%.2f", $5 - start }' "$work/held")"
[[ -n "$span" ]] || { echo "the tool did not hold the editor open" >&2; exit 1; }
echo "timer callbacks per second in the plug-in module, editor open, $PHASE (over ${span} s):"
# A call through a "non-virtual thunk" may or may not land on the function's
# own probe as well: each timer counts as the larger of the two.
awk -F, -v span="$span" 'NR == FNR { split ($0, field, "\t"); name[field[1]] = field[2]; next }
     $1 ~ /^[0-9]+$/ { split ($3, e, ":"); n = name[e[2]]; sub (/^non-virtual thunk to /, "", n)
                       if ($1 > count[n]) count[n] = $1 }
     END { for (n in count) if (count[n] > 0) { printf "%8.1f  %s\n", count[n] / span, n; total += count[n] / span }
           printf "%8.1f  all of them\n", total }' "$work/names" "$work/counts" | sort -rn
