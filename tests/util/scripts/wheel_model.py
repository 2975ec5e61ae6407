#!/usr/bin/env python3
"""An independent model of the jog-wheel and touch-strip scaling and of the
wheel counter, in exact integers. Prints one case a line; the C++ test reads
the lines, recomputes each case and compares.

  wheel SPEED MIN MAX RAW RESULT
  strip POSITION MIN MAX RESULT
  counter MIN MAX SHIFT MINCOUNT MAXCOUNT COUNT     (a new counter)
  add STEPS COUNT VALUE                             (Add on the last counter)
  value V COUNT VALUE                               (Value(v) on it)
"""


def tdiv(a, b):
    """Integer division truncating toward zero, as C and C++ divide."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def wheel(speed, lo, hi, raw):
    speed = max(-33, min(33, speed))
    if not raw:
        if hi - lo <= 49:
            lo, hi = -1, 1
        else:
            lo, hi = tdiv(lo, 20), tdiv(hi, 20)
    return lo + tdiv((speed + 33) * (hi - lo), 66)


def strip(position, lo, hi):
    position = max(0, min(127, position))
    return lo + tdiv((hi - lo + 1) * position, 128)


class Counter:
    def __init__(self, lo, hi):
        span = hi - lo
        self.shift = 1 if span > 2000 else 2 if span > 500 else 3 if span > 100 else 4
        self.lo = ((lo + 1) << self.shift) - 1
        self.hi = ((hi + 1) << self.shift) - 1
        self.count = self.lo

    def add(self, steps):
        self.count = max(self.lo, min(self.hi, self.count + steps))

    def set(self, v):
        self.count = (v << self.shift) + (1 << (self.shift - 1))

    def value(self):
        return self.count >> self.shift


RANGES = [(0, 1), (0, 10), (0, 49), (0, 50), (-25, 24), (-25, 25), (-1000, -3), (-7, 3),
          (0, 1000), (-3000, 3000), (5, 5), (3, 9), (0, 127), (-100000, 100000), (1, 999)]
STEPS = [1, -1, 3, 7, -20, 50, -100, 5, 1000, -3000, 16, -16, 2, 0]


def main():
    for lo, hi in RANGES:
        for raw in (0, 1):
            for speed in range(-40, 41):
                print("wheel %d %d %d %d %d" % (speed, lo, hi, raw, wheel(speed, lo, hi, raw)))
        for position in range(-5, 136):
            print("strip %d %d %d %d" % (position, lo, hi, strip(position, lo, hi)))
        c = Counter(lo, hi)
        print("counter %d %d %d %d %d %d" % (lo, hi, c.shift, c.lo, c.hi, c.count))
        for steps in STEPS:
            c.add(steps)
            print("add %d %d %d" % (steps, c.count, c.value()))
        for v in (lo, hi, (lo + hi) // 2):
            c.set(v)
            print("value %d %d %d" % (v, c.count, c.value()))


if __name__ == "__main__":
    main()
