#!/usr/bin/env python3
"""Copies the partition of a disk image into an image of its own.

fsck.fat takes no offset, so the tests hand it a copy of the partition.
Only the data extents (found with SEEK_DATA and SEEK_HOLE) are copied; the
copy stays as sparse as the source.

usage: partition_image.py DISK PART START_SECTOR [SECTOR_SIZE]
"""
import os
import sys


def main():
    disk, part, start = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sector = int(sys.argv[4]) if len(sys.argv) > 4 else 512
    base = start * sector
    src = os.open(disk, os.O_RDONLY)
    size = os.fstat(src).st_size
    dst = os.open(part, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.ftruncate(dst, max(0, size - base))
    pos = base
    while pos < size:
        try:
            data = os.lseek(src, pos, os.SEEK_DATA)
        except OSError:
            break
        hole = os.lseek(src, data, os.SEEK_HOLE)
        off = data
        while off < hole:
            chunk = os.pread(src, min(1 << 20, hole - off), off)
            if not chunk:
                break
            os.pwrite(dst, chunk, off - base)
            off += len(chunk)
        pos = hole
    os.close(dst)
    os.close(src)


if __name__ == "__main__":
    main()
