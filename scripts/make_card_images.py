#!/usr/bin/env python3
"""Writes synthetic card images into a folder (the "drivers" folder beside
the built programs) for the simulated cards, which check framing only.

usage: make_card_images.py OUTPUT_FOLDER

Processor images (configuration and firmware) are 32-bit little-endian
words: 0x30000, the number n of code words, then n words. Interface chip
images are 16-bit little-endian words: a length word followed by data whose
first word is the marker 0xFFF2, or a two-word length (low half first) and
then that many data words.
"""
import os
import struct
import sys

PROCESSOR_IMAGES = {
    "tovelcfg.bin": 64,
    "tovel.bin": 512,
    "pellucorp.bin": 512,
    "pellucor-ao.bin": 512,
}
# name: (data words, header form)
CHIP_IMAGES = {
    "olfin.bin": (1024, "marked"),
    "olfin2.bin": (1024, "marked"),
    "olfina2.bin": (1024, "two-word"),
    "delvin.bin": (2048, "two-word"),
    "delva2.bin": (2048, "two-word"),
    "delvada.bin": (2048, "marked"),
}
# The sync card's FPGA image "schip.bin" is written by schip_image.


def processor_image(words, seed):
    code = [(seed * 7919 + i * 104729) & 0xFFFFFF for i in range(words)]
    return struct.pack("<%dI" % (words + 2), 0x30000, words, *code)


def chip_image(words, form, seed):
    data = [(seed * 31 + i * 2654435761) & 0xFFFF for i in range(words)]
    if form == "marked":
        # The marked form: the length word, then the data, whose first word
        # is the marker 0xFFF2.
        data[0] = 0xFFF2
        return struct.pack("<H%dH" % words, words, *data)
    return struct.pack("<2H%dH" % words, words & 0xFFFF, words >> 16, *data)


def schip_image(words):
    # The sync card's FPGA stream: word 0 the count n of the words that
    # follow; words 2 and 3 carry the length count ((n + 1) x 16 bits).
    bits = (words + 1) * 16
    data = [0xFF20] + [(bits >> 8) & 0xFFFF, ((bits & 0xFF) << 8) | 0xFF]
    data += [(0x5A5A + i * 977) & 0xFFFF for i in range(words - 3)]
    return struct.pack("<%dH" % (words + 1), words, *data)


def write(path, content):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for seed, (name, words) in enumerate(PROCESSOR_IMAGES.items()):
        write(os.path.join(out, name), processor_image(words, seed))
    for seed, (name, (words, form)) in enumerate(CHIP_IMAGES.items()):
        write(os.path.join(out, name), chip_image(words, form, seed))
    write(os.path.join(out, "schip.bin"), schip_image(256))


if __name__ == "__main__":
    main()
