#!/usr/bin/python3
"""Pictures for the saver's tests, made with Pillow, and the judge of what
the saver put into its picture.

splash_pictures.py make DIR
    A.png, C.bmp (640 x 480 noise), B.png (a PNG cut short), wide.png
    (1280 x 200 noise, wider than the screen), small.png (100 x 50 noise),
    deep.bmp (24-bit 256 x 256), tiny8.bmp (8-bit 100 x 100).
splash_pictures.py shown RAW WIDTH HEIGHT PICTURE
    RAW is the saver's picture (WIDTH x HEIGHT 32-bit words); exit 0 when
    it is PICTURE scaled onto the whole of it (nearest pixel) when PICTURE
    is wider or taller, else PICTURE centred on black.
"""
import os
import sys

import numpy as np
from PIL import Image


def noise(width, height, seed):
    rng = np.random.default_rng(seed)
    return Image.fromarray(rng.integers(0, 256, (height, width, 3), dtype=np.uint8), "RGB")


def make(folder):
    os.makedirs(folder, exist_ok=True)
    noise(640, 480, 1).save(os.path.join(folder, "A.png"))
    noise(640, 480, 2).save(os.path.join(folder, "B.png"))
    with open(os.path.join(folder, "B.png"), "r+b") as f:
        f.truncate(400)
    noise(640, 480, 3).save(os.path.join(folder, "C.bmp"))
    noise(1280, 200, 4).save(os.path.join(folder, "wide.png"))
    noise(100, 50, 5).save(os.path.join(folder, "small.png"))
    noise(256, 256, 6).save(os.path.join(folder, "deep.bmp"))
    rng = np.random.default_rng(7)
    tiny = Image.fromarray(rng.integers(0, 256, (100, 100), dtype=np.uint8), "L").convert("P")
    tiny.save(os.path.join(folder, "tiny8.bmp"))
    return 0


def shown(raw, width, height, picture):
    got = np.fromfile(raw, dtype="<u4").reshape(height, width)
    rgb = np.asarray(Image.open(picture).convert("RGB"), dtype=np.uint32)
    words = np.uint32(0xFF000000) | (rgb[:, :, 0] << 16) | (rgb[:, :, 1] << 8) | rgb[:, :, 2]
    ph, pw = words.shape
    if pw > width or ph > height:
        ys = (np.arange(height) * ph) // height
        xs = (np.arange(width) * pw) // width
        want = words[ys][:, xs]
    else:
        want = np.full((height, width), 0xFF000000, dtype=np.uint32)
        left, top = (width - pw) // 2, (height - ph) // 2
        want[top : top + ph, left : left + pw] = words
    bad = np.argwhere(got != want)
    if len(bad):
        y, x = bad[0]
        print(f"{picture}: {len(bad)} pixels differ, first ({x}, {y}) got {got[y, x]:08x} want {want[y, x]:08x}")
        return 1
    return 0


def main():
    if sys.argv[1] == "make":
        return make(sys.argv[2])
    return shown(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])


if __name__ == "__main__":
    sys.exit(main())
