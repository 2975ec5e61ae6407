#!/usr/bin/python3
"""Independent model of a gain change over the edit selection.

Reads a job file:
    format <bytes per sample> <samples per cluster>
    gain <begin dB> <end dB> <selection start> <selection length>
    region <start> <file offset> <length> <source raw> <result raw>

<source raw> holds the source region's clusters, whole, from the one the
region starts in; <result raw> the new file's clusters as read back from
the disk. Prints "OK <regions>" when every result cluster equals the
model, else the first difference.

The model: the gain and fade words are 24-bit fractions of a linear gain of
16 (8,388,607 full scale); a region is cut into clusters on the 16-sample
grid and handled 32 clusters a batch; each batch starts from the gain at
its first cluster's start, recomputed into a 24-bit word; the gain moves by
the 24.24-bit fade word after every sample, across the clusters of a batch.
A sample is multiplied in exact integer arithmetic, rounded to the nearest
(24-bit samples scaled by 256 and shifted back), 0 while the gain is
negative, and saturated at the sample range.
"""
import math
import sys

import numpy as np

FULL = 8388607
SPAN = 1 << 24
BATCH = 32


def fraction(linear):
    x = linear / 16 * FULL
    if x >= FULL + 1:
        v = FULL
    elif x <= -0x800000:
        v = -0x800000
    else:
        v = min(int(x), FULL)
    return v & 0xFFFFFF


def signed24(w):
    w &= 0xFFFFFF
    return w - SPAN if w >= 0x800000 else w


def plan(begin_db, end_db, n_start, n_length):
    begin = 10 ** (begin_db / 20)
    end = 10 ** (end_db / 20)
    p = {"begin": begin, "slope": 0.0, "gf": fraction(begin), "ff": 0, "fx": 0, "n_start": n_start}
    if begin != end and n_length > 0:
        slope = (end - begin) / n_length
        x = slope / 16 * FULL
        if slope < 0:
            x += SPAN
        whole = math.trunc(x)
        p["slope"] = slope
        p["ff"] = int(whole) & 0xFFFFFF
        p["fx"] = int((x - whole) * SPAN) & 0xFFFFFF
    return p


def read(path, ratio):
    raw = np.fromfile(path, dtype=np.uint8)
    n = len(raw) // ratio
    b = raw[: n * ratio].reshape(n, ratio).astype(np.int64)
    v = b[:, 0] | (b[:, 1] << 8)
    if ratio == 3:
        v = v | (b[:, 2] << 16)
    top = 1 << (8 * ratio - 1)
    return np.where(v >= top, v - 2 * top, v)


def entries(offset, length, spc):
    """The cut of a region: how many clusters it spans on the 16-sample grid."""
    in_units = (offset % spc) // 16
    remaining = length // 16
    count = 0
    while True:
        count += 1
        if spc // 16 < in_units + remaining:
            remaining -= spc // 16 - in_units
            in_units = 0
        else:
            return count


def gained(x, g, ratio):
    """x and g as object arrays of Python ints."""
    if ratio == 3:
        d = FULL * 4096
        y = ((x * g + d // 2) // d) >> 8
        lo, hi = -0x800000, 0x7FFFFF
    else:
        d = FULL * (1 << 20)
        y = (x * g + d // 2) // d
        lo, hi = -0x8000, 0x7FFF
    y = np.where(g < 0, 0, y)
    return np.clip(y.astype(np.int64), lo, hi)


def model_region(p, ratio, spc, start, offset, length, source):
    count = entries(offset, length, spc)
    in_units = (offset % spc) // 16
    first_start = start - in_units * 16
    step = (signed24(p["ff"]) << 24) + p["fx"]
    out = []
    for b0 in range(0, count, BATCH):
        n = min(BATCH, count - b0)
        list_start = first_start + b0 * spc
        if p["slope"] != 0.0:
            gain = p["begin"] - float(p["n_start"] - list_start) * p["slope"]
            gf = fraction(gain)
        else:
            gf = p["gf"]
        g0 = signed24(gf) << 24
        samples = n * spc
        g = np.array([g0 + step * k for k in range(samples)], dtype=object)
        x = source[b0 * spc : b0 * spc + samples].astype(object)
        out.append(gained(x, g, ratio))
    return np.concatenate(out), count


def main():
    ratio = spc = 0
    p = None
    regions = 0
    with open(sys.argv[1]) as job:
        for line in job:
            f = line.split()
            if not f:
                continue
            if f[0] == "format":
                ratio, spc = int(f[1]), int(f[2])
            elif f[0] == "gain":
                p = plan(float(f[1]), float(f[2]), int(f[3]), int(f[4]))
            elif f[0] == "region":
                start, offset, length = int(f[1]), int(f[2]), int(f[3])
                source = read(f[4], ratio)
                result = read(f[5], ratio)
                want, count = model_region(p, ratio, spc, start, offset, length, source)
                if len(result) != count * spc:
                    print("region %d: %d samples, model %d" % (regions, len(result), count * spc))
                    return
                bad = np.nonzero(result != want)[0]
                if len(bad):
                    i = bad[0]
                    print("region %d sample %d: %d, model %d (%d differ)" % (regions, i, result[i], want[i], len(bad)))
                    return
                regions += 1
    print("OK %d" % regions)


if __name__ == "__main__":
    main()
