#!/usr/bin/env bash
# Installs ZephClipper from this unpacked package.
#
#   ./install.sh                 for the current user: ~/.vst3, ~/.lv2, ~/.local/bin
#   sudo ./install.sh --system   for every user: /usr/local/lib/vst3, /usr/local/lib/lv2, /usr/local/bin
#   ./install.sh --prefix DIR    like --system, below DIR instead of /usr/local
#   ./install.sh --force         replace what is in the way without asking
#
# It never replaces a file or folder that it did not install itself without
# asking first; without a terminal to ask on, it refuses unless --force is
# given. Everything it installs is listed in a manifest, which uninstall.sh
# (installed beside the manifest) reads to remove exactly those files.
set -euo pipefail

PACKAGE="$(cd "$(dirname "$0")" && pwd)"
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
            [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
            PREFIX="$2"
            shift
            ;;
        --force) FORCE=1 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "install.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

if [ -n "$PREFIX" ]; then
    case "$PREFIX" in
        /*) ;;
        *) PREFIX="$PWD/$PREFIX" ;;
    esac
    VST3_DIR="$PREFIX/lib/vst3"
    LV2_DIR="$PREFIX/lib/lv2"
    BIN_DIR="$PREFIX/bin"
    SHARE_DIR="$PREFIX/share"
    SCOPE="system ($PREFIX)"
else
    case "${HOME:-}" in
        /*) ;;
        *) echo "install.sh: HOME is not set to an absolute folder" >&2; exit 2 ;;
    esac
    VST3_DIR="$HOME/.vst3"
    LV2_DIR="$HOME/.lv2"
    BIN_DIR="$HOME/.local/bin"
    SHARE_DIR="$HOME/.local/share"
    SCOPE="current user (${USER:-$(id -un)})"
fi
DATA_DIR="$SHARE_DIR/$PRODUCT"
DOC_DIR="$SHARE_DIR/doc/$PRODUCT"
MANIFEST="$DATA_DIR/manifest.txt"

# What goes where: source in the package, target.
SOURCES=("VST3/$PRODUCT.vst3" "LV2/$PRODUCT.lv2" "bin/$PRODUCT" "bin/zephclipper-render" "doc" "uninstall.sh")
TARGETS=("$VST3_DIR/$PRODUCT.vst3" "$LV2_DIR/$PRODUCT.lv2" "$BIN_DIR/$PRODUCT" "$BIN_DIR/zephclipper-render" "$DOC_DIR" "$DATA_DIR/uninstall.sh")

for source in "${SOURCES[@]}"; do
    if [ ! -e "$PACKAGE/$source" ]; then
        echo "install.sh: $PACKAGE/$source is missing; unpack the whole package again" >&2
        exit 1
    fi
done

# The files of an earlier installation, by path, with their checksums.
declare -A installedSum=()
if [ -f "$MANIFEST" ]; then
    while IFS=$'\t' read -r kind sum path; do
        [ "$kind" = "f" ] && installedSum["$path"]="$sum"
    done < "$MANIFEST"
fi

# True when every file at or below $1 was installed by us and is unchanged.
isOurs()
{
    local target="$1" file found=0
    while IFS= read -r -d '' file; do
        found=1
        [ -n "${installedSum[$file]:-}" ] || return 1
        [ "$(sha256sum < "$file" | cut -d' ' -f1)" = "${installedSum[$file]}" ] || return 1
    done < <(find "$target" \( -type f -o -type l \) -print0)
    [ "$found" -eq 1 ]
}

# Decide about everything in the way before touching anything.
replace=()
for target in "${TARGETS[@]}"; do
    [ -e "$target" ] || [ -L "$target" ] || continue
    if isOurs "$target"; then
        replace+=("$target")
        continue
    fi
    if [ "$FORCE" -eq 1 ]; then
        echo "Replacing $target, which this installer did not install (--force)."
    elif [ -t 0 ]; then
        read -r -p "$target exists and was not installed by this installer (or has changed since). Replace it? [y/N] " answer
        case "$answer" in
            y | Y | yes | Yes) ;;
            *) echo "Nothing installed."; exit 1 ;;
        esac
    else
        echo "install.sh: $target exists and was not installed by this installer (or has changed since)." >&2
        echo "install.sh: nothing installed; run it in a terminal to be asked, or with --force to replace it." >&2
        exit 1
    fi
    replace+=("$target")
done

if [ -n "$PREFIX" ] && ! mkdir -p "$PREFIX" 2>/dev/null; then
    echo "install.sh: cannot create $PREFIX; a system-wide installation needs root (sudo ./install.sh --system)" >&2
    exit 1
fi
for dir in "$VST3_DIR" "$LV2_DIR" "$BIN_DIR" "$DATA_DIR" "$(dirname "$DOC_DIR")"; do
    if [ -e "$dir" ] && [ ! -w "$dir" ]; then
        echo "install.sh: $dir is not writable; a system-wide installation needs root (sudo ./install.sh --system)" >&2
        exit 1
    fi
done

# Folders that do not exist yet are ours once created, so that uninstall.sh can
# remove them again when it leaves them empty.
createdDirs=()
makeDir()
{
    local dir="$1" missing=()
    while [ ! -d "$dir" ]; do
        missing+=("$dir")
        dir="$(dirname "$dir")"
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        mkdir -p "$1"
        createdDirs+=("${missing[@]}")
    fi
}

# Folders created by an earlier installation stay ours.
if [ -f "$MANIFEST" ]; then
    while IFS=$'\t' read -r kind _ path; do
        [ "$kind" = "d" ] && createdDirs+=("$path")
    done < "$MANIFEST"
fi

for i in "${!TARGETS[@]}"; do
    makeDir "$(dirname "${TARGETS[$i]}")"
done

newManifest="$(mktemp "$DATA_DIR/.manifest.XXXXXX")"
trap 'rm -f "$newManifest"' EXIT
{
    printf '# %s %s, installed %s for the %s; read by uninstall.sh\n' \
        "$PRODUCT" "$(cat "$PACKAGE/VERSION")" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$SCOPE"
} > "$newManifest"

for i in "${!TARGETS[@]}"; do
    source="$PACKAGE/${SOURCES[$i]}"
    target="${TARGETS[$i]}"
    verb="Installed"
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -rf "$target"
        verb="Replaced "
    fi
    cp -R "$source" "$target"
    chmod -R u+w,go-w,a+rX "$target"
    echo "$verb $target"

    # Bundles and the doc folder are ours as a whole, so their folders go too.
    while IFS= read -r -d '' dir; do
        createdDirs+=("$dir")
    done < <(find "$target" -type d -print0)
    while IFS= read -r -d '' file; do
        printf 'f\t%s\t%s\n' "$(sha256sum < "$file" | cut -d' ' -f1)" "$file" >> "$newManifest"
    done < <(find "$target" \( -type f -o -type l \) -print0 | sort -z)
done

printf '%s\n' "${createdDirs[@]}" | sort -u | while IFS= read -r dir; do
    [ -n "$dir" ] && printf 'd\t-\t%s\n' "$dir"
done >> "$newManifest"
chmod 644 "$newManifest"
mv "$newManifest" "$MANIFEST"
trap - EXIT

echo
echo "$PRODUCT $(cat "$PACKAGE/VERSION") is installed for the $SCOPE."
echo "  VST3:       $VST3_DIR/$PRODUCT.vst3"
echo "  LV2:        $LV2_DIR/$PRODUCT.lv2"
echo "  Standalone: $BIN_DIR/$PRODUCT"
echo "  Render:     $BIN_DIR/zephclipper-render"
echo "  Guide:      $DOC_DIR/user-guide.md"
echo "  Manifest:   $MANIFEST"
uninstallCommand="$DATA_DIR/uninstall.sh"
if [ "$PREFIX" = "/usr/local" ]; then
    uninstallCommand="sudo $uninstallCommand --system"
elif [ -n "$PREFIX" ]; then
    uninstallCommand="$uninstallCommand --prefix $PREFIX"
fi
echo "Let your DAW rescan its plug-ins. To remove everything again: $uninstallCommand"
case ":${PATH:-}:" in
    *":$BIN_DIR:"*) ;;
    *) echo "Note: $BIN_DIR is not on your PATH; start the programs with their full path or add it." ;;
esac
