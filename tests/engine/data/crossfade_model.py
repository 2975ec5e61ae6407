#!/usr/bin/python3
"""Reads a track's audio back from a disk image and compares it with a model
of a crossfaded edit.

Input (stdin), one item a line:
  image PATH                 the disk image
  format SPC BPS             samples per cluster, bytes per sample (2 or 3)
  range FROM TO              timeline samples compared (inclusive)
  region LIST START LENGTH OFFSET FADE C0 C1 ...
                             a region of list LIST: timeline START, LENGTH
                             samples from file sample OFFSET; FADE 1 marks a
                             rendered fade region; Ci is the image byte offset
                             of file cluster i
  copy FROM TO LIST          the model: LIST's audio as it is
  fade FROM TO WS T IN OUT   the model: a crossfade whose window starts at WS
                             and lasts T samples: IN fades in, OUT fades out
                             ("-" for silence), with the render queue's
                             24-bit gain ramps; T 0 cuts from OUT to IN at WS
  mask NAME LIST FROM TO     NAME is LIST's audio silenced from FROM to TO
                             (material an edit removes before rendering)
  check LIST                 compares LIST with the model: exact samples in
                             regions that are not fade regions, within
                             TOLERANCE in fade regions

Prints "OK <samples compared> <largest difference>" or the first mismatches.
"""
import sys

import numpy as np

UNITY = 0x7FFFFF
TOLERANCE = 2


def decode(raw, bps):
    raw = raw.reshape(-1, bps).astype(np.int64)
    if bps == 3:
        v = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
        return np.where(v >= 1 << 23, v - (1 << 24), v)
    v = raw[:, 0] | (raw[:, 1] << 8)
    return np.where(v >= 1 << 15, v - (1 << 16), v)


def main():
    image = None
    spc = bps = 0
    lo = hi = 0
    regions = {}
    model = []
    checks = []
    masks = {}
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
        elif f[0] == "region":
            regions.setdefault(f[1], []).append(
                (int(f[2]), int(f[3]), int(f[4]), int(f[5]), [int(c) for c in f[6:]]))
        elif f[0] == "copy":
            model.append(("copy", int(f[1]), int(f[2]), f[3]))
        elif f[0] == "fade":
            model.append(("fade", int(f[1]), int(f[2]), int(f[3]), int(f[4]), f[5], f[6]))
        elif f[0] == "mask":
            masks[f[1]] = (f[2], int(f[3]), int(f[4]))
        elif f[0] == "check":
            checks.append(f[1])

    disk = np.memmap(image, dtype=np.uint8, mode="r")
    n = hi - lo + 1

    def audio(name):
        out = np.zeros(n, dtype=np.int64)
        fade = np.zeros(n, dtype=bool)
        covered = np.zeros(n, dtype=bool)
        if name == "-":
            return out, fade
        for start, length, offset, isfade, clusters in regions.get(name, []):
            a = max(start, lo)
            b = min(start + length - 1, hi)
            t = a
            while t <= b:
                fs = offset + (t - start)
                ci, within = divmod(fs, spc)
                take = min(spc - within, b - t + 1)
                if ci >= len(clusters):
                    sys.exit("region of %s at %d: file cluster %d not given" % (name, start, ci))
                base = clusters[ci] + within * bps
                i = t - lo
                if covered[i:i + take].any():
                    sys.exit("regions of %s overlap at %d" % (name, t))
                out[i:i + take] = decode(np.asarray(disk[base:base + take * bps]), bps)
                fade[i:i + take] = bool(isfade)
                covered[i:i + take] = True
                t += take
        return out, fade

    lists = {}

    def get(name):
        if name not in lists:
            if name in masks:
                src, a, b = masks[name]
                x = get(src).copy()
                x[max(a - lo, 0):max(b - lo + 1, 0)] = 0
                lists[name] = (x, None)
            else:
                lists[name] = audio(name)
        return lists[name][0]

    expected = np.zeros(n, dtype=np.int64)
    for m in model:
        if m[0] == "copy":
            _, a, b, name = m
            expected[a - lo:b - lo + 1] = get(name)[a - lo:b - lo + 1]
        else:
            _, a, b, ws, T, src_in, src_out = m
            t = np.arange(a, b + 1, dtype=np.int64)
            d = t - ws
            if T:
                step = UNITY // T
                gin = np.where(d < 0, 0, np.minimum(UNITY, step * np.maximum(d, 0)))
                gout = np.where(d < 0, UNITY, np.maximum(0, UNITY - step * np.maximum(d, 0)))
            else:
                # No crossfade length: a cut at the window's start.
                gin = np.where(d < 0, 0, UNITY)
                gout = np.where(d < 0, UNITY, 0)
            x_in = get(src_in)[a - lo:b - lo + 1]
            x_out = get(src_out)[a - lo:b - lo + 1]
            mix = (x_in * gin + x_out * gout) / float(UNITY)
            expected[a - lo:b - lo + 1] = np.rint(mix).astype(np.int64)

    worst = 0
    compared = 0
    for name in checks:
        got, fade = audio(name)
        diff = np.abs(got - expected)
        bad = np.where(fade, diff > TOLERANCE, diff != 0)
        compared += n
        if bad.any():
            idx = np.nonzero(bad)[0][:8]
            for i in idx:
                print("MISMATCH %s t=%d got=%d expected=%d fade=%d" %
                      (name, lo + i, got[i], expected[i], int(fade[i])))
            print("BAD %d of %d" % (int(bad.sum()), n))
            return 1
        worst = max(worst, int(diff.max()) if n else 0)
    print("OK %d %d" % (compared, worst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
