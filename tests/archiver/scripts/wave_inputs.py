#!/usr/bin/python3
"""Writes the sound files the chunk reader's tests read, into the folder
given, and prints one line per file that ends on a first sample:
"<name> <offset of the first sample> <hex of the first frame>".

Hand-made files are laid out with struct; the PCM files come from
`sox -t wavpcm`. Every file carries signal: a sine or noise, never zeros.
"""
import math
import os
import random
import struct
import subprocess
import sys

out = sys.argv[1]
random.seed(7)


def chunk(ident, body, length=None):
    return ident + struct.pack('<I', len(body) if length is None else length) + body


def fmt(tag=1, channels=1, rate=48000, bits=16, extra=b''):
    align = channels * max(bits // 8, 1)
    body = struct.pack('<HHIIHH', tag, channels, rate, rate * align & 0xFFFFFFFF, align, bits) + extra
    return chunk(b'fmt ', body)


def sine(frames, channels=1, bits=16):
    data = bytearray()
    for n in range(frames):
        for c in range(channels):
            v = int(12000 * math.sin(2 * math.pi * (440 + 110 * c) * n / 48000 + 0.5))
            data += struct.pack('<h', v) if bits == 16 else struct.pack('<i', v << 8)[:3]
    return bytes(data)


def bext(time_reference, length=602, fill=False):
    b = bytearray(max(length, 346))
    if fill:  # every text field full to its last byte, no terminator
        b[0:256] = b'D' * 256
        b[256:288] = b'O' * 32
        b[288:320] = b'R' * 32
        b[320:330] = b'2026-12-17'
        b[330:338] = b'20:00:00'
    else:
        b[256:256 + 9] = b'someone -x'[:9]
    b[338:346] = struct.pack('<Q', time_reference)
    for i in range(346, length):
        b[i] = 0x41 + i % 26 if fill else 0
    return chunk(b'bext', bytes(b[:length]))


def riff(*chunks, length=None):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body) if length is None else length) + body


def data(samples):
    return chunk(b'data', samples)


def put(name, content):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(content)


def first_frame(name, frame_bytes, pad=True):
    """The offset of the first sample by an independent walk (by RIFF's own
    rule a pad byte follows an odd chunk; `pad` False for a file that
    leaves it out), and the first frame's bytes."""
    raw = open(os.path.join(out, name), 'rb').read()
    at = 12
    while at + 8 <= len(raw):
        ident, length = raw[at:at + 4], struct.unpack('<I', raw[at + 4:at + 8])[0]
        if ident == b'data':
            return at + 8, raw[at + 8:at + 8 + frame_bytes].hex()
        at += 8 + length + (length & 1 if pad else 0)
    raise SystemExit('no data in ' + name)


s = sine(64)
put('no_riff.wav', chunk(b'JUNK', b'abcd') + riff(fmt(), data(s)))
put('no_fmt.wav', riff(chunk(b'LIST', b'INFOabcd'), data(s)))
put('data_first.wav', riff(data(s), fmt()))
put('fmt14.wav', riff(chunk(b'fmt ', struct.pack('<HHIIH', 1, 1, 48000, 96000, 2)), data(s)))
put('bext345.wav', riff(bext(0, 345), fmt(), data(s)))
put('no_data.wav', riff(fmt(), *[chunk(b'JUNK', b'xy') for _ in range(120)], data(s)))
put('mpeg.wav', riff(fmt(tag=0x50), data(s)))
put('extensible.wav', riff(fmt(tag=0xFFFE, extra=b'\x16\x00' + bytes(22)), data(s)))
put('channels0.wav', riff(fmt(channels=0), data(s)))
put('channels25.wav', riff(fmt(channels=25), data(s)))
put('rate2000.wav', riff(fmt(rate=2000), data(s)))
put('rate2666.wav', riff(fmt(rate=2666), data(s)))
put('rate_huge.wav', riff(fmt(rate=0xFFFFFFFF), data(s)))
put('rate8000_bits8.wav', riff(fmt(rate=8000, bits=8), data(bytes(128 + (i * 37) % 100 for i in range(64)))))
put('bits7.wav', riff(fmt(bits=7), data(s)))
put('both.wav', riff(fmt(rate=2000, bits=7), data(s)))
put('length0.wav', riff(fmt(), chunk(b'JUNK', b'', 0), data(s)))
put('beyond.wav', riff(fmt(), chunk(b'JUNK', b'ab', 0x7FFFFFF0), data(s)))
put('empty_data.wav', riff(fmt(), data(b'')))
put('short_fmt.wav', riff(fmt())[:30])
put("short_length.wav", riff(fmt())[:18])
put('fmt18.wav', riff(fmt(extra=b'\x00\x00'), data(s)))
put('bext346.wav', riff(bext(48000 * 60, 346), fmt(), data(s)))
put('list_odd.wav', riff(fmt(), chunk(b'LIST', b'INFOabc'), data(s)))
put('list_pad.wav', riff(fmt(), chunk(b'LIST', b'INFOabc') + b'\x00', data(s)))
put('bext_full.wav', riff(bext(48000 * 3600, 858, fill=True), fmt(), data(s)))
put('bext48k.wav', riff(fmt(rate=48000), bext(48000 * 10), data(s)))
put('!TAPE.3', b'RI')

for name in ('fmt18.wav', 'bext346.wav', 'list_odd.wav', 'bext_full.wav', 'bext48k.wav'):
    offset, frame = first_frame(name, 2, pad=name != 'list_odd.wav')
    print(name, offset, frame)
for bits in (16, 24):
    for channels in (1, 2, 24):
        name = 'sox_%d_%d.wav' % (bits, channels)
        # One sine per channel, each at its own frequency and phase, so
        # every sample of the first frame differs from its neighbours.
        tones = []
        for c in range(channels):
            tones += ['sine', str(300 + 37 * c), '0', str(3 + 4 * c)]
        subprocess.run(['sox', '-n', '-t', 'wavpcm', '-b', str(bits), '-c', str(channels), '-r', '48000',
                        os.path.join(out, name), 'synth', '0.01'] + tones + ['vol', '0.5'], check=True)
        offset, frame = first_frame(name, channels * bits // 8)
        print(name, offset, frame)

# Files for the import list: signal in each, placed by name or time stamp.
def sine_at(frames, channels, bits, rate):
    data = bytearray()
    for n in range(frames):
        for c in range(channels):
            v = int(9000 * math.sin(2 * math.pi * (700 + 90 * c) * n / rate + 0.3))
            data += struct.pack('<h', v) if bits == 16 else struct.pack('<i', v << 8)[:3]
    return bytes(data)


put('T05-Take1.WAV', riff(fmt(channels=2), data(sine_at(480, 2, 16, 48000))))
put('other.wav', riff(fmt(), data(sine_at(960, 1, 16, 48000))))
put('mono2.wav', riff(fmt(), data(sine_at(480, 1, 16, 48000))))
put('t07.wav', riff(fmt(bits=24), data(sine_at(480, 1, 24, 48000))))
put('b1.wav', riff(fmt(), bext(48000 * 10), data(sine_at(960, 1, 16, 48000))))
put('b2.wav', riff(fmt(), bext(48000 * 10 + 500), data(sine_at(960, 1, 16, 48000))))
put('day25.wav', riff(fmt(), bext(48000 * 3600 * 25), data(sine_at(480, 1, 16, 48000))))
put('cd.wav', riff(fmt(channels=2, rate=44100), bext(44100 * 3600 * 20 + 12345),
                   data(sine_at(1001, 2, 16, 44100))))
put('A.wav', riff(fmt(), data(sine_at(64, 1, 16, 48000))))
put('B.wav', riff(fmt(), data(sine_at(64, 1, 16, 48000))))
