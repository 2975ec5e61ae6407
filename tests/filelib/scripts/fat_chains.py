#!/usr/bin/env python3
"""Prints the cluster chain of every file in the root folder of a FAT volume.

An independent reader for the tests: it parses the boot sector, the first
FAT and the root folder (short-name entries only; deleted entries, long-name
parts, labels and folders are skipped) and prints one line per file:
NAME.EXT SIZE c1 c2 ... (no clusters for an empty file).

usage: fat_chains.py IMAGE START_SECTOR
"""
import struct
import sys


def main():
    path, start = sys.argv[1], int(sys.argv[2])
    f = open(path, "rb")
    base = start * 512
    f.seek(base)
    bs = f.read(512)
    bps, spc, reserved, nfats, root_entries, total16 = struct.unpack_from("<HBHBHH", bs, 11)
    spf16 = struct.unpack_from("<H", bs, 22)[0]
    total32 = struct.unpack_from("<I", bs, 32)[0]
    total = total16 or total32
    spf = spf16 or struct.unpack_from("<I", bs, 36)[0]
    root_sectors = (root_entries * 32 + bps - 1) // bps
    data_start = reserved + nfats * spf + root_sectors
    clusters = (total - data_start) // spc + 2
    kind = 12 if clusters < 4087 else 16 if clusters < 65527 else 32
    f.seek(base + reserved * bps)
    fat = f.read(spf * bps)

    def entry(c):
        if kind == 12:
            w = struct.unpack_from("<H", fat, c * 3 // 2)[0]
            return w >> 4 if c & 1 else w & 0xFFF
        if kind == 16:
            return struct.unpack_from("<H", fat, c * 2)[0]
        return struct.unpack_from("<I", fat, c * 4)[0] & 0x0FFFFFFF

    end = {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[kind]

    def chain(c):
        out = []
        while 2 <= c < clusters and len(out) <= clusters:
            out.append(c)
            c = entry(c)
        return out

    def cluster_bytes(c):
        f.seek(base + (data_start + (c - 2) * spc) * bps)
        return f.read(spc * bps)

    if kind == 32:
        root = b"".join(cluster_bytes(c) for c in chain(struct.unpack_from("<I", bs, 44)[0]))
    else:
        f.seek(base + (reserved + nfats * spf) * bps)
        root = f.read(root_sectors * bps)
    for off in range(0, len(root), 32):
        e = root[off:off + 32]
        if e[0] == 0:
            break
        if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x18:
            continue
        name = e[0:8].decode("latin-1").rstrip()
        ext = e[8:11].decode("latin-1").rstrip()
        first = struct.unpack_from("<H", e, 26)[0] | (struct.unpack_from("<H", e, 20)[0] << 16 if kind == 32 else 0)
        size = struct.unpack_from("<I", e, 28)[0]
        print(" ".join([name + ("." + ext if ext else ""), str(size)] + [str(c) for c in chain(first)]))


if __name__ == "__main__":
    main()
