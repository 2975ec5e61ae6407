#!/usr/bin/env python3
"""Judges files exported from a take against the sound the card's input
heard when the take was recorded.

usage: export_check.py INPUT.wav REC_IN CHANNEL=FILE...
       export_check.py --cd REFERENCE.wav FILE.wav
  INPUT.wav   the card's input file (24-bit; channel n is what track n heard)
  REC_IN      the input frame the take starts at (its song time)
  CHANNEL     the input channel (from 0) the file's track recorded

Each file must be a mono 24-bit WAV. Its frames are compared with the
input's channel from REC_IN on: the take's frames equal the input up to
where the cards stopped, and every frame after that is silent (a take's
region plays its last cluster whole; white noise has no run of zeros).
Prints one line per file, "file CHANNEL N M S T": N the file's frames, M
the leading frames equal to the input, S the frames after them that are
zero, and T the broadcast-wave time reference (-1: no "bext" chunk).

With --cd, FILE.wav is a 16-bit stereo CD-audio export and REFERENCE.wav
the input's first two channels from the take's start, converted to 44.1 kHz
16-bit by sox. The two converters differ in their filters and dither, so the
judge is the correlation over the first three seconds: one line per
channel, "cd CHANNEL OWN OTHER", the correlation with the reference's same
channel and with its other one, in thousandths.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples  # noqa: E402

import numpy as np  # noqa: E402


def time_reference(path):
    try:
        bext, _ = take_samples.chunk(path, b"bext")
    except SystemExit:
        return -1
    low, high = struct.unpack("<II", bext[338:346])
    return low | high << 32


def wav16(path):
    fmt, _ = take_samples.chunk(path, b"fmt ")
    channels, bits = struct.unpack("<H", fmt[2:4])[0], struct.unpack("<H", fmt[14:16])[0]
    if bits != 16:
        raise SystemExit(f"{path}: {bits}-bit, not 16-bit")
    samples = take_samples.decode16(take_samples.chunk(path, b"data")[0])
    return samples[: len(samples) - len(samples) % channels].reshape(-1, channels).astype(float)


def cd(reference, path):
    ref, got = wav16(reference), wav16(path)
    n = 3 * 44100
    if got.shape[1] != 2 or len(got) < n or len(ref) < n:
        raise SystemExit(f"{path}: {got.shape[1]} channels, {len(got)} frames")
    for c in range(2):
        own = np.corrcoef(got[:n, c], ref[:n, c])[0, 1]
        other = np.corrcoef(got[:n, c], ref[:n, 1 - c])[0, 1]
        print("cd", c, int(round(own * 1000)), int(round(other * 1000)))
    return 0


def main(argv):
    if argv[1] == "--cd":
        return cd(argv[2], argv[3])
    inp = take_samples.wav24(argv[1])
    rec_in = int(argv[2])
    for spec in argv[3:]:
        channel, _, path = spec.partition("=")
        channel = int(channel)
        frames = take_samples.wav24(path)
        if frames.shape[1] != 1:
            raise SystemExit(f"{path}: {frames.shape[1]} channels, not 1")
        got = frames[:, 0]
        want = inp[rec_in : rec_in + len(got), channel]
        same = np.append(got[: len(want)] == want, False)
        matched = int(np.argmin(same))
        silent = int(np.count_nonzero(got[matched:] == 0))
        print("file", channel, len(got), matched, silent, time_reference(path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
