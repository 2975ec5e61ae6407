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
Prints the last time sent as "last H:M:S:F".
"""
import os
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
        else:
            sys.exit('unknown step ' + step)


main()
