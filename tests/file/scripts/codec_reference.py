#!/usr/bin/env python3
"""Writes python3's view of every code of the recorder's encodings.

One file per codec in OUTDIR, one line per code: the code's bytes in hex,
the code point it decodes to in hex ("-" when the codec leaves it
undefined) and, for defined codes, the bytes python3 encodes that code
point to ("-" when it cannot).

usage: codec_reference.py OUTDIR
"""
import os
import sys

SINGLE = ["iso8859_1", "iso8859_2", "iso8859_3", "iso8859_4", "iso8859_5", "iso8859_6", "iso8859_7",
          "iso8859_8", "iso8859_9", "iso8859_10", "mac_roman", "cp1252", "koi8_r", "cp1251", "cp866", "cp437"]


def line(codec, code):
    try:
        s = code.decode(codec)
    except UnicodeDecodeError:
        return "%s -\n" % code.hex()
    if len(s) != 1:
        return "%s -\n" % code.hex()
    try:
        back = s.encode(codec).hex()
    except UnicodeEncodeError:
        back = "-"
    return "%s %x %s\n" % (code.hex(), ord(s), back)


def main():
    out = sys.argv[1]
    for codec in SINGLE:
        with open(os.path.join(out, codec + ".txt"), "w") as f:
            for b in range(256):
                f.write(line(codec, bytes([b])))
    with open(os.path.join(out, "shift_jis.txt"), "w") as f:
        for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)):
            for trail in range(0x40, 0xFD):
                f.write(line("shift_jis", bytes([lead, trail])))
    with open(os.path.join(out, "euc_jp.txt"), "w") as f:
        for a in range(0xA1, 0xFF):
            for b in range(0xA1, 0xFF):
                f.write(line("euc_jp", bytes([a, b])))
        for b in range(0xA1, 0xE0):
            f.write(line("euc_jp", bytes([0x8E, b])))
    with open(os.path.join(out, "euc_kr.txt"), "w") as f:
        for a in range(0xA1, 0xFF):
            for b in range(0xA1, 0xFF):
                f.write(line("euc_kr", bytes([a, b])))
    # Every JIS X 0208 character python's shift_jis knows, as one text.
    chars = []
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)):
        for trail in range(0x40, 0xFD):
            try:
                s = bytes([lead, trail]).decode("shift_jis")
                s.encode("iso2022_jp")
                chars.append(s)
            except (UnicodeDecodeError, UnicodeEncodeError):
                pass
    text = "ab" + "".join(chars) + "z"
    with open(os.path.join(out, "jis_text.utf8"), "wb") as f:
        f.write(text.encode("utf-8"))
    with open(os.path.join(out, "jis_text.jis"), "wb") as f:
        f.write(text.encode("iso2022_jp"))


if __name__ == "__main__":
    main()
