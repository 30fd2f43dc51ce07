#!/usr/bin/env bash
# Regenerates the two embedded pictures: the fader icon (zeph-moon-1024.png)
# and the logo with the brand word (zephlogo.png). The build does not run
# this; the PNGs are committed. Needs ImageMagick 6 (Debian: apt-get install
# imagemagick). Output is 8-bit RGBA, not interlaced, without time stamps, so
# a rerun gives the same bytes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
resources="$(dirname "$here")"
convert="${CONVERT:-/usr/bin/convert}"
font="$resources/HankenGrotesk.ttf"

trackLow="#56698F"   # slate blue below the cap: the part that is "on"
trackHigh="#C3CCDB"  # pale slate above the cap
cap="#262A31"
capMark="#E9EDF3"
word="#3A3F47"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The icon is drawn once at 1024 x 1024 on a 4x canvas and scaled down, which
# gives smooth edges at every size it is used at.
s=4
size=$((1024 * s))
trackW=$((60 * s))
trackTop=$((128 * s))
trackBottom=$((896 * s))
capW=$((184 * s))
capH=$((100 * s))
capR=$((26 * s))
markH=$((10 * s))

draw=()
# Cap heights of the four faders, as the centre's distance from the top.
capCentres=(588 332 460 716)
for i in 0 1 2 3; do
    cx=$(((205 + i * 205) * s))
    cy=$((${capCentres[$i]} * s))
    x0=$((cx - trackW / 2)); x1=$((cx + trackW / 2))
    draw+=(-fill "$trackHigh" -draw "roundrectangle $x0,$trackTop $x1,$trackBottom $((trackW / 2)),$((trackW / 2))")
    draw+=(-fill "$trackLow" -draw "roundrectangle $x0,$cy $x1,$trackBottom $((trackW / 2)),$((trackW / 2))")
    cx0=$((cx - capW / 2)); cx1=$((cx + capW / 2))
    cy0=$((cy - capH / 2)); cy1=$((cy + capH / 2))
    draw+=(-fill "$cap" -draw "roundrectangle $cx0,$cy0 $cx1,$cy1 $capR,$capR")
    mx0=$((cx0 + 28 * s)); mx1=$((cx1 - 28 * s))
    draw+=(-fill "$capMark" -draw "roundrectangle $mx0,$((cy - markH / 2)) $mx1,$((cy + markH / 2)) $((markH / 2)),$((markH / 2))")
done

"$convert" -size ${size}x${size} xc:none "${draw[@]}" \
    -filter Lanczos -resize 1024x1024 "$work/icon.png"

png32=(-strip -define png:exclude-chunks=date,time -define png:color-type=6 -depth 8 -interlace none)

"$convert" "$work/icon.png" "${png32[@]}" "PNG32:$resources/zeph-moon-1024.png"

# The logo: the icon at the full height of the strip, then the brand word,
# vertically centred on the icon's optical middle.
"$convert" -size 1609x288 xc:none \
    \( "$work/icon.png" -filter Lanczos -resize 288x288 \) -geometry +0+0 -composite \
    -font "$font" -pointsize 250 -fill "$word" -stroke "$word" -strokewidth 3 \
    -gravity west -annotate +300-16 "zephsound" \
    "${png32[@]}" "PNG32:$resources/zephlogo.png"
