#!/usr/bin/python3
"""Expected values of the HFS+ name routines, computed with Python's own
codecs and Unicode data, apart from the program's tables.

  unicode   one line per Mac OS Roman byte 0x00-0xFF: "BB U1 U2 ..." the
            hexadecimal UTF-16 units of its NFD form as HFS+ stores names
            (TN1150 keeps U+2260 NOT EQUAL TO whole)
  lower     one line per folded character: "CCCC FFFF" (character, folded),
            from the folding runs transcribed here
"""

import sys
import unicodedata


def unicode_lines():
    for b in range(256):
        c = bytes([b]).decode("mac_roman")
        d = c if c == "\u2260" else unicodedata.normalize("NFD", c)
        print("%02X %s" % (b, " ".join("%04X" % ord(x) for x in d)))


def runs():
    out = {}

    def rng(a, b, delta, step=1):
        for c in range(a, b + 1, step):
            out[c] = c + delta

    for a, b in ((0x41, 0x5A), (0xC0, 0xD6), (0xD8, 0xDE)):
        rng(a, b, 32)
    for a, b in ((0x100, 0x12E), (0x132, 0x136), (0x139, 0x147), (0x14A, 0x176), (0x179, 0x17D),
                 (0x182, 0x184), (0x1A0, 0x1A4), (0x1B3, 0x1B5), (0x1CB, 0x1DB), (0x1DE, 0x1EE),
                 (0x1F2, 0x1F4), (0x1FA, 0x216), (0x3E2, 0x3EE), (0x460, 0x480), (0x490, 0x4BE),
                 (0x4C1, 0x4C3), (0x4D0, 0x4EA), (0x4EE, 0x4F4), (0x1E00, 0x1E94), (0x1EA0, 0x1EF8)):
        rng(a, b, 1, 2)
    singles = """0130 0069 0178 00FF 0181 0253 0186 0254 0187 0188 018B 018C 0190 025B 0191 0192
        0193 0260 0194 0263 0196 0269 0197 0268 0198 0199 019C 026F 019D 0272 019F 0275 01A7 01A8
        01A9 0283 01AC 01AD 01AE 0288 01AF 01B0 01B7 0292 01B8 01B9 01BC 01BD 01C4 01C6 01C5 01C6
        01C7 01C9 01C8 01C9 01CA 01CC 01F1 01F3 0386 03AC 038C 03CC 04C7 04C8 04CB 04CC 04F8 04F9
        1FBC 1FB3 1FCC 1FC3 1FEC 1FE5 1FFC 1FF3""".split()
    for i in range(0, len(singles), 2):
        out[int(singles[i], 16)] = int(singles[i + 1], 16)
    rng(0x189, 0x18A, 205)
    rng(0x18E, 0x18F, 202)
    rng(0x1B1, 0x1B2, 217)
    rng(0x388, 0x38A, 37)
    rng(0x38E, 0x38F, 63)
    for a, b in ((0x391, 0x3A1), (0x3A3, 0x3AB), (0x410, 0x42F), (0xFF21, 0xFF3A)):
        rng(a, b, 32)
    rng(0x401, 0x40C, 80)
    rng(0x40E, 0x40F, 80)
    rng(0x531, 0x556, 48)
    rng(0x10A0, 0x10C5, 48)
    for a, b in ((0x1F08, 0x1F0F), (0x1F18, 0x1F1D), (0x1F28, 0x1F2F), (0x1F38, 0x1F3F), (0x1F48, 0x1F4D),
                 (0x1F68, 0x1F6F), (0x1F88, 0x1F8F), (0x1F98, 0x1F9F), (0x1FA8, 0x1FAF), (0x1FB8, 0x1FB9),
                 (0x1FD8, 0x1FD9), (0x1FE8, 0x1FE9)):
        rng(a, b, -8)
    rng(0x1F59, 0x1F5F, -8, 2)
    rng(0x1FBA, 0x1FBB, -74)
    rng(0x1FC8, 0x1FCB, -86)
    rng(0x1FDA, 0x1FDB, -100)
    rng(0x1FEA, 0x1FEB, -112)
    rng(0x1FF8, 0x1FF9, -128)
    rng(0x1FFA, 0x1FFB, -126)
    rng(0x2160, 0x216F, 16)
    rng(0x24B6, 0x24CF, 26)
    return out


def lower_lines():
    for c, f in sorted(runs().items()):
        print("%04X %04X" % (c, f))


if __name__ == "__main__":
    {"unicode": unicode_lines, "lower": lower_lines}[sys.argv[1]]()
