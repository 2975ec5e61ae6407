#!/usr/bin/env python3
"""Judges an audio CD's tracks, split off the disc, against the WAV files
they were burned from.

usage: cd_tracks.py SOURCE.wav TRACK.wav [SOURCE.wav TRACK.wav ...]

Each pair: the source's 16-bit samples must open the track unchanged, the
track must hold whole CD sectors (588 stereo frames each) and whatever
follows the source's samples must be zeros, less than one sector of them
(the padding of the track's last sector). The source must not be silent.
Prints one line per pair; exits 0 when every pair holds, 1 otherwise.
"""
import struct
import sys

import numpy

SECTOR_FRAMES = 588


def samples(path):
    """The samples of a 16-bit stereo PCM WAV file's data chunk."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: no WAV file" % path)
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            if fmt is None or fmt[0] != 1 or fmt[1] != 2 or fmt[2] != 44100 or fmt[5] != 16:
                raise ValueError("%s: not 44.1 kHz 16-bit stereo PCM: %r" % (path, fmt))
            return numpy.frombuffer(body[:size - size % 4], dtype="<i2")
        at += 8 + size + (size & 1)
    raise ValueError("%s: no data chunk" % path)


def judge(source_path, track_path):
    source, track = samples(source_path), samples(track_path)
    if not numpy.any(source):
        return "the source is silent"
    if track.size < source.size:
        return "the track is %d samples short" % (source.size - track.size)
    if (track.size // 2) % SECTOR_FRAMES:
        return "the track is no whole number of sectors (%d frames)" % (track.size // 2)
    differ = numpy.flatnonzero(track[:source.size] != source)
    if differ.size:
        return "%d samples differ, the first at %d" % (differ.size, differ[0])
    tail = track[source.size:]
    if tail.size >= SECTOR_FRAMES * 2:
        return "%d frames after the source's end" % (tail.size // 2)
    if numpy.any(tail):
        return "the padding is not silent"
    return None


def main(argv):
    pairs = argv[1:]
    if not pairs or len(pairs) % 2:
        print(__doc__)
        return 1
    failed = False
    for source, track in zip(pairs[::2], pairs[1::2]):
        try:
            fault = judge(source, track)
        except (OSError, ValueError) as e:
            fault = str(e)
        print("%s -> %s: %s" % (source, track, fault or "equal"))
        failed = failed or fault is not None
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
