#!/usr/bin/env python3
"""Reads a broadcast-wave file as a workstation places it, and judges it.

An independent reader for the take tests: it walks the RIFF chunks itself
(each chunk padded to an even length, as RIFF wants), finds the "bext"
time reference, and places the data's frame k at timeline position
time reference + k. It also asks libsndfile (sndfile-info) and sox to
read the file and passes on every line in which they find fault.

usage: place_wave.py WAVE [CHANNEL BIAS START LENGTH]
       place_wave.py --each WAVE...
Prints one "key value" line each (with --each, a "file WAVE" line before
each file's lines):
  complaint         a line of sndfile-info or sox that finds fault (or
                    the tool's failure), one each; the line that lists the
                    header's "DUMM" filler is none; also a frame count of
                    libsndfile's that is not the data chunk's
  file_bytes        the file's length
  riff_bytes        RIFF's size plus 8 (the length RIFF says the file has)
  chunks            the chunks in order, "tag:size" each
  walk_ends         where the chunk walk, pads included, ended
  odd_chunks        chunks of odd size without room for their pad byte
  time_reference    the bext time reference (samples since zero)
  block_align       bytes per frame
  frames            the data chunk's frames
  originator_ref    the bext originator reference, hex
With CHANNEL BIAS START LENGTH, also:
  matches M N       how many of the N frames at timeline positions
                    [START, START + LENGTH) the placed file holds equal to
                    the simulated card's pattern input of CHANNEL there
                    ((CHANNEL << 18) | (BIAS + position) mod 2^18, 24-bit;
                    the top bytes of it in a 16-bit file); a frame the file
                    does not reach is a mismatch.
"""
import struct
import subprocess
import sys

import numpy as np


MARKS = ("***", "Unknown chunk", "> file length", "should be", "WARN", "FAIL", "rror", "arning")
# The header cluster's own filler chunk: libsndfile lists it as a chunk it
# does not know, as it must, and skips it by its size.
FILLER = "*** DUMM :"


def complaints(path):
    """Prints the lines in which the tools find fault; returns the frame
    count libsndfile reads (-1: none)."""
    frames = -1
    for tool in (["sndfile-info", path], ["sox", "-V2", path, "-t", "raw", "/dev/null"]):
        run = subprocess.run(tool, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        if run.returncode != 0:
            print("complaint", tool[0], "status", run.returncode)
        for line in run.stdout.splitlines():
            if any(mark in line for mark in MARKS) and FILLER not in line:
                print("complaint", tool[0] + ":", line.strip())
            if tool[0] == "sndfile-info" and line.startswith("Frames") and ":" in line:
                frames = int(line.split(":", 1)[1])
    return frames


def judge(path, expect):
    read = complaints(path)
    blob = open(path, "rb").read()
    print("file_bytes", len(blob))
    if len(blob) < 12 or blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        print("riff_bytes -1")
        return
    print("riff_bytes", struct.unpack_from("<I", blob, 4)[0] + 8)
    chunks, odd, at = [], 0, 12
    bext = fmt = data = None
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], struct.unpack_from("<I", blob, at + 4)[0]
        body = blob[at + 8:at + 8 + size]
        chunks.append("%s:%d" % (tag.decode("latin-1"), size))
        if size & 1 and at + 8 + size + 1 > len(blob):
            odd += 1
        if tag == b"bext":
            bext = body
        elif tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            data = body
        at += 8 + size + (size & 1)
    print("chunks", " ".join(chunks))
    print("walk_ends", at)
    print("odd_chunks", odd)
    if bext is None or fmt is None or data is None or len(bext) < 346 or len(fmt) < 16:
        print("time_reference -1")
        return
    low, high = struct.unpack_from("<II", bext, 338)
    reference = low | (high << 32)
    align = struct.unpack_from("<H", fmt, 12)[0]
    print("time_reference", reference)
    print("block_align", align)
    print("frames", len(data) // align if align else 0)
    # libsndfile counts the same frames as the data chunk declares.
    if align and read != len(data) // align:
        print("complaint", "sndfile-info: Frames", read, "where the data chunk holds", len(data) // align)
    print("originator_ref", bext[288:320].hex())
    if not expect or align not in (2, 3):
        return
    channel, bias, start, length = expect
    raw = np.frombuffer(data[:len(data) - len(data) % align], dtype=np.uint8).reshape(-1, align).astype(np.int64)
    words = raw[:, 0] | (raw[:, 1] << 8)
    if align == 3:
        words = words | (raw[:, 2] << 16)
    positions = np.arange(start, start + length, dtype=np.int64)
    expected = (channel << 18) | ((bias + positions) & 0x3FFFF)
    if align == 2:
        expected = expected >> 8
    frames = positions - reference
    inside = (frames >= 0) & (frames < len(words))
    got = np.full(length, -1, dtype=np.int64)
    got[inside] = words[frames[inside]]
    print("matches", int(np.count_nonzero(got == expected)), length)


def main():
    if sys.argv[1] == "--each":
        for path in sys.argv[2:]:
            print("file", path)
            judge(path, None)
        return
    judge(sys.argv[1], tuple(int(v) for v in sys.argv[2:6]) if len(sys.argv) >= 6 else None)


if __name__ == "__main__":
    main()
