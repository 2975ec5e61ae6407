#!/usr/bin/env python3
"""Judges a paste or a move made on tracks 1 and 2 of a take by what the
card played back after it, against the sound the card's input heard when
the take was recorded.

usage: place_check.py INPUT.wav OUTPUT.wav REC_IN REC_OUT IN OUT AT MARGIN KIND
  INPUT.wav    the card's input file (24-bit; channel n is what track n heard)
  OUTPUT.wav   the card's output file (24-bit; channel n plays track n)
  REC_IN       the song time the take starts at (the input frame it holds)
  REC_OUT      the song time the take ends at
  IN, OUT      the source range, in song time
  AT           where the range's start landed, in song time
  MARGIN       frames left out beside each edge (the crossfades)
  KIND         "paste": the clipboard of tracks 1 and 2 at AT on both;
               "move": track 1's range onto track 2 at AT

The last playback is found as the last place the output's second channel
holds a window of the input's second channel from just after REC_IN (the
edits lie later). Prints one "key value..." line each, counts of samples
equal to what they must be and how many were compared:
  offset       output frame minus song time of the last playback (-1: none)
  landed1      output channel 1 from AT equal to input channel 1 from IN
               (paste) or zero from IN to OUT (move: the range left)
  landed2      output channel 2 from AT equal to input channel 1 (move) or
               channel 2 (paste) from IN
  before1      output channel 1 equal to the input from REC_IN to the
               first edit (IN for a move, AT for a paste) or REC_OUT
  before2      output channel 2 equal to the input from REC_IN to AT or
               REC_OUT, whichever comes first
  found        the song time the source's start was last heard at (-1:
               nowhere), for a report when the edit landed elsewhere
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples  # noqa: E402

WINDOW = 512


def main(argv):
    inp = take_samples.wav24(argv[1])
    out = take_samples.wav24(argv[2])
    rec_in, rec_out, start, end, at, margin = (int(v) for v in argv[3:9])
    kind = argv[9]
    # The take unchanged before the destination, up to the take's end.
    untouched = min(at, rec_out)
    probe = rec_in + margin
    found = take_samples.find(inp[probe : probe + WINDOW, 1], out[:, 1], probe=WINDOW, last=True)
    if found < 0:
        print("offset -1")
        return 0
    offset = found - probe
    print("offset", offset)
    length = end - start
    # Where the source's channel 1 stands last in the output, in song time
    # (-1: nowhere): the destination when the edit landed elsewhere.
    seen = take_samples.find(inp[start + margin : start + margin + WINDOW, 0], out[:, 1 if kind == "move" else 0],
                             probe=WINDOW, last=True)
    print("found", seen - offset - margin if seen >= 0 else -1)

    def equal(out_channel, out_first, in_channel, in_first, count):
        got = out[out_first + offset : out_first + offset + count, out_channel]
        want = inp[in_first : in_first + count, in_channel]
        n = min(len(got), len(want))
        return int(np.count_nonzero(got[:n] == want[:n])), max(count, 0)

    inner = length - 2 * margin
    if kind == "move":
        left = out[start + margin + offset : end - margin + offset, 0]
        print("landed1", int(np.count_nonzero(left == 0)), max(inner, 0))
        print("landed2", *equal(1, at + margin, 0, start + margin, inner))
        print("before1", *equal(0, rec_in + margin, 0, rec_in + margin, start - rec_in - 2 * margin))
    else:
        print("landed1", *equal(0, at + margin, 0, start + margin, inner))
        print("landed2", *equal(1, at + margin, 1, start + margin, inner))
        print("before1", *equal(0, rec_in + margin, 0, rec_in + margin, untouched - rec_in - 2 * margin))
    print("before2", *equal(1, rec_in + margin, 1, rec_in + margin, untouched - rec_in - 2 * margin))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
