#!/usr/bin/python3
"""Opens every stand-in picture with Pillow and checks what it must be.

usage: standin_check.py RESOURCES

Skins: JPEG, 1920 x 1200, four different colour pairs. Logos at their sizes.
Key images: 24-bit BMP with the four corner pixels (119, 116, 119). Splash
picture: 1024 x 600. Outline picture: a palette picture (mode P) of
256 x 256 with a rising grey palette, mostly index 0 with a figure in high indexes.
Prints one line per fault and exits 1 when there is any.
"""
import os
import sys

from PIL import Image

KEYS = {
    "button-greyUp.bmp": (73, 59), "button-greyDown.bmp": (73, 59),
    "button-greenUp.bmp": (73, 59), "button-greenDown.bmp": (73, 59),
    "button-redUp.bmp": (73, 59), "button-redDown.bmp": (73, 59),
    "button-yellowUp.bmp": (73, 59), "button-yellowDown.bmp": (73, 59),
    "button-blueUp.bmp": (73, 59), "button-blueDown.bmp": (73, 59),
    "button-purpleUp.bmp": (73, 59), "button-purpleDown.bmp": (73, 59),
    "expandButton-greyUp.bmp": (73, 59), "expandButton-greyDown.bmp": (73, 59),
    "armButton-greyUp.bmp": (14, 14), "armButton-redDown.bmp": (14, 14),
    "button-Wide-greyUp.bmp": (146, 59), "button-Wide-greyDown.bmp": (146, 59),
}
LOGOS = {"KqLogo79x59.bmp": (79, 59), "KqLogo123x92.bmp": (123, 92), "KqLogo.bmp": (248, 184)}
faults = []


def fault(text):
    faults.append(text)


def main():
    res = sys.argv[1]
    skins, graphics = os.path.join(res, "Skins"), os.path.join(res, "ZGraphics")
    means = []
    for name in ("Elegant", "Frontier", "Midnight", "Azure"):
        img = Image.open(os.path.join(skins, name + ".jpg"))
        if img.format != "JPEG" or img.size != (1920, 1200):
            fault(f"{name}.jpg: {img.format} {img.size}")
        small = img.convert("RGB").resize((4, 4))
        means.append(tuple(small.getpixel((0, 0))) + tuple(small.getpixel((3, 3))))
    if len(set(means)) != 4:
        fault(f"the skins are not four different pictures: {means}")
    for name, size in {**KEYS, **LOGOS, "MORVA6Splash.bmp": (1024, 600)}.items():
        path = os.path.join(graphics, name)
        img = Image.open(path)
        bits = int.from_bytes(open(path, "rb").read()[28:30], "little")
        if img.format != "BMP" or img.size != size or img.mode != "RGB" or bits != 24:
            fault(f"{name}: {img.format} {img.size} {img.mode} {bits} bits")
            continue
        if name in KEYS:
            w, h = size
            for corner in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                if img.getpixel(corner) != (119, 116, 119):
                    fault(f"{name}: corner {corner} is {img.getpixel(corner)}")
            if len(set(img.getdata())) < 3:
                fault(f"{name}: no key cap drawn")
    for name in ("armButtonSmall-greyUp.bmp", "armButtonSmall-redDown.bmp"):
        if os.path.exists(os.path.join(graphics, name)):
            fault(f"{name} is written")
    outline = Image.open(os.path.join(graphics, "kqoutline8.bmp"))
    if outline.mode != "P" or outline.size != (256, 256):
        fault(f"kqoutline8.bmp: {outline.mode} {outline.size}")
    else:
        palette = outline.getpalette()[:768]
        levels = palette[0::3]
        if palette[1::3] != levels or palette[2::3] != levels or levels != sorted(levels) or levels[255] != 255:
            fault("kqoutline8.bmp: the palette is not a rising grey")
        data = list(outline.getdata())
        if data.count(0) < len(data) // 2 or max(data) < 200:
            fault(f"kqoutline8.bmp: {data.count(0)} pixels of index 0, highest index {max(data)}")
    for f in faults:
        print(f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
