#!/usr/bin/python3
"""The FSInfo sector of a FAT32 partition image against its table.

Prints one line: "fsinfo <free> <next> table <free entries> hint <ok|bad>
tails <n>": the sector's free count and next-free hint, the free entries
the first table holds, whether the hint names a free cluster (or is the
"unknown" value), and how many clusters the files' chains hold beyond their
sizes (the tails a checker that cuts chains to the file size counts free).
"""
import mmap
import struct
import sys


def main(path):
    # Mapped, not read: the images are gigabytes and only the boot sector,
    # the first table and the folders are looked at.
    with open(path, 'rb') as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    bps, spc, reserved, fats = struct.unpack_from('<HBHB', data, 11)
    total = struct.unpack_from('<I', data, 32)[0]
    fat_sectors = struct.unpack_from('<I', data, 36)[0]
    root = struct.unpack_from('<I', data, 44)[0]
    info = struct.unpack_from('<H', data, 48)[0]
    first_data = reserved + fats * fat_sectors
    clusters = (total - first_data) // spc
    at = info * bps
    lead, struct_sig = struct.unpack_from('<I', data, at)[0], struct.unpack_from('<I', data, at + 484)[0]
    if lead != 0x41615252 or struct_sig != 0x61417272:
        print('no fsinfo')
        return 1
    free, hint = struct.unpack_from('<II', data, at + 488)
    table = struct.unpack_from('<%dI' % (clusters + 2), data, reserved * bps)
    entry = [v & 0x0FFFFFFF for v in table]
    free_entries = sum(1 for c in range(2, clusters + 2) if entry[c] == 0)
    hint_ok = hint == 0xFFFFFFFF or (2 <= hint < clusters + 2 and entry[hint] == 0)
    cluster_bytes = spc * bps

    def chain(first):
        seen, c = [], first
        while 2 <= c < clusters + 2 and len(seen) <= clusters:
            seen.append(c)
            c = entry[c]
        return seen

    def read(first):
        return b''.join(data[(first_data + (c - 2) * spc) * bps:(first_data + (c - 1) * spc) * bps]
                        for c in chain(first))

    tails, folders, done = 0, [root], set()
    while folders:
        folder = folders.pop()
        if folder in done:
            continue
        done.add(folder)
        raw = read(folder)
        for off in range(0, len(raw), 32):
            e = raw[off:off + 32]
            if e[0] == 0:
                break
            attr = e[11]
            if e[0] == 0xE5 or attr == 0x0F or attr & 0x08 or e[:2] in (b'. ', b'..'):
                continue
            start = struct.unpack_from('<H', e, 20)[0] << 16 | struct.unpack_from('<H', e, 26)[0]
            if attr & 0x10:
                folders.append(start)
                continue
            size = struct.unpack_from('<I', e, 28)[0]
            if start >= 2:
                need = max(1, -(-size // cluster_bytes))
                tails += max(0, len(chain(start)) - need)
    print('fsinfo %d %d table %d hint %s tails %d' % (free, hint, free_entries, 'ok' if hint_ok else 'bad', tails))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
