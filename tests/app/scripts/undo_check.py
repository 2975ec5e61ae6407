#!/usr/bin/env python3
"""Judges undo, redo, reverse and listen on a take of track 1 by what the
card played back, against the sound the card's input heard when the take
was recorded.

usage: undo_check.py INPUT.wav OUTPUT.wav REC_IN REC_OUT IN OUT MARGIN
  INPUT.wav    the card's input file (24-bit; channel 1 is what track 1 heard)
  OUTPUT.wav   the card's output file (24-bit; channel 1 plays track 1)
  REC_IN       the song time the take starts at (the input frame it holds)
  REC_OUT      the song time the take ends at
  IN, OUT      the range cut, in song time
  MARGIN       frames left out beside each edge (the crossfades)

Every place the output's first channel holds a window of the input from
just after REC_IN is the start of a run that played the take from its
start (the record run, monitored, and each playback). Each such run is
judged from there, in output order, one line each:
  run OFFSET BEFORE N WHOLE N CUT N
               OFFSET the output frame of song time REC_IN; BEFORE the
               samples equal to the input from REC_IN + MARGIN to
               IN - MARGIN, and how many were compared; WHOLE the same from
               IN + MARGIN to REC_OUT - MARGIN (the take as recorded); CUT
               the samples from IN + MARGIN on equal to the input from
               OUT + MARGIN to REC_OUT - MARGIN (the take with the range
               cut out)
Then:
  reversed OFFSET EQUAL N
               where the output holds the cut range's input backwards
               (IN + MARGIN to OUT - MARGIN, last sample first; the last
               place, -1: nowhere), and the samples equal from there
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples  # noqa: E402

WINDOW = 512


def starts(needle, haystack):
    """Every offset at which haystack holds needle."""
    found = []
    for at in np.flatnonzero(haystack == needle[0]):
        at = int(at)
        if at + len(needle) <= len(haystack) and np.array_equal(haystack[at : at + len(needle)], needle):
            found.append(at)
    return found


def equal(out, out_first, inp, in_first, count):
    count = max(count, 0)
    got = out[out_first : out_first + count]
    want = inp[in_first : in_first + count]
    n = min(len(got), len(want))
    return int(np.count_nonzero(got[:n] == want[:n])), count


def main(argv):
    inp = take_samples.wav24(argv[1])[:, 0]
    out = take_samples.wav24(argv[2])[:, 0]
    rec_in, rec_out, start, end, margin = (int(v) for v in argv[3:8])
    probe = rec_in + margin
    for at in starts(inp[probe : probe + WINDOW], out):
        offset = at - margin
        before = equal(out, offset + margin, inp, rec_in + margin, start - rec_in - 2 * margin)
        whole = equal(out, offset + start - rec_in + margin, inp, start + margin, rec_out - start - 2 * margin)
        cut = equal(out, offset + start - rec_in + margin, inp, end + margin, rec_out - end - 2 * margin)
        print("run", offset, *before, *whole, *cut)
    backwards = inp[start + margin : end - margin][::-1]
    found = take_samples.find(backwards, out, probe=WINDOW, last=True)
    print("reversed", found, *(equal(out, found, backwards, 0, len(backwards)) if found >= 0 else (0, len(backwards))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
