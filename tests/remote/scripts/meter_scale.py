#!/usr/bin/env python3
"""Checks the meters' segment table against its dB column.

Reads lines "VALUE LOWEST HIGHEST" (the table the recorder built) on stdin.
Each segment's lowest reading, as a level against full scale 32767, must
round to the dB figure of its row (to the figure's own precision); the
ranges must join without a gap and end at 32767. Prints "OK", or one line
per mismatch and exits 1.
"""
import math
import sys

FULL_SCALE = 32767
# The dB column: the level of each segment's lowest reading (segment 0,
# nothing lit, has none).
DB = [None, "-58.9", "-56.9", "-54.9", "-50", "-45", "-40", "-35", "-30", "-25", "-20",
      "-18", "-16", "-14", "-12", "-10", "-8", "-6", "-4.5", "-3", "-1.5"]


def main():
    rows = [tuple(int(x) for x in line.split()) for line in sys.stdin if line.strip()]
    bad = []
    if [r[0] for r in rows] != list(range(21)):
        bad.append("values are not 0 to 20: %r" % [r[0] for r in rows])
    for i, (value, lowest, highest) in enumerate(rows):
        if i == 0 and lowest != 0:
            bad.append("segment 0 starts at %d, not 0" % lowest)
        if i > 0 and lowest != rows[i - 1][2] + 1:
            bad.append("segment %d starts at %d, not after %d" % (value, lowest, rows[i - 1][2]))
        if DB[value] is None:
            continue
        decimals = len(DB[value].split(".")[1]) if "." in DB[value] else 0
        level = 20 * math.log10(lowest / FULL_SCALE)
        if round(level, decimals) != float(DB[value]):
            bad.append("segment %d: lowest reading %d is %.3f dB, the column says %s" % (value, lowest, level, DB[value]))
    if rows and rows[-1][2] != FULL_SCALE:
        bad.append("the last segment ends at %d" % rows[-1][2])
    for line in bad:
        print(line)
    if not bad:
        print("OK")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
