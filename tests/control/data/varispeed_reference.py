#!/usr/bin/python3
"""Reference for the varispeed conversions.

Reads lines "kind R x result" (kind p2f: hundredths to Hz, f2p: Hz to
hundredths, c2f: cents to Hz, f2c: Hz to cents) and recomputes each result
independently: exact integer arithmetic for the percent forms, the C
library's pow and log for the cent forms, Hz to cents rounded to the
nearest cent with halves away from zero. Prints "OK <count>" when every
line agrees, else the lines that differ.
"""
import math
import sys

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def trunc_div(a, b):
    """Integer quotient truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp_trunc(value, low, high):
    if math.isnan(value):
        return 0
    if value <= low:
        return low
    if value >= high:
        return high
    return int(value)  # int() truncates toward zero


def expected(kind, rate, x):
    if kind == "p2f":
        return (rate + trunc_div(rate * x, 10000)) & 0xFFFFFFFF
    if kind == "f2p":
        return trunc_div((x - rate) * 10000, rate)
    if kind == "c2f":
        return clamp_trunc(float(rate) * math.pow(2.0, x / 1200.0), 0, 2**32 - 1)
    if kind == "f2c":
        if x == 0:
            return INT32_MIN
        cents = 1200.0 * math.log(x / rate) / math.log(2.0)
        # Nearest cent, halves away from zero.
        rounded = math.copysign(math.floor(abs(cents) + 0.5), cents)
        return clamp_trunc(rounded, INT32_MIN, INT32_MAX)
    raise ValueError(kind)


def main():
    bad = []
    count = 0
    with open(sys.argv[1]) as f:
        for line in f:
            kind, rate, x, got = line.split()
            want = expected(kind, int(rate), int(x))
            count += 1
            if want != int(got):
                bad.append(f"{line.strip()} want {want}")
    if bad:
        print("\n".join(bad[:50]))
        print(f"{len(bad)} of {count} differ")
        return 1
    print(f"OK {count}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
