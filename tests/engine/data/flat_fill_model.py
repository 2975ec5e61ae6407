#!/usr/bin/python3
"""Samples a flattened export writes, as a listener would count them.

Each case line: "mode timeRange stereo earliest latest | ranges | track ; track ..."
where ranges and tracks are "start,end" pairs separated by blanks (end
excluded). For every case one line with the sample count is printed.

A track's file covers, per range [a, b): the pieces of its regions inside
the range (from its first audio, or from a with front fill), the silence
between the pieces with gap fill, the silence from the first piece back to a
with front fill (or with gap fill when the range starts in a gap, after the
track's first audio), and the silence after the last piece up to b with
back fill. Without a time range the range is [earliest, latest). A stereo export
is one stream per range, the range's length. Front fill: modes 6, 4, 1; gap
fill: 1, 5, 4, 3 (and the silence before the first piece in mode 6); back
fill: 5, 1.
"""
import sys


def pairs(text):
    out = []
    for item in text.split():
        a, b = item.split(",")
        out.append((int(a), int(b)))
    return out


def track_samples(regions, a, b, mode):
    front = mode in (6, 4, 1)
    gaps = mode in (1, 5, 4, 3)
    back = mode in (5, 1)
    start = a if front else max(a, regions[0][0])
    pieces = []
    for s, e in regions:
        lo, hi = max(s, start), min(e, b)
        if hi > lo:
            pieces.append((lo, hi))
    total = sum(hi - lo for lo, hi in pieces)
    if pieces:
        # Silence before the first piece: front fill, or a gap of the track
        # that the range starts in (the track has audio before the range).
        if front or (gaps and a > regions[0][0]):
            total += pieces[0][0] - start
        if gaps:
            total += sum(pieces[i + 1][0] - pieces[i][1] for i in range(len(pieces) - 1))
        tail_from = pieces[-1][1]
    else:
        tail_from = start
    if back:
        total += max(0, b - tail_from)
    return total


def case(line):
    head, ranges_text, tracks_text = line.split("|")
    mode, time_range, stereo, earliest, latest = (int(x) for x in head.split())
    ranged = time_range in (1, 2)
    ranges = pairs(ranges_text) if ranged else [(earliest, latest)]
    if stereo:
        return sum(max(0, b - a) for a, b in ranges)
    total = 0
    for track_text in tracks_text.split(";"):
        regions = pairs(track_text)
        if not regions:
            continue
        for a, b in ranges:
            total += track_samples(regions, a, b, mode)
    return total


for line in open(sys.argv[1]):
    if line.strip():
        print(case(line))
