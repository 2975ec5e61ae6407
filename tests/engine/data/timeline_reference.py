#!/usr/bin/python3
# Reference for the engine's timeline limits: the sample of timecode
# 23:59:59:29.99 (frames past a rate's last frame are brought down to it) in
# exact fractions, put on an edit grid of GRID samples (rounded down), with
# the timeline bias and the wrap margins. Reads "CODE RATE" lines, prints
# "FIRSTWRAP LASTWRAP FIRSTVALID LASTVALID" lines.
import sys
from fractions import Fraction

GRID = 1000
BIAS = 0x4000000
MARGIN = 0x2000000
FPS = [24, 25, 30, 30, 30, 30, 24, 24]
FREQ = [Fraction(24), Fraction(25), Fraction(30000, 1001), Fraction(30000, 1001),
        Fraction(30), Fraction(30), Fraction(24000, 1001), Fraction(24000, 1001)]
# Drop-frame numbering applies to the 30-frame codes only (a 24-frame count
# has no frames to drop).
DROP = [False, False, False, True, True, False, False, False]


def grid(x):
    return (x // GRID) * GRID


def end_of_day(code, rate):
    fps = FPS[code]
    frames = min(29, fps - 1)
    n = Fraction((23 * 3600 + 59 * 60 + 59) * fps + frames) + Fraction(99, 100)
    if DROP[code]:
        t = 23 * 60 + 59
        n -= 2 * (t - t // 10)
    exact = n / FREQ[code] * rate
    return int(exact + Fraction(1, 2))  # nearest sample, halves up


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    code, rate = int(f[0]), int(f[1])
    end = grid(end_of_day(code, rate)) + BIAS
    print(grid(BIAS - MARGIN), grid(end + MARGIN), grid(BIAS), grid(end))
