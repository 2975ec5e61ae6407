#!/usr/bin/python3
"""An outside MIDI time code encoder: quarter-frame messages built by mido.

usage: mtc_encoder.py TIMES RATE_BITS DIRECTION OUT

TIMES holds one time a line ("h m s f"); each becomes its eight quarter
frames, pieces 0 to 7 (DIRECTION 1) or 7 down to 0 (DIRECTION -1), as
mido writes them. OUT gets the raw bytes.
"""
import sys

import mido


def pieces(h, m, s, f, rate_bits):
    return [f & 0xF, f >> 4, s & 0xF, s >> 4, m & 0xF, m >> 4, h & 0xF, (h >> 4) | (rate_bits << 1)]


def main():
    times, rate_bits, direction, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    order = list(range(8)) if direction > 0 else list(range(7, -1, -1))
    # mido writes each of the 128 distinct quarter frames once.
    encoded = {(p, v): bytes(mido.Message('quarter_frame', frame_type=p, frame_value=v).bytes())
               for p in range(8) for v in range(16)}
    data = bytearray()
    with open(times) as f:
        for line in f:
            h, m, s, fr = (int(x) for x in line.split())
            values = pieces(h, m, s, fr, rate_bits)
            for p in order:
                data += encoded[(p, values[p])]
    with open(out, 'wb') as f:
        f.write(data)


main()
