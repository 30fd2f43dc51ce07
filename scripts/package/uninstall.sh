#!/usr/bin/env bash
# Removes what install.sh installed, as listed in its manifest.
#
#   ./uninstall.sh                 the current user's installation
#   sudo ./uninstall.sh --system   the installation for every user (/usr/local)
#   ./uninstall.sh --prefix DIR    an installation made with install.sh --prefix DIR
#   ./uninstall.sh --force         also remove installed files that were changed since
#
# Only files listed in the manifest are removed, and folders only when they
# were created by install.sh and are empty afterwards. A listed file that was
# changed since it was installed is left alone unless --force is given. Your
# presets, editor size and session logs are not touched.
set -euo pipefail

PRODUCT="ZephClipper"
FORCE=0
PREFIX=""

usage()
{
    sed -n '2,12s/^# \{0,1\}//p' "$0"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --system) PREFIX="/usr/local" ;;
        --prefix)
            [ $# -ge 2 ] || { echo "uninstall.sh: --prefix needs a folder" >&2; exit 2; }
            PREFIX="$2"
            shift
            ;;
        --force) FORCE=1 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "uninstall.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

if [ -n "$PREFIX" ]; then
    case "$PREFIX" in
        /*) ;;
        *) PREFIX="$PWD/$PREFIX" ;;
    esac
    DATA_DIR="$PREFIX/share/$PRODUCT"
else
    case "${HOME:-}" in
        /*) ;;
        *) echo "uninstall.sh: HOME is not set to an absolute folder" >&2; exit 2 ;;
    esac
    DATA_DIR="$HOME/.local/share/$PRODUCT"
fi
MANIFEST="$DATA_DIR/manifest.txt"

if [ ! -f "$MANIFEST" ]; then
    echo "uninstall.sh: no installation found (no $MANIFEST)." >&2
    [ -n "$PREFIX" ] || echo "uninstall.sh: for a system-wide installation use --system." >&2
    exit 1
fi
if [ ! -w "$DATA_DIR" ]; then
    echo "uninstall.sh: $DATA_DIR is not writable; a system-wide installation needs root (sudo ... --system)" >&2
    exit 1
fi

files=()
sums=()
dirs=()
while IFS=$'\t' read -r kind sum path; do
    case "$kind" in
        f) files+=("$path"); sums+=("$sum") ;;
        d) dirs+=("$path") ;;
    esac
done < "$MANIFEST"

# Check everything before removing anything.
changed=()
for i in "${!files[@]}"; do
    file="${files[$i]}"
    if [ -f "$file" ] && [ "$(sha256sum < "$file" | cut -d' ' -f1)" != "${sums[$i]}" ]; then
        changed+=("$file")
    fi
done
if [ "${#changed[@]}" -gt 0 ] && [ "$FORCE" -eq 0 ]; then
    echo "uninstall.sh: these files were changed after they were installed:" >&2
    printf '  %s\n' "${changed[@]}" >&2
    echo "uninstall.sh: nothing removed; run with --force to remove them as well." >&2
    exit 1
fi

removed=0
missing=0
for file in "${files[@]}"; do
    if [ -e "$file" ] || [ -L "$file" ]; then
        rm -f "$file"
        removed=$((removed + 1))
    else
        missing=$((missing + 1))
    fi
done

rm -f "$MANIFEST"

# Deepest first, so that a bundle's folders go before the bundle itself.
kept=()
while IFS= read -r dir; do
    [ -d "$dir" ] || continue
    rmdir "$dir" 2>/dev/null || kept+=("$dir")
done < <(printf '%s\n' "${dirs[@]}" "$DATA_DIR" | sort -u | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)

echo "Removed $removed installed files of $PRODUCT${PREFIX:+ below $PREFIX}."
for file in "${files[@]}"; do
    case "$file" in
        */"$PRODUCT".vst3/* | */"$PRODUCT".lv2/* | */doc/"$PRODUCT"/*) ;;
        *) echo "  removed $file" ;;
    esac
done
for dir in "${dirs[@]}"; do
    case "$dir" in
        */"$PRODUCT".vst3 | */"$PRODUCT".lv2 | */doc/"$PRODUCT") [ -d "$dir" ] || echo "  removed $dir" ;;
    esac
done
[ "$missing" -eq 0 ] || echo "$missing listed files were already gone."
for dir in "${kept[@]}"; do
    echo "Kept $dir: it holds files that $PRODUCT did not install."
done
if [ -z "$PREFIX" ]; then
    echo "Your presets, editor size and session logs stay in ${XDG_CONFIG_HOME:-$HOME/.config}/Zeph Audio; delete that folder to remove them too."
fi
