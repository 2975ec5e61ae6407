#!/bin/sh
# Checks every include of the form "folder/Header.h" under <source dir>/src
# against the layer table. Prints each include that climbs and exits 1
# when there is one. Usage: layers.sh <source dir> [table]
src="$1/src"
table="${2:-$(dirname "$0")/layers.txt}"
[ -d "$src" ] || { echo "layers.sh: no folder $src"; exit 2; }
[ -f "$table" ] || { echo "layers.sh: no layer table $table"; exit 2; }

find -L "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort |
    xargs grep -nH '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]*/' 2>/dev/null |
awk -v src="$src/" -v table="$table" '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
BEGIN {
    while ((getline line < table) > 0) {
        sub(/#.*/, "", line)
        line = trim(line)
        if (line == "")
            continue
        if (line ~ /^values[ \t]*=/) {
            sub(/^values[ \t]*=/, "", line)
            n = split(line, v, /[ \t]+/)
            for (i = 1; i <= n; i++)
                if (v[i] != "")
                    value[v[i]] = 1
            continue
        }
        f = line; sub(/:.*/, "", f); f = trim(f)
        rest = line; sub(/^[^:]*:/, "", rest)
        below = rest; up = ""
        if (index(rest, "|")) {
            below = substr(rest, 1, index(rest, "|") - 1)
            up = substr(rest, index(rest, "|") + 1)
        }
        known[f] = 1
        n = split(trim(below), b, /[ \t]+/)
        for (i = 1; i <= n; i++)
            if (b[i] != "")
                reach[f, b[i]] = 1
        n = split(trim(up), u, /[ \t]+/)
        for (i = 1; i <= n; i++)
            if (u[i] != "")
                singleton[f, u[i]] = 1
    }
    known["values"] = 1
    # Folders below a folder below are below it too.
    do {
        grew = 0
        for (k in reach) {
            split(k, p, SUBSEP)
            for (m in known)
                if (((p[2], m) in reach) && !((p[1], m) in reach)) {
                    reach[p[1], m] = 1
                    grew = 1
                }
        }
    } while (grew)
}
{
    # file:line:text
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    lineno = rest; sub(/:.*/, "", lineno)
    text = substr(rest, length(lineno) + 2)
    rel = substr(file, length(src) + 1)
    from = rel; sub(/\/.*/, "", from)
    inc = text; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    to = inc; sub(/\/.*/, "", to)
    if (inc in value)
        to = "values"
    if (!(from in known)) {
        if (!(from in told))
            print "src/" from " is not in the layer table"
        told[from] = 1
        bad = 1
        next
    }
    if (to == from || ((from, to) in reach) || ((from, inc) in singleton))
        next
    print "src/" rel ":" lineno ": " from " includes \"" inc "\" of a higher or unrelated layer"
    bad = 1
}
END { exit bad }
'
