#!/usr/bin/python3
"""An independent model of the saver's lens square, from its formulas.

lens_model.py SQUARE_RAW PICTURE REFRACT EFFECT LENS_X LENS_Y MAX_X MAX_Y

SQUARE_RAW is the saver's N x N lens square (N = 210, 32-bit words, rows
top-down, little-endian 0xAARRGGBB). PICTURE is the saver's source picture
(the size of the screen, read with Pillow), REFRACT the 8-bit outline
picture whose palette indexes are the refraction values ("none": no
refraction picture). The square is computed for EFFECT with its top-left
corner at (LENS_X, LENS_Y) on a screen whose largest coordinates are MAX_X
and MAX_Y; sources off 0 <= x < MAX_X, 0 <= y < MAX_Y are black (0). Exit 0
when every pixel matches; otherwise the mismatches are printed.
"""
import math
import sys

import numpy as np
from PIL import Image

R = 100  # the lens radius
G = 5  # the margin around the disc, the step of the motion
N = 2 * (R + G)
POWER = 3.5  # the swirl's and the strong magnifier's strength
STRETCH = 1.23  # the pyramid's


def trunc(v):
    return int(math.trunc(v))


def table(effect, refract):
    """Source offsets (sx, sy) per column i and row j."""
    sx = np.zeros((N, N), dtype=np.int64)
    sy = np.zeros((N, N), dtype=np.int64)
    for i in range(N):
        for j in range(N):
            x, y = i - G, j - G
            e = (i, j)
            if effect == 6:
                if refract is not None and 0 <= x < 2 * R and 0 <= y < 2 * R:
                    px, py = (x * 256) // (2 * R), (y * 256) // (2 * R)
                    v = int(refract[py, px]) >> 1
                    e = (min(i + v, N), min(j + v, N))
            elif effect == 5:
                if R - 50 <= x <= R + 50 and R - 50 <= y <= R + 50:
                    e = (i + 5, j + 5)
                elif not (0 <= x < 2 * R and 0 <= y < 2 * R):
                    pass
                elif y > x and x < 2 * R - y:
                    e = (trunc(i * STRETCH), j)
                elif y > x:
                    e = (i, 2 * R - trunc((2 * R - j) * STRETCH))
                elif x < 2 * R - y:
                    e = (i, trunc(j * STRETCH))
                else:
                    e = (2 * R - trunc((2 * R - i) * STRETCH), j)
            elif effect in (0, 1, 2, 4):
                d = math.sqrt((x - R) ** 2 + (y - R) ** 2)
                if x < 0 or y < 0:
                    d = R
                t = d / R
                if d < R - 1:
                    if effect == 0:
                        if x == R and y == R:
                            e = (G + R, G + R)
                        else:
                            a = POWER * (1 - t) ** 2
                            th = math.atan2(R - y, x - R)
                            e = (G + trunc(R + math.cos(a - th) * d), G + trunc(R + math.sin(a - th) * d))
                    else:
                        s = math.sin(t * 1.5707963267948966)
                        if effect == 1 and s != 0:
                            s = 1 / s
                        elif effect == 4:
                            s = s**POWER
                        e = (trunc(R + (x - R) * s + G), trunc(R + (y - R) * s + G))
            sx[j, i], sy[j, i] = e
    return sx, sy


def source(words, x, y, max_x, max_y):
    on = (x >= 0) & (x < max_x) & (y >= 0) & (y < max_y)
    out = np.zeros(x.shape, dtype=np.uint32)
    out[on] = words[y[on], x[on]]
    return out


def reflect(words, lx, ly, max_x, max_y):
    c = R + G
    rows, cols = np.mgrid[0:N, 0:N]
    dx, dy = cols - c, rows - c
    q = dx * dx + dy * dy
    outside = (q > R * R) | (np.abs(dx) > R) | (np.abs(dy) > R)
    qs = np.where(q == 0, 1, q)
    # integer division truncating toward zero, as C does
    ix = np.trunc(dx * R * R / qs).astype(np.int64)
    iy = np.trunc(dy * R * R / qs).astype(np.int64)
    inside = source(words, c + lx + ix, c + ly + iy, max_x, max_y)
    plain = source(words, lx + cols, ly + rows, max_x, max_y)
    out = np.where(outside, plain, inside)
    out[q == 0] = 0
    return out


def main():
    raw, picture, refract_path, effect, lx, ly, max_x, max_y = sys.argv[1:9]
    effect, lx, ly, max_x, max_y = int(effect), int(lx), int(ly), int(max_x), int(max_y)
    rgb = np.asarray(Image.open(picture).convert("RGB"), dtype=np.uint32)
    words = np.uint32(0xFF000000) | (rgb[:, :, 0] << 16) | (rgb[:, :, 1] << 8) | rgb[:, :, 2]
    refract = None
    if refract_path != "none":
        img = Image.open(refract_path)
        if img.mode == "P" and img.size[0] >= 256 and img.size[1] >= 256:
            refract = np.asarray(img)  # the palette indexes
    got = np.fromfile(raw, dtype="<u4").reshape(N, N)
    if effect == 3:
        want = reflect(words, lx, ly, max_x, max_y)
    else:
        sx, sy = table(effect, refract)
        want = source(words, lx + sx, ly + sy, max_x, max_y)
    bad = np.argwhere(got != want)
    if len(bad):
        for j, i in bad[:10]:
            print(f"effect {effect}: ({i}, {j}) got {got[j, i]:08x} want {want[j, i]:08x}")
        print(f"effect {effect}: {len(bad)} of {N * N} pixels differ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
