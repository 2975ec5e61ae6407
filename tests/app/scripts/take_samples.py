#!/usr/bin/env python3
"""Judges a keyboard take against the sound the card's input heard and what
its outputs played, sample by sample.

usage: take_samples.py INPUT.wav TAKE.wav OUTPUT.wav
  INPUT.wav   the card's input file (24-bit WAV; its first channel is track 1)
  TAKE.wav    the take copied off the recording disk
  OUTPUT.wav  the card's output file (24-bit WAV; its first channel plays track 1)

The take's samples are read as little-endian words of the bit depth its
header declares (16 or 24), from the start of its data chunk to the end of
the file, whatever size the header declares; zeros at its end (white noise
has none) are counted apart, and so are zeros at its start (the file holds
whole clusters; the region may start inside its first one). A 16-bit take is judged against the top 16 bits
of the input's samples, and is found in the output as those bits over a zero
low byte. Prints
one "key value..." line each:
  declared_frames  the frames the header's data size and bit depth make
  take_frames      the take's samples before its zero tail (its zero head
                   included)
  zero_head        the zero samples before the first recorded one
  zero_tail        the zero samples after them
  input_offset     the input frame the take starts at (-1: nowhere)
  take_matches     take samples equal to the input from that offset, and how
                   many were compared
  output_offset, output_matches   the same for the take inside the output's
                   first channel, where it played back (the last place
                   the output holds it: the record run before it may hold
                   the same input, monitored)
  after_take       the output frames after the take where it played back,
                   and the largest magnitude among them
  monitor_offset   the input frame the output's first frame holds (the
                   record run's first, with track 1 monitored; -1: none)
  monitor_matches  output samples of the first channel equal to the input
                   from there, over the take's length, and how many
  monitor_others_peak   the largest magnitude on every other output channel
                   over those frames (unmonitored tracks with nothing to
                   play are silent)
  unmonitored_input_peak   the largest magnitude of the input's second
                   channel over those frames (what track 2 heard)
"""
import struct
import sys

import numpy as np


def chunk(path, name, to_end=False):
    """A RIFF chunk's bytes (to the end of the file with to_end) and the
    size its header declares."""
    blob = open(path, "rb").read()
    at = 12
    while at + 8 <= len(blob):
        tag, size = blob[at : at + 4], struct.unpack("<I", blob[at + 4 : at + 8])[0]
        if tag == name:
            return (blob[at + 8 :] if to_end else blob[at + 8 : at + 8 + size]), size
        at += 8 + size + (size & 1)
    raise SystemExit(f"{path}: no {name!r} chunk")


def decode24(raw):
    b = np.frombuffer(raw[: len(raw) - len(raw) % 3], dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
    return np.where(v >= 1 << 23, v - (1 << 24), v)


def decode16(raw):
    return np.frombuffer(raw[: len(raw) - len(raw) % 2], dtype="<i2").astype(np.int32)


def wav24(path):
    """The frames of a 24-bit WAV file (plain or extensible), one row each."""
    fmt, _ = chunk(path, b"fmt ")
    channels, bits = struct.unpack("<H", fmt[2:4])[0], struct.unpack("<H", fmt[14:16])[0]
    if bits != 24:
        raise SystemExit(f"{path}: {bits}-bit, not 24-bit")
    samples = decode24(chunk(path, b"data")[0])
    return samples[: len(samples) - len(samples) % channels].reshape(-1, channels)


def find(needle, haystack, probe=256, last=False):
    """The first (or last) offset at which haystack holds needle's first
    samples."""
    head = needle[:probe]
    if len(head) < probe or not head.any():
        return -1
    found = -1
    for at in np.flatnonzero(haystack == head[0]):
        if at + probe <= len(haystack) and np.array_equal(haystack[at : at + probe], head):
            found = int(at)
            if not last:
                break
    return found


def matches(part, whole, at):
    end = min(len(whole), at + len(part))
    if at < 0 or end <= at:
        return 0, len(part)
    return int(np.count_nonzero(whole[at:end] == part[: end - at])), len(part)


def main():
    source, take_path, output_path = sys.argv[1], sys.argv[2], sys.argv[3]
    source_frames = wav24(source)
    heard = source_frames[:, 0]
    fmt, _ = chunk(take_path, b"fmt ")
    raw, declared = chunk(take_path, b"data", to_end=True)
    bits = struct.unpack("<H", fmt[14:16])[0]
    print("declared_frames", declared // max(bits // 8, 1))
    if bits not in (16, 24):
        raise SystemExit(f"{take_path}: {bits}-bit, not 16 or 24")
    everything = decode24(raw) if bits == 24 else decode16(raw)
    if bits == 16:
        # The card narrows its 24-bit samples to their top 16 bits; the
        # take is compared as 24-bit values with a zero low byte.
        heard = (heard >> 8) << 8
        everything = everything << 8
    nonzero = np.flatnonzero(everything)
    take = everything[: nonzero[-1] + 1] if len(nonzero) else everything[:0]
    print("take_frames", len(take))
    print("zero_tail", len(everything) - len(take))
    head = int(nonzero[0]) if len(nonzero) else 0
    print("zero_head", head)
    take = take[head:]
    at = find(take, heard)
    print("input_offset", at)
    print("take_matches", *matches(take, heard, at))
    outputs = wav24(output_path)
    played = outputs[:, 0]
    out = find(take, played, last=True)
    print("output_offset", out)
    print("output_matches", *matches(take, played, out))
    after = played[out + len(take) :] if out >= 0 else played[:0]
    print("after_take", len(after), int(np.abs(after).max()) if len(after) else 0)
    monitored = played[: len(take)]
    at = find(monitored, heard)
    print("monitor_offset", at)
    print("monitor_matches", *matches(monitored, heard, at))
    others = outputs[: len(take), 1:]
    print("monitor_others_peak", int(np.abs(others).max()) if others.size else -1)
    second = source_frames[max(at, 0) : max(at, 0) + len(take), 1] if source_frames.shape[1] > 1 else heard[:0]
    print("unmonitored_input_peak", int(np.abs(second).max()) if second.size else -1)


if __name__ == "__main__":
    main()
