#!/usr/bin/env python3
"""Judges a gain change on track 1 and a loop on track 2 of a take by what
the card played back, against the sound the card's input heard.

usage: gain_loop_check.py INPUT.wav OUTPUT.wav IN OUT MARGIN WINDOW
  INPUT.wav   the card's input file (24-bit; channel 1 a sine, channel 2
              noise; its frame i is heard at song time i)
  OUTPUT.wav  the card's output file (24-bit; channel n plays track n)
  IN OUT      the marks, in song time
  MARGIN      frames left out beside each mark (the edits' crossfades)
  WINDOW      frames of each judged window

The last playback is found by channel 2 before IN (noise, which no edit
touched there): its offset ties the output's frames to song time. A card
that ran faster than real time may drop a period, which moves what follows
against the input alike on both channels; levels do not care, and each
window of channel 2 is looked for near its place. Prints one "key value..." line each:
  offset      output frame minus song time of the last playback (-1: none)
  gain        channel 1's level between the marks against the input's
              there, times 10000
  before      the same before IN, times 10000
  after       the same after OUT (before the loop's end), times 10000
  track2      channel 2 between the marks: windows found at their own song
              time, and windows judged
  loops       for each repeat k = 1, 2 after OUT: windows of channel 2 at
              IN + k * (OUT - IN) + j that hold the input's IN + j, and
              windows judged
  kept        channel 2 before IN: windows at their own song time, judged
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slip_check  # noqa: E402
import take_samples  # noqa: E402

WINDOWS = 5


def rms(x):
    return float(np.sqrt(np.mean(x.astype(np.float64) ** 2)))


def level(inp, out, offset, start, end, window):
    """Channel 1's level in the output against the input over windows
    spread between start and end (song time)."""
    ratios = []
    for k in range(WINDOWS):
        at = start + (end - start - window) * k // (WINDOWS - 1)
        played = out[offset + at : offset + at + window, 0]
        heard = inp[at : at + window, 0]
        if len(played) == window and rms(heard) > 0:
            ratios.append(rms(played) / rms(heard))
    return int(round(10000 * float(np.median(ratios)))) if ratios else -1


def placed(inp, out, offset, played_at, heard_at, window):
    """Whether the output's channel 2 near song time played_at holds the
    input's channel 2 from heard_at, sample for sample (near: a period the
    card dropped moves what follows by a little, far less than a loop)."""
    needle = inp[heard_at : heard_at + window, 1]
    lo = max(0, offset + played_at - 4 * window)
    haystack = out[lo : offset + played_at + 5 * window, 1]
    found = slip_check.place(needle, haystack)
    return found >= 0 and np.array_equal(haystack[found : found + window], needle)


def spread(start, end, window):
    return [start + (end - start - window) * k // (WINDOWS - 1) for k in range(WINDOWS)]


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    inp = take_samples.wav24(sys.argv[1])
    out = take_samples.wav24(sys.argv[2])
    mark_in, mark_out, margin, window = (int(a) for a in sys.argv[3:7])
    length = mark_out - mark_in
    ref = mark_in - margin - 2 * window
    found = slip_check.place(inp[ref : ref + window, 1], out[:, 1], last=True)
    offset = found - ref if found >= 0 else -1
    print("offset", offset)
    if offset < 0:
        return
    print("gain", level(inp, out, offset, mark_in + margin, mark_out - margin, window))
    print("before", level(inp, out, offset, max(0, mark_in - 24000), mark_in - margin, window))
    print("after", level(inp, out, offset, mark_out + margin, mark_out + margin + 24000, window))
    inside = spread(mark_in + margin, mark_out - margin, window)
    print("track2", sum(placed(inp, out, offset, t, t, window) for t in inside), len(inside))
    counts = []
    for k in (1, 2):
        hits = sum(placed(inp, out, offset, t + k * length, t, window) for t in inside)
        counts += [hits, len(inside)]
    print("loops", *counts)
    before = spread(max(0, mark_in - 24000), mark_in - margin, window)
    print("kept", sum(placed(inp, out, offset, t, t, window) for t in before), len(before))


if __name__ == "__main__":
    main()
