#!/bin/bash
# Runs every harness of a fuzz build for a set time each.
#   fuzz/run.sh <build folder> <seconds per harness>
# Seeds: fuzz/seeds/<name>/ (committed) and the tests' golden record files;
# the growing corpus stays in <build>/corpus/<name>/, crashes go to
# <build>/findings/<name>/. After each harness a line tells the share of its
# reader's functions the corpus reaches (fuzz/coverage.sh). Exits non-zero
# when any harness found a crash.
set -u
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../tests/model/data
failed=0

# Record harnesses read one form byte (0: text, 1: binary) before the file.
seed_golden() {
    local name=$1 file=$2 dir=$build/seeds/$1
    mkdir -p "$dir"
    { printf '\0'; cat "$file"; } > "$dir/$(basename "$file").text"
}
[ -x "$build/fuzz/make_seeds" ] && "$build/fuzz/make_seeds" "$build/seeds" > /dev/null 2>&1
seed_golden song "$data/song_golden.txt"
seed_golden prefs "$data/prefs_reset.txt"

for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=${bin##*/fuzz_}
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    dirs=("$corpus")
    [ -d "$here/seeds/$name" ] && dirs+=("$here/seeds/$name")
    [ -d "$build/seeds/$name" ] && dirs+=("$build/seeds/$name")
    echo "== fuzz_$name: ${seconds}s"
    # A 16 MiB quarantine (ASan's default is 256 MiB): freed blocks come
    # back within a few inputs instead of every allocation taking fresh
    # pages, about three times the inputs a second on the small readers; a
    # use after free inside one input is still caught.
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$bin" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=65536 -print_final_stats=0 \
        -artifact_prefix="$findings/" "${dirs[@]}" > "$build/fuzz_$name.log" 2>&1; then
        echo "   CRASH: see $build/fuzz_$name.log and $findings/"
        failed=1
    fi
    # How much of its reader the corpus reaches (fuzz/readers.txt).
    echo "   $(bash "$here/coverage.sh" "$bin" "${dirs[@]}")"
done
exit $failed
