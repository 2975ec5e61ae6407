#!/usr/bin/python3
"""Peer of WaveFormPeerTest: levels and searches of a recorded take, by numpy.

  wave_peer.py make DIR          writes DIR/take.wav with sox (48 kHz, 16 bit:
                                 tone bursts, digital silence, a quiet burst
                                 and a clipped stretch) and DIR/take.raw
  wave_peer.py judge DIR GAP     reads DIR/rows.txt (the 256 "low high" rows)
                                 and DIR/take.raw; writes DIR/expected.bin, the
                                 overview of the take recorded at index 0 and
                                 again at index GAP, and DIR/queries.txt, one
                                 search a line: kind forward pos limit found
                                 result

Levels: the peak magnitude of each 512-sample block, looked up as the
highest row whose low bound is at or below it (a full-scale 32768 counts as
254). A take writes each block's level, and one byte more after its last
block with the same level. Searches walk whole bytes; only 255 is empty.
"""
import subprocess
import sys

import numpy as np

RATE = 48000
BLOCK = 512


def make(folder):
    parts = [
        ["synth", "0.30", "sine", "440", "vol", "0.5"],
        ["synth", "0.20", "sine", "440", "vol", "0"],
        ["synth", "0.15", "sine", "2000", "vol", "0.002"],
        ["synth", "0.25", "sine", "440", "vol", "0"],
        ["synth", "0.10", "square", "100", "vol", "1.0"],
        ["synth", "0.20", "sine", "300", "vol", "0.05", "fade", "t", "0.05", "0.2", "0.1"],
    ]
    names = []
    for i, effects in enumerate(parts):
        name = "%s/part%d.wav" % (folder, i)
        subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "1", name] + effects, check=True)
        names.append(name)
    take = folder + "/take.wav"
    subprocess.run(["sox"] + names + [take], check=True)
    subprocess.run(["sox", take, "-t", "raw", "-e", "signed", "-b", "16", "-L", folder + "/take.raw"], check=True)


def levels_of(samples, lows):
    blocks = len(samples) // BLOCK
    peaks = np.abs(samples[: blocks * BLOCK].astype(np.int32)).reshape(blocks, BLOCK).max(axis=1)
    levels = np.searchsorted(lows, peaks, side="right") - 1
    return np.minimum(levels, 254).astype(np.uint8), peaks


def find(track, last_audible, pos, forward, limit, audible):
    top = len(track) - 1  # the maximum index
    start = min(max(pos // BLOCK if pos >= 0 else -((-pos) // BLOCK), 0), top)
    if limit != 0:
        end = min(max(limit // BLOCK, 0), top)
    else:
        end = min(last_audible + 1, top) if forward else 0
    step = 1 if forward else -1
    i = start
    while (i <= end) if forward else (i >= end):
        if (track[i] != 255) == audible:
            at = i * BLOCK if forward else (i + 1) * BLOCK - 1
            return True, (max(pos, at) if forward else min(pos, at))
        i += step
    return False, pos


def judge(folder, gap):
    lows = np.array([int(line.split()[0]) for line in open(folder + "/rows.txt")])
    samples = np.fromfile(folder + "/take.raw", dtype="<i2")
    levels, _ = levels_of(samples, lows)
    k = len(levels)
    size = gap + k + 200
    track = np.full(size + 1, 255, dtype=np.uint8)  # index size is the maximum
    for at in (0, gap):
        track[at : at + k] = levels
        track[at + k] = levels[-1]
    track[:size].tofile(folder + "/expected.bin")
    last_audible = gap + k
    rng = np.random.default_rng(7)
    with open(folder + "/queries.txt", "w") as out:
        for _ in range(400):
            pos = int(rng.integers(-BLOCK, size * BLOCK))
            limit = 0 if rng.integers(2) == 0 else int(rng.integers(0, size * BLOCK))
            forward = int(rng.integers(2))
            audible = int(rng.integers(2))
            found, result = find(track[:size], last_audible, pos, forward, limit, audible)
            out.write("%d %d %d %d %d %d\n" % (audible, forward, pos, limit, int(found), result))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        judge(sys.argv[2], int(sys.argv[3]))
