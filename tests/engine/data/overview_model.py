#!/usr/bin/python3
"""Recomputes a track's waveform overview from its audio on a disk image:
the peak of every 512-sample block of the timeline.

Input (stdin), one item a line:
  image PATH                 the disk image
  format SPC BPS             samples per cluster, bytes per sample (2 or 3)
  range FROM TO              the overview indices reported, FROM to TO - 1
                             (index i holds timeline samples 512 i to
                             512 i + 511, unbiased)
  zero Z                     the biased timeline position of sample 0
  region LIST START LENGTH OFFSET FADE C0 C1 ...
                             a region of list LIST: biased timeline START,
                             LENGTH samples from file sample OFFSET; Ci is
                             the image byte offset of file cluster i (FADE
                             is not used here)

Prints three lines a list:
  peaks LIST P0 P1 ...       the largest magnitude of each block's samples
                             taken as signed 16-bit values (their two most
                             significant bytes, -32768 read as 0), or -1
                             where no region covers any sample of the block
  low LIST L0 L1 ...         the least peak of any 512-sample window that
  high LIST H0 H1 ...        starts within one block of the block's own
                             start, and the greatest (-1 for a window no
                             region covers); bounds taken on a 64-sample
                             grid, the least one from the seven whole
                             64-sample parts every such window holds and
                             the greatest from the nine it touches
The caller maps peaks to levels through the level table the recorder uses.
"""
import sys

import numpy as np

BLOCK = 512
PART = 64
PARTS = BLOCK // PART
REACH = PARTS  # how far a window may start from its block, in parts


def decode16(raw, bps):
    """The two most significant bytes of each sample as a signed value."""
    raw = raw.reshape(-1, bps).astype(np.int32)
    v = raw[:, bps - 2] | (raw[:, bps - 1] << 8)
    return np.where(v >= 1 << 15, v - (1 << 16), v)


def main():
    image = None
    spc = bps = 0
    lo = hi = 0
    zero = 0
    regions = {}
    order = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "image":
            image = f[1]
        elif f[0] == "format":
            spc, bps = int(f[1]), int(f[2])
        elif f[0] == "range":
            lo, hi = int(f[1]), int(f[2])
        elif f[0] == "zero":
            zero = int(f[1])
        elif f[0] == "region":
            if f[1] not in regions:
                order.append(f[1])
                regions[f[1]] = []
            regions[f[1]].append((int(f[2]), int(f[3]), int(f[4]), [int(c) for c in f[6:]]))
        elif f[0] == "list":
            # A list with no region at all.
            if f[1] not in regions:
                order.append(f[1])
                regions[f[1]] = []
    if image is None or spc <= 0 or bps not in (2, 3) or hi <= lo:
        print("BAD INPUT")
        return 1
    disk = np.memmap(image, dtype=np.uint8, mode="r")
    # One block more either side for the windows of the first and last.
    lo -= 1
    hi += 1
    first = lo * BLOCK
    n = (hi - lo) * BLOCK
    for name in order:
        audio = np.zeros(n, dtype=np.int32)
        covered = np.zeros(n, dtype=bool)
        for start, length, offset, clusters in regions[name]:
            t0 = start - zero
            a = max(t0, first)
            b = min(t0 + length, first + n)
            t = a
            while t < b:
                at = offset + (t - t0)
                c, k = divmod(at, spc)
                if c >= len(clusters):
                    print("PAST FILE %s %d" % (name, t))
                    return 1
                run = min(b - t, spc - k)
                byte = clusters[c] + k * bps
                s = decode16(np.asarray(disk[byte:byte + run * bps]), bps)
                audio[t - first:t - first + run] = s
                covered[t - first:t - first + run] = True
                t += run
        mag = np.abs(audio)
        mag = np.where(mag == 1 << 15, 0, mag)
        mag = np.where(covered, mag, -1)
        peaks = mag.reshape(-1, BLOCK).max(axis=1)[1:-1]
        part = mag.reshape(-1, PART).max(axis=1)
        blocks = hi - lo - 2
        view = np.lib.stride_tricks.sliding_window_view
        # For a window starting at part j: the peak of the seven whole
        # parts every window from inside part j holds, and of the nine it
        # touches (the last parts have no window: -1 and their own).
        whole = np.full(len(part), -1, dtype=np.int64)
        touched = part.astype(np.int64).copy()
        whole[:len(part) - PARTS + 1] = view(part[1:], PARTS - 1).max(axis=1)[:len(part) - PARTS + 1]
        touched[:len(part) - PARTS] = view(part, PARTS + 1).max(axis=1)
        # Windows from a block before block i + 1 (the caller's block i) to
        # a block after it.
        starts = np.arange(blocks) * PARTS + PARTS - REACH
        span = 2 * REACH + 1
        low = view(whole, span)[starts].min(axis=1)
        high = view(touched, span)[starts].max(axis=1)
        print("peaks " + name + " " + " ".join(str(int(p)) for p in peaks))
        print("low " + name + " " + " ".join(str(int(p)) for p in low))
        print("high " + name + " " + " ".join(str(int(p)) for p in high))
    return 0


if __name__ == "__main__":
    sys.exit(main())
