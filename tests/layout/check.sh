#!/bin/sh
# Layout rules the compiler does not check: one home for status codes, the
# layer table of includes, the model and the benchmarks clear of the task
# libraries. Usage: check.sh <source dir> <build dir>
src="$1/src"
build="$2"
fail=0
say() { echo "$*"; fail=1; }

# The exception codes are named in rtx/RTXException.h only.
hits=$(grep -rn "0x2001" "$src" | grep -v "src/rtx/RTXException.h")
[ -n "$hits" ] && say "literal exception code outside the enum:
$hits"

# No file-local copy of a program-wide status code.
hits=$(grep -rnE "constexpr (int|long) k(DataCorrupted|EndOfFile|NoMemory|WrongFormat|WrongOpSystem|FileReadError|FileWriteError|FileNotFound|DirectoryNotFound|DiskFull|MediaNotPresent)\b" "$src")
[ -n "$hits" ] && say "file-local status constant (use err:: of rtx/ErrorCodes.h):
$hits"

# Every include keeps to the layer table (layers.txt): a folder includes
# its own headers, those of the folders below it, and the few headers of
# higher folders its row names.
sh "$(dirname "$0")/layers.sh" "$1" || say "an include climbs the layer table (tests/layout/layers.txt)"

# The model's tests and the benchmarks link no task library they do not
# use, and never the composition root. (The dialog manager is used: the
# engine posts messages through it.)
for t in model bench_recordfile bench_regionlist bench_tick bench_fat bench_filemap; do
    f="$build/layout/$t.links"
    [ -f "$f" ] || continue
    hits=$(grep -xE "shell|bgtask|archiver|netlink|zu2424" "$f")
    [ -n "$hits" ] && say "$t links the composition root or a task library it does not use:
$hits"
done
# util sits below the runtime: it links nothing but the platform layer
# (its log lines, assertions and exceptions come through hooks).
f="$build/layout/util.links"
if [ -f "$f" ]; then
    hits=$(grep -vxE "util|platform|Threads::Threads" "$f")
    [ -n "$hits" ] && say "util links a library above the platform layer:
$hits"
fi
exit $fail
