#!/usr/bin/python3
"""Builds small HFS+ disk images for the tests, from Apple's published formats
(TN1150 for HFS+, Inside Macintosh for the partition map and the HFS MDB).

An image is a driver descriptor map and an Apple partition map holding one or
more "Apple_HFS" partitions, each an HFS+ volume inside an HFS wrapper (or a
bare HFS+ volume); or a bare HFS+ volume at the start of the device. Every
HFS+ volume has a volume header and its alternate, an allocation file, an
extents overflow file (an empty B-tree) and a catalog file whose one leaf
holds the root folder, its thread, one file with its thread and data.

Usage: hfsplus_image.py OUT [options]   (see --help). With --describe the
volume header values of the first volume are printed as key=value lines.
"""

import argparse
import struct
import sys

MAC_EPOCH_OFFSET = 2082844800  # seconds from 1904-01-01 to 1970-01-01


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def be64(v):
    return struct.pack(">Q", v)


def unistr(name):
    units = name.encode("utf-16-be")
    return be16(len(units) // 2) + units


def fork_data(size, clump, extents):
    """Fork data: logical size, clump size, total blocks, eight extents."""
    total = sum(c for _, c in extents)
    out = be64(size) + be32(clump) + be32(total)
    ext = list(extents) + [(0, 0)] * (8 - len(extents))
    for start, count in ext:
        out += be32(start) + be32(count)
    assert len(out) == 80
    return out


def node(kind, height, records, node_size, flink=0):
    """A B-tree node: descriptor, records, offsets at the end."""
    body = bytearray(node_size)
    desc = be32(flink) + be32(0) + struct.pack(">bB", kind, height) + be16(len(records)) + be16(0)
    body[0:14] = desc
    offsets = []
    pos = 14
    for rec in records:
        if len(rec) % 2:
            rec = rec + b"\0"
        offsets.append(pos)
        body[pos:pos + len(rec)] = rec
        pos += len(rec)
    offsets.append(pos)  # free space
    assert pos + 2 * len(offsets) <= node_size
    for i, off in enumerate(offsets):
        at = node_size - 2 * (i + 1)
        body[at:at + 2] = be16(off)
    return bytes(body)


def header_node(node_size, depth, root, leaf_records, first_leaf, last_leaf, total_nodes, max_key, clump,
                btree_type, attributes, used_nodes):
    free = total_nodes - used_nodes
    header = (be16(depth) + be32(root) + be32(leaf_records) + be32(first_leaf) + be32(last_leaf) +
              be16(node_size) + be16(max_key) + be32(total_nodes) + be32(free) + be16(0) + be32(clump) +
              struct.pack(">BB", btree_type, 0) + be32(attributes) + b"\0" * 64)
    assert len(header) == 106
    user = b"\0" * 128
    map_size = node_size - 14 - 106 - 128 - 8
    bitmap = bytearray(map_size)
    for n in range(used_nodes):
        bitmap[n // 8] |= 0x80 >> (n % 8)
    return node(1, 0, [header, user, bytes(bitmap)], node_size)


def cat_key(parent, name):
    key = be32(parent) + unistr(name)
    return be16(len(key)) + key


def permissions(mode):
    return be32(0) + be32(0) + struct.pack(">BB", 0, 0) + be16(mode) + be32(0)


def folder_record(folder_id, valence, date):
    rec = (be16(1) + be16(0) + be32(valence) + be32(folder_id) + be32(date) * 5 + permissions(0o40755) + b"\0" * 16 +
           b"\0" * 16 + be32(0) + be32(0))
    assert len(rec) == 88
    return rec


def file_record(file_id, date, ftype, creator, data_fork):
    finder = ftype + creator + b"\0" * 8
    rec = (be16(2) + be16(0x0002) + be32(0) + be32(file_id) + be32(date) * 5 + permissions(0o100644) + finder +
           b"\0" * 16 + be32(0) + be32(0) + data_fork + fork_data(0, 0, []))
    assert len(rec) == 248
    return rec


def thread_record(kind, parent, name):
    return be16(kind) + be16(0) + be32(parent) + unistr(name)


class HPlusVolume:
    """An HFS+ volume image in memory."""

    def __init__(self, name="MORVA", block_size=4096, total_blocks=64, date=0xD0000000, file_name="Take 1.wav",
                 file_data=None, signature=0x482B, version=4):
        self.bs = block_size
        self.total = total_blocks
        self.name = name
        self.date = date
        self.file_name = file_name
        self.file_data = file_data if file_data is not None else bytes((i * 37 + 11) & 0xFF for i in range(5000))
        self.signature = signature
        self.version = version
        self.node_size = 4096 if block_size <= 4096 else block_size
        self.image = bytearray(total_blocks * block_size)
        self.build()

    def put_blocks(self, block, data):
        self.image[block * self.bs:block * self.bs + len(data)] = data

    def build(self):
        bs = self.bs
        used = set([0, self.total - 1])
        # Allocation file.
        alloc_blocks = max(1, (self.total + 8 * bs - 1) // (8 * bs))
        alloc_start = 1
        # Extents overflow file: a header node only.
        ext_nodes = 1
        ext_blocks = (ext_nodes * self.node_size + bs - 1) // bs
        ext_start = alloc_start + alloc_blocks
        # Catalog: header node and one leaf.
        cat_nodes = 2
        cat_blocks = (cat_nodes * self.node_size + bs - 1) // bs
        cat_start = ext_start + ext_blocks
        data_blocks = (len(self.file_data) + bs - 1) // bs
        data_start = cat_start + cat_blocks
        for start, count in ((alloc_start, alloc_blocks), (ext_start, ext_blocks), (cat_start, cat_blocks),
                             (data_start, data_blocks)):
            used.update(range(start, start + count))
        self.free = self.total - len(used)
        self.next_allocation = data_start + data_blocks

        bitmap = bytearray(alloc_blocks * bs)
        for b in used:
            bitmap[b // 8] |= 0x80 >> (b % 8)
        self.put_blocks(alloc_start, bitmap)

        ns = self.node_size
        self.put_blocks(ext_start, header_node(ns, 0, 0, 0, 0, 0, ext_blocks * bs // ns, 10, bs, 0, 2, 1))

        file_id = 16
        data_fork = fork_data(len(self.file_data), 0, [(data_start, data_blocks)] if data_blocks else [])
        leaf = [
            cat_key(1, self.name) + folder_record(2, 1, self.date),
            cat_key(2, "") + thread_record(3, 1, self.name),
            cat_key(2, self.file_name) + file_record(file_id, self.date, b"WAVE", b"MRVA", data_fork),
            cat_key(file_id, "") + thread_record(4, 2, self.file_name),
        ]
        cat = header_node(ns, 1, 1, len(leaf), 1, 1, cat_blocks * bs // ns, 516, bs, 0, 6, 2)
        cat += node(-1, 1, leaf, ns)
        self.put_blocks(cat_start, cat)
        self.put_blocks(data_start, self.file_data)

        self.header = {
            "signature": self.signature, "version": self.version, "attributes": 0x100,
            "lastMountedVersion": 0x4D525641, "journalInfoBlock": 0, "createDate": self.date,
            "modifyDate": self.date + 60, "backupDate": 0, "checkedDate": self.date + 120, "fileCount": 1,
            "folderCount": 0, "blockSize": bs, "totalBlocks": self.total, "freeBlocks": self.free,
            "nextAllocation": self.next_allocation, "rsrcClumpSize": bs, "dataClumpSize": bs,
            "nextCatalogID": file_id + 1, "writeCount": 7, "encodingsBitmap": 1,
        }
        h = self.header
        vh = (be16(h["signature"]) + be16(h["version"]) + be32(h["attributes"]) + be32(h["lastMountedVersion"]) +
              be32(h["journalInfoBlock"]) + be32(h["createDate"]) + be32(h["modifyDate"]) + be32(h["backupDate"]) +
              be32(h["checkedDate"]) + be32(h["fileCount"]) + be32(h["folderCount"]) + be32(h["blockSize"]) +
              be32(h["totalBlocks"]) + be32(h["freeBlocks"]) + be32(h["nextAllocation"]) +
              be32(h["rsrcClumpSize"]) + be32(h["dataClumpSize"]) + be32(h["nextCatalogID"]) +
              be32(h["writeCount"]) + be64(h["encodingsBitmap"]) + b"\0" * 32)
        vh += fork_data(alloc_blocks * bs, bs, [(alloc_start, alloc_blocks)])
        vh += fork_data(ext_blocks * bs, bs, [(ext_start, ext_blocks)])
        vh += fork_data(cat_blocks * bs, bs, [(cat_start, cat_blocks)])
        vh += fork_data(0, 0, [])
        vh += fork_data(0, 0, [])
        assert len(vh) == 512
        self.vh = vh
        self.image[1024:1536] = vh
        end = len(self.image)
        self.image[end - 1024:end - 512] = vh


def wrapper(volume, first_block_sector=6, embed_start=10, wrapper_block=4096):
    """An HFS wrapper around an HFS+ volume: boot blocks, MDB, its bitmap and
    the embedded volume as one run of the wrapper's allocation blocks."""
    assert volume.bs % wrapper_block == 0 or wrapper_block % 512 == 0
    embed_blocks = (len(volume.image) + wrapper_block - 1) // wrapper_block
    total_blocks = embed_start + embed_blocks + 1
    size = first_block_sector * 512 + total_blocks * wrapper_block + 1024
    image = bytearray(size)
    mdb = bytearray(512)

    def put(off, data):
        mdb[off:off + len(data)] = data

    name = b"MORVA"
    put(0, be16(0x4244))
    put(2, be32(volume.date))
    put(6, be32(volume.date))
    put(10, be16(0x0100))
    put(14, be16(3))  # bitmap at sector 3
    put(18, be16(total_blocks))
    put(20, be32(wrapper_block))
    put(24, be32(wrapper_block))
    put(28, be16(first_block_sector))
    put(30, be32(16))
    put(34, be16(0))
    put(36, bytes([len(name)]) + name)
    put(124, be16(volume.signature if volume.signature != 0 else 0x482B))
    put(126, be16(embed_start) + be16(embed_blocks))
    image[1024:1536] = mdb
    image[size - 1024:size - 512] = mdb
    start = first_block_sector * 512 + embed_start * wrapper_block
    image[start:start + len(volume.image)] = volume.image
    return image


def partition_map(partitions, sector_size=512, extra_blocks=0):
    """A driver descriptor map and partition map; `partitions` are bytes
    objects, each placed in an "Apple_HFS" partition in order."""
    ss = sector_size
    entries = 1 + len(partitions)
    map_blocks = max(entries, 4)
    first = 1 + map_blocks
    layout = []
    at = first
    for p in partitions:
        blocks = (len(p) + ss - 1) // ss
        layout.append((at, blocks, p))
        at += blocks
    total = at + extra_blocks
    image = bytearray(total * ss)
    ddm = be16(0x4552) + be16(ss) + be32(total)
    image[0:len(ddm)] = ddm

    def entry(index, start, count, name, ptype, status):
        e = bytearray(512)
        e[0:2] = be16(0x504D)
        e[4:8] = be32(entries)
        e[8:12] = be32(start)
        e[12:16] = be32(count)
        e[16:16 + len(name)] = name
        e[48:48 + len(ptype)] = ptype
        e[80:84] = be32(0)
        e[84:88] = be32(count)
        e[88:92] = be32(status)
        image[index * ss:index * ss + 512] = e

    entry(1, 1, map_blocks, b"Apple", b"Apple_partition_map", 0x3)
    for i, (start, count, data) in enumerate(layout):
        entry(2 + i, start, count, b"MORVA%d" % i, b"Apple_HFS", 0x40000033)
        image[start * ss:start * ss + len(data)] = data
    return image, [(s, c) for s, c, _ in layout]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--layout", choices=["wrapped", "bare-partition", "bare"], default="wrapped",
                    help="wrapped: HFS+ in an HFS wrapper in a partition; bare-partition: HFS+ directly in a "
                         "partition; bare: HFS+ at the start of the device, no map")
    ap.add_argument("--partitions", type=int, default=1)
    ap.add_argument("--sector-size", type=int, default=512, help="block size of the partition map")
    ap.add_argument("--block-size", type=int, default=4096)
    ap.add_argument("--total-blocks", type=int, default=64)
    ap.add_argument("--first-block-sector", type=int, default=6)
    ap.add_argument("--embed-start", type=int, default=10)
    ap.add_argument("--wrapper-block", type=int, default=4096)
    ap.add_argument("--signature", type=lambda s: int(s, 0), default=0x482B)
    ap.add_argument("--embed-signature", type=lambda s: int(s, 0), default=None,
                    help="the MDB's embedded signature, when other than the volume's")
    ap.add_argument("--version", type=int, default=4)
    ap.add_argument("--name", default="Take 1.wav")
    ap.add_argument("--pad-blocks", type=int, default=0, help="device sectors added at the end")
    ap.add_argument("--describe", action="store_true")
    a = ap.parse_args(argv)

    vols = [HPlusVolume(block_size=a.block_size, total_blocks=a.total_blocks, file_name=a.name,
                        signature=a.signature, version=a.version) for _ in range(a.partitions)]
    if a.layout == "bare":
        image = vols[0].image + bytearray(a.pad_blocks * a.sector_size)
    else:
        parts = []
        for v in vols:
            if a.layout == "wrapped":
                w = wrapper(v, a.first_block_sector, a.embed_start, a.wrapper_block)
                if a.embed_signature is not None:
                    w[1024 + 124:1024 + 126] = be16(a.embed_signature)
                parts.append(bytes(w))
            else:
                parts.append(bytes(v.image))
        image, layout = partition_map(parts, a.sector_size, a.pad_blocks)
    with open(a.out, "wb") as f:
        f.write(image)
    if a.describe:
        for k, v in vols[0].header.items():
            print("%s=%d" % (k, v))
        if a.layout != "bare":
            for i, (s, c) in enumerate(layout):
                print("partition%d=%d+%d" % (i, s, c))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
