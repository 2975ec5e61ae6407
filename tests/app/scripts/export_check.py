#!/usr/bin/env python3
"""Judges mono files exported from a take against the sound the card's
input heard when the take was recorded.

usage: export_check.py INPUT.wav REC_IN CHANNEL=FILE...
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


def main(argv):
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
