#!/usr/bin/env python3
"""Reference model of the identifier generator (RANROT-W): seeding by
xorshift, 97 warm-up steps, two interleaved lagged sequences with rotation,
outputs built as doubles in [1, 2). Usage: ranrot.py SEED COUNT
Prints COUNT outputs of Random() as 17-digit decimals, one a line."""
import struct
import sys

M = 0xFFFFFFFF


def rotl(x, r):
    return ((x << r) | (x >> (32 - r))) & M


def main():
    seed, count = int(sys.argv[1]) & M, int(sys.argv[2])
    if seed == 0:
        seed = M
    words = []
    for _ in range(34):
        seed ^= (seed << 13) & M
        seed ^= seed >> 17
        seed ^= (seed << 5) & M
        words.append(seed)
    buf = [[words[2 * i], words[2 * i + 1]] for i in range(17)]
    state = {"p1": 0, "p2": 10, "bits": (0x3FF80000 << 32)}

    def step():
        p1, p2 = state["p1"], state["p2"]
        y = (rotl(buf[p1][0], 19) + buf[p2][0]) & M
        z = (rotl(buf[p1][1], 27) + buf[p2][1]) & M
        buf[p1][0], buf[p1][1] = z, y
        state["p1"] = 16 if p1 - 1 < 0 else p1 - 1
        state["p2"] = 16 if p2 - 1 < 0 else p2 - 1
        state["bits"] = (((y & 0xFFFFF) | 0x3FF00000) << 32) | z

    for _ in range(97):
        step()
    for _ in range(count):
        value = struct.unpack("<d", struct.pack("<Q", state["bits"]))[0] - 1.0
        step()
        print("%.17g" % value)


if __name__ == "__main__":
    main()
