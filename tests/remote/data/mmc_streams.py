#!/usr/bin/python3
"""Random MIDI streams built by mido, with the machine-control commands mido
finds in them.

usage: mmc_streams.py SEED COUNT OUT

Each stream mixes channel messages (sent with running status), system
common messages, quarter frames, manufacturer and other universal System
Exclusive messages and machine-control messages for device 7F, 05 (another
unit) and 00, with real-time bytes dropped in anywhere, also inside
messages. The commands are read back from the plain stream by mido's own
parser: only Universal Real Time messages for device 7F with sub-ID 06
count. OUT gets per stream a line "S <hex bytes>", one line "C <call>" per
expected transport call (as the test's recording target writes it), and
"--".
"""
import random
import sys

import mido

ZERO = 1 << 26
CHANNEL_TYPES = ['note_on', 'note_off', 'control_change', 'program_change', 'pitchwheel', 'aftertouch',
                 'polytouch']
REAL_TIME = [0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF]


def channel_message(rng):
    kind = rng.choice(CHANNEL_TYPES)
    ch = rng.randrange(16)
    if kind in ('note_on', 'note_off'):
        return mido.Message(kind, channel=ch, note=rng.randrange(128), velocity=rng.randrange(128))
    if kind == 'control_change':
        return mido.Message(kind, channel=ch, control=rng.randrange(120), value=rng.randrange(128))
    if kind == 'program_change':
        return mido.Message(kind, channel=ch, program=rng.randrange(128))
    if kind == 'pitchwheel':
        return mido.Message(kind, channel=ch, pitch=rng.randrange(-8192, 8192))
    if kind == 'aftertouch':
        return mido.Message(kind, channel=ch, value=rng.randrange(128))
    return mido.Message(kind, channel=ch, note=rng.randrange(128), value=rng.randrange(128))


def mmc_message(rng):
    device = rng.choice([0x7F, 0x7F, 0x7F, 0x05, 0x00])
    commands = []
    for _ in range(rng.randrange(1, 4)):
        c = rng.choice([1, 2, 3, 4, 5, 0x44])
        if c == 0x44:
            commands += [0x44, 0x06, 0x01, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                         rng.randrange(25), 0]
        else:
            commands.append(c)
    return mido.Message('sysex', data=[0x7F, device, 0x06] + commands)


def other_message(rng):
    r = rng.randrange(6)
    if r == 0:
        return mido.Message('sysex', data=[0x41] + [rng.randrange(128) for _ in range(rng.randrange(0, 20))])
    if r == 1:  # a universal real-time message of another kind (time code full frame)
        return mido.Message('sysex', data=[0x7F, 0x7F, 0x01, 0x01, 1, 2, 3, 4])
    if r == 2:
        return mido.Message('songpos', pos=rng.randrange(16384))
    if r == 3:
        return mido.Message('song_select', song=rng.randrange(128))
    if r == 4:
        return mido.Message('tune_request')
    return mido.Message('quarter_frame', frame_type=rng.randrange(8), frame_value=rng.randrange(16))


def calls_of(message):
    """The recording target's calls for one MMC message as mido parsed it."""
    d = list(message.data)
    if len(d) < 3 or d[0] != 0x7F or d[1] != 0x7F or d[2] != 0x06:
        return []
    out = []
    i = 3
    while i < len(d):
        c = d[i]
        i += 1
        if c == 1:
            out.append('Stop')
        elif c in (2, 3):
            out.append('Play 1')
        elif c == 4:
            out.append('FastForward')
        elif c == 5:
            out.append('Rewind')
        elif c == 0x44:
            h, m, s, f = d[i + 2] & 0x1F, d[i + 3], d[i + 4], d[i + 5]
            i += 1 + d[i]
            out.append('Goto %d' % (ZERO + ((h * 3600 + m * 60 + s) * 25 + f) * 1920))
    return out


def main():
    seed, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    with open(out, 'w') as f:
        for _ in range(count):
            messages = []
            for _ in range(rng.randrange(5, 40)):
                r = rng.random()
                messages.append(channel_message(rng) if r < 0.5 else mmc_message(rng) if r < 0.7 else
                                other_message(rng))
            plain = []
            for m in messages:
                plain += m.bytes()
            # The judge: mido's parser over the plain bytes.
            parser = mido.Parser()
            parser.feed(plain)
            expected = []
            for m in parser:
                if m.type == 'sysex':
                    expected += calls_of(m)
            # What the recorder gets: running status, real time anywhere.
            wire = []
            status = None
            for m in messages:
                b = m.bytes()
                if b[0] < 0xF0:
                    if b[0] == status:
                        b = b[1:]
                    status = b[0] if b[0] >= 0x80 else status
                else:
                    status = None
                for byte in b:
                    while rng.random() < 0.05:
                        wire.append(rng.choice(REAL_TIME))
                    wire.append(byte)
            f.write('S ' + ' '.join('%02x' % x for x in wire) + '\n')
            for c in expected:
                f.write('C ' + c + '\n')
            f.write('--\n')


main()
