"""Judges a screen shot file against the frame it was taken from.

    shot_check.py SHOT.bmp FRAME.raw WIDTH HEIGHT

FRAME.raw holds WIDTH x HEIGHT pixels of four bytes (blue, green, red and
a fourth byte not compared), rows top-down. The shot must be a BMP file
that Pillow and netpbm's bmptopnm both read as WIDTH x HEIGHT pixels equal
to the frame's. Exit 0 when they are; 1 with the reason otherwise.
"""
import subprocess
import sys

import numpy as np
from PIL import Image


def ppm_pixels(data):
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit P6 picture")
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[at:at + width * height * 3], dtype=np.uint8).reshape(height, width, 3)


def main():
    shot, raw, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    frame = np.fromfile(raw, dtype=np.uint8).reshape(height, width, 4)
    want = frame[:, :, [2, 1, 0]]  # red, green, blue
    with Image.open(shot) as picture:
        if picture.format != "BMP":
            print("Pillow reads %s, not BMP" % picture.format)
            return 1
        pillow = np.asarray(picture.convert("RGB"))
    if pillow.shape != want.shape:
        print("Pillow: %s, frame %s" % (pillow.shape, want.shape))
        return 1
    if not np.array_equal(pillow, want):
        print("Pillow: %d pixels differ" % int(np.any(pillow != want, axis=2).sum()))
        return 1
    netpbm = ppm_pixels(subprocess.run(["bmptopnm", shot], check=True, capture_output=True).stdout)
    if netpbm.shape != want.shape or not np.array_equal(netpbm, want):
        print("bmptopnm: the picture differs from the frame")
        return 1
    if len(np.unique(want.reshape(-1, 3), axis=0)) < 8:
        print("the frame is nearly flat: nothing is judged")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
