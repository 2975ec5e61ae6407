#!/usr/bin/env python3
"""Every relative link of the README, DEVELOPERS.md and docs/*.md names a
file that exists, and a link with an #anchor names a heading of that file.

Usage: links.py <source dir>
Prints one line per broken link (file:line: target: why) and exits 1 if
there is any, 0 otherwise. Links to other sites (a scheme such as https:
or mailto:) are not followed. Text inside code spans and fenced blocks is
not read as links.
"""
import os
import re
import sys

LINK = re.compile(r'(?<!\\)\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')
HEADING = re.compile(r'^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$')
FENCE = re.compile(r'^ {0,3}(```|~~~)')


def prose_lines(text):
    """The lines of a Markdown text with fenced blocks blanked and inline
    code spans removed, numbered from 1."""
    fenced = None
    for number, line in enumerate(text.split('\n'), 1):
        m = FENCE.match(line)
        if fenced:
            if m and m.group(1) == fenced:
                fenced = None
            yield number, ''
            continue
        if m:
            fenced = m.group(1)
            yield number, ''
            continue
        yield number, re.sub(r'(`+)(?:(?!\1).)*?\1', '', line)


def slug(title):
    """The anchor a heading gets: lower case, markup and punctuation
    dropped, blanks turned into hyphens."""
    title = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', title)  # a link keeps its text
    title = title.replace('`', '').lower()
    title = re.sub(r'[^\w\- ]', '', title)
    return title.replace(' ', '-')


def anchors(path, cache):
    """The anchors of the headings of one document (read once a check)."""
    if path not in cache:
        found = set()
        counts = {}
        with open(path, encoding='utf-8') as f:
            text = f.read()
        fenced = None
        for line in text.split('\n'):
            m = FENCE.match(line)
            if fenced:
                if m and m.group(1) == fenced:
                    fenced = None
                continue
            if m:
                fenced = m.group(1)
                continue
            h = HEADING.match(line)
            if not h:
                continue
            base = slug(h.group(2))
            n = counts.get(base, 0)
            counts[base] = n + 1
            found.add(base if n == 0 else f'{base}-{n}')
        cache[path] = found
    return cache[path]


def documents(root):
    names = ['README.md', 'DEVELOPERS.md']
    docs = os.path.join(root, 'docs')
    if os.path.isdir(docs):
        names += sorted(os.path.join('docs', n) for n in os.listdir(docs) if n.endswith('.md'))
    return [n for n in names if os.path.isfile(os.path.join(root, n))]


def check(root):
    """The broken links of the documents under root, one text each."""
    broken = []
    headings = {}
    for name in documents(root):
        path = os.path.join(root, name)
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for number, line in prose_lines(text):
            for m in LINK.finditer(line):
                target = m.group(1)
                if SCHEME.match(target):
                    continue
                file_part, _, anchor = target.partition('#')
                where = f'{name}:{number}: {target}'
                if file_part:
                    if file_part.startswith('/'):
                        broken.append(f'{where}: an absolute path, not a link inside the tree')
                        continue
                    linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part))
                    if not os.path.exists(linked):
                        broken.append(f'{where}: no such file')
                        continue
                else:
                    linked = path
                if anchor and linked.endswith('.md') and os.path.isfile(linked):
                    if anchor.lower() not in anchors(linked, headings):
                        broken.append(f'{where}: no heading with that anchor')
    return broken


def main():
    if len(sys.argv) != 2:
        print('usage: links.py <source dir>', file=sys.stderr)
        return 2
    root = sys.argv[1]
    checked = documents(root)
    if 'README.md' not in checked:
        print(f'{root}: no README.md', file=sys.stderr)
        return 2
    broken = check(root)
    for line in broken:
        print(line)
    print(f'{len(checked)} documents, {len(broken)} broken links')
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
