#!/usr/bin/env python3
"""Finds each channel of an imported sound file in the audio files copied
off the recording disk.

usage: import_check.py SOURCE.wav FILE...
  SOURCE.wav  the file that was imported (24-bit WAV)
  FILE        an audio file copied off the recording disk (its samples from
              the start of its data chunk to the end of the file)

Prints one line for each channel of SOURCE:
  channel C FILE MATCHED FRAMES PEAK
where FILE is the index of the file whose samples from its data chunk's
start equal the channel's over the most frames (-1: none equal at its
first sample), MATCHED that count, FRAMES the channel's frames and PEAK the
largest magnitude among them (noise, not silence).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples as t  # noqa: E402


def main():
    source = t.wav24(sys.argv[1])
    files = [t.decode24(t.chunk(path, b"data", True)[0]) for path in sys.argv[2:]]
    for c in range(source.shape[1]):
        want = source[:, c]
        best, matched = -1, 0
        for i, got in enumerate(files):
            n = min(len(got), len(want))
            if n == 0 or got[0] != want[0]:
                continue
            equal = int(np.count_nonzero(got[:n] == want[:n]))
            if equal > matched:
                best, matched = i, equal
        print("channel %d %d %d %d %d" % (c, best, matched, len(want), int(np.abs(want).max())))


if __name__ == "__main__":
    main()
