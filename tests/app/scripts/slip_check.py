#!/usr/bin/env python3
"""Judges how far one track of a take was moved in time (a slip of the whole
track, or a slide of a range) by what the card played back, against the
sound the card's input heard: numpy's cross-correlation finds where each
window of the output lies in the input.

usage: slip_check.py INPUT.wav OUTPUT.wav REF CH AT [WINDOW [COUNT STEP]]
  INPUT.wav   the card's input file (24-bit; channel n is what track n heard;
              its frame i is heard at song time i)
  OUTPUT.wav  the card's output file (24-bit; channel n plays track n)
  REF         the channel (1-based) left in place: it ties the output's
              frames to song time
  CH          the channel judged
  AT          a song time inside the take where both are judged
  WINDOW      frames compared (4096)
  COUNT STEP  judge COUNT windows, STEP frames apart from AT (1 window)

The last playback is the last place the output's REF channel holds the
input's REF channel from a window's song time (the record run before it
may hold the same input, monitored). A card that ran faster than real
time may have dropped a period while it recorded or played, which moves
everything after it against the input alike on both channels; a window
whose two channels lie on either side of such a gap reads another delay,
so the delay most windows agree on is the judged one. Prints one "key
value..." line each:
  offset   output frame minus song time of the first window's playback
           (-1: none)
  delays   each window's delay
  delay    the delay most windows give: the song time minus the input
           frame the output's CH channel plays there, i.e. how many
           samples later than recorded the track sounds (negative:
           earlier)
  agree    how many windows give it, and how many were judged
  equal    samples of the first such window equal to the input there, and
           how many were compared
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_samples  # noqa: E402


def correlate(needle, haystack):
    """The cross-correlation of the needle at every place of the haystack
    (index k: the needle laid on haystack[k:]), by FFT."""
    n = len(haystack) + len(needle)
    size = 1 << (n - 1).bit_length()
    h = np.fft.rfft(haystack.astype(np.float64), size)
    k = np.fft.rfft(needle[::-1].astype(np.float64), size)
    full = np.fft.irfft(h * k, size)
    return full[len(needle) - 1 : len(haystack)]


def place(needle, haystack, last=False):
    """Where the needle lies in the haystack: among the places whose
    correlation reaches the needle's own energy (an exact copy reaches it;
    pink noise's broad correlation gives high values beside it), the one
    with most samples equal, or the last one holding it whole with `last`.
    -1 when nowhere (or the needle is silence)."""
    if not np.any(needle):
        return -1
    c = correlate(needle, haystack)
    energy = float(np.dot(needle.astype(np.float64), needle.astype(np.float64)))
    candidates = np.nonzero(c >= 0.98 * energy)[0]
    best, best_same = -1, -1
    for k in (candidates[::-1] if last else candidates):
        same = int(np.count_nonzero(haystack[k : k + len(needle)] == needle))
        if last and same == len(needle):
            return int(k)
        if same > best_same:
            best, best_same = int(k), same
    return best


def judge(inp, out, ref, ch, at, window):
    """The offset of the playback holding song time `at` and the delay of
    channel `ch` there, and the count of equal samples (None: not found)."""
    found = place(inp[at : at + window, ref], out[:, ref], last=True)
    if found < 0 or found + window > len(out):
        return None
    played = out[found : found + window, ch]
    heard = place(played, inp[:, ch])
    if heard < 0:
        return None
    same = int(np.count_nonzero(played == inp[heard : heard + window, ch]))
    return found - at, at - heard, same


def main():
    if len(sys.argv) not in (6, 7, 9):
        raise SystemExit(__doc__)
    inp = take_samples.wav24(sys.argv[1])
    out = take_samples.wav24(sys.argv[2])
    ref, ch, at = int(sys.argv[3]) - 1, int(sys.argv[4]) - 1, int(sys.argv[5])
    window = int(sys.argv[6]) if len(sys.argv) >= 7 else 4096
    count, step = (int(sys.argv[7]), int(sys.argv[8])) if len(sys.argv) == 9 else (1, 0)
    results = []
    for k in range(count):
        start = at + k * step
        if start < 0 or start + window > len(inp):
            raise SystemExit("a window outside the input")
        results.append(judge(inp, out, ref, ch, start, window))
    first = next((r for r in results if r), None)
    print("offset", first[0] if first else -1)
    delays = [r[1] for r in results if r]
    print("delays", *delays)
    if not delays:
        print("delay", 0)
        print("agree", 0, count)
        print("equal", 0, window)
        return
    values, counts = np.unique(delays, return_counts=True)
    delay = int(values[np.argmax(counts)])
    print("delay", delay)
    print("agree", int(counts.max()), count)
    same = next(r[2] for r in results if r and r[1] == delay)
    print("equal", same, window)


if __name__ == "__main__":
    main()
