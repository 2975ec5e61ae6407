#!/usr/bin/python3
"""A 9-pin edit controller on the recorder's 9-pin pseudo-terminal
(unit.conf ninepin_port = pty), raw, speaking the line's frames.

usage: ninepin_peer.py PTY STEP...

Steps:
  poll:SECONDS      status (61 20 0A) thirty times a second; every reply must
                    arrive (within a second) whole with a good sum; prints
                    "polls N late L bad B max_ms M", late counting replies
                    outside the controller's 9 ms window
  send:HEX          one frame of HEX with its sum; prints the reply in hex
  silence:HEX       the bytes of HEX alone, then silence; prints the reply
  edit:SECONDS      cue to 01:00:00:00 (24 31), poll status until cue
                    complete (byte 2 bit 0 set, byte 4 bit 0 clear), play
                    (20 01), read the current time (61 0C 04) thirty times a
                    second for SECONDS (30 reads at the least), stop (20 00);
                    prints the times, and when each read went out and came back
                    (ms from the play command)
"""
import os
import select
import sys
import termios
import time
import tty

WINDOW = 0.009   # a customary controller's reply window
PATIENCE = 1.0   # how long a reply is waited for before it counts as missing
MIN_TIMES = 30   # current-time reads the edit step makes at the least


def frame(data):
    return bytes(data) + bytes([sum(data) & 0xFF])


def read_reply(fd, timeout=PATIENCE):
    """One reply frame: its bytes and the delay to its first byte."""
    start = time.monotonic()
    buf = b''
    first = None
    while True:
        need = 2 if len(buf) < 1 else (buf[0] & 0x0F) + 3
        if len(buf) >= need and len(buf) >= 3:
            return buf[:need], first
        left = timeout - (time.monotonic() - start)
        if left <= 0:
            return buf, first
        r, _, _ = select.select([fd], [], [], left)
        if r:
            chunk = os.read(fd, 64)
            if first is None and chunk:
                first = time.monotonic() - start
            buf += chunk


def good(reply):
    return len(reply) >= 3 and (sum(reply[:-1]) & 0xFF) == reply[-1] and (reply[0] & 0x0F) + 3 == len(reply)


def transact(fd, data):
    termios.tcflush(fd, termios.TCIFLUSH)
    os.write(fd, frame(data))
    return read_reply(fd)


def poll(fd, seconds):
    polls = late = bad = 0
    worst = 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t0 = time.monotonic()
        reply, delay = transact(fd, [0x61, 0x20, 0x0A])
        polls += 1
        if not good(reply) or reply[:2] != b'\x7a\x20':
            bad += 1
        elif delay is None or delay > WINDOW:
            late += 1
        if delay is not None:
            worst = max(worst, delay)
        time.sleep(max(0.0, 1 / 30 - (time.monotonic() - t0)))
    print('polls %d late %d bad %d max_ms %.2f' % (polls, late, bad, worst * 1000))
    return bad == 0


def bcd(b):
    return (b >> 4) * 10 + (b & 0x0F)


def edit(fd, seconds):
    reply, _ = transact(fd, [0x24, 0x31, 0x00, 0x00, 0x00, 0x01])
    print('cue', reply.hex())
    for _ in range(300):
        reply, _ = transact(fd, [0x61, 0x20, 0x05])
        if good(reply) and len(reply) == 8 and reply[2 + 2] & 0x01 and not reply[2 + 4] & 0x01:
            break
        time.sleep(1 / 30)
    else:
        print('cue never completed')
        return False
    print('cued')
    start = time.monotonic()
    print('play', transact(fd, [0x20, 0x01])[0].hex())
    times = []
    spans = []
    end = time.monotonic() + seconds
    # SECONDS of reads, and at least MIN_TIMES of them however slowly a
    # loaded host answers (a give-up bound only past that).
    tries = 0
    while time.monotonic() < end or (len(times) < MIN_TIMES and tries < 20 * MIN_TIMES):
        tries += 1
        sent = time.monotonic()
        reply, _ = transact(fd, [0x61, 0x0C, 0x04])
        read = time.monotonic()
        if good(reply) and len(reply) == 7:
            times.append('%02d:%02d:%02d:%02d' % (bcd(reply[5]), bcd(reply[4]), bcd(reply[3]), bcd(reply[2] & 0x3F)))
            spans.append('%d/%d' % (round((sent - start) * 1000), round((read - start) * 1000)))
        time.sleep(1 / 30)
    print('times', ' '.join(times))
    # When each read was sent and its reply came in, in ms from the play
    # command going out: the time can have run on no further than that.
    print('times_at', ' '.join(spans))
    print('stop', transact(fd, [0x20, 0x00])[0].hex())
    time.sleep(0.3)
    reply, _ = transact(fd, [0x61, 0x0C, 0x04])
    print('stopped at', reply.hex(' '))
    return True


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    ok = True
    for step in sys.argv[2:]:
        kind, _, arg = step.partition(':')
        if kind == 'poll':
            ok = poll(fd, float(arg)) and ok
        elif kind == 'send':
            reply, delay = transact(fd, list(bytes.fromhex(arg)))
            print('reply', reply.hex(' '))
        elif kind == 'silence':
            termios.tcflush(fd, termios.TCIFLUSH)
            os.write(fd, bytes.fromhex(arg))
            reply, delay = read_reply(fd, 0.2)
            print('reply', reply.hex(' '), 'after_ms %.1f' % ((delay or 0) * 1000))
        elif kind == 'edit':
            ok = edit(fd, float(arg or 10)) and ok
        else:
            sys.exit('unknown step ' + step)
    sys.exit(0 if ok else 1)


main()
