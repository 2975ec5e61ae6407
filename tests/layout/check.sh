#!/bin/sh
# Layout rules the compiler does not check: one home for status codes, the
# runtime below the subsystems, the model and the benchmarks clear of the
# task libraries. Usage: check.sh <source dir> <build dir>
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

# The runtime includes no higher subsystem, except the serial-port layer
# bringing up the sync card's UART ports.
hits=$(grep -rn '#include "' "$src/rtx" | grep -vE '"(rtx|platform|sim|util)/' |
       grep -v 'src/rtx/RTXCommPort.cpp:.*"audio/RTXUart.h"')
[ -n "$hits" ] && say "the runtime includes a higher subsystem:
$hits"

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
exit $fail
