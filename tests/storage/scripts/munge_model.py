#!/usr/bin/python3
"""Renders crossfade operations with numpy and compares them with a disk image.

An independent model of the host renderer's fixed-point arithmetic. The job
file holds, one record a line:

    format RATIO LIMIT CLUSTER_BYTES     bytes per sample (3: 24-bit, else 16),
                                         the source sample limit, cluster size
    disk ID PATH                         the image of disk ID
    op DISK CLUSTER OUT                  a destination cluster and its out sample
    block DISK CLUSTER IN OUT OFFSET IN_START IN_GAIN IN_STEP OUT_START OUT_GAIN OUT_STEP

Each block line belongs to the op line above it. A cluster c of a disk is
the bytes [c * CLUSTER_BYTES, (c + 1) * CLUSTER_BYTES) of its image. The
sources are read from the images as they are now, so sources must not be
destinations of the same job.

Each destination is the sum of its blocks. A block starts at source sample
s = IN and destination sample d = -OFFSET (a positive OFFSET moves s on by
OFFSET with d = 0) and reads no further than min(OUT, LIMIT); it adds a
fade-in run, a middle run at unity and a fade-out run in turn:
- fade-in (IN_START != -1): s and d first skip to IN + IN_START; its length
  is the least of the room in the destination (out sample - d), the source
  samples left and the samples until the gain reaches unity
  ((0x7FFFFF - gain) // step + 1); none when s >= LIMIT.
- middle: the least of the room, the source left and the samples until the
  fade-out start IN + OUT_START; none when s >= LIMIT.
- fade-out (OUT_START != -1 and IN + OUT_START < LIMIT): the least of the
  room, the source left and the samples until zero gain (gain // -step + 1).
In a ramp, sample i has the 31-bit gain g = clip(gain*256 + i*step*256, 0,
2^31 - 1); a 24-bit sample x adds round(g * x * 256 / (2^31 - 1)) >> 8, a
16-bit one round(g * x / (2^31 - 1)). Sums are clipped to the sample range.

Prints "OK N" (N destinations compared) or the first difference and exits 1.
"""
import sys

import numpy as np

FULL = 2**31 - 1
UNITY = 0x7FFFFF
BIG = 1 << 60


def signed32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def start_gain(g):
    return min(max(signed32(g), 0), UNITY)


def decode(raw, ratio):
    b = np.frombuffer(raw, dtype=np.uint8).astype(np.int64)
    if ratio == 3:
        n = len(b) // 3
        b = b[:n * 3].reshape(n, 3)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        return np.where(v >= 0x800000, v - 0x1000000, v)
    n = len(b) // 2
    b = b[:n * 2].reshape(n, 2)
    v = b[:, 0] | (b[:, 1] << 8)
    return np.where(v >= 0x8000, v - 0x10000, v)


def encode(samples, ratio, size):
    v = samples.astype(np.int64) & (0xFFFFFF if ratio == 3 else 0xFFFF)
    cols = [(v >> (8 * k)) & 0xFF for k in range(ratio)]
    out = np.stack(cols, axis=1).astype(np.uint8).tobytes()
    return out + bytes(size - len(out))


def ramp(acc, src, s, d, n, gain, step, ratio):
    if n <= 0:
        return
    i = np.arange(n, dtype=np.int64)
    g = np.clip(gain * 256 + i * (step * 256), 0, FULL)
    x = src[s:s + n]
    if ratio == 3:
        add = ((g * (x * 256) + FULL // 2) // FULL) >> 8
    else:
        add = (g * x + FULL // 2) // FULL
    acc[d:d + n] += add


def render(op, blocks, images, ratio, limit, cluster_bytes):
    samples = cluster_bytes // ratio
    dest_out = min(op[2], samples)
    acc = np.zeros(samples, dtype=np.int64)
    for (disk, cluster, b_in, b_out, offset, in_start, in_gain, in_step,
         out_start, out_gain, out_step) in blocks:
        src = decode(images.read(disk, cluster), ratio)
        lim = min(limit, samples)
        if offset > 0:
            s, d = b_in + offset, 0
        else:
            s, d = b_in, -offset
        end = min(b_out, lim)
        if in_start != -1:
            start = b_in + in_start
            if s < start:
                d += start - s
                s = start
            g0 = start_gain(in_gain)
            to_full = (UNITY - g0) // in_step + 1 if in_step > 0 else BIG
            n = 0 if s >= lim else max(0, min(dest_out - d, end - s, to_full))
            ramp(acc, src, s, d, n, g0, in_step, ratio)
            s += n
            d += n
        fade_out_at = b_in + out_start if out_start != -1 else BIG
        n = 0 if s >= lim else max(0, min(dest_out - d, end - s, fade_out_at - s))
        acc[d:d + n] += src[s:s + n]
        s += n
        d += n
        if out_start != -1 and fade_out_at < lim:
            g0 = start_gain(out_gain)
            to_zero = g0 // -out_step + 1 if out_step < 0 else BIG
            n = max(0, min(dest_out - d, end - s, to_zero))
            ramp(acc, src, s, d, n, g0, out_step, ratio)
    lo, hi = (-0x800000, 0x7FFFFF) if ratio == 3 else (-0x8000, 0x7FFF)
    return encode(np.clip(acc, lo, hi), ratio, cluster_bytes)


class Images:
    """Clusters read from the disk images on demand (images may be large)."""

    def __init__(self, paths, cluster_bytes):
        self.files = {disk: open(path, "rb") for disk, path in paths.items()}
        self.cluster_bytes = cluster_bytes

    def read(self, disk, cluster):
        f = self.files[disk]
        f.seek(cluster * self.cluster_bytes)
        return f.read(self.cluster_bytes)


def main(job_path):
    paths, ops = {}, []
    ratio = limit = cluster_bytes = None
    with open(job_path) as job:
        for line in job:
            f = line.split()
            if not f:
                continue
            if f[0] == "format":
                ratio, limit, cluster_bytes = (int(v) for v in f[1:4])
            elif f[0] == "disk":
                paths[int(f[1])] = f[2]
            elif f[0] == "op":
                ops.append(([int(v) for v in f[1:4]], []))
            elif f[0] == "block":
                ops[-1][1].append([int(v) for v in f[1:12]])
    images = Images(paths, cluster_bytes)
    for n, (op, blocks) in enumerate(ops):
        want = render(op, blocks, images, ratio, limit, cluster_bytes)
        got = images.read(op[0], op[1])
        if got != want:
            i = next(k for k in range(len(want)) if k >= len(got) or got[k] != want[k])
            print(f"op {n} (disk {op[0]} cluster {op[1]}) differs at byte {i} (sample {i // ratio}): "
                  f"{got[i - i % ratio:i - i % ratio + ratio].hex()} != {want[i - i % ratio:i - i % ratio + ratio].hex()}")
            return 1
    print(f"OK {len(ops)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
