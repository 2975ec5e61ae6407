#!/usr/bin/env python3
"""The link check judged on planted links: a small tree of documents that
the check accepts gets one new line at a time, and the check must refuse
each broken link (naming its line) and accept each good one.

Usage: planted.py   (exits 0 when every case holds, 1 naming each that
does not)
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import links  # noqa: E402

FIXTURE = {
    'README.md': '# Title\n\nSee [the area](docs/area.md).\n\n## First steps\n',
    'DEVELOPERS.md': '# Working on it\n',
    'docs/area.md': '# The area\n\n## `unit.conf`: the keys\n\n## Odd, heading!\n\n## Twice\n\n## Twice\n\n'
                    '```\n## Not a heading, in a fence\n```\n',
    'docs/other.md': '# Another area\n',
    'tools/linkhub.cpp': '',
}

# document, planted line, expected
CASES = [
    ('README.md', 'A [missing page](docs/no-such-area.md).', 'refused'),
    ('README.md', 'A [missing heading](docs/area.md#no-such-heading).', 'refused'),
    ('README.md', 'A [missing heading of this page](#no-such-heading).', 'refused'),
    ('README.md', 'A [heading only in a fence](docs/area.md#not-a-heading-in-a-fence).', 'refused'),
    ('DEVELOPERS.md', 'A [missing tool](tools/linkdump.cpp).', 'refused'),
    ('docs/area.md', 'A [link that climbs wrong](docs/other.md).', 'refused'),
    ('docs/area.md', 'An [absolute path](/etc/passwd).', 'refused'),
    ('docs/other.md', 'A [third heading of the same name](area.md#twice-2).', 'refused'),
    ('README.md', 'A [heading](docs/area.md#unitconf-the-keys), [another](docs/area.md#odd-heading) '
                  "and [this page's](#first-steps).", 'accepted'),
    ('docs/other.md', 'The [second heading of a name](area.md#twice-1) and [the first](area.md#twice).', 'accepted'),
    ('docs/area.md', 'A [page beside it](other.md), [the tree above](../README.md) '
                     'and [a file](../tools/linkhub.cpp).', 'accepted'),
    ('README.md', 'A [site](https://example.org/x.md) and [mail](mailto:a@example.org) are not followed.', 'accepted'),
    ('README.md', 'In code, `[not a link](nowhere.md)` is not read.', 'accepted'),
]


def make_tree(root, planted=None):
    shutil.rmtree(root, ignore_errors=True)
    for name, text in FIXTURE.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    if planted is None:
        return None
    doc, line = planted
    path = os.path.join(root, doc)
    with open(path, 'a', encoding='utf-8') as f:
        f.write('\n' + line + '\n')
    with open(path, encoding='utf-8') as f:
        return f.read().count('\n')


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, 'tree')
        make_tree(root)
        broken = links.check(root)
        if broken:
            print('the fixture itself is refused:', *broken, sep='\n  ')
            return 1
        for doc, line, expected in CASES:
            at = make_tree(root, (doc, line))
            broken = links.check(root)
            if expected == 'refused':
                if not broken:
                    failures.append(f'not refused: {doc}: {line}')
                elif not any(b.startswith(f'{doc}:{at}: ') for b in broken):
                    failures.append(f'refused without naming line {at} of {doc}: {line}: {broken}')
                elif len(broken) != 1:
                    failures.append(f'more refused than the planted line: {doc}: {line}: {broken}')
            elif broken:
                failures.append(f'refused: {doc}: {line}: {broken}')
    for f in failures:
        print(f)
    print(f'{len(CASES)} planted lines, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
