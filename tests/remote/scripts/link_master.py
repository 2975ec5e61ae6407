#!/usr/bin/python3
"""Plays a link master on a serial line (a pseudo-terminal path): polls
unit ID `id` several times, with and without meters, builds each POLL_SLAVE
frame from the command tables, and checks every SLAVE_STATUS reply with the
independent status decoder of link_frames.py. Prints one line per reply and
exits 1 on the first that is wrong."""
import os
import select
import sys
import termios
import tty

here = os.path.dirname(os.path.abspath(__file__))
# The decoder module runs its own main on load: take its functions only.
source = open(os.path.join(here, '..', 'data', 'link_frames.py')).read()
source = source[:source.rindex('\nmain()')]
frames = {}
exec(compile(source, 'link_frames.py', 'exec'), frames)
decode_status = frames['decode_status']


def frame(dest, cmd, data):
    f = bytes([dest, cmd, len(data) + 2]) + bytes(data)
    return f + bytes([(-sum(f)) % 256])


def read_frame(fd, timeout=3.0):
    buf = b''
    while True:
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            return None
        buf += os.read(fd, 256)
        if len(buf) >= 3 and len(buf) >= buf[2] + 2:
            return buf[:buf[2] + 2]


def main():
    path, unit = sys.argv[1], int(sys.argv[2])
    expect_masks = [int(x, 16) for x in sys.argv[3].split(',')]
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)
    for seq, meters in [(1, 0), (2, 1), (3, 0), (250, 1)]:
        os.write(fd, frame(unit, 9, [seq, meters]))
        f = read_frame(fd)
        if f is None:
            print('no reply to poll', seq); return 1
        if sum(f) % 256 != 0 or f[0] != 0 or f[1] != 10:
            print('bad frame', f.hex()); return 1
        got = decode_status(f)
        print('reply', seq, got)
        if got[0] != seq or got[1] != unit or got[2] != 1 or got[3] != 1:
            print('wrong head', got); return 1
        if got[4:14] != expect_masks:
            print('wrong masks', got[4:14]); return 1
        if meters and (len(got) < 16 or got[14] != 48):
            print('meters missing'); return 1
        if not meters and len(got) != 14:
            print('unexpected tail', got[14:]); return 1
    return 0


sys.exit(main())
