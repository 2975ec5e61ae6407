#!/usr/bin/python3
"""Reference model of the waveform overview edits, for WaveFormEditsTest.

Reads a case file (see the C++ test for its writer):
  rows L0 H0 L1 H1 ... (256 rows of the level scale)
  size N            bytes of every track area (maximum index N - 1)
  tracks T
  track t HEX       the first bytes of track t (the rest empty)
  clip HEX          the clipboard pasted from
  xin HEX / xout HEX  the two 12288-byte crossfade buffers
  then one edit per line.
Writes the last audible index of every track after every edit (one line per
edit) to OUT.txt, and the final bytes of the tracks, then xin and xout, to
OUT.bin.

Each edit follows its written rules on overview indexes: ranges cut at 0,
at max and at the end of the source; a negative length does nothing.
"""
import math
import sys

EMPTY = 255
XFADE = 12288
# A gain ramp moves a level by one step of the level scale per 60/255 dB.
DB_PER_LEVEL = 60 / 255


def build_table(rows):
    table = bytearray(32769)
    for level, (low, high) in enumerate(rows):
        for m in range(max(low, 0), min(high, 32768) + 1):
            table[m] = level  # later rows win a shared magnitude
    table[32768] = 254  # full scale stays audible
    return table


class Model:
    def __init__(self, rows, size, tracks):
        self.rows = rows
        self.table = build_table(rows)
        self.max = size - 1
        self.data = [bytearray([EMPTY]) * size for _ in range(tracks)]
        self.last = [0] * tracks
        self.clip = bytearray()
        self.buf = {"xin": bytearray(XFADE), "xout": bytearray(XFADE)}

    def level(self, m):
        return self.table[min(max(int(m), 0), 32768)]

    def high(self, level):
        return self.rows[level][1]

    def erase(self, t, start, length):
        if start >= self.max:
            return
        n = min(length, self.max - start)
        self.data[t][start:start + n] = bytes([EMPTY]) * n
        self.last[t] = max(self.last[t], start + n)

    def cut(self, t, start, length):
        if length < 0 or start >= self.max or self.last[t] == 0:
            return
        d = self.data[t]
        if start + length > self.max or start + length > self.last[t]:
            self.last[t] = start
            length = self.max - start
        else:
            d[start:self.max - length] = d[start + length:self.max]
            self.last[t] -= length
        first = self.last[t] + 1
        n = min(length, self.max - first)
        if n > 0:
            d[first:first + n] = bytes([EMPTY]) * n

    def move(self, dst, src, di, si, length, via_copy, extend):
        if di < 0 or si < 0 or length <= 0 or di >= self.max or si >= self.max:
            return
        n = min(length, self.max - si, self.max - di)
        piece = bytes(self.data[src][si:si + n])
        if via_copy:
            self.erase(src, si, n)
        self.data[dst][di:di + n] = piece
        if extend and di + n > self.last[dst]:
            self.last[dst] = di + n

    def move_all(self, offset):
        c = int(offset / 512)  # truncates toward zero
        for t in range(len(self.data)):
            if c > 0:
                self.move(t, t, c, 0, self.max, 1, 0)
            else:
                self.move(t, t, 0, -c, self.max, 1, 0)
            self.last[t] = min(self.last[t] + abs(c), self.max)

    def paste_bytes(self, t, src, di, si, length):
        if di >= self.max or si >= len(src):
            return
        n = min(length, self.max - di, len(src) - si)
        if n <= 0:
            return
        self.data[t][di:di + n] = src[si:si + n]
        self.last[t] = max(self.last[t], di + n)

    def paste_xfade(self, t, which, di, si, length):
        if di < 0:
            if -di >= length:
                return
            si += -di
            length += di
            di = 0
        self.paste_bytes(t, self.buf[which], di, si, length)

    def slip(self, t, pos, offset, shift_tail):
        if pos >= self.max or offset == 0:
            return
        d = self.data[t]
        if not shift_tail:
            k = -offset
            if 0 < k <= pos:
                d[0:pos - k] = d[k:pos]
            return
        if offset > 0:
            offset = min(offset, self.max - pos)
            d[pos + offset:self.max] = d[pos:self.max - offset]
        else:
            offset = max(offset, -pos)
            d[pos + offset:self.max + offset] = d[pos:self.max]
        self.last[t] = min(max(self.last[t] + offset, 0), self.max)

    def xfade(self, src_name, si, dst_name, count, di, reverse):
        if count <= 0:
            return
        src, dst = self.buf[src_name], self.buf[dst_name]
        n = min(count, XFADE - si, XFADE - di)
        for i in range(max(n, 0)):
            a, b = src[si + i], dst[di + i]
            if a == EMPTY and b == EMPTY:
                continue
            ha = self.high(0 if a == EMPTY else a)
            hb = self.high(0 if b == EMPTY else b)
            up = (i + 1) / count
            down = 1 - up
            m = (up if reverse else down) * ha + (down if reverse else up) * hb
            dst[di + i] = self.level(int(m))

    def gain(self, t, start, length, up, skip):
        if length < 0 or start >= self.max:
            return
        d = self.data[t]
        for i in range(skip, min(length, self.max - start)):
            p = start + i - skip
            if d[p] == EMPTY:
                continue
            x = (i + 1) / length
            h = self.high(d[p])
            d[p] = self.level(int(x * h if up else h * (1 - x)))

    def gain_buffer(self, which, offset, count, up):
        buf = self.buf[which]
        for i in range(max(min(count, XFADE - offset), 0)):
            if buf[offset + i] == EMPTY:
                continue
            x = (i + 1) / count
            low, high = self.rows[buf[offset + i]]
            mid = (low + high) // 2
            buf[offset + i] = self.level(int(x * mid if up else mid * (1 - x)))

    def gain_x(self, t, start, length, g_start, g_end, partner):
        if length < 0 or start >= self.max:
            return
        n = min(length, self.max - start)
        d = self.data[t]
        if g_start == g_end:
            g = 10 ** (g_start / 20)
            for p in range(start, start + n):
                if d[p] == EMPTY:
                    continue
                prod = g * self.high(d[p])
                m = 32767 if prod > 32767.0 else int(prod)
                d[p] = 0 if prod < 0 else self.level(m)
            return
        g0, g1 = 10 ** (g_start / 20), 10 ** (g_end / 20)
        for p in range(start, start + n):
            if d[p] == EMPTY:
                continue
            o = (p - start) / n
            db = 20 * math.log10(g0 + (g1 - g0) * o)
            v = db / DB_PER_LEVEL + d[p]
            if partner:
                q = partner + (p - start)
                pl = d[q] if q < self.max and d[q] != EMPTY else 0
                mirrored = 20 * math.log10(g0 + (g1 - g0) * (1 - o))
                v = 20 * math.log10(10 ** (v / 20) + 10 ** ((mirrored / DB_PER_LEVEL + pl) / 20))
            d[p] = int(min(max(v, 0.0), 254.0))

    def reset_last(self, t, pos):
        if pos <= 0:
            self.last[t] = 0
            return
        i = int((pos + 256) / 512)
        if i > self.max:
            self.last[t] = self.max
            return
        for at in range(i, -1, -1):
            if self.data[t][at] != EMPTY:
                self.last[t] = at
                return


def main(case_path, out_path):
    model = None
    rows = size = None
    lasts = []
    with open(case_path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            op, a = w[0], w[1:]
            if op == "rows":
                v = [int(x) for x in a]
                rows = list(zip(v[0::2], v[1::2]))
            elif op == "size":
                size = int(a[0])
            elif op == "tracks":
                model = Model(rows, size, int(a[0]))
            elif op == "track":
                raw = bytes.fromhex(a[1]) if len(a) > 1 else b""
                model.data[int(a[0])][0:len(raw)] = raw
                model.last[int(a[0])] = int(a[2]) if len(a) > 2 else 0
            elif op == "clip":
                model.clip = bytearray(bytes.fromhex(a[0]))
            elif op in ("xin", "xout"):
                model.buf[op][:] = bytes.fromhex(a[0])
            else:
                n = [float(x) if "." in x else int(x) for x in a]
                {
                    "erase": lambda: model.erase(*n),
                    "cut": lambda: model.cut(*n),
                    "move": lambda: model.move(*n),
                    "moveall": lambda: model.move_all(*n),
                    "paste": lambda: model.paste_bytes(n[0], model.clip, *n[1:]),
                    "pastex": lambda: model.paste_xfade(n[0], ("xin", "xout")[n[1]], *n[2:]),
                    "slip": lambda: model.slip(*n),
                    "xfade": lambda: model.xfade(("xin", "xout")[n[0]], n[1], ("xin", "xout")[n[2]], *n[3:]),
                    "gain": lambda: model.gain(*n),
                    "gainbuf": lambda: model.gain_buffer(("xin", "xout")[n[0]], *n[1:]),
                    "gainx": lambda: model.gain_x(*n),
                    "resetlast": lambda: model.reset_last(*n),
                }[op]()
                lasts.append(" ".join(str(x) for x in model.last))
    with open(out_path + ".txt", "w") as f:
        f.write("\n".join(lasts) + "\n")
    with open(out_path + ".bin", "wb") as f:
        for d in model.data:
            f.write(d)
        f.write(model.buf["xin"])
        f.write(model.buf["xout"])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
