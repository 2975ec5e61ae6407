#!/usr/bin/python3
"""Independent model of one rendered crossfade seam.

Reads a JSON description written by the fade tests: the disk image, the
sample width, the outgoing and incoming region lists and the track's list
after the render, each region with the byte offsets of its file's clusters
in the image. Every source cluster is first checked against the bytes the
test wrote. Then, over the checked range, the track's audio read back from
the image must equal the outgoing audio faded out and the incoming audio
faded in with the render queue's ramps:

  gain steps  s = 0x7FFFFF // fadeTime (the tests use fade times that divide
  0x7FFFFF, so the ramps end exactly at the end of the window, the fade-in
  reaching full gain on the sample after it);
  before the window: outgoing audio, exact; incoming silent;
  k = t - fadeStart in [0, fadeTime): outgoing x (0x7FFFFF - s*k), incoming
  x s*k, each a fraction of 2147483647 after scaling by 256, rounded to the
  nearest integer (24-bit samples are scaled by 256 first and shifted back);
  after the window: incoming audio, exact; outgoing silent;
  sums saturate at the sample range.
Outside the reported span ("span") the track must play what the list
held before the render ("before").
With a second seam ("second": start and time), from its start the new
audio fades out and the old fades in the same way.

Prints "OK" or the first mismatches; exits 1 on a mismatch.
"""
import json
import sys

import numpy as np

D = 2147483647
UNITY = 0x7FFFFF


def decode(raw, width):
    if width == 2:
        return np.frombuffer(raw.tobytes(), dtype="<i2").astype(np.int64)
    b = raw.reshape(-1, 3).astype(np.int64)
    v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
    return np.where(v >= 1 << 23, v - (1 << 24), v)


def nearest(num):
    """num / D rounded to the nearest integer (D is odd: no ties)."""
    half = (D - 1) // 2
    pos = (num + half) // D
    neg = -((-num + half) // D)
    return np.where(num >= 0, pos, neg)


def faded(x, gain, width):
    g = gain * 256
    if width == 2:
        return nearest(g * x)
    return nearest(g * (x * 256)) >> 8


def play(regions, img, width, spc, a, b):
    """The list's audio from timeline sample a to b inclusive (gaps silent)."""
    out = np.zeros(b - a + 1, dtype=np.int64)
    for r in regions:
        start, length, offset = r["start"], r["length"], r["offset"]
        lo, hi = max(a, start), min(b, start + length - 1)
        if lo > hi:
            continue
        first = offset + (lo - start)
        last = offset + (hi - start)
        c0, c1 = first // spc, last // spc
        if c1 >= len(r["clusters"]):
            raise SystemExit("region at %d reaches past its file's %d clusters" % (start, len(r["clusters"])))
        data = np.concatenate([
            decode(img[o:o + spc * width], width) for o in r["clusters"][c0:c1 + 1]
        ])
        base = c0 * spc
        out[lo - a:hi - a + 1] = data[first - base:last - base + 1]
    return out


def main():
    d = json.load(open(sys.argv[1]))
    img = np.fromfile(d["image"], dtype=np.uint8) if d.get("small") else np.memmap(d["image"], dtype=np.uint8, mode="r")
    width, spc = d["width"], d["spc"]

    for path, offsets in d.get("written", []):
        wrote = np.fromfile(path, dtype=np.uint8)
        n = spc * width
        for i, o in enumerate(offsets):
            if not np.array_equal(img[o:o + n], wrote[i * n:(i + 1) * n]):
                print("source cluster %d of %s not found at byte %d" % (i, path, o))
                return 1

    a, b = d["from"], d["to"]
    old = play(d["out"], img, width, spc, a, b)
    new = play(d["in"], img, width, spc, a, b)
    got = play(d["result"], img, width, spc, a, b)
    t = np.arange(a, b + 1, dtype=np.int64)
    fade = d["fade"]
    if True:
        T = fade["time"]
        s = UNITY // T
        k = t - fade["start"]
        # A ramp runs while its gain has not passed the end: the fade-in
        # includes the sample at full gain, the fade-out the one at zero.
        inside = (k >= 0) & (k <= T)
        kk = np.clip(k, 0, T)
        out_part = np.where(k < 0, old, np.where(inside, faded(old, UNITY - s * kk, width), 0))
        in_part = np.where(k < 0, 0, np.where(inside, faded(new, s * kk, width), new))
        second = d.get("second")
        if second is not None:
            # The second seam: the new audio fades out, the old comes back.
            T2 = second["time"]
            s2 = UNITY // T2
            k2 = t - second["start"]
            inside2 = (k2 >= 0) & (k2 <= T2)
            kk2 = np.clip(k2, 0, T2)
            out_part = np.where(k2 < 0, out_part, np.where(inside2, faded(old, s2 * kk2, width), old))
            in_part = np.where(k2 < 0, in_part, np.where(inside2, faded(new, UNITY - s2 * kk2, width), 0))
        top = (1 << (8 * width - 1)) - 1
        want = np.clip(out_part + in_part, -top - 1, top)
        # Outside the reported span the track is as it was.
        lo, hi = d["span"]
        before = play(d["before"], img, width, spc, a, b)
        want = np.where((t >= lo) & (t <= hi), want, before)
    bad = np.nonzero(got != want)[0]
    if len(bad):
        for i in bad[:8]:
            print("t=%d got %d want %d (old %d new %d)" % (t[i], got[i], want[i], old[i], new[i]))
        print("%d of %d samples differ" % (len(bad), len(t)))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
