#!/usr/bin/python3
"""Exact reference for timecode <-> sample conversions, in rational numbers.

Reads queries from the file named first, writes one answer line per query to
the file named second.

  S code sampleRate sample          -> "h m s f sub tie"
  G code sampleRate h m s f sub     -> "sample tie"

tie is 1 when the exact value before rounding lies within a hair of a
rounding boundary (a floating-point implementation may then round either
way), else 0.
"""
import sys
from fractions import Fraction
from math import floor

FPS = [24, 25, 30, 30, 30, 30, 24, 24]
DROP = {3, 4}


def frame_rate(code):
    if code in (2, 3):
        return Fraction(30000, 1001)
    if code in (6, 7):
        return Fraction(24000, 1001)
    return Fraction(FPS[code] if 0 <= code < 8 else 30)


def fps_of(code):
    return FPS[code] if 0 <= code < 8 else 30


def sample_rate(r):
    # Multiples of the pulled-down rates run 1000/1001 slow.
    if r > 0 and r % 44056 == 0:
        return Fraction(r // 44056 * 44100 * 1000, 1001)
    if r > 0 and r % 47952 == 0:
        return Fraction(r // 47952 * 48000 * 1000, 1001)
    return Fraction(r)


def near_half(x):
    frac = x - floor(x)
    return abs(frac - Fraction(1, 2)) < Fraction(1, 10**5)


def real_to_label(n, code):
    """Real frame number within a day -> nominal label count (drop frame)."""
    if code not in DROP:
        return n
    # Ten-minute blocks: the first minute keeps all 1800 labels, the other
    # nine start at label 2.
    block, rest = divmod(n, 17982)
    if rest < 1800:
        minute, inminute = 0, rest
    else:
        minute = 1 + (rest - 1800) // 1798
        inminute = 2 + (rest - 1800) % 1798
    return block * 18000 + minute * 1800 + inminute


def label_to_real(h, m, s, f, code):
    fps = fps_of(code)
    n = ((h * 60 + m) * 60 + s) * fps + f
    if code in DROP:
        # Two labels are skipped in every minute but the tenth ones.
        minutes = h * 60 + m
        n -= 2 * sum(1 for t in range(1, minutes + 1) if t % 10)
    return n


def set_sample(code, rate, sample):
    fr = frame_rate(code)
    sr = sample_rate(rate)
    if sr == 0:
        return (0, 0, 0, 0, 0), 0
    x = Fraction(sample) * fr * 100 / sr
    hund = floor(x + Fraction(1, 2))
    fps = fps_of(code)
    real_day = fps * 86400 if code not in DROP else 17982 * 144
    hund %= real_day * 100
    sub = hund % 100
    labels = real_to_label(hund // 100, code)
    f = labels % fps
    s = labels // fps % 60
    m = labels // (fps * 60) % 60
    h = labels // (fps * 3600) % 24
    return (h, m, s, f, sub), int(near_half(x))


def get_sample(code, rate, h, m, s, f, sub):
    fr = frame_rate(code)
    sr = sample_rate(rate)
    real = label_to_real(h, m, s, f, code)
    x = (Fraction(real) + Fraction(sub, 100)) / fr * sr
    return floor(x + Fraction(1, 2)), int(near_half(x))


def main():
    out = []
    with open(sys.argv[1]) as src:
        for line in src:
            p = line.split()
            if not p:
                continue
            if p[0] == 'S':
                (h, m, s, f, sub), tie = set_sample(int(p[1]), int(p[2]), int(p[3]))
                out.append(f"{h} {m} {s} {f} {sub} {tie}")
            elif p[0] == 'G':
                v, tie = get_sample(*(int(x) for x in p[1:8]))
                out.append(f"{v} {tie}")
            else:
                out.append("?")
    with open(sys.argv[2], 'w') as dst:
        dst.write("\n".join(out) + "\n")


if __name__ == '__main__':
    main()
