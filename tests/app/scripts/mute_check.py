#!/usr/bin/env python3
"""Judges track mutes by what the card played: two playbacks of a take of
two sines, the first with track 1 muted, the second with no track muted.

usage: mute_check.py OUTPUT.wav F1 F2
  OUTPUT.wav  the card's output file (24-bit; channel n plays track n)
  F1 F2       the sines' frequencies in Hz on tracks 1 and 2

The output is cut into windows of a tenth of a second (at 48 kHz); in each,
a channel carries its sine when its level is above 1 % of full scale and
the strongest bin of its spectrum lies within 10 Hz of the sine, and is
silent when its level is below 0.01 % of full scale. Prints one
"key value" line each:
  muted       windows where channel 1 is silent and channel 2 carries F2
  first_muted the first of them (-1: none)
  last_muted  the last of them (-1: none)
  both_after  windows after last_muted where both channels carry their
              sine
  one_only    windows where channel 1 carries F1 and channel 2 is silent
  windows     windows judged
  trace       each window's kind: b both, m muted, 1 channel 1 alone, .
              anything else (for the reader of a failure)
  levels      each window's two levels in thousandths of full scale and
              strongest frequencies, "l1/l2@f1/f2"
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples  # noqa: E402

RATE = 48000
WINDOW = 4800
FULL = float(1 << 23)


def carries(x, freq):
    x = x.astype(np.float64)
    if np.sqrt(np.mean(x**2)) < 0.01 * FULL:
        return False
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    peak = np.argmax(spectrum) * RATE / len(x)
    return abs(peak - freq) <= 10


def level(x):
    return int(1000 * np.sqrt(np.mean(x.astype(np.float64) ** 2)) / FULL)


def peak(x):
    spectrum = np.abs(np.fft.rfft(x.astype(np.float64) * np.hanning(len(x))))
    return int(np.argmax(spectrum) * RATE / len(x))


def silent(x):
    return np.sqrt(np.mean(x.astype(np.float64) ** 2)) < 1e-4 * FULL


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    out = take_samples.wav24(sys.argv[1])
    f1, f2 = float(sys.argv[2]), float(sys.argv[3])
    if out.shape[1] < 2:
        raise SystemExit("the output has fewer than two channels")
    count = len(out) // WINDOW
    kinds = []
    levels = []
    for k in range(count):
        w = out[k * WINDOW : (k + 1) * WINDOW]
        one, two = w[:, 0], w[:, 1]
        levels.append("%d/%d@%d/%d" % (level(one), level(two), peak(one), peak(two)))
        if silent(one) and carries(two, f2):
            kinds.append("muted")
        elif carries(one, f1) and carries(two, f2):
            kinds.append("both")
        elif carries(one, f1) and silent(two):
            kinds.append("one")
        else:
            kinds.append("")
    muted = [k for k, kind in enumerate(kinds) if kind == "muted"]
    first, last = (muted[0], muted[-1]) if muted else (-1, -1)
    both_after = sum(1 for k in range(last + 1, count) if kinds[k] == "both") if muted else 0
    print("muted", len(muted))
    print("first_muted", first)
    print("last_muted", last)
    print("both_after", both_after)
    print("one_only", kinds.count("one"))
    print("windows", count)
    print("trace", "".join({"both": "b", "muted": "m", "one": "1"}.get(kind, ".") for kind in kinds))
    print("levels", " ".join(levels))


if __name__ == "__main__":
    main()
