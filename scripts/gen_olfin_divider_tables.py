#!/usr/bin/env python3
"""Generates the interface chip's PLL divider tables (src/audio/OlfinDividerTables.cpp).

usage: gen_olfin_divider_tables.py OUTPUT.cpp      write the tables
       gen_olfin_divider_tables.py --check FILE    check every row of a written file

The PLL makes 256 x the sample rate from a reference by the ratio
B x D x S1 x S2: B is 16 (128 with divide-by-16), D the main divider (3 to
4095), S1 = n/(n-1) or n/(n+1) (n 3 to 1023) or 1, S2 = m/(m-1) (m 2 to 15)
or 1. Each row is found by a search over n, m and D for the smallest error;
a row with fewer stages wins a tie. The rows the hardware documentation
fixes are pinned (PINNED) and checked like the others.
"""
import math
import re
import struct
import sys

TOLERANCE = 5e-4  # relative: 0.05 percent of the row's rate

REFERENCES = [
    95.904, 96, 100, 119.88, 120, 192, 200, 240, 384, 400, 480, 960, 1000, 1200, 1250, 1500,
    1665, 5000 / 3, 15625 / 9, 1748.25, 1750, 1918.08, 1920, 2000, 2397.6, 2400, 2500, 3000,
    3200, 4800, 5000, 6000, 9600, 10000, 12000,
]
# Word clock references and the single-speed rate each maps to.
WORD_CLOCK = [
    (32000, 32000), (44055.9, 44055.9), (44056, 44056), (44100, 44100), (47952, 47952),
    (48000, 48000), (64000, 32000), (88111.8, 44055.9), (88112, 44056), (88200, 44100),
    (95904, 47952), (96000, 48000),
]
NOMINAL = [32000, 44056, 44100, 47952, 48000]

# (reference, rate): (n, ign1, plus, m, ign2, D, div16)
PINNED = {
    (1918.08, 32000): (1001, 1, 0, 4, 1, 200, 0),
    (1920, 48000): (500, 0, 0, 0, 0, 400, 0),
    (2400, 44100): (304, 0, 0, 0, 0, 294, 0),
    (1748.25, 48000): (1001, 1, 0, 8, 1, 384, 0),
    (120, 48000): (8, 0, 0, 0, 0, 800, 1),
    (48000, 48000): (8, 0, 0, 2, 0, 16, 0),
    (96000, 48000): (8, 0, 0, 2, 0, 8, 0),
}

VARISPEED_REFERENCE = 3255.2
VIDEO_REFS = [("NTSC", 1748.25, 274), ("NTSC60", 1750, 274), ("PAL", 15625 / 9, 274),
              ("SlowPAL", 5000 / 3, 303), ("SlowPALpd", 1665, 303)]
WDCLK_REFS = [("32000", 32000), ("44056", 44055.9), ("44100", 44100), ("47952", 47952), ("48000", 48000)]


def ratio(f):
    n, ign1, plus, m, ign2, d, div16 = f
    r = (128 if div16 else 16) * d
    if ign1:
        r *= n / (n - 1)
    elif plus:
        r *= n / (n + 1)
    if ign2:
        r *= m / (m - 1)
    return r


def valid(f):
    n, ign1, plus, m, ign2, d, div16 = f
    return ((3 <= n <= 1023) or not (ign1 or plus)) and ((2 <= m <= 15) or not ign2) \
        and 3 <= d <= 4095 and not (ign1 and plus)


def error(f, want):
    return abs(ratio(f) - want) / want


def search(reference, rate, allow_div16=True):
    """The divider fields nearest to 256 x rate / reference."""
    want = 256.0 * rate / reference
    best, best_err = None, float("inf")

    def consider(f):
        nonlocal best, best_err
        if valid(f):
            e = error(f, want)
            if e < best_err - 1e-15:
                best, best_err = f, e

    for div16 in ([0, 1] if allow_div16 else [0]):
        base = 128 if div16 else 16
        for m in [0] + list(range(2, 16)):
            s2 = m / (m - 1) if m else 1.0
            x = want / (base * s2)
            # No stage 1.
            consider((8, 0, 0, m if m else 2, 1 if m else 0, int(round(x)), div16))
            # Stage 1, n/(n-1): D below x; n/(n+1): D above x.
            for step in range(0, 48):
                d = math.floor(x) - step
                if d >= 3 and x > d:
                    nn = x / (x - d)
                    for n in (math.floor(nn), math.ceil(nn)):
                        consider((n, 1, 0, m if m else 2, 1 if m else 0, d, div16))
                d = math.ceil(x) + step
                if d <= 4095 and d > x:
                    nn = x / (d - x)
                    for n in (math.floor(nn), math.ceil(nn)):
                        consider((n, 0, 1, m if m else 2, 1 if m else 0, d, div16))
            if best_err < 1e-7:
                return best
    return best


def common_rates():
    rates = set(range(31000, 49001, 1000))
    for r in NOMINAL:
        rates.update((r, round(r * 1.001, 3), round(r / 1.001, 3)))
    return sorted(r for r in rates if 31000 <= r <= 49000)


def common_rows():
    rows = []
    for ref in REFERENCES:
        for rate in common_rates():
            rows.append((ref, rate))
    rows += WORD_CLOCK
    out = []
    for ref, rate in rows:
        pinned = next((f for (pr, prate), f in PINNED.items()
                       if math.isclose(pr, ref) and math.isclose(prate, rate)), None)
        f = pinned if pinned else search(ref, rate)
        if f[6] and not pinned:
            # A row that needs divide-by-16 is preceded by the best one without.
            plain = search(ref, rate, allow_div16=False)
            if plain and error(plain, 256.0 * rate / ref) < TOLERANCE:
                out.append((ref, rate, plain))
        out.append((ref, rate, f))
    return out


def entry_word(f):
    n, ign1, plus, m, ign2, d, div16 = f
    assert not div16
    word = (n if (ign1 or plus) else 0) | ((m if ign2 else 0) << 10) | ((1 << 14) if plus else 0)
    return word, d


def varispeed_rows(reference, rates):
    return [(rate, search(reference, rate, allow_div16=False)) for rate in rates]


def video_rates(count, slow):
    if slow:
        rates = [25000 + 100 * k for k in range(301)] + [44055.9, 47952]
        return sorted(rates)
    # Uneven spacing: closer together at the low end.
    lo, hi = 25093.239, 55000.0
    return [round(lo * (hi / lo) ** (k / (count - 1)), 3) for k in range(count)]


def wdclk_rates():
    return sorted([25000 + 100 * k for k in range(351)] + [44055.9, 47952])


def fmt(x):
    return repr(float(x))


def check_rows(rows):
    for ref, rate, f in rows:
        assert valid(f), (ref, rate, f)
        reached = ref * ratio(f) / 256.0
        assert abs(reached - rate) / rate < TOLERANCE, (ref, rate, f, reached)


def write(path):
    common = common_rows()
    check_rows(common)
    out = []
    w = out.append
    w("// Generated by scripts/gen_olfin_divider_tables.py; do not edit.")
    w("// The interface chip's PLL divider tables: the common sync references and")
    w("// sample rates, and the internal, video and word clock varispeed ranges.")
    w('#include "audio/OlfinDividerTables.h"')
    w("")
    w("const OlfinCommonSetting olfinCommonSettings[] = {")
    for ref, rate, f in common:
        w("    {%s, %s, %d, %d, %d, %d, %d, %d, %d, 0}," % ((fmt(ref), fmt(256 * rate)) + tuple(f)))
    w("    {0.0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0},")
    w("};")
    w("const int olfinCommonSettingCount = %d;" % (len(common) + 1))
    w("")

    def table(name, reference, rates, with_rates):
        rows = varispeed_rows(reference, rates)
        check_rows([(reference, r, f) for r, f in rows])
        w("const OlfinVarispeedEntry %s[%d] = {" % (name, len(rows)))
        line = []
        for _, f in rows:
            word, d = entry_word(f)
            line.append("{0x%04x, %d}," % (word, d))
            if len(line) == 8:
                w("    " + " ".join(line))
                line = []
        if line:
            w("    " + " ".join(line))
        w("};")
        if with_rates:
            w("const double %sRates[%d] = {" % (name, len(rates)))
            for i in range(0, len(rates), 6):
                w("    " + " ".join(fmt(r) + "," for r in rates[i:i + 6]))
            w("};")
        w("")

    table("olfin_varispeed_table", VARISPEED_REFERENCE, [24000 + 5 * k for k in range(5401)], False)
    for name, ref, count in VIDEO_REFS:
        table("olfinVideoVarispeed" + name, ref, video_rates(count, count == 303), True)
    rates = wdclk_rates()
    w("const double olfinWdclkRates[%d] = {" % len(rates))
    for i in range(0, len(rates), 6):
        w("    " + " ".join(fmt(r) + "," for r in rates[i:i + 6]))
    w("};")
    w("")
    for name, ref in WDCLK_REFS:
        table("olfinWdclkVarispeed" + name, ref, rates, False)
    with open(path, "w") as f:
        f.write("\n".join(out).rstrip() + "\n")


def check(path):
    """Every row of a written file: fields valid, reached rate within tolerance."""
    text = open(path).read()
    count = 0
    for m in re.finditer(r"\{([-0-9.e]+), ([-0-9.e]+), (\d+), (\d+), (\d+), (\d+), (\d+), (\d+), (\d+), 0\}", text):
        ref, target = float(m.group(1)), float(m.group(2))
        if ref == 0.0:
            continue
        f = tuple(int(m.group(i)) for i in range(3, 10))
        check_rows([(ref, target / 256, f)])
        count += 1
    print("checked %d common rows" % count)
    tables = re.finditer(r"OlfinVarispeedEntry (\w+)\[(\d+)\] = \{(.*?)\};", text, re.S)
    for t in tables:
        name = t.group(1)
        entries = [(int(a, 16), int(b)) for a, b in re.findall(r"\{0x([0-9a-f]+), (\d+)\}", t.group(3))]
        assert len(entries) == int(t.group(2)), name
        for word, d in entries:
            n, m, plus = word & 0x3FF, (word >> 10) & 0xF, (word >> 14) & 1
            f = (n, 1 if n and not plus else 0, 1 if n and plus else 0, m, 1 if m else 0, d, 0)
            assert valid(f), (name, word, d)
        print("checked %s: %d entries" % (name, len(entries)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
    elif len(sys.argv) == 2:
        write(sys.argv[1])
    else:
        sys.exit(__doc__)
