#!/usr/bin/env bash
# Formats every tracked C++ file with the repository's .clang-format.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists the files that differ
#                               and exits 1 if there are any
# Formatting is pinned to Debian 12's clang-format 14: another version lays
# some constructs out differently, which would make the check fail for
# reasons that have nothing to do with the change being checked.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT="${ZEPH_CLANG_FORMAT:-clang-format-14}"
if ! command -v "$CLANG_FORMAT" >/dev/null; then
    echo "format: $CLANG_FORMAT not found (scripts/setup-debian.sh installs it)" >&2
    exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.inl')

if [ "${1:-}" = "--check" ]; then
    if ! report="$("$CLANG_FORMAT" --style=file --dry-run -Werror "${files[@]}" 2>&1)"; then
        unformatted="$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)"
        echo "format: these files differ from .clang-format; scripts/format.sh rewrites them:" >&2
        printf '  %s\n' ${unformatted:-"(clang-format failed)"} >&2
        [ -n "$unformatted" ] || printf '%s\n' "$report" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files match .clang-format"
else
    "$CLANG_FORMAT" --style=file -i "${files[@]}"
fi
