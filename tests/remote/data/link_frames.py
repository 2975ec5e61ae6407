#!/usr/bin/python3
"""Reads link frames written by the codec test and decodes each with its
own byte tables, written from the command descriptions and not from the
codec's code. Input lines: hex frame, a tab, the expected values as JSON.
Prints one line per frame that differs and exits 1 when any does."""
import json
import struct
import sys

# Field codes: B byte, b signed byte, H 16-bit, I 32-bit, i signed 32-bit,
# M track mask (two 24-bit words), Pn/pn position n low word / high byte,
# Jn/jn project n low / high byte, T text (length byte), L the 40 bytes of
# key lights, D the 32 LCD characters, K count byte and
# 16-bit key words, R raw data.
# Each entry: (offset or None for "right after the previous field", code).
LAYOUTS = {
    0: [(3, 'B'), (4, 'H')],
    1: [(3, 'B'), (4, 'H'), (6, 'I'), (10, 'I'), (14, 'B'), (15, 'B')],
    2: [(3, 'B'), (4, 'H')],
    3: [(3, 'B')],
    4: [(3, 'B'), (4, 'I')],
    9: [(3, 'B'), (4, 'B')],
    11: [(3, 'P0'), (7, 'p0')],
    12: [(3, 'B'), (4, 'I'), (8, 'B')],
    13: [(3, 'I'), (7, 'B')],
    14: [(3, 'P0'), (7, 'B'), (8, 'p0')],
    15: [(3, 'P0'), (7, 'B'), (8, 'p0')],
    16: [(3, 'B'), (4, 'I')],
    17: [(3, 'P0'), (7, 'p0')],
    18: [(3, 'P0'), (7, 'p0')],
    19: [(3, 'B')],
    20: [(3, 'i'), (7, 'I')],
    21: [(3, 'B'), (4, 'I'), (8, 'B'), (9, 'B')],
    22: [(3, 'M'), (9, 'B')],
    23: [(3, 'M'), (9, 'B')],
    24: [(3, 'B')],
    29: [(3, 'I'), (7, 'I'), (11, 'B')],
    30: [(3, 'i'), (7, 'B')],
    32: [(3, 'B')],
    34: [(3, 'P0'), (7, 'I'), (11, 'p0')],
    35: [(3, 'B'), (4, 'B'), (5, 'B')],
    37: [(3, 'B')],
    38: [(3, 'I')],
    39: [(3, 'B'), (4, 'L'), (44, 'D')],
    40: [(3, 'b'), (4, 'b'), (5, 'I')],
    41: [(3, 'K')],
    42: [(3, 'B'), (4, 'P0'), (8, 'B'), (9, 'I'), (13, 'p0')],
    44: [(3, 'B'), (4, 'B')],
    45: [(3, 'H')],
    47: [(3, 'M'), (9, 'B')],
    48: [(3, 'M')],
    49: [(3, 'J0'), (4, 'j0')],
    50: [(3, 'J0'), (4, 'T'), (None, 'j0')],
    51: [(3, 'J0'), (4, 'J1'), (5, 'j0'), (6, 'j1'), (7, 'B')],
    52: [(3, 'J0'), (4, 'j0')],
    53: [(3, 'J0'), (4, 'J1'), (5, 'j0'), (6, 'j1')],
    54: [(3, 'i')],
    55: [(3, 'M'), (9, 'B'), (10, 'B'), (11, 'B'), (12, 'B'), (13, 'B')],
    56: [(3, 'B'), (4, 'B'), (5, 'T')],
    57: [(3, 'B'), (4, 'B')],
    58: [(3, 'B')],
    59: [(3, 'B'), (4, 'B')],
    61: [(3, 'B')],
    62: [(3, 'I'), (7, 'B'), (8, 'B')],
    63: [(3, 'I'), (7, 'B'), (8, 'B'), (9, 'B')],
    64: [(3, 'B'), (4, 'B'), (5, 'T')],
    65: [(3, 'B')],
}
PARAMETERS = {
    18: [(3, 'B'), (4, 'I'), (8, 'b')],
    19: [(3, 'B'), (4, 'I'), (8, 'b')],
    28: [(3, 'B'), (4, 'I'), (8, 'b')],
    21: [(3, 'B'), (4, 'P0'), (8, 'p0')],
    22: [(3, 'B'), (4, 'P0'), (8, 'b'), (9, 'b'), (10, 'N'), (20, 'p0')],
    26: [(3, 'B'), (4, 'P0'), (8, 'b'), (9, 'p0')],
    55: [(3, 'B'), (4, 'I'), (8, 'I')],
}


def position(low, high):
    if low == 0xFFFFFFFF and high == 0xFF:
        return -1
    return high << 32 | low


def u24(f, at):
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16


def decode(f, layout):
    values, text, raw, keys = [], None, None, None
    lows, projects = {}, {}
    at = 3
    for offset, code in layout:
        if offset is not None:
            at = offset
        kind = code[0]
        if kind == 'B':
            values.append(f[at]); at += 1
        elif kind == 'b':
            values.append(struct.unpack_from('<b', f, at)[0]); at += 1
        elif kind == 'H':
            values.append(struct.unpack_from('<H', f, at)[0]); at += 2
        elif kind == 'I':
            values.append(struct.unpack_from('<I', f, at)[0]); at += 4
        elif kind == 'i':
            values.append(struct.unpack_from('<i', f, at)[0]); at += 4
        elif kind == 'M':
            values.append(u24(f, at) | u24(f, at + 3) << 24); at += 6
        elif kind == 'P':
            lows[code] = len(values); values.append(struct.unpack_from('<I', f, at)[0]); at += 4
        elif kind == 'p':
            i = lows['P' + code[1]]; values[i] = position(values[i], f[at]); at += 1
        elif kind == 'J':
            projects[code] = len(values); values.append(f[at]); at += 1
        elif kind == 'j':
            i = projects['J' + code[1]]; values[i] |= f[at] << 8; at += 1
        elif kind == 'T':
            n = f[at]; text = f[at + 1:at + 1 + n].decode('latin-1'); at += 1 + n
        elif kind == 'N':
            name = f[at:at + 10].split(b'\0')[0][:9]; text = name.decode('latin-1'); at += 10
        elif kind == 'K':
            keys = [struct.unpack_from('<H', f, at + 1 + 2 * i)[0] for i in range(f[at])]
            at += 1 + 2 * f[at]
        elif kind == 'L':
            raw = f[at:at + 40].hex(); at += 40
        elif kind == 'D':
            text = f[at:at + 32].decode('latin-1'); at += 32
        elif kind == 'R':
            raw = f[3:f[2] + 1].hex()
    out = values
    if text is not None:
        out = out + [text]
    if raw is not None:
        out = out + [raw]
    if keys is not None:
        out = out + [keys]
    return out


def decode_status(f):
    end = f[2] + 1
    out = [f[3], f[4], f[5]]
    at = 6
    if f[5] & 0x20:
        out.append(f[at]); at += 1
    flags = f[at]; out.append(flags); at += 1
    if flags & 0x04:
        n = f[at]; out.append(f[at + 1:at + 1 + n].decode('latin-1')); at += 1 + n
    if flags & 0x08:
        out.append(f[at]); at += 1
    realign = 8 if flags & 0x20 else 0
    if end - at - realign >= 30:
        out += [u24(f, at + 3 * i) for i in range(10)]; at += 30
    if end - at - realign >= 48:
        out += [48, f[at]]; at += 48
    if realign:
        low, high = struct.unpack_from('<I', f, at + 3)[0], f[at + 7]
        out += [u24(f, at), position(low, high)]
    return out


def decode_edit(f):
    op = f[3]
    lows = [struct.unpack_from('<I', f, at)[0] for at in (17, 21, 25, 29)]
    out = [op, u24(f, 4) | u24(f, 7) << 24, u24(f, 10) | u24(f, 13) << 24, f[16]]
    at = 55
    points = []
    if op == 4:
        n = f[55]
        points = [[struct.unpack_from('<I', f, 56 + 5 * i)[0], f[60 + 5 * i]] for i in range(n)]
        at = 56 + 5 * n
    out += [position(lows[i], f[at + i]) for i in range(4)]
    at += 4
    for p in points:
        p[0] = position(p[0], f[at]); at += 1
    out += [struct.unpack_from('<H', f, 33)[0], struct.unpack_from('<I', f, 35)[0],
            struct.unpack_from('<H', f, 39)[0], struct.unpack_from('<I', f, 41)[0],
            struct.unpack_from('<H', f, 45)[0], struct.unpack_from('<I', f, 47)[0],
            struct.unpack_from('<I', f, 51)[0]]
    if op == 4:
        out.append(points)
    return out


def main():
    bad = 0
    for line in open(sys.argv[1]):
        hexframe, expected = line.rstrip('\n').split('\t')
        f = bytes.fromhex(hexframe)
        if sum(f) % 256 != 0 or len(f) != f[2] + 2:
            print('bad frame', hexframe); bad += 1; continue
        cmd = f[1]
        if cmd == 10:
            got = decode_status(f)
        elif cmd == 25:
            got = decode_edit(f)
        elif cmd == 26:
            got = decode(f, PARAMETERS.get(f[3], [(3, 'B'), (4, 'I')]))
        else:
            got = decode(f, LAYOUTS.get(cmd, []))
        if got != json.loads(expected):
            print('cmd', cmd, 'got', json.dumps(got), 'expected', expected); bad += 1
    sys.exit(1 if bad else 0)


main()
