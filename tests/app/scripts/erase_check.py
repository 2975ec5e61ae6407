#!/usr/bin/env python3
"""Judges an erase of track 1 between two marks by what the card played
back after it, against the sound the card's input heard when the take was
recorded on tracks 1 and 2.

usage: erase_check.py INPUT.wav OUTPUT.wav REC_IN IN OUT MARGIN
  INPUT.wav    the card's input file (24-bit; channel n is what track n heard)
  OUTPUT.wav   the card's output file (24-bit; channel n plays track n)
  REC_IN       the song time the take starts at (the input frame it holds)
  IN, OUT      the erased range, in song time
  MARGIN       frames left out beside each mark (the crossfades)

The last playback is found as the last place the output's second channel
holds a window of the input's second channel from just after REC_IN
(track 2 is not edited, so every playback holds it); the take ends where
that channel falls silent (white noise has no run of zeros). Prints one
"key value..." line each:
  offset       output frame minus song time of the last playback (-1: none)
  take_end     the song time the take ends at
  erased       zero samples of output channel 1 strictly inside the marks
               (IN + MARGIN to OUT - MARGIN), and how many were compared
  kept         samples of output channel 1 equal to the input's channel 1
               from REC_IN + MARGIN to IN - MARGIN and from OUT + MARGIN
               to the take's end less MARGIN, and how many (each span)
  track2       samples of output channel 2 equal to the input's channel 2
               from REC_IN + MARGIN to the take's end less MARGIN, and
               how many
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples  # noqa: E402

WINDOW = 512
SILENCE = 64


def last_match(haystack, needle):
    """The last index where `needle` stands in `haystack`, or -1."""
    starts = np.flatnonzero(haystack[: len(haystack) - len(needle) + 1] == needle[0])
    for at in starts[::-1]:
        if np.array_equal(haystack[at : at + len(needle)], needle):
            return int(at)
    return -1


def main(argv):
    inp = take_samples.wav24(argv[1])
    out = take_samples.wav24(argv[2])
    rec_in, start, end, margin = (int(v) for v in argv[3:7])
    probe = rec_in + margin
    at = last_match(out[:, 1], inp[probe : probe + WINDOW, 1])
    if at < 0:
        print("offset -1")
        return 0
    offset = at - probe
    print("offset", offset)

    track2 = out[at:, 1]
    silent = np.convolve((track2 == 0).astype(np.int32), np.ones(SILENCE, dtype=np.int32), "valid")
    runs = np.flatnonzero(silent == SILENCE)
    take_end = (int(runs[0]) if len(runs) else len(track2)) + probe
    print("take_end", take_end)

    def matching(channel, first, last):
        got = out[first + offset : last + offset, channel]
        want = inp[first:last, channel]
        n = min(len(got), len(want))
        return int(np.count_nonzero(got[:n] == want[:n])), max(last - first, 0)

    inside = out[start + margin + offset : end - margin + offset, 0]
    print("erased", int(np.count_nonzero(inside == 0)), max(end - start - 2 * margin, 0))
    before = matching(0, rec_in + margin, start - margin)
    after = matching(0, end + margin, take_end - margin)
    print("kept", before[0], before[1], after[0], after[1])
    print("track2", *matching(1, rec_in + margin, take_end - margin))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
