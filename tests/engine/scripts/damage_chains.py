#!/usr/bin/env python3
"""Damages the cluster chains of audio files on a FAT volume and reports,
from the damaged image, how many clusters of each chain can still be walked.

An independent reader and writer for the repair tests: it parses the boot
sector, the FAT copies, the root folder and the "AUDIO" folder (short-name
entries only) itself.

usage: damage_chains.py IMAGE START_SECTOR [OP ...]
  free:NAME:INDEX   the FAT entry of the chain's INDEX-th cluster (from 0)
                    is made free in every FAT copy, so the chain ends there
  clear:NAME        the folder entry's first cluster is cleared
Then prints one line per file of "AUDIO": NAME WALKABLE, where WALKABLE is
the number of clusters from the first one whose numbers are data clusters,
following the first FAT (0 for a file without a first cluster).
"""
import struct
import sys


class Volume:
    def __init__(self, path, start):
        self.f = open(path, "r+b")
        self.base = start * 512
        self.f.seek(self.base)
        bs = self.f.read(512)
        (self.bps, self.spc, self.reserved, self.nfats, root_entries,
         total16) = struct.unpack_from("<HBHBHH", bs, 11)
        spf16 = struct.unpack_from("<H", bs, 22)[0]
        total = total16 or struct.unpack_from("<I", bs, 32)[0]
        self.spf = spf16 or struct.unpack_from("<I", bs, 36)[0]
        self.root_sectors = (root_entries * 32 + self.bps - 1) // self.bps
        self.root_start = self.reserved + self.nfats * self.spf
        self.data_start = self.root_start + self.root_sectors
        self.clusters = (total - self.data_start) // self.spc + 2
        if self.clusters >= 65527 or self.clusters < 4087 or spf16 == 0:
            raise SystemExit("only FAT16 volumes are handled")
        self.f.seek(self.base + self.reserved * self.bps)
        self.fat = bytearray(self.f.read(self.spf * self.bps))

    def entry(self, c):
        return struct.unpack_from("<H", self.fat, c * 2)[0]

    def set_entry(self, c, value):
        struct.pack_into("<H", self.fat, c * 2, value)
        for copy in range(self.nfats):
            self.f.seek(self.base + (self.reserved + copy * self.spf) * self.bps + c * 2)
            self.f.write(struct.pack("<H", value))

    def cluster_offset(self, c):
        return self.base + (self.data_start + (c - 2) * self.spc) * self.bps

    def chain(self, c):
        out = []
        while 2 <= c < self.clusters and len(out) <= self.clusters:
            out.append(c)
            c = self.entry(c)
        return out

    def entries(self, offset, size):
        """(name, entry offset, first cluster, attributes) of each entry."""
        self.f.seek(offset)
        data = self.f.read(size)
        for i in range(0, len(data), 32):
            e = data[i:i + 32]
            if e[0] == 0:
                break
            if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x08:
                continue
            name = e[0:8].decode("latin-1").rstrip()
            ext = e[8:11].decode("latin-1").rstrip()
            full = name + ("." + ext if ext else "")
            yield full, offset + i, struct.unpack_from("<H", e, 26)[0], e[11]

    def folder(self, name):
        root = self.base + self.root_start * self.bps
        for full, _, first, attr in self.entries(root, self.root_sectors * self.bps):
            if full == name and attr & 0x10:
                out = []
                for c in self.chain(first):
                    out.extend(self.entries(self.cluster_offset(c), self.spc * self.bps))
                return out
        raise SystemExit("no folder " + name)


def main():
    vol = Volume(sys.argv[1], int(sys.argv[2]))
    files = {name: (at, first) for name, at, first, attr in vol.folder("AUDIO") if not attr & 0x10}
    for op in sys.argv[3:]:
        parts = op.split(":")
        at, first = files[parts[1]]
        if parts[0] == "free":
            vol.set_entry(vol.chain(first)[int(parts[2])], 0)
        elif parts[0] == "clear":
            vol.f.seek(at + 26)
            vol.f.write(struct.pack("<H", 0))
            files[parts[1]] = (at, 0)
        else:
            raise SystemExit("unknown operation " + op)
    vol.f.flush()
    for name in sorted(files):
        first = files[name][1]
        print(name, len(vol.chain(first)) if first else 0)


if __name__ == "__main__":
    main()
