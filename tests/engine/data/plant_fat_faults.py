#!/usr/bin/python3
"""Plants three file-system faults into a FAT32 volume inside a disk image.

usage: plant_fat_faults.py IMAGE PARTITION_OFFSET TRUNC CROSS_FROM CROSS_TO

- TRUNC (a root entry such as "A       BIN"): its chain is cut after the
  first cluster, so the file's size outruns its chain;
- CROSS_FROM takes CROSS_TO's first cluster, so both entries share one
  chain (CROSS_FROM's own chain is then lost as well);
- two free clusters past the last used one are linked into a chain that no
  entry holds (a lost chain).

Both copies of the table are patched. Prints what it did.
"""
import struct
import sys

EOC = 0x0FFFFFFF


def main():
    image, offset, trunc, cross_from, cross_to = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
    with open(image, "r+b") as f:
        f.seek(offset)
        boot = f.read(512)
        bps, spc, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
        fat_size, = struct.unpack_from("<I", boot, 36)
        root, = struct.unpack_from("<I", boot, 44)
        fat_start = offset + reserved * bps
        data_start = fat_start + fats * fat_size * bps
        cluster_bytes = bps * spc

        f.seek(fat_start)
        table = bytearray(f.read(fat_size * bps))

        def entry(n):
            return struct.unpack_from("<I", table, n * 4)[0] & 0x0FFFFFFF

        def put(n, value):
            old = struct.unpack_from("<I", table, n * 4)[0]
            struct.pack_into("<I", table, n * 4, (old & 0xF0000000) | value)

        def chain(first):
            out = []
            while 2 <= first < 0x0FFFFFF7 and len(out) < 1 << 20:
                out.append(first)
                first = entry(first)
            return out

        # The root folder's entries, by their 11-character names.
        names = {}
        for c in chain(root):
            at = data_start + (c - 2) * cluster_bytes
            f.seek(at)
            block = f.read(cluster_bytes)
            for i in range(0, cluster_bytes, 32):
                raw = block[i:i + 32]
                if raw[0] in (0, 0xE5) or raw[11] == 0x0F:
                    continue
                first = struct.unpack_from("<H", raw, 20)[0] << 16 | struct.unpack_from("<H", raw, 26)[0]
                names[raw[:11].decode("latin-1")] = (at + i, first)

        # The truncated file.
        _, first = names[trunc]
        cut = chain(first)
        put(cut[0], EOC)
        for c in cut[1:]:
            put(c, 0)
        print("truncated %r after cluster %d of %d" % (trunc, cut[0], len(cut)))

        # The cross-link.
        place, _ = names[cross_from]
        _, shared = names[cross_to]
        f.seek(place + 20)
        f.write(struct.pack("<H", shared >> 16))
        f.seek(place + 26)
        f.write(struct.pack("<H", shared & 0xFFFF))
        print("cross-linked %r onto cluster %d" % (cross_from, shared))

        # The lost chain.
        count = len(table) // 4
        used = max(n for n in range(2, count) if entry(n) != 0)
        lost = used + 8
        put(lost, lost + 1)
        put(lost + 1, EOC)
        print("lost chain at clusters %d-%d" % (lost, lost + 1))

        for copy in range(fats):
            f.seek(fat_start + copy * fat_size * bps)
            f.write(table)


if __name__ == "__main__":
    main()
