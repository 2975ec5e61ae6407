#!/bin/sh
# The link check judged on planted links: a small tree of documents that
# the check accepts gets one new line at a time, and the check must refuse
# each broken link (naming its line) and accept each good one.
# Usage: planted.sh
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail=0

fixture() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/docs" "$work/tree/tools"
    printf '# Title\n\nSee [the area](docs/area.md).\n\n## First steps\n' > "$work/tree/README.md"
    printf '# Working on it\n' > "$work/tree/DEVELOPERS.md"
    printf '# The area\n\n## `unit.conf`: the keys\n\n## Odd, heading!\n\n## Twice\n\n## Twice\n' \
        > "$work/tree/docs/area.md"
    printf '# Another area\n' > "$work/tree/docs/other.md"
    : > "$work/tree/tools/linkhub.cpp"
}

fixture
if ! out=$(python3 "$here/links.py" "$work/tree"); then
    echo "the fixture itself is refused:"; echo "$out"; exit 1
fi

# document | planted line | expected (refused | accepted)
while IFS='|' read -r doc line expected; do
    case "$doc" in ''|'#'*) continue ;; esac
    fixture
    printf '\n%s\n' "$line" >> "$work/tree/$doc"
    at=$(wc -l < "$work/tree/$doc")
    out=$(python3 "$here/links.py" "$work/tree")
    rc=$?
    case "$expected" in
    refused)
        if [ $rc -ne 1 ]; then
            echo "not refused (exit $rc): $doc: $line"; echo "$out"; fail=1
        elif ! printf '%s\n' "$out" | grep -q "^$doc:$at: "; then
            echo "refused without naming line $at of $doc: $line"; echo "$out"; fail=1
        fi ;;
    accepted)
        if [ $rc -ne 0 ]; then
            echo "refused: $doc: $line"; echo "$out"; fail=1
        fi ;;
    esac
done <<'TABLE'
README.md|A [missing page](docs/no-such-area.md).|refused
README.md|A [missing heading](docs/area.md#no-such-heading).|refused
README.md|A [missing heading of this page](#no-such-heading).|refused
DEVELOPERS.md|A [missing tool](tools/linkdump.cpp).|refused
docs/area.md|A [link that climbs wrong](docs/other.md).|refused
docs/area.md|An [absolute path](/etc/passwd).|refused
docs/other.md|A [third heading of the same name](area.md#twice-2).|refused
README.md|A [heading](docs/area.md#unitconf-the-keys), [another](docs/area.md#odd-heading) and [this page's](#first-steps).|accepted
docs/other.md|The [second heading of a name](area.md#twice-1) and [the first](area.md#twice).|accepted
docs/area.md|A [page beside it](other.md), [the tree above](../README.md) and [a file](../tools/linkhub.cpp).|accepted
README.md|A [site](https://example.org/x.md) and [mail](mailto:a@example.org) are not followed.|accepted
README.md|In code, `[not a link](nowhere.md)` is not read.|accepted
TABLE
exit $fail
