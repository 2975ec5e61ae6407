#!/usr/bin/env python3
"""Writes corrupted copies of a disk image's boot sector.

Each copy gets random bytes over a random stretch of the parameter block
(bytes 11 to 89 of the volume's first sector); the rest of the image is
unchanged. Only the first MAX_BYTES of the source are copied, so the copies
stay small.

usage: corrupt_boot.py DISK OUTDIR COUNT SEED START_SECTOR
"""
import os
import random
import sys


def main():
    disk, outdir, count, seed, start = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    rng = random.Random(seed)
    with open(disk, "rb") as f:
        head = bytearray(f.read(1 << 20))
    size = os.path.getsize(disk)
    boot = start * 512
    for i in range(count):
        img = bytearray(head)
        first = rng.randrange(11, 90)
        last = rng.randrange(first, 90)
        for b in range(first, last + 1):
            img[boot + b] = rng.randrange(256)
        path = os.path.join(outdir, "corrupt%04d.img" % i)
        with open(path, "wb") as out:
            out.write(img)
            out.truncate(size)


if __name__ == "__main__":
    main()
