#!/usr/bin/python3
# Reads a PNG with Pillow and a raw RGB32 dump (rows of blue, green, red and
# a fourth byte) and exits 0 when their colours are equal pixel for pixel.
import sys

import numpy
from PIL import Image

png, raw, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
picture = numpy.asarray(Image.open(png).convert("RGB"))
words = numpy.fromfile(raw, dtype=numpy.uint8).reshape(height, width, 4)
expected = words[:, :, [2, 1, 0]]
if picture.shape != expected.shape:
    print("shape", picture.shape, "expected", expected.shape)
    sys.exit(1)
if not numpy.array_equal(picture, expected):
    print("differs at", numpy.argwhere(picture != expected)[:5].tolist())
    sys.exit(1)
sys.exit(0)
