#!/usr/bin/env python3
"""Breaks the cluster chain of one entry of a FAT32 volume, as a disk
damaged elsewhere can hold it: the FAT entry of the entry's first cluster
is made free in every FAT copy, so its chain ends after one cluster.

An independent writer for the tests: it parses the boot sector, the first
FAT and the folders on the path itself (short names only; long-name parts,
deleted entries and labels are skipped).

usage: break_chain.py IMAGE START_SECTOR PATH
  START_SECTOR  the volume's first sector, or "mbr" for the start of the
                first partition of the master boot record
  PATH  the entry's short names from the root, joined by "/" (e.g. XFER/ROCK)
Prints the first cluster it cut off.
"""
import struct
import sys


def main():
    path, start, target = sys.argv[1], sys.argv[2], sys.argv[3]
    f = open(path, "r+b")
    if start == "mbr":
        f.seek(446 + 8)
        start = struct.unpack("<I", f.read(4))[0]
    start = int(start)
    base = start * 512
    f.seek(base)
    bs = f.read(512)
    bps, spc, reserved, nfats = struct.unpack_from("<HBHB", bs, 11)
    spf = struct.unpack_from("<I", bs, 36)[0]
    root = struct.unpack_from("<I", bs, 44)[0]
    if struct.unpack_from("<H", bs, 22)[0] != 0 or spf == 0:
        raise SystemExit("only FAT32 volumes are handled")
    data_start = reserved + nfats * spf
    cluster_bytes = bps * spc
    f.seek(base + reserved * bps)
    fat = f.read(spf * bps)

    def link(c):
        return struct.unpack_from("<I", fat, c * 4)[0] & 0x0FFFFFFF

    def chain(c):
        out = []
        while 2 <= c < 0x0FFFFFF8 and len(out) < len(fat) // 4:
            out.append(c)
            c = link(c)
        return out

    def entries(first):
        for c in chain(first):
            f.seek(base + (data_start + (c - 2) * spc) * bps)
            data = f.read(cluster_bytes)
            for i in range(0, len(data), 32):
                e = data[i:i + 32]
                if e[0] == 0:
                    return
                if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x08:
                    continue
                name = e[0:8].decode("latin-1").rstrip()
                ext = e[8:11].decode("latin-1").rstrip()
                hi, lo = struct.unpack_from("<H", e, 20)[0], struct.unpack_from("<H", e, 26)[0]
                yield name + ("." + ext if ext else ""), (hi << 16) | lo

    folder = root
    first = None
    for part in target.split("/"):
        found = [c for name, c in entries(folder) if name == part.upper()]
        if not found:
            raise SystemExit("no entry " + part)
        first = folder = found[0]
    if first is None or first < 2:
        raise SystemExit("the entry has no cluster")
    for copy in range(nfats):
        f.seek(base + (reserved + copy * spf) * bps + first * 4)
        old = struct.unpack("<I", f.read(4))[0]
        f.seek(base + (reserved + copy * spf) * bps + first * 4)
        f.write(struct.pack("<I", old & 0xF0000000))
    f.close()
    print(first)


if __name__ == "__main__":
    main()
