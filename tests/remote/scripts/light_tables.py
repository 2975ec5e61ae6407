#!/usr/bin/env python3
"""Checks the recorder's key-to-light maps against the light tables as written.

The tables below are the panel's wiring lists: "a-b: c-d" pairs lights a to
b with key codes c to d one by one, "a: c" one light with one key; a later
record wins for a key that occurs twice in one table. Common bits are
numbered from 1 by first appearance, walking both remote-unit tables first
(numbering only), then the front panel, the remote unit, the meter bridge,
the second front panel and the second meter bridge; bit 0 counts too.

Reads lines "DEVICE KEY LIGHT" (every key 0 to 601 of every device, -1 for
none) and "COMMON KEY BIT" and one "COUNT N" on stdin. Prints "OK", or one
line per mismatch and exits 1.
"""
import re
import sys

TABLES = {
    "fp": "0-6: 1-7; 35: 8; 7-13: 9-15; 36: 16; 14-20: 17-23; 37: 24; 21-22: 59-60; 23: 55; 24: 58; 25: 57; "
          "21-22: 53-54; 23: 49; 24: 52; 25: 51; 28: 97; 28-34: 61-67; 34: 98; 39: 68; 45-46: 69-70; 48: 72",
    "quel1": "0-6: 1-7; 7-13: 9-15; 14-20: 17-23; 21-22: 53-54; 23: 49; 24: 52; 25: 51; 26-27: 150-151; 28: 82; "
             "29: 84; 30: 65; 31: 68; 32: 98; 33: 103; 34: 94; 35: 90; 36: 72; 37-38: 69-70; 39: 85; 42: 8; "
             "43: 16; 44: 24; 53: 154; 52: 155; 51: 156; 50: 157; 49: 158; 55: 159; 54: 160; 61: 162; 60: 163; "
             "59: 164; 57: 165; 56: 166; 62: 167; 58: 168",
    "quel2": "0-6: 1-7; 7-13: 9-15; 14-20: 17-23; 49-50: 53-54; 51: 49; 52: 52; 53: 51; 65: 151; 66: 88; "
             "54: 82; 55: 84; 56: 65; 57: 68; 58: 98; 59: 103; 60: 94; 61: 72; 62-63: 69-70; 64: 85; 42: 8; "
             "43: 16; 44: 24; 109: 154; 108: 155; 107: 156; 106: 157; 105: 158; 111: 159; 110: 160; 117: 162; "
             "116: 163; 115: 164; 113: 165; 112: 166; 118: 167; 114: 168; 21-27: 25-31; 45: 32; 28-34: 33-39; "
             "46: 40; 35-41: 41-47; 47: 48; 70-76: 395-401; 101: 402; 77: 93; 78: 411; 79: 488; 80: 490; "
             "81: 394; 82-83: 431-432; 102: 433; 84: 91; 85-87: 413-415; 88: 417; 89: 416; 90: 418; 103: 522; "
             "91-96: 420-425; 97: 427; 104: 548",
    "mb": "0-23: 236-259; 28-51: 188-211; 56-79: 284-307; 84-107: 332-355",
    "fp48": "0-6: 25-31; 35: 32; 7-13: 33-39; 36: 40; 14-20: 41-47; 37: 48",
    "mb48": "0-23: 260-283; 28-51: 212-235; 56-79: 308-331; 84-107: 356-379",
}
RECORDS = {"fp": 47, "quel1": 57, "quel2": 112, "mb": 96, "fp48": 24, "mb48": 96}
KEYS = 602


def records(text):
    out = []
    for part in text.split(";"):
        m = re.fullmatch(r"\s*(\d+)(?:-(\d+))?:\s*(\d+)(?:-(\d+))?\s*", part)
        if not m:
            raise ValueError("cannot read %r" % part)
        a, b, c, d = m.group(1), m.group(2) or m.group(1), m.group(3), m.group(4) or m.group(3)
        a, b, c, d = int(a), int(b), int(c), int(d)
        if b - a != d - c:
            raise ValueError("ranges of different length in %r" % part)
        out.extend((a + i, c + i) for i in range(b - a + 1))
    return out


def main():
    bad = []
    tables = {name: records(text) for name, text in TABLES.items()}
    for name, count in RECORDS.items():
        if len(tables[name]) != count:
            bad.append("%s has %d records, not %d" % (name, len(tables[name]), count))
    want = {}
    for name in TABLES:
        light = [-1] * KEYS
        for l, k in tables[name]:
            light[k] = l
        want[name] = light
    common = [0] * KEYS
    n = 0
    for name in ("quel1", "quel2", "fp", "quel1", "quel2", "mb", "fp48", "mb48"):
        for _, k in tables[name]:
            if common[k] == 0:
                n += 1
                common[k] = n
    count = n + 1

    got = {}
    got_common = {}
    got_count = None
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "COUNT":
            got_count = int(f[1])
        elif f[0] == "COMMON":
            got_common[int(f[1])] = int(f[2])
        else:
            got.setdefault(f[0], {})[int(f[1])] = int(f[2])
    for name in TABLES:
        for k in range(KEYS):
            g = got.get(name, {}).get(k)
            if g != want[name][k]:
                bad.append("%s key %d: light %s, the table gives %d" % (name, k, g, want[name][k]))
    for k in range(KEYS):
        if got_common.get(k) != common[k]:
            bad.append("key %d: common bit %s, the tables give %d" % (k, got_common.get(k), common[k]))
    if got_count != count:
        bad.append("common bit count %s, the tables give %d" % (got_count, count))
    if bad:
        print("\n".join(bad[:50]))
        sys.exit(1)
    print("OK")


main()
