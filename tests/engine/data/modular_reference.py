#!/usr/bin/python3
# Reference for the engine's circular offsets and 24-bit counters, written
# as plain modular arithmetic. Reads one case a line, prints one result a
# line:
#   add X OFFSET FIRST LAST   -> first + (x - first + offset) mod span
#   sub X OFFSET FIRST LAST   -> first + (x - first - offset) mod span
#   cadd A B / csub A B       -> (a +/- b) mod 2^24 as a signed 24-bit value
import sys


def signed24(v):
    v &= 0xFFFFFF
    return v - 0x1000000 if v >= 0x800000 else v


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    op, args = f[0], [int(a) for a in f[1:]]
    if op in ("add", "sub"):
        x, offset, first, last = args
        span = last - first + 1
        step = offset if op == "add" else -offset
        print(first + (x - first + step) % span)
    elif op == "cadd":
        print(signed24(args[0] + args[1]))
    elif op == "csub":
        print(signed24(args[0] - args[1]))
