#!/usr/bin/python3
"""Writes one sound file for the import tests: noise of a seed at half full
scale, interleaved as WAV keeps it.

import_inputs.py OUT CHANNELS BITS RATE FRAMES [--bext SAMPLE] [--list]
                 [--seed N]

--bext adds a "bext" chunk whose time reference is SAMPLE; --list adds a
"LIST" chunk after the data (after its pad byte when the data is odd).
"""
import argparse
import struct

import numpy as np

p = argparse.ArgumentParser()
p.add_argument('out')
p.add_argument('channels', type=int)
p.add_argument('bits', type=int)
p.add_argument('rate', type=int)
p.add_argument('frames', type=int)
p.add_argument('--bext', type=int, default=None)
p.add_argument('--list', action='store_true')
p.add_argument('--seed', type=int, default=1)
a = p.parse_args()

rng = np.random.default_rng(a.seed)
full = 1 << (a.bits - 1)
samples = rng.integers(-full // 2, full // 2, size=(a.frames, a.channels), dtype=np.int64)
if a.bits == 16:
    data = samples.astype('<i2').tobytes()
else:
    words = samples.astype('<i4').view(np.uint8).reshape(-1, 4)[:, :3]
    data = words.tobytes()


def chunk(ident, body):
    pad = b'\0' if len(body) & 1 else b''
    return ident + struct.pack('<I', len(body)) + body + pad


align = a.channels * a.bits // 8
chunks = [chunk(b'fmt ', struct.pack('<HHIIHH', 1, a.channels, a.rate, a.rate * align, align, a.bits))]
if a.bext is not None:
    b = bytearray(602)
    b[256:264] = b'importer'
    b[338:346] = struct.pack('<Q', a.bext)
    chunks.append(chunk(b'bext', bytes(b)))
chunks.append(chunk(b'data', data))
if a.list:
    chunks.append(chunk(b'LIST', b'INFOICMT\x05\0\0\0made\0\0'))
body = b'WAVE' + b''.join(chunks)
with open(a.out, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', len(body)) + body)
