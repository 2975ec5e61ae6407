#!/usr/bin/env python3
"""Judges the tracks area in a screen shot of the recorder against the
overview levels it dumped (Ctrl-V) for track 1, after a take of a steady
tone on track 1 and a locate to the take's start.

usage: tracks_rows.py SCREEN LOG

The tracks area is found by its play cursor: the longest vertical run of
yellow (255, 255, 0) pixels; its 24 rows split that height. Right of the
cursor lies the take: its columns show the region colour of the first
scheme (132, 189, 189) with a black band of 2 x ((h - 2) x L / 255 / 2)
rows for a level L of the cache, h the row's height. Left of the cursor
lies the time before the take: the empty background, black over the whole
row.

Prints one "key value" line each:
  cursor_x, top, bottom   the cursor column and the tracks area's rows
  row_height              the height of one row
  level                   the take's level (the commonest dumped level)
  band                    the band's rows that level gives
  take_columns            region columns right of the cursor, in a run
  band_matched            of those, columns whose black rows are the band
  empty_columns           of the 20 columns left of the cursor, those
                          black over the whole row without region colour
"""
import collections
import re
import sys

import numpy
from PIL import Image

YELLOW = (255, 255, 0)
REGION = (132, 189, 189)
BLACK = (0, 0, 0)


def dumped_levels(log, track):
    levels = []
    for line in log.splitlines():
        m = re.search(r"Overview %d ([0-9a-f]{6}):((?: [0-9a-f]{2})+)" % track, line)
        if m:
            levels += [int(v, 16) for v in m.group(2).split()]
    return levels


def longest_yellow(picture):
    yellow = numpy.all(picture == YELLOW, axis=2)
    best = (0, 0, 0, 0)  # length, x, top, bottom
    for x in range(picture.shape[1]):
        column = yellow[:, x]
        if column.sum() < 100:
            continue
        run, start = 0, 0
        for y, on in enumerate(column):
            if on:
                if run == 0:
                    start = y
                run += 1
                if run > best[0]:
                    best = (run, x, start, y)
            else:
                run = 0
    return best


def main():
    picture = numpy.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
    log = open(sys.argv[2], errors="replace").read()
    length, x, top, bottom = longest_yellow(picture)
    print("cursor_x", x)
    print("top", top)
    print("bottom", bottom)
    h = (bottom - top + 1) // 24
    print("row_height", h)
    levels = [v for v in dumped_levels(log, 1) if v != 0xFF]
    level = collections.Counter(levels).most_common(1)[0][0] if levels else -1
    print("level", level)
    band = 2 * (((h - 2) * level // 255) // 2) if level >= 0 else -1
    print("band", band)
    row = picture[top:top + h]

    def is_region(cx):
        return bool(numpy.any(numpy.all(row[:, cx] == REGION, axis=1)))

    def black_rows(cx):
        return int(numpy.all(row[:, cx] == BLACK, axis=1).sum())

    take, matched = 0, 0
    cx = x + 1
    while cx < picture.shape[1] and is_region(cx):
        take += 1
        matched += black_rows(cx) == band
        cx += 1
    print("take_columns", take)
    print("band_matched", matched)
    empty = 0
    for cx in range(x - 20, x):
        empty += (not is_region(cx)) and black_rows(cx) == h
    print("empty_columns", empty)


if __name__ == "__main__":
    main()
