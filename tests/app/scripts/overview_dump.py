#!/usr/bin/env python3
"""Judges the overview levels the recorder dumped (Ctrl-V) for one track
against levels computed here from the input file the track recorded.

usage: overview_dump.py INPUT LOG TRACK
  INPUT  the card's input file (16-bit WAV; the track hears channel 0),
         which starts at the song's time zero
  LOG    the recorder's output holding the dump's lines
         "Overview <track> <first index, hex>: <levels, hex>..."
  TRACK  the track, counted from 1

Overview index i covers song samples 512 i to 512 i + 511. The record path
stores the peak the card meters since its last poll at the poll's index
and fills the indexes a late poll skipped with the same level, so only
blocks well inside a stretch of one level are judged: those whose
neighbours within MARGIN blocks have the same level here, and which lie
MARGIN blocks inside the dumped range.

A level is the row of the peak magnitude of its 512 samples on the scale
of 60 dB over 255 levels: level i from 2 on starts at
32768 x 10^(-(256 - i) x 3 / 255), rounded up; magnitudes up to 3 are
level 0, up to 32 level 1 (the default noise floor). A full-scale
negative sample (magnitude 32768) is level 254, as the loudest positive.

Prints one "key value" line each:
  dumped            levels dumped for the track
  interior          blocks judged
  matched           of those, levels within one of the computed level
  unknown           of those, 0xFF (no level)
  clipped           judged blocks whose computed level is 254
  clipped_254       of those, dumped as 254 exactly
  silent            judged blocks whose computed level is 0
  silent_0          of those, dumped as 0
  toned             judged blocks of a tone below full scale
  toned_matched     of those, within one level
"""
import re
import sys
import wave

import numpy as np

from take_levels import level_of

MARGIN = 12


def computed_levels(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, "a 16-bit file"
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        channel = frames.reshape(-1, w.getnchannels())[:, 0].astype(np.int64)
    blocks = len(channel) // 512
    peaks = np.abs(channel[:blocks * 512]).reshape(blocks, 512).max(axis=1)
    return [level_of(int(p)) for p in peaks]


def dumped_levels(path, track):
    levels = {}
    line = re.compile(r"Overview %d ([0-9a-f]{6}):((?: [0-9a-f]{2})+)" % track)
    with open(path, errors="replace") as f:
        for m in line.finditer(f.read()):
            first = int(m.group(1), 16)
            for k, byte in enumerate(m.group(2).split()):
                levels[first + k] = int(byte, 16)
    return levels


def main():
    computed = computed_levels(sys.argv[1])
    dumped = dumped_levels(sys.argv[2], int(sys.argv[3]))
    known = [i for i, v in dumped.items() if v != 0xFF]
    counts = dict.fromkeys(["dumped", "interior", "matched", "unknown", "clipped", "clipped_254",
                            "silent", "silent_0", "toned", "toned_matched"], 0)
    counts["dumped"] = len(known)
    if known:
        first, last = min(known), max(known)
        for i in range(first + MARGIN, min(last - MARGIN, len(computed) - MARGIN - 1) + 1):
            want = computed[i]
            if any(computed[j] != want for j in range(i - MARGIN, i + MARGIN + 1)):
                continue
            got = dumped.get(i, 0xFF)
            counts["interior"] += 1
            close = got != 0xFF and abs(got - want) <= 1
            counts["matched"] += close
            counts["unknown"] += got == 0xFF
            if want == 254:
                counts["clipped"] += 1
                counts["clipped_254"] += got == 254
            elif want == 0:
                counts["silent"] += 1
                counts["silent_0"] += got == 0
            else:
                counts["toned"] += 1
                counts["toned_matched"] += close
    for key, value in counts.items():
        print(key, value)


if __name__ == "__main__":
    main()
