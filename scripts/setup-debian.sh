#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on Debian 12.
# Runs as root, or through sudo when it is available.
# With --windows it also installs the Windows cross build's tools (MinGW-w64,
# Wine) and enables Debian's source packages, from which that build makes its
# libpng and libjpeg (scripts/build-windows.sh).
set -euo pipefail

WINDOWS=0
if [ "${1:-}" = "--windows" ]; then
    WINDOWS=1
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source juce-tools
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libxtst-dev
    libgl-dev libcurl4-openssl-dev libpng-dev libjpeg-dev
    lv2-dev liblilv-dev lilv-utils
    xvfb xauth python3
    lldb
    jalv jackd2
    openbox xdotool x11-utils imagemagick
    clang-14 libclang-rt-14-dev clang-format-14
    zip unzip
)

if [ "$WINDOWS" -eq 1 ]; then
    PACKAGES+=(
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        libz-mingw-w64-dev wine64 dpkg-dev xvfb xauth
    )
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get source needs source entries; they come from the Debian mirror the
# system already uses.
SOURCES_LIST=/etc/apt/sources.list.d/zeph-debian-src.sources
need_update=0
if [ "$WINDOWS" -eq 1 ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    mirror="$(grep -rhos '^URIs: *http[^ ]*/debian\b/\?$' /etc/apt/sources.list.d/ | head -n1 | sed 's/^URIs: *//')"
    if [ -z "$mirror" ]; then
        mirror="$(grep -hos '^deb \+\(\[[^]]*\] \+\)\?http[^ ]*/debian/\? ' /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $NF}')"
    fi
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "${mirror:-http://deb.debian.org/debian}" | $SUDO tee "$SOURCES_LIST" >/dev/null
    need_update=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$need_update" -eq 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
