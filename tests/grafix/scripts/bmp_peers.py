#!/usr/bin/python3
"""Writes 8-bit BMP files with outside tools and what Pillow reads from them.

usage: bmp_peers.py DIR
       bmp_peers.py --pictures DIR

For every file NAME.bmp in DIR it writes NAME.idx (the pixel indices Pillow
reads, top row first, width x height bytes) and a line "NAME WIDTH HEIGHT"
in DIR/manifest.txt. Writers: ppmtobmp -bpp=8 with the Windows and the OS/2
header, and Pillow in mode "P" with a known palette (entry k is the colour
(k, 255 - k, 7k mod 256)). Also writes rle.bmp (ImageMagick, RLE8) and
rgb24.bmp (Pillow, 24 bits), which are not in the manifest.

With --pictures it writes the picture reader's cases instead: JPEG files
made by cjpeg, BMP files of every depth and header made by ppmtobmp,
ImageMagick (run-length 8-bit) and Pillow, top-down BMP files this script
writes itself (a negative height), and PNG files from Pillow. For each
file NAME.EXT it writes NAME.rgb (what the judge reads: djpeg -ppm for
JPEG, Pillow for the others; width x height x 3 bytes, top row first) and
a line "NAME.EXT WIDTH HEIGHT TX TY" in DIR/pictures.txt, where (TX, TY) is
a pixel the file marks transparent (alpha 0), or -1 -1.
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


def smooth_rgb(w, h):
    """A picture of gradients, the kind JPEG is made for."""
    img = Image.new("RGB", (w, h))
    img.putdata([((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1), ((x + y) * 7) % 256)
                 for y in range(h) for x in range(w)])
    return img


def few_colours(w, h, n, rng):
    colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    img = Image.new("RGB", (w, h))
    img.putdata([colours[rng.randrange(n)] for _ in range(w * h)])
    return img


def read_ppm(data):
    """The pixels of a binary PPM (P6) or PGM (P5) as RGB bytes."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    body = data[pos:]
    if fields[0] == b"P5":
        return bytes(b for v in body[:w * h] for b in (v, v, v)), w, h
    return bytes(body[:w * h * 3]), w, h


def flip_to_top_down(path):
    """Rewrites an uncompressed bottom-up BMP with a negative height."""
    data = bytearray(open(path, "rb").read())
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    stride = ((width * bits + 31) // 32) * 4
    rows = [data[offset + i * stride:offset + (i + 1) * stride] for i in range(height)]
    data[22:26] = (-height).to_bytes(4, "little", signed=True)
    data[offset:offset + stride * height] = b"".join(reversed(rows))
    open(path, "wb").write(data)


def pictures(out):
    rng = random.Random(152)
    lines = []

    def judged(name, rgb, w, h, transparent=(-1, -1)):
        with open(os.path.join(out, os.path.splitext(name)[0] + ".rgb"), "wb") as f:
            f.write(rgb)
        lines.append(f"{name} {w} {h} {transparent[0]} {transparent[1]}")

    def by_pillow(name):
        img = Image.open(os.path.join(out, name))
        judged(name, img.convert("RGB").tobytes(), img.size[0], img.size[1])

    # JPEG: cjpeg writes, djpeg -ppm judges.
    for name, w, h, extra in [("cj_colour", 61, 37, []), ("cj_grey", 33, 20, ["-grayscale"]),
                              ("cj_q50", 16, 16, ["-quality", "50"]), ("cj_prog", 45, 29, ["-progressive"])]:
        ppm = os.path.join(out, name + ".ppm")
        smooth_rgb(w, h).save(ppm)
        jpg = os.path.join(out, name + ".jpg")
        subprocess.run(["cjpeg"] + extra + ["-outfile", jpg, ppm], check=True)
        os.remove(ppm)
        rgb, jw, jh = read_ppm(subprocess.run(["djpeg", "-ppm", jpg], check=True, capture_output=True).stdout)
        judged(name + ".jpg", rgb, jw, jh)
    # BMP by ppmtobmp: 1, 4, 8 and 24 bits, Windows and OS/2 headers.
    for bpp, colours in [(1, 2), (4, 16), (8, 200), (24, 0)]:
        for w, h in [(1, 1), (5, 3), (13, 6)]:
            img = few_colours(w, h, colours, rng) if colours else smooth_rgb(w, h)
            ppm = os.path.join(out, "src.ppm")
            img.save(ppm)
            for header in ("-windows", "-os2"):
                name = f"nb_{bpp}{header[1:4]}_{w}x{h}.bmp"
                with open(os.path.join(out, name), "wb") as f:
                    subprocess.run(["ppmtobmp", f"-bpp={bpp}", header, ppm], stdout=f, stderr=subprocess.DEVNULL,
                                   check=True)
                by_pillow(name)
            os.remove(ppm)
    # Run-length 8-bit by ImageMagick.
    for w, h in [(13, 7), (40, 9)]:
        ppm = os.path.join(out, "src.ppm")
        few_colours(w, h, 5, rng).save(ppm)
        name = f"im_rle8_{w}x{h}.bmp"
        subprocess.run(["convert", ppm, "-compress", "RLE", "-type", "Palette", "BMP3:" + os.path.join(out, name)],
                       check=True)
        os.remove(ppm)
        by_pillow(name)
    # Pillow: 1, 8, 24 and 32 bits at odd widths; then top-down copies.
    for w, h in [(7, 5), (17, 3)]:
        pil = {"1": few_colours(w, h, 2, rng).convert("1"),
               "P": few_colours(w, h, 60, rng).convert("P"),
               "RGB": few_colours(w, h, 250, rng),
               "RGBA": few_colours(w, h, 250, rng).convert("RGBA")}
        for mode, img in pil.items():
            name = f"pil_{mode}_{w}x{h}.bmp"
            img.save(os.path.join(out, name))
            by_pillow(name)
            if mode in ("P", "RGB", "RGBA"):
                down = f"td_{mode}_{w}x{h}.bmp"
                img.save(os.path.join(out, down))
                flip_to_top_down(os.path.join(out, down))
                judged(down, img.convert("RGB").tobytes(), w, h)
    # PNG from Pillow, one with a transparent pixel.
    for mode in ("RGB", "P", "L", "RGBA"):
        img = few_colours(11, 6, 40, rng).convert(mode)
        transparent = (-1, -1)
        if mode == "RGBA":
            img.putpixel((3, 2), (10, 20, 30, 0))
            transparent = (3, 2)
        name = f"pil_{mode}.png"
        img.save(os.path.join(out, name))
        judged(name, img.convert("RGB").tobytes(), 11, 6, transparent)
    with open(os.path.join(out, "pictures.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--pictures":
        pictures(sys.argv[2])
    else:
        main()
