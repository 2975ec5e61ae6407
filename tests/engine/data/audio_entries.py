#!/usr/bin/python3
"""Prints the entries of the \\AUDIO folder of a FAT16 or FAT32 partition,
read straight from the sectors of a disk image (the partition at the byte
offset the second argument gives, 0 by default): one line per file entry with its
index, 8.3 name, attribute byte and bytes 14 to 19, all in hexadecimal."""
import mmap
import struct
import sys


class Window:
    """The partition's bytes within the disk image, read on demand."""

    def __init__(self, data, base):
        self.data, self.base = data, base

    def __getitem__(self, s):
        return self.data[s.start + self.base:s.stop + self.base]


def main(path, offset=0):
    f = open(path, 'rb')
    data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    img = Window(data, offset)
    bps, spc, reserved, nfats, root_entries, total16, _, fatsz16 = struct.unpack_from('<HBHBHHBH', img[11:24])
    fatsz = fatsz16 or struct.unpack_from('<I', img[36:40])[0]
    root_cluster = struct.unpack_from('<I', img[44:48])[0] if fatsz16 == 0 else 0
    fat_start = reserved * bps
    root_sectors = (root_entries * 32 + bps - 1) // bps
    data_start = (reserved + nfats * fatsz + root_sectors) * bps
    cluster_bytes = bps * spc
    fat32 = fatsz16 == 0

    def next_cluster(c):
        if fat32:
            return struct.unpack_from('<I', img[fat_start + 4 * c:fat_start + 4 * c + 4])[0] & 0x0FFFFFFF
        return struct.unpack_from('<H', img[fat_start + 2 * c:fat_start + 2 * c + 2])[0]

    def chain_bytes(c):
        out = b''
        end = 0x0FFFFFF8 if fat32 else 0xFFF8
        while 2 <= c < end:
            at = data_start + (c - 2) * cluster_bytes
            out += img[at:at + cluster_bytes]
            c = next_cluster(c)
        return out

    if fat32:
        root = chain_bytes(root_cluster)
    else:
        at = (reserved + nfats * fatsz) * bps
        root = img[at:at + root_entries * 32]

    audio = None
    for i in range(0, len(root), 32):
        e = root[i:i + 32]
        if e[0] == 0:
            break
        if e[0] != 0xE5 and e[11] & 0x10 and e[0:11] == b'AUDIO      ':
            audio = struct.unpack_from('<H', e, 26)[0] | (struct.unpack_from('<H', e, 20)[0] << 16 if fat32 else 0)
    if audio is None:
        print('no AUDIO folder')
        return 1
    folder = chain_bytes(audio)
    for i in range(0, len(folder), 32):
        e = folder[i:i + 32]
        if e[0] == 0:
            break
        if e[0] == 0xE5 or e[11] == 0x0F or e[0:1] == b'.':
            continue
        name = e[0:8].decode('ascii', 'replace').rstrip() + '.' + e[8:11].decode('ascii', 'replace').rstrip()
        print('%d %s %02x %s' % (i // 32, name, e[11], ' '.join('%02x' % b for b in e[14:20])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0))
