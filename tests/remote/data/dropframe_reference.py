#!/usr/bin/python3
"""Drop-frame numbering of every frame of a day at 30 frames a second, by
the usual counting formula (a different route from the recorder's per-hour,
per-ten-minute and per-minute blocks), vectorised with numpy.

usage: dropframe_reference.py OUT

OUT gets, for frame counts 0 to 2,589,407 in order, one little-endian
32-bit word each: hours << 24 | minutes << 16 | seconds << 8 | frames.
"""
import sys

import numpy as np

FRAMES_PER_10_MIN = 17982
FRAMES_PER_MIN = 1798
DAY = 2589408

total = np.arange(DAY, dtype=np.int64)
tens, rest = np.divmod(total, FRAMES_PER_10_MIN)
# Two numbers are skipped in each minute of a block but its first.
skipped = 18 * tens + np.where(rest > 1, 2 * ((rest - 2) // FRAMES_PER_MIN), 0)
number = total + skipped
frames = number % 30
seconds = (number // 30) % 60
minutes = (number // 1800) % 60
hours = number // 108000
word = (hours << 24) | (minutes << 16) | (seconds << 8) | frames
word.astype('<u4').tofile(sys.argv[1])
