#!/usr/bin/env bash
# Lists the C and C++ files under src/, tests/, bench/ and fuzz/ that the
# repository's .clang-format would change, and exits 1 naming them; exits 0
# when every file is already formatted. It changes no file.
#
#   scripts/check_format.sh            check the whole tree
#   scripts/check_format.sh FILE...    check only these files
#   CLANG_FORMAT=clang-format-14 scripts/check_format.sh
#
# Exit status: 0 formatted, 1 files would change, 2 the check could not run
# (no clang-format, no .clang-format, a file clang-format cannot read).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}

if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "check_format: '$CLANG_FORMAT' not found (Debian package clang-format)" >&2
    exit 2
fi
if [ ! -f .clang-format ]; then
    echo "check_format: no .clang-format in $root" >&2
    exit 2
fi

files=()
if [ "$#" -gt 0 ]; then
    for f in "$@"; do
        if [ ! -f "$f" ]; then
            echo "check_format: no such file: $f" >&2
            exit 2
        fi
        files+=("$f")
    done
else
    dirs=()
    for d in src tests bench fuzz; do
        [ -d "$d" ] && dirs+=("$d")
    done
    if [ "${#dirs[@]}" -gt 0 ]; then
        mapfile -d '' files < <(find "${dirs[@]}" -type f \
            \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z)
    fi
fi
if [ "${#files[@]}" -eq 0 ]; then
    echo "check_format: no source files to check" >&2
    exit 0
fi

# One verdict a file, several files a clang-format run, one run a core:
# "CHANGE name" when the formatted text differs from the file, "ERROR name"
# when clang-format fails on it.
verdicts=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" bash -c '
    out=$(mktemp) && trap "rm -f \"$out\"" EXIT
    for f in "$@"; do
        if ! "$0" --style=file "$f" >"$out" 2>&1; then
            printf "ERROR %s: %s\n" "$f" "$(head -c 300 "$out" | tr "\n" " ")"
        elif ! cmp -s "$out" "$f"; then
            printf "CHANGE %s\n" "$f"
        fi
    done' "$CLANG_FORMAT" | sort)

errors=$(printf '%s\n' "$verdicts" | sed -n 's/^ERROR //p')
changes=$(printf '%s\n' "$verdicts" | sed -n 's/^CHANGE //p')
if [ -n "$errors" ]; then
    echo "check_format: clang-format failed on:" >&2
    printf '  %s\n' "$errors" >&2
    exit 2
fi
if [ -n "$changes" ]; then
    count=$(printf '%s\n' "$changes" | wc -l)
    echo "check_format: $count of ${#files[@]} files differ from .clang-format (clang-format -i FILE mends one):"
    printf '%s\n' "$changes" | sed 's/^/  /'
    exit 1
fi
echo "check_format: ${#files[@]} files match .clang-format"
