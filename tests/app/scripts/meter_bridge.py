#!/usr/bin/env python3
"""Judges the meter bridge in a screen shot of a 1440 x 900 recorder on its
default skin against the meter levels it dumped (Ctrl-V).

usage: meter_bridge.py SCREEN LOG

The bridge's inside is worked out from the layout's rules for the large row
(margin 4, bevel 3, a bridge row of 125 pixels inside its bevel), as
page_check.py does, not read from the program. Inside it the bars are drawn
from a green-to-red gradient and the lamps in red on a black ground, the
scale numbers in white: a lit pixel is one of strong colour (its largest
channel at least 128 and 100 above its smallest). In each column the
longest vertical run of lit pixels is that column's bar. The leftmost
columns with a run of more than 6 rows are meter 1's bar.

The rows of a bar of 125 rows: lamps of k = 3 rows, the clip lamp on rows
3 to 6, the bar from row 7 down to row 118 (its last row), the status lamp
on rows 121 to 124.

Prints one "key value" line each:
  level, table        meter 1's level and table entry, as dumped
  dumped_others       meters other than 1 dumped with a level above 0
  bar_columns         meter 1's lit columns, in a run
  lit_height          the median lit height over those columns
  bar_bottom          the lowest lit row of that run, counted in the bar
  clip_lit            of meter 1's columns, those whose clip lamp rows are
                      all red
  other_columns       columns right of meter 1 with a run above 6 rows
"""
import re
import sys

import numpy
from PIL import Image

shot = numpy.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
log = open(sys.argv[2], errors="replace").read()

H, W = shot.shape[0] - 1, shot.shape[1] - 1
m, b = 4, 3
meter_row = 2 * b + 125
logo_h = int(0.7 * meter_row)
logo_w = int(247 * logo_h / 183)
inset = (meter_row - logo_h) // 2
x2 = logo_w + 2 * inset + m + m + 1
xC1 = W - m - 235 - (2 * m + 1)
left, top = x2 + b, m + b
right, bottom = xC1 - b, meter_row + m - b
inside = shot[top:bottom + 1, left:right + 1]

CLIP_ROWS = range(3, 7)
BAR_LAST = 118

levels = {}
for line in log.splitlines():
    found = re.search(r"Meter (\d+): level (\d+) table (\d+)", line)
    if found:
        levels[int(found.group(1))] = (int(found.group(2)), int(found.group(3)))
level, table = levels.get(1, (-1, -1))
print("level", level)
print("table", table)
print("dumped_others", sum(1 for n, (v, _) in levels.items() if n != 1 and v > 0))

high = inside.max(axis=2)
low = inside.min(axis=2)
lit = (high >= 128) & (high - low >= 100)


def longest_run(column):
    best, best_end, run = 0, -1, 0
    for y, on in enumerate(column):
        run = run + 1 if on else 0
        if run > best:
            best, best_end = run, y
    return best, best_end


runs = [longest_run(lit[:, x]) for x in range(lit.shape[1])]
bar = []
for x, (length, _) in enumerate(runs):
    if length > 6:
        bar.append(x)
    elif bar:
        break
print("bar_columns", len(bar))
print("lit_height", int(numpy.median([runs[x][0] for x in bar])) if bar else 0)
print("bar_bottom", max(runs[x][1] for x in bar) if bar else -1)


def red(pixel):
    return pixel[0] >= 200 and pixel[1] < 60 and pixel[2] < 60


print("clip_lit", sum(1 for x in bar if all(red(inside[y, x]) for y in CLIP_ROWS)))
after = bar[-1] + 1 if bar else 0
print("other_columns", sum(1 for x in range(after, lit.shape[1]) if runs[x][0] > 6))
