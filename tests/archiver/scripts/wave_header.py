#!/usr/bin/python3
"""Reads a WAV or broadcast-wave file the archiver wrote, by the layout
tables alone, and prints what it found as "key value" lines: the fmt
fields, the bext fields at their offsets, the filler, the offset of the
first sample, and numpy's judgement of the samples (the strongest
frequency of each channel and its level).

Usage: wave_header.py FILE
"""
import struct
import sys

import numpy as np

raw = open(sys.argv[1], 'rb').read()


def show(key, value):
    print(key, value)


def text(at, size):
    field = raw[at:at + size]
    return field.split(b'\0', 1)[0].decode('latin-1').replace(' ', '_') or '-'


show('riff', raw[0:4].decode())
show('riff_length', struct.unpack_from('<I', raw, 4)[0])
show('file_length', len(raw))
show('wave', raw[8:12].decode())
show('fmt', raw[12:16].decode())
tag, channels, rate, byte_rate, align, bits = struct.unpack_from('<HHIIHH', raw, 20)
show('fmt_length', struct.unpack_from('<I', raw, 16)[0])
show('tag', tag)
show('channels', channels)
show('rate', rate)
show('byte_rate', byte_rate)
show('align', align)
show('bits', bits)
at = 36
if raw[36:40] == b'bext':
    show('bext_length', struct.unpack_from('<I', raw, 40)[0])
    show('description', text(44, 256))
    show('originator', text(300, 32))
    ref = raw[332:364]
    show('reference_prefix', ref[0:17].split(b'\0', 1)[0].decode('latin-1') or '-')
    show('reference_clock', ref[17:23].decode('latin-1'))
    show('reference_digits', ref[23:32].decode('latin-1'))
    show('date', text(364, 10))
    show('time', text(374, 8))
    show('time_reference', struct.unpack_from('<Q', raw, 382)[0])
    show('version', struct.unpack_from('<H', raw, 390)[0])
    show('reserved_zero', int(not any(raw[392:902])))
    at = 902
    if raw[902:906] == b'DUMM':
        filler = struct.unpack_from('<I', raw, 906)[0]
        show('dumm_at', 902)
        show('filler', filler)
        show('filler_zero', int(not any(raw[910:910 + filler])))
        at = 910 + filler
show('data_id_at', at)
show('data_id', raw[at:at + 4].decode('latin-1'))
length = struct.unpack_from('<I', raw, at + 4)[0]
show('data_length', length)
first = at + 8
show('first_sample', first)
body = raw[first:first + length]
width = bits // 8
frames = len(body) // (width * channels)
b = np.frombuffer(body[:frames * width * channels], dtype=np.uint8).reshape(frames, channels, width)
value = np.zeros((frames, channels), dtype=np.int64)
for k in range(width):
    value |= b[:, :, k].astype(np.int64) << (8 * k)
value = np.where(value >= 1 << (bits - 1), value - (1 << bits), value).astype(np.float64) / (1 << (bits - 1))
for c in range(channels):
    spectrum = np.abs(np.fft.rfft(value[:, c] * np.hanning(frames)))
    peak = np.argmax(spectrum[1:]) + 1
    show('peak_hz_%d' % c, int(round(peak * rate / frames)))
    show('rms_milli_%d' % c, int(round(1000 * np.sqrt(np.mean(value[:, c] ** 2)))))
