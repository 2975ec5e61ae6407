#!/usr/bin/env python3
# Reads the record-recovery files as an outside reader would: "hdr" for the
# 304-byte broadcast-wave header records, "reg" for the 64-byte partial
# region records. One line per record; a file that is not a whole number
# of records exits with status 2.
import struct
import sys

kind, path = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
size = 304 if kind == 'hdr' else 64
if len(data) % size:
    print(f'size {len(data)} is not a whole number of {size}-byte records')
    sys.exit(2)
for i in range(len(data) // size):
    rec = data[i * size:(i + 1) * size]
    if kind == 'hdr':
        track, number, tref, spare, length, rate, bps, orig, cluster = struct.unpack_from('<9I', rec, 12)
        desc = rec[48:304].split(b'\0', 1)[0].decode('latin-1')
        print(f'track={track} file={number} start={tref} length={length} rate={rate} '
              f'bps={bps} kind={orig} cluster={cluster} desc={desc}')
    else:
        start, fid, off, length, pstart, pend = struct.unpack_from('<qIqqqq', rec, 0)
        print(f'start={start} file={fid:x} offset={off} length={length} punch={pstart},{pend}')
