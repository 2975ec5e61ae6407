#!/usr/bin/env python3
"""Judges the waveform overview levels a take left in the recording disk's
"\\WAVEFORM\\WAVE00.RAW" against levels computed here from the take's own
samples.

usage: take_levels.py IMAGE WORKDIR
  IMAGE    the disk image as mtools names it ("path@@offset")
  WORKDIR  where the take and the waveform file are copied to

The take is the longest file of \\AUDIO; mshowfat gives its cluster chain
and minfo the file system's cluster size. The take's header fills its first
metacluster, so the data chunk's offset is the metacluster size (M file
system clusters). The waveform file holds one slot of M x cluster / 1024
bytes per metacluster, the slot of the metacluster starting at file system
cluster f at (f - 2) / M + 2; a slot holds one level per 512 samples of its
metacluster from its first sample, samples / 512 + 1 levels, and 0xFF past
them.

A level is the row of the peak magnitude (the top 16 bits of the 24-bit
samples) of its 512 samples on the scale of 60 dB over 255 levels: level i
from 2 on starts at 32768 x 10^(-(256 - i) x 3 / 255), rounded up;
magnitudes up to 3 are level 0, up to 32 level 1 (the default noise floor).
Prints one "key value" line each:
  slot_bytes        the slot size
  compared          level bytes compared (the take's first and last blocks
                    left out: the punch edges; so are the unknown levels
                    before the first known one, see lead_unknown)
  matched           of those, bytes within one level of the computed level
  expected_level    the computed level of the take's middle block
  unknown_inside    bytes 0xFF among the compared ones
  tails_clean       slots whose bytes past their levels are all 0xFF
  slots             slots of the take's audio metaclusters
  blocks            the take's whole blocks of 512 samples
  lead_unknown      unknown levels at the take's start: the record path
                    measures the first level at the engine's first poll
                    after the punch-in, which a loaded host may delay
"""
import math
import os
import re
import subprocess
import sys

import numpy as np

MT = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def run(*args):
    return subprocess.run(args, env=MT, check=True, capture_output=True, text=True).stdout


def level_of(m):
    if m <= 3:
        return 0
    if m <= 32:
        return 1
    level = 1
    for i in range(2, 255):
        if math.ceil(32768 * 10 ** (-(256 - i) * 3 / 255)) <= m:
            level = i
    return level


def main():
    image, work = sys.argv[1], sys.argv[2]
    listing = run("mdir", "-/", "-i", image, "::/AUDIO")
    takes = [(int(m.group(3)), m.group(1) + "." + m.group(2))
             for m in re.finditer(r"^(\S+)\s+(WAV)\s+(\d+)", listing, re.M)]
    name = max(takes)[1]
    take, wave = os.path.join(work, "levels_take.wav"), os.path.join(work, "levels_wave.raw")
    run("mcopy", "-n", "-o", "-i", image, "::/AUDIO/" + name, take)
    run("mcopy", "-n", "-o", "-i", image, "::/WAVEFORM/WAVE00.RAW", wave)
    info = run("minfo", "-i", image)
    cluster = int(re.search(r"cluster size: (\d+) sectors", info).group(1)) * \
        int(re.search(r"sector size: (\d+) bytes", info).group(1))
    chain = []
    for a, b in re.findall(r"<(\d+)(?:-(\d+))?>", run("mshowfat", "-i", image, "::/AUDIO/" + name)):
        chain.extend(range(int(a), int(b or a) + 1))

    blob = open(take, "rb").read()
    at = 12
    while blob[at:at + 4] != b"data":
        at += 8 + int.from_bytes(blob[at + 4:at + 8], "little")
    size = int.from_bytes(blob[at + 4:at + 8], "little")
    data = at + 8
    meta = data // cluster
    raw = np.frombuffer(blob[data:data + size - size % 3], dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    samples = (raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16))
    samples = np.where(samples >= 1 << 23, samples - (1 << 24), samples)
    blocks = len(samples) // 512
    peaks = np.abs(samples[:blocks * 512].reshape(blocks, 512)).max(axis=1) >> 8
    expected = [level_of(int(p)) for p in peaks]

    slot = meta * cluster // 1024
    per = ((meta * cluster // 3) & ~15) // 512 + 1
    stride = (meta * cluster // 3) & ~15
    levels = open(wave, "rb").read()
    audio = chain[meta::meta]  # first file system cluster of each audio metacluster
    compared = matched = unknown = clean = 0
    pairs = []
    for j, f in enumerate(audio):
        base = ((f - 2) // meta + 2) * slot
        got = levels[base:base + slot]
        if len(got) < slot:
            continue
        clean += all(x == 0xFF for x in got[per:])
        for i in range(per):
            k = (j * stride) // 512 + i
            if 1 <= k < blocks - 1:
                pairs.append((k, got[i]))
    lead = 0
    while lead < len(pairs) and pairs[lead][1] == 0xFF:
        lead += 1
    for k, got in pairs[lead:]:
        compared += 1
        unknown += got == 0xFF
        matched += abs(int(got) - expected[k]) <= 1
    print("slot_bytes", slot)
    print("compared", compared)
    print("matched", matched)
    print("expected_level", expected[blocks // 2] if blocks else -1)
    print("unknown_inside", unknown)
    print("tails_clean", clean)
    print("slots", len(audio))
    print("blocks", blocks)
    print("lead_unknown", lead)


if __name__ == "__main__":
    main()
