#!/usr/bin/env python3
"""Makes a disk image look exchanged under a mounted FAT16 volume: the "."
and ".." entries of one folder of the root get other dates, as a folder
of another disk at the same place would have.

usage: exchange_folder.py IMAGE PARTITION_START_SECTOR FOLDER
Prints the sector patched."""
import struct
import sys


def main(argv):
    image, start, folder = argv[1], int(argv[2]), argv[3].upper()
    with open(image, "r+b") as f:
        f.seek(start * 512)
        boot = f.read(512)
        bps, spc, reserved, fats, roots = struct.unpack_from("<HBHBH", boot, 11)
        fat_sectors = struct.unpack_from("<H", boot, 22)[0]
        root_sector = start + reserved + fats * fat_sectors
        data_sector = root_sector + (roots * 32 + bps - 1) // bps
        f.seek(root_sector * bps)
        root = f.read(roots * 32)
        name = folder.ljust(11).encode()
        for i in range(roots):
            entry = root[i * 32:(i + 1) * 32]
            if entry[:11] == name and entry[11] & 0x10:
                cluster = struct.unpack_from("<H", entry, 26)[0]
                break
        else:
            print("no folder", folder)
            return 1
        sector = data_sector + (cluster - 2) * spc
        f.seek(sector * bps)
        first = bytearray(f.read(bps))
        for e in (0, 1):
            for at in (14, 16, 22, 24):
                old = struct.unpack_from("<H", first, e * 32 + at)[0]
                struct.pack_into("<H", first, e * 32 + at, old ^ 0x2A55)
        f.seek(sector * bps)
        f.write(first)
    print("patched sector", sector)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
