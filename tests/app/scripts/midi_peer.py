#!/usr/bin/python3
"""A MIDI peer on the recorder's MIDI pseudo-terminal (unit.conf
midi_port = pty): it sends what mido builds, in real time.

usage: midi_peer.py PTY STEP...

Steps:
  mtc:H:M:S:F:N   N times of 25 fps time code from H:M:S:F, each as its
                  eight quarter frames (pieces 0 to 7), every second frame,
                  at the pace of the code (80 ms a time)
  mmc:HEX         a machine-control message for all units with the command
                  bytes HEX (F0 7F 7F 06 ... F7)
  read:SECONDS    reads what the recorder sends for SECONDS through mido's
                  Parser and rebuilds the times of its time code from each
                  whole run of quarter frames (pieces 0 to 7 forward, 7 down
                  to 0 backward)
  wait:SECONDS    does nothing for SECONDS
  drain           reads and drops what the recorder sent before (the
                  terminal keeps it while nobody reads)
Prints the last time sent as "last H:M:S:F". A read prints every time it
rebuilt as "mtc H:M:S:F fwd|rev RATE" (RATE the code piece 7 carries: 0 24,
1 25, 2 30 drop, 3 30 fps), then "mtc_times N", "mtc_rates R..." and
"mtc_steps S..." (each time less the one before, in frames of its rate,
counted the drop-frame way at code 2) and "mtc_at B/F..." (for each time,
when the read before the one that brought its first piece returned and when
that read returned, in ms from the start of the read step: the recorder
started time k no more than F[k] - B[j] ms after time j, however late this
reader ran).
"""
import os
import select
import sys
import time

import mido


def send(fd, message):
    os.write(fd, bytes(message.bytes()))


def mtc(fd, h, m, s, f, n):
    for _ in range(n):
        values = [f & 0xF, f >> 4, s & 0xF, s >> 4, m & 0xF, m >> 4, h & 0xF, (h >> 4) | (1 << 1)]
        for p in range(8):
            send(fd, mido.Message('quarter_frame', frame_type=p, frame_value=values[p]))
            time.sleep(0.01)
        last = (h, m, s, f)
        f += 2
        if f >= 25:
            f -= 25
            s += 1
    print('last %02d:%02d:%02d:%02d' % last)


FPS = {0: 24, 1: 25, 2: 30, 3: 30}


def frame_number(h, m, s, f, rate):
    """Frames since midnight; at 30 drop frame the numbers 0 and 1 of every
    minute but each tenth are not counted."""
    fps = FPS[rate]
    total = ((h * 60 + m) * 60 + s) * fps + f
    if rate == 2:
        minutes = h * 60 + m
        total -= 2 * (minutes - minutes // 10)
    return total


def day_frames(rate):
    return frame_number(24, 0, 0, 0, rate)


def read(fd, seconds):
    parser = mido.Parser()
    end = time.monotonic() + seconds
    run, direction, times = [], 0, []
    reads = []  # when each read returned, in ms
    begun = time.monotonic() * 1000.0
    first_read = None  # the read that brought the current run's first piece
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        parser.feed(os.read(fd, 4096))
        reads.append(time.monotonic() * 1000.0)
        for message in parser:
            if message.type != 'quarter_frame':
                run = []
                continue
            piece, value = message.frame_type, message.frame_value
            if not run:
                if piece in (0, 7):
                    run, direction = [(piece, value)], 1 if piece == 0 else -1
                    first_read = len(reads) - 1
                continue
            if piece != run[-1][0] + direction:
                run = [(piece, value)] if piece in (0, 7) else []
                direction = 1 if piece == 0 else -1
                first_read = len(reads) - 1
                continue
            run.append((piece, value))
            if len(run) == 8:
                v = dict(run)
                f, s = v[0] | v[1] << 4, v[2] | v[3] << 4
                m, h, rate = v[4] | v[5] << 4, v[6] | (v[7] & 1) << 4, (v[7] >> 1) & 3
                times.append((h, m, s, f, direction, rate, first_read))
                print('mtc %02d:%02d:%02d:%02d %s %d' % (h, m, s, f, 'fwd' if direction > 0 else 'rev', rate))
                run = []
    print('mtc_times %d' % len(times))
    print('mtc_rates ' + ' '.join(sorted({str(t[5]) for t in times})))
    steps = []
    for a, b in zip(times, times[1:]):
        if a[5] != b[5]:
            steps.append('x')
            continue
        d = frame_number(*b[:4], b[5]) - frame_number(*a[:4], a[5])
        n = day_frames(a[5])
        d = (d + n // 2) % n - n // 2
        steps.append(str(d))
    print('mtc_steps ' + ' '.join(steps))
    print('mtc_at ' + ' '.join('%d/%d' % (reads[max(t[6] - 1, 0)] - begun, reads[t[6]] - begun) for t in times))


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    for step in sys.argv[2:]:
        kind, _, arg = step.partition(':')
        if kind == 'mtc':
            h, m, s, f, n = (int(x) for x in arg.split(':'))
            mtc(fd, h, m, s, f, n)
        elif kind == 'mmc':
            send(fd, mido.Message('sysex', data=[0x7F, 0x7F, 0x06] + list(bytes.fromhex(arg))))
            time.sleep(0.2)
        elif kind == 'read':
            read(fd, float(arg))
        elif kind == 'wait':
            time.sleep(float(arg))
        elif kind == 'drain':
            # What waits is read at once; the recorder keeps sending, so
            # this stops at the first moment nothing waits (a second at most).
            end = time.monotonic() + 1.0
            while time.monotonic() < end and select.select([fd], [], [], 0)[0]:
                os.read(fd, 65536)
        else:
            sys.exit('unknown step ' + step)


main()
