#!/usr/bin/python3
"""Writes 8-bit BMP files with outside tools and what Pillow reads from them.

usage: bmp_peers.py DIR

For every file NAME.bmp in DIR it writes NAME.idx (the pixel indices Pillow
reads, top row first, width x height bytes) and a line "NAME WIDTH HEIGHT"
in DIR/manifest.txt. Writers: ppmtobmp -bpp=8 with the Windows and the OS/2
header, and Pillow in mode "P" with a known palette (entry k is the colour
(k, 255 - k, 7k mod 256)). Also writes rle.bmp (ImageMagick, RLE8) and
rgb24.bmp (Pillow, 24 bits), which are not in the manifest.
"""
import os
import random
import subprocess
import sys

from PIL import Image

WIDTHS = range(1, 10)
HEIGHTS = (1, 2, 5)


def known_palette():
    pal = []
    for k in range(256):
        pal += [k, 255 - k, (7 * k) % 256]
    return pal


def colourful_rgb(w, h, rng):
    """An RGB picture of at most 200 colours, none of them grey."""
    colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(200)]
    colours = [c for c in colours if not (c[0] == c[1] == c[2])]
    img = Image.new("RGB", (w, h))
    img.putdata([colours[rng.randrange(len(colours))] for _ in range(w * h)])
    return img


def pillow_indices(path):
    img = Image.open(path)
    if img.mode != "P":
        raise SystemExit(f"{path}: Pillow reads mode {img.mode}, not P")
    return bytes(img.getdata()), img.size


def ppmtobmp(src_ppm, dst, header):
    with open(dst, "wb") as out:
        subprocess.run(["ppmtobmp", "-bpp=8", header, src_ppm], stdout=out, stderr=subprocess.DEVNULL, check=True)


def main():
    out = sys.argv[1]
    rng = random.Random(109)
    manifest = []
    for w in WIDTHS:
        for h in HEIGHTS:
            ppm = os.path.join(out, f"src_{w}x{h}.ppm")
            colourful_rgb(w, h, rng).save(ppm)
            names = [(f"win_{w}x{h}", "-windows"), (f"os2_{w}x{h}", "-os2")]
            for name, header in names:
                ppmtobmp(ppm, os.path.join(out, name + ".bmp"), header)
            os.remove(ppm)
            pil = Image.new("P", (w, h))
            pil.putpalette(known_palette())
            pil.putdata([rng.randrange(256) for _ in range(w * h)])
            pil.save(os.path.join(out, f"pil_{w}x{h}.bmp"))
            names = [n for n, _ in names] + [f"pil_{w}x{h}"]
            for name in names:
                idx, size = pillow_indices(os.path.join(out, name + ".bmp"))
                with open(os.path.join(out, name + ".idx"), "wb") as f:
                    f.write(idx)
                manifest.append(f"{name} {size[0]} {size[1]}")
    rle_src = os.path.join(out, "rle_src.ppm")
    colourful_rgb(13, 7, rng).save(rle_src)
    subprocess.run(["convert", rle_src, "-type", "Palette", "-compress", "RLE",
                    "BMP3:" + os.path.join(out, "rle.bmp")], check=True)
    os.remove(rle_src)
    colourful_rgb(5, 3, rng).save(os.path.join(out, "rgb24.bmp"))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
