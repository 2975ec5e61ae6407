#!/bin/bash
# Prints the share of a harness's reader functions that its corpus reaches:
# the harness runs every input of the folders once (no mutation) and
# libFuzzer's coverage print names each instrumented function with its
# covered edges; the functions of the reader's files (fuzz/readers.txt)
# are counted.
#   fuzz/coverage.sh <harness binary> <folder>...
# Prints one line, "reader: <reached>/<functions> functions (<share>%),
# <edges reached>/<edges> edges", and exits 0; a harness that reaches none
# of its reader's functions says so ("reader: NOT REACHED").
set -u
bin=$1
shift
name=${bin##*/fuzz_}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

files=""
pattern="."
while read -r harness list funcs; do
    case $harness in "#"* | "") continue ;; esac
    if [ "$harness" = "$name" ]; then
        files=$list
        pattern=${funcs:-.}
    fi
done < "$here/readers.txt"

ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=0 \
    "$bin" -runs=0 -print_coverage=1 -rss_limit_mb=4096 -max_len=65536 -artifact_prefix="${TMPDIR:-/tmp}/" "$@" 2>&1 |
    grep -E '^(UN)?COVERED_FUNC: ' |
    awk -v files="$files" -v pattern="$pattern" -v top="$top/" '
        BEGIN { n = split(files, want, ",") }
        {
            # COVERED_FUNC: hits: H edges: A/B <function> <file>:<line>
            where = $NF
            sub(/:[0-9]+$/, "", where)
            while (sub(/[^\/.][^\/]*\/\.\.\//, "", where))
                ;
            if (substr(where, 1, length(top)) == top)
                where = substr(where, length(top) + 1)
            else if (where ~ /\/src\//)
                # An object ccache took from another checkout of the
                # repository names its file under that checkout.
                sub(/^.*\/src\//, "src/", where)
            split($5, e, "/")
            func_name = $0
            sub(/^[A-Z_]+: hits: [0-9]+ edges: [0-9]+\/[0-9]+ /, "", func_name)
            sub(/ [^ ]+$/, "", func_name)
            if (n > 0) {
                keep = 0
                for (i = 1; i <= n; ++i)
                    if (where == want[i])
                        keep = 1
                if (!keep || func_name !~ pattern)
                    next
            } else {
                if (where !~ /^src\//)
                    next
                seen[where] = seen[where] || ($1 == "COVERED_FUNC:")
            }
            # A function printed twice (the two bodies of a constructor or
            # destructor) counts once, reached when either is.
            key = where " " func_name
            counted[key] = 1
            file_of[key] = where
            covered[key] = covered[key] || ($1 == "COVERED_FUNC:")
            edges_hit[key] += e[1]
            edges_all[key] += e[2]
        }
        END {
            total = reached = hit = all = 0
            for (k in counted) {
                if (n == 0 && !seen[file_of[k]])
                    continue
                ++total
                reached += covered[k]
                hit += edges_hit[k]
                all += edges_all[k]
            }
            if (total == 0 || reached == 0) {
                print "reader: NOT REACHED"
                exit
            }
            printf "reader: %d/%d functions (%d%%), %d/%d edges%s\n", reached, total, 100 * reached / total,
                hit, all, n == 0 ? " (of the src files it enters)" : ""
        }'
