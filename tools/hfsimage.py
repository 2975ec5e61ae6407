#!/usr/bin/env python3
"""Makes and inspects classic HFS volumes, apart from the recorder's engine.

Written from the published HFS format (master directory block, allocation
bitmap, catalog and extents overflow B*-trees with 512-byte nodes), with the
standard library only, so that it can judge what the engine writes.

  make IMAGE SIZE_MB [--name NAME] [--partition]
      a sparse image holding an empty volume on the whole image, or in an
      "Apple_HFS" partition of a fresh Apple partition map
  format IMAGE [--name NAME] [--partition N]
      an empty volume on the whole image (0) or in its N-th "Apple_HFS"
      partition of an existing map
  put IMAGE PATH [SRC] [--rsrc FILE] [--type T] [--creator C] [--fragments K]
      a folder (no SRC and no --rsrc) or a file at PATH ("a:b:file", from
      the root; missing folders are made); --fragments K spreads the data
      fork over K separate extents
  ls [-R] IMAGE             one line per item: path, then D, or F with the
                            data and resource sizes, type and creator
  get IMAGE PATH OUT [--rsrc]
  check IMAGE               the format's invariants; "ok" or the faults

IMAGE options --partition N select the N-th "Apple_HFS" partition; without
it a volume on the whole image is used, else the first partition.
"""
import argparse
import os
import struct
import sys
import time

BLOCK = 512
MAC_EPOCH = 2082844800

RANKS = [int(x) for x in """
0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15
16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
32 34 35 40 41 42 43 44 47 48 49 50 51 52 53 54
55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70
71 72 88 90 94 96 103 105 107 109 115 117 119 121 123 127
141 143 145 147 150 152 159 161 163 165 168 170 171 172 173 174
84 72 88 90 94 96 103 105 107 109 115 117 119 121 123 127
141 143 145 147 150 152 159 161 163 165 168 175 176 177 178 179
76 80 92 98 125 129 154 85 74 86 76 78 80 92 98 100
101 102 111 112 113 114 125 137 138 139 129 131 156 157 158 154
180 181 182 183 184 185 186 149 187 188 189 190 191 192 82 133
193 194 195 196 197 198 199 200 201 202 203 87 140 204 82 133
205 206 207 208 209 210 211 38 39 212 32 74 78 131 135 135
213 214 36 37 45 46 215 216 167 217 218 219 220 221 222 223
224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239
240 241 242 243 244 245 246 247 248 249 250 251 252 253 254 255
""".split()]


class Fault(Exception):
    pass


def name_rank(name):
    return [RANKS[c] for c in name]


def cat_order(key):
    parid, name = key
    return (parid, name_rank(name))


def ext_order(key):
    fork, fnum, fabn = key
    return (fnum, fork, fabn)


def now():
    return (int(time.time()) + MAC_EPOCH) & 0xFFFFFFFF


def pstring(name, size):
    if len(name) > size - 1:
        raise Fault("name too long: %r" % name)
    return bytes([len(name)]) + name + bytes(size - 1 - len(name))


def unpstring(raw):
    n = raw[0]
    return bytes(raw[1:1 + n]) if 0 < n < len(raw) else b""


# ---- The image and the volume's place in it ----

class Image:
    def __init__(self, path, writable=False):
        self.f = open(path, "r+b" if writable else "rb")
        self.f.seek(0, 2)
        self.blocks = self.f.tell() // BLOCK

    def read(self, lba, count=1):
        self.f.seek(lba * BLOCK)
        data = self.f.read(count * BLOCK)
        if len(data) != count * BLOCK:
            raise Fault("read past the image at block %d" % lba)
        return data

    def write(self, lba, data):
        assert len(data) % BLOCK == 0
        self.f.seek(lba * BLOCK)
        self.f.write(data)


def partitions(img):
    """The "Apple_HFS" entries of the partition map: (start, length)."""
    found = []
    if img.blocks < 2 or img.read(0)[:2] != b"ER":
        return found
    first = img.read(1)
    if first[:2] != b"PM":
        return found
    count = struct.unpack(">I", first[4:8])[0]
    for i in range(1, min(count, img.blocks - 1) + 1):
        e = img.read(i)
        if e[:2] != b"PM":
            break
        ptype = e[48:80].split(b"\0")[0]
        start, length = struct.unpack(">II", e[8:16])
        dstart, dcount = struct.unpack(">II", e[80:88])
        if ptype == b"Apple_HFS":
            if dcount:
                start, length = start + dstart, dcount
            found.append((start, length))
    return found


def locate(img, partition):
    if partition is None:
        if img.read(2)[:2] == b"BD":
            return 0, img.blocks
        parts = partitions(img)
        if not parts:
            raise Fault("no HFS volume found")
        return parts[0]
    if partition == 0:
        return 0, img.blocks
    parts = partitions(img)
    if partition > len(parts):
        raise Fault("no Apple_HFS partition %d" % partition)
    return parts[partition - 1]


# ---- Master directory block ----

MDB_FORMAT = ">hIIhHHHHIIHIH28sIHIIIHII32sH4sI12sI12s"
MDB_FIELDS = ("sig crdate lsmod atrb nmfls vbmst allocptr nmalblks alblksiz clpsiz alblst nxtcnid freebks vn "
              "volbkup vseqnum wrcnt xtclpsiz ctclpsiz nmrtdirs filcnt dircnt fndrinfo embedsig embedext "
              "xtflsize xtextrec ctflsize ctextrec").split()
assert struct.calcsize(MDB_FORMAT) == 162


def unpack_extents(raw):
    return [struct.unpack(">HH", raw[i:i + 4]) for i in range(0, 12, 4)]


def pack_extents(exts):
    exts = list(exts) + [(0, 0)] * (3 - len(exts))
    return b"".join(struct.pack(">HH", s, c) for s, c in exts)


def read_mdb(raw):
    m = dict(zip(MDB_FIELDS, struct.unpack(MDB_FORMAT, raw[:162])))
    m["xtextrec"] = unpack_extents(m["xtextrec"])
    m["ctextrec"] = unpack_extents(m["ctextrec"])
    m["vn"] = unpstring(m["vn"])
    return m


def write_mdb(m):
    v = dict(m)
    v["xtextrec"] = pack_extents(m["xtextrec"])
    v["ctextrec"] = pack_extents(m["ctextrec"])
    v["vn"] = pstring(m["vn"], 28)
    raw = struct.pack(MDB_FORMAT, *[v[f] for f in MDB_FIELDS])
    return raw + bytes(BLOCK - len(raw))


# ---- Records ----

def pack_catkey(parid, name):
    keylen = 6 + len(name) + (1 if len(name) % 2 == 0 else 0)
    raw = bytes([keylen, 0]) + struct.pack(">I", parid) + bytes([len(name)]) + name
    return raw + bytes(keylen + 1 - len(raw))


def pack_extkey(fork, fnum, fabn):
    return struct.pack(">BBIH", 7, fork, fnum, fabn)


def key_area(rec):
    return (rec[0] + 2) & ~1


def parse_catkey(rec):
    if len(rec) < 7 or rec[0] < 6:
        raise Fault("short catalog key")
    parid = struct.unpack(">I", rec[2:6])[0]
    n = rec[6]
    if n > 31 or 7 + n > rec[0] + 1:
        raise Fault("catalog key name overflows its key")
    return parid, bytes(rec[7:7 + n])


def parse_extkey(rec):
    if rec[0] != 7:
        raise Fault("extents key of length %d" % rec[0])
    _, fork, fnum, fabn = struct.unpack(">BBIH", rec[:8])
    return fork, fnum, fabn


def dir_record(dirid, stamp, valence=0):
    return struct.pack(">bbhHIIII", 1, 0, 0, valence, dirid, stamp, stamp, 0) + bytes(48)


def thread_record(parid, name, kind=3):
    return struct.pack(">bb8xI", kind, 0, parid) + pstring(name, 32)


FILE_FORMAT = ">bbbb4s4sh4shIHIIHIIIII16sH12s12sI"
assert struct.calcsize(FILE_FORMAT) == 102


def file_record(f):
    return struct.pack(FILE_FORMAT, 2, 0, 0, 0, f["type"], f["creator"], 0, b"\0" * 4, 0, f["id"],
                       f["dext"][0][0] if f["dext"] else 0, f["dsize"], f["dphys"],
                       f["rext"][0][0] if f["rext"] else 0, f["rsize"], f["rphys"], f["stamp"], f["stamp"], 0,
                       bytes(16), 0, pack_extents(f["dext"][:3]), pack_extents(f["rext"][:3]), 0)


def parse_catdata(data):
    kind = struct.unpack(">b", data[:1])[0]
    if kind == 1:
        if len(data) < 70:
            raise Fault("short folder record")
        _, _, flags, val, dirid = struct.unpack(">bbhHI", data[:10])
        return {"kind": "dir", "valence": val, "id": dirid}
    if kind == 2:
        if len(data) < 102:
            raise Fault("short file record")
        v = struct.unpack(FILE_FORMAT, data[:102])
        return {"kind": "file", "type": v[4], "creator": v[5], "id": v[9], "dstart": v[10], "dsize": v[11],
                "dphys": v[12], "rstart": v[13], "rsize": v[14], "rphys": v[15], "clump": v[20],
                "dext": unpack_extents(v[21]), "rext": unpack_extents(v[22])}
    if kind in (3, 4):
        if len(data) < 46:
            raise Fault("short thread record")
        parid = struct.unpack(">I", data[10:14])[0]
        return {"kind": "thread" if kind == 3 else "fthread", "parid": parid, "name": unpstring(data[14:46])}
    raise Fault("catalog record of type %d" % kind)


# ---- B*-trees ----

class Tree:
    """A tree read whole from its file: records by level, checked."""

    def __init__(self, vol, exts, size, catalog):
        self.vol, self.catalog = vol, catalog
        self.file_exts, self.size = exts, size
        self.nodes_in_file = size // BLOCK

    def node(self, n):
        if n >= self.nodes_in_file:
            raise Fault("node %d past the tree file" % n)
        return self.vol.fork_block(self.file_exts, n)

    @staticmethod
    def parse(raw):
        flink, blink, kind, height, nrecs = struct.unpack(">IIbBH", raw[:12])
        if nrecs > 35:
            raise Fault("node with %d records" % nrecs)
        offs = [struct.unpack(">H", raw[510 - 2 * i:512 - 2 * i])[0] for i in range(nrecs + 1)]
        if offs[0] != 14 or offs[-1] > 512 - 2 * (nrecs + 1) or any(a >= b for a, b in zip(offs, offs[1:])):
            raise Fault("node offsets out of place")
        recs = [raw[offs[i]:offs[i + 1]] for i in range(nrecs)]
        return {"flink": flink, "blink": blink, "kind": kind, "height": height, "recs": recs}

    def header(self):
        h = self.parse(self.node(0))
        if h["kind"] != 1 or len(h["recs"]) != 3:
            raise Fault("bad header node")
        r = h["recs"][0]
        (self.depth, self.root, self.nrecs, self.first, self.last, nodesize, keylen, self.total,
         self.free) = struct.unpack(">HIIIIHHII", r[:30])
        if nodesize != 512:
            raise Fault("node size %d" % nodesize)
        bitmap = bytearray(h["recs"][2])
        seen, m = set(), h["flink"]
        while m:
            if m in seen:
                raise Fault("map node chain loops")
            seen.add(m)
            mn = self.parse(self.node(m))
            if mn["kind"] != 2 or len(mn["recs"]) != 1:
                raise Fault("bad map node %d" % m)
            bitmap += mn["recs"][0]
            m = mn["flink"]
        self.map_nodes = seen
        self.bitmap = bitmap
        return self

    def key(self, rec):
        return cat_order(parse_catkey(rec)) if self.catalog else ext_order(parse_extkey(rec))

    def records(self):
        """Leaf records (key bytes, data bytes) along the leaf chain."""
        out, seen, n = [], set(), self.first
        while n:
            if n in seen:
                raise Fault("leaf chain loops")
            seen.add(n)
            nd = self.parse(self.node(n))
            for r in nd["recs"]:
                out.append((r[:key_area(r)], r[key_area(r):]))
            n = nd["flink"]
        return out

    def check(self, faults, what):
        used = {0} | self.map_nodes
        if self.total > self.nodes_in_file:
            faults.append("%s: %d nodes, file holds %d" % (what, self.total, self.nodes_in_file))
        if len(self.bitmap) * 8 < self.total:
            faults.append("%s: map shorter than the node count" % what)
        leaves = []
        if self.root:
            level, height, parent_keys = [self.root], self.depth, None
            while level:
                nodes = []
                for n in level:
                    if n in used or n >= self.total:
                        raise Fault("%s: node %d reached twice or past the total" % (what, n))
                    used.add(n)
                    nd = self.parse(self.node(n))
                    if nd["height"] != height:
                        faults.append("%s: node %d at height %d, wanted %d" % (what, n, nd["height"], height))
                    if nd["kind"] != (-1 if height == 1 else 0):
                        faults.append("%s: node %d of kind %d at height %d" % (what, n, nd["kind"], height))
                    if not nd["recs"]:
                        faults.append("%s: empty node %d" % (what, n))
                    nodes.append((n, nd))
                # Chain, order, and the parent's index keys.
                keys_flat = []
                for i, (n, nd) in enumerate(nodes):
                    want_b = nodes[i - 1][0] if i else 0
                    want_f = nodes[i + 1][0] if i + 1 < len(nodes) else 0
                    if nd["blink"] != want_b or nd["flink"] != want_f:
                        faults.append("%s: chain broken at node %d" % (what, n))
                    keys = [self.key(r) for r in nd["recs"]]
                    keys_flat += keys
                    if parent_keys is not None and keys and parent_keys[i] != keys[0]:
                        faults.append("%s: index key of node %d is not its first key" % (what, n))
                if any(a >= b for a, b in zip(keys_flat, keys_flat[1:])):
                    faults.append("%s: keys out of order at height %d" % (what, height))
                if height == 1:
                    leaves = [n for n, _ in nodes]
                    break
                children, parent_keys = [], []
                for n, nd in nodes:
                    for r in nd["recs"]:
                        ka = key_area(r)
                        if self.catalog and r[0] != 37:
                            faults.append("%s: index key of length %d in node %d" % (what, r[0], n))
                        if len(r) != ka + 4:
                            raise Fault("%s: index record of %d bytes" % (what, len(r)))
                        children.append(struct.unpack(">I", r[ka:ka + 4])[0])
                        parent_keys.append(self.key(r))
                level, height = children, height - 1
                if height == 0:
                    raise Fault("%s: deeper than its depth" % what)
            if not leaves or self.first != leaves[0] or self.last != leaves[-1]:
                faults.append("%s: first or last leaf misplaced" % what)
            count = sum(len(self.parse(self.node(n))["recs"]) for n in leaves)
            if count != self.nrecs:
                faults.append("%s: header counts %d records, leaves hold %d" % (what, self.nrecs, count))
        elif self.depth or self.nrecs or self.first or self.last:
            faults.append("%s: empty tree with depth or leaves" % what)
        for n in range(min(self.total, len(self.bitmap) * 8)):
            bit = bool(self.bitmap[n // 8] & (0x80 >> (n % 8)))
            if bit != (n in used):
                faults.append("%s: map bit of node %d %s" % (what, n, "set" if bit else "clear"))
                break
        if self.free != self.total - len(used):
            faults.append("%s: free count %d, %d of %d in use" % (what, self.free, len(used), self.total))


def build_tree(records, catalog, total):
    """Node images (node number -> bytes) of a tree holding the sorted
    records (key bytes, data bytes), with its header; at most 2048 nodes so
    the header's map covers them."""
    if total > 2048:
        raise Fault("tree file too large for its header map")
    nodes, next_node = {}, [1]

    def alloc():
        n = next_node[0]
        next_node[0] += 1
        if n >= total:
            raise Fault("tree file full")
        return n

    def pack_level(recs, kind, height):
        groups, cur, used = [], [], 0
        for r in recs:
            if cur and used + len(r) + 2 * (len(cur) + 2) > 512 - 14:
                groups.append(cur)
                cur, used = [], 0
            cur.append(r)
            used += len(r)
        if cur:
            groups.append(cur)
        nums = [alloc() for _ in groups]
        for i, (n, g) in enumerate(zip(nums, groups)):
            raw = bytearray(512)
            struct.pack_into(">IIbBH", raw, 0, nums[i + 1] if i + 1 < len(nums) else 0, nums[i - 1] if i else 0,
                             kind, height, len(g))
            off = 14
            for j, r in enumerate(g):
                raw[off:off + len(r)] = r
                struct.pack_into(">H", raw, 510 - 2 * j, off)
                off += len(r)
            struct.pack_into(">H", raw, 510 - 2 * len(g), off)
            nodes[n] = bytes(raw)
        return nums, groups

    depth = root = first = last = 0
    if records:
        nums, groups = pack_level([k + d for k, d in records], -1, 1)
        first, last, depth = nums[0], nums[-1], 1
        while len(nums) > 1:
            index = []
            for n, g in zip(nums, groups):
                k = g[0][:g[0][0] + 1]
                if catalog:
                    k = bytes([37]) + k[1:] + bytes(37 - (len(k) - 1))
                index.append(k + struct.pack(">I", n))
            depth += 1
            nums, groups = pack_level(index, 0, depth)
        root = nums[0]
    used = next_node[0]
    hdr = bytearray(512)
    struct.pack_into(">IIbBH", hdr, 0, 0, 0, 1, 0, 3)
    struct.pack_into(">HIIIIHHII", hdr, 14, depth, root, len(records), first, last, 512, 37 if catalog else 7,
                     total, total - used)
    for n in range(used):
        hdr[248 + n // 8] |= 0x80 >> (n % 8)
    for i, off in enumerate((14, 120, 248, 504)):
        struct.pack_into(">H", hdr, 510 - 2 * i, off)
    nodes[0] = bytes(hdr)
    return nodes


# ---- The volume ----

class Volume:
    def __init__(self, img, partition=None):
        self.img = img
        self.start, self.length = locate(img, partition)
        self.mdb = read_mdb(self.lread(2))
        m = self.mdb
        if m["sig"] != 0x4244:
            raise Fault("not an HFS volume")
        if m["alblksiz"] <= 0 or m["alblksiz"] % 512:
            raise Fault("bad allocation block size %d" % m["alblksiz"])
        self.lpa = m["alblksiz"] // 512
        self.vbm_blocks = (m["nmalblks"] + 4095) // 4096
        if m["vbmst"] + self.vbm_blocks > m["alblst"]:
            raise Fault("bitmap collides with the allocation blocks")
        if m["alblst"] + m["nmalblks"] * self.lpa > self.length:
            raise Fault("allocation blocks past the volume")
        self.vbm = bytearray(self.lread(m["vbmst"], self.vbm_blocks)) if self.vbm_blocks else bytearray()
        self.ext_tree = Tree(self, [(0, m["xtextrec"])], m["xtflsize"], False).header()
        self.ext_records = [(parse_extkey(k), unpack_extents(d)) for k, d in self.ext_tree.records()]
        self.cat_tree = Tree(self, self.fork_extents(4, 0, m["ctextrec"], m["ctflsize"]), m["ctflsize"],
                             True).header()
        self.cat = [(parse_catkey(k), parse_catdata(d)) for k, d in self.cat_tree.records()]

    def lread(self, lba, count=1):
        if lba + count > self.length:
            raise Fault("read past the volume at block %d" % lba)
        return self.img.read(self.start + lba, count)

    def lwrite(self, lba, data):
        self.img.write(self.start + lba, data)

    def fork_extents(self, fnum, fork, first, physical):
        """A fork's extents as (first fork block, extent list) runs, from its
        first record and the extents overflow records."""
        runs = [(0, list(first))]
        want = physical // self.mdb["alblksiz"]
        have = sum(c for _, c in first)
        while have < want:
            found = [e for k, e in self.ext_records if k == (fork, fnum, have)]
            if not found or sum(c for _, c in found[0]) == 0:
                raise Fault("file %d fork %d: no extents for allocation block %d" % (fnum, fork, have))
            runs.append((have, found[0]))
            have += sum(c for _, c in found[0])
        return runs

    def fork_block(self, runs, n):
        ab, within = divmod(n, self.lpa)
        for first, exts in runs:
            at = first
            for s, c in exts:
                if at <= ab < at + c:
                    if s + (ab - at) >= self.mdb["nmalblks"]:
                        raise Fault("extent past the allocation blocks")
                    return self.lread(self.mdb["alblst"] + (s + ab - at) * self.lpa + within)
                at += c
        raise Fault("fork block %d not mapped" % n)

    def read_fork(self, f, rsrc=False):
        fork, first, size, phys = (255, f["rext"], f["rsize"], f["rphys"]) if rsrc else \
            (0, f["dext"], f["dsize"], f["dphys"])
        if size > phys:
            raise Fault("file %d: logical length beyond physical" % f["id"])
        runs = self.fork_extents(f["id"], fork, first, phys)
        out = bytearray()
        for n in range((size + 511) // 512):
            out += self.fork_block(runs, n)
        return bytes(out[:size])

    # Catalog views.
    def children(self, parid):
        return [(k[1], d) for k, d in self.cat if k[0] == parid and d["kind"] in ("dir", "file")]

    def lookup(self, path):
        dirid, rec, name = 1, None, b""
        parts = [p for p in path.split(":") if p]
        parts = [self.mdb["vn"].decode("mac_roman")] + parts
        for i, p in enumerate(parts):
            want = name_rank(p.encode("mac_roman"))
            found = [(n, d) for n, d in self.children(dirid) if name_rank(n) == want]
            if not found:
                raise Fault("not found: %s" % path)
            name, rec = found[0]
            if rec["kind"] == "dir":
                dirid = rec["id"]
            elif i + 1 < len(parts):
                raise Fault("not a folder: %s" % p)
        return rec

    def walk(self, dirid=2, prefix="", recursive=True):
        for name, d in self.children(dirid):
            path = prefix + name.decode("mac_roman")
            yield path, d
            if d["kind"] == "dir" and recursive:
                yield from self.walk(d["id"], path + ":")

    def check(self):
        faults = []
        m = self.mdb
        self.ext_tree.check(faults, "extents")
        self.cat_tree.check(faults, "catalog")
        alsz = m["alblksiz"]
        owner = {}

        def claim(what, runs, phys):
            total = 0
            for _, exts in runs:
                for s, c in exts:
                    total += c
                    if s + c > m["nmalblks"]:
                        faults.append("%s: extent past the allocation blocks" % what)
                        continue
                    for b in range(s, s + c):
                        if b in owner:
                            faults.append("%s: block %d also in %s" % (what, b, owner[b]))
                        owner[b] = what
            if total * alsz != phys:
                faults.append("%s: extents hold %d blocks, physical length %d" % (what, total, phys))

        claim("extents file", [(0, m["xtextrec"])], m["xtflsize"])
        claim("catalog file", self.cat_tree.file_exts, m["ctflsize"])
        dirs, files, maxid = {}, [], 15
        for (parid, name), d in self.cat:
            if d["kind"] == "dir":
                dirs[d["id"]] = (parid, name, d)
            elif d["kind"] == "file":
                files.append((parid, name, d))
            if d["kind"] in ("dir", "file"):
                maxid = max(maxid, d["id"])
        threads = {k[0]: d for k, d in self.cat if d["kind"] == "thread" and k[1] == b""}
        used_ext_keys = set()
        for parid, name, f in files:
            for fork, first, phys, size in ((0, f["dext"], f["dphys"], f["dsize"]),
                                            (255, f["rext"], f["rphys"], f["rsize"])):
                what = "file %s fork %d" % (name.decode("mac_roman"), fork)
                if size > phys:
                    faults.append("%s: logical length beyond physical" % what)
                try:
                    runs = self.fork_extents(f["id"], fork, first, phys)
                except Fault as e:
                    faults.append(str(e))
                    continue
                used_ext_keys.update((fork, f["id"], r[0]) for r in runs[1:])
                claim(what, runs, phys)
                start = f["dstart"] if fork == 0 else f["rstart"]
                if first[0][1] and start != first[0][0]:
                    faults.append("%s: first block field %d, first extent at %d" % (what, start, first[0][0]))
        # The bad-blocks file (id 5) has no catalog record: its extents
        # records keep the spared blocks out of use.
        bad = sorted((k[2], e) for k, e in self.ext_records if k[1] == 5)
        if bad:
            claim("bad blocks file", bad, sum(c for _, e in bad for _, c in e) * alsz)
            used_ext_keys.update(k for k, _ in self.ext_records if k[1] == 5)
        # The alternate MDB in the second-to-last block holds the same layout.
        alt = read_mdb(self.lread(self.length - 2))
        for field in ("sig", "crdate", "vbmst", "nmalblks", "alblksiz", "alblst", "xtclpsiz", "ctclpsiz"):
            if alt[field] != m[field]:
                faults.append("alternate MDB: %s %r, MDB %r" % (field, alt[field], m[field]))
        for k, _ in self.ext_records:
            if k not in used_ext_keys:
                faults.append("extents record %r belongs to no fork" % (k,))
        # Folders: threads, valences, counts.
        if 2 not in dirs:
            faults.append("no root folder")
        for dirid, (parid, name, d) in dirs.items():
            t = threads.get(dirid)
            if not t or t["parid"] != parid or name_rank(t["name"]) != name_rank(name):
                faults.append("folder %d: thread missing or wrong" % dirid)
            if parid != 1 and parid not in dirs:
                faults.append("folder %d: parent %d missing" % (dirid, parid))
            if d["valence"] != len(self.children(dirid)):
                faults.append("folder %d: valence %d, holds %d" % (dirid, d["valence"], len(self.children(dirid))))
        for parid, name, _ in files:
            if parid not in dirs:
                faults.append("file %s: parent %d missing" % (name, parid))
        if m["filcnt"] != len(files):
            faults.append("MDB file count %d, catalog holds %d" % (m["filcnt"], len(files)))
        if m["dircnt"] != len(dirs) - 1:
            faults.append("MDB folder count %d, catalog holds %d besides the root" % (m["dircnt"], len(dirs) - 1))
        root_files = sum(1 for p, _, _ in files if p == 2)
        root_dirs = sum(1 for _, (p, _, _) in dirs.items() if p == 2)
        if m["nmfls"] != root_files or m["nmrtdirs"] != root_dirs:
            faults.append("MDB root counts %d/%d, root holds %d/%d" % (m["nmfls"], m["nmrtdirs"], root_files,
                                                                       root_dirs))
        if m["nxtcnid"] <= maxid:
            faults.append("next catalog id %d not above %d" % (m["nxtcnid"], maxid))
        # Bitmap against the blocks claimed, and the free count.
        clear = 0
        for b in range(m["nmalblks"]):
            bit = bool(self.vbm[b // 8] & (0x80 >> (b % 8)))
            clear += not bit
            if bit != (b in owner):
                faults.append("allocation block %d %s" % (b, "set but unused" if bit else "used but clear"))
        if clear != m["freebks"]:
            faults.append("free count %d, bitmap has %d clear" % (m["freebks"], clear))
        return faults

    # Writing: allocation, then both trees rebuilt from their records.
    def bit(self, b):
        return bool(self.vbm[b // 8] & (0x80 >> (b % 8)))

    def set_bits(self, s, c, on=True):
        for b in range(s, s + c):
            if on:
                self.vbm[b // 8] |= 0x80 >> (b % 8)
            else:
                self.vbm[b // 8] &= ~(0x80 >> (b % 8)) & 0xFF

    def allocate(self, count):
        """First fit; a run shorter than `count` when none is long enough."""
        best, b, n = None, 0, self.mdb["nmalblks"]
        while b < n:
            if self.bit(b):
                b += 1
                continue
            s = b
            while b < n and not self.bit(b) and b - s < count:
                b += 1
            if best is None or b - s > best[1]:
                best = (s, b - s)
            if b - s == count:
                break
        if not best:
            raise Fault("volume full")
        self.set_bits(*best)
        self.mdb["freebks"] -= best[1]
        return best

    def write_fork(self, data, fragments):
        """Allocates and writes a fork; its extents, in order."""
        alsz = self.mdb["alblksiz"]
        need = (len(data) + alsz - 1) // alsz
        exts, gaps = [], []
        piece = max(1, (need + fragments - 1) // fragments) if fragments > 1 else need
        while sum(c for _, c in exts) < need:
            s, c = self.allocate(min(piece, need - sum(c for _, c in exts)))
            if exts and exts[-1][0] + exts[-1][1] == s and fragments <= 1:
                exts[-1] = (exts[-1][0], exts[-1][1] + c)
            else:
                exts.append((s, c))
            if fragments > 1:
                gaps.append(self.allocate(1))  # keeps the next piece apart
        for s, c in gaps:
            self.set_bits(s, c, False)
            self.mdb["freebks"] += c
        at = 0
        for s, c in exts:
            chunk = data[at:at + c * alsz]
            at += c * alsz
            chunk += bytes(c * alsz - len(chunk))
            self.lwrite(self.mdb["alblst"] + s * self.lpa, chunk)
        return exts

    def store(self):
        m = self.mdb
        m["lsmod"] = now()
        cat_recs = sorted(self.cat, key=lambda r: cat_order(r[0]))
        packed = []
        for (parid, name), d in cat_recs:
            packed.append((pack_catkey(parid, name), d["raw"] if "raw" in d else encode_cat(d)))
        ext_recs = sorted(self.ext_records, key=lambda r: ext_order(r[0]))
        ext_packed = [(pack_extkey(*k), pack_extents(e)) for k, e in ext_recs]
        self.write_tree(build_tree(ext_packed, False, m["xtflsize"] // 512), [(0, m["xtextrec"])])
        self.write_tree(build_tree(packed, True, m["ctflsize"] // 512), self.cat_tree.file_exts)
        self.lwrite(m["vbmst"], bytes(self.vbm) + bytes(self.vbm_blocks * 512 - len(self.vbm)))
        raw = write_mdb(m)
        self.lwrite(2, raw)
        self.lwrite(self.length - 2, raw)

    def write_tree(self, nodes, runs):
        for n, raw in nodes.items():
            ab, within = divmod(n, self.lpa)
            for first, exts in runs:
                at = first
                for s, c in exts:
                    if at <= ab < at + c:
                        self.lwrite(self.mdb["alblst"] + (s + ab - at) * self.lpa + within, raw)
                    at += c


def encode_cat(d):
    if d["kind"] == "dir":
        return dir_record(d["id"], d.get("stamp", now()), d["valence"])
    if d["kind"] == "thread":
        return thread_record(d["parid"], d["name"])
    raise Fault("cannot encode %s" % d["kind"])


def format_volume(img, start, length, name):
    if length < 1600:
        raise Fault("volume smaller than 800K")
    lpa = max(1, -(-length // 65535))
    alblst = 3
    while True:
        nmalblks = min(65535, (length - alblst - 2) // lpa)
        vbm = (nmalblks + 4095) // 4096
        if 3 + vbm <= alblst:
            break
        alblst = 3 + vbm
    alsz = lpa * 512
    stamp = now()
    # Both tree files: about one node per 256 blocks of volume, 2048 at most.
    tree_abs = max(1, min(2048, max(16, length // 256)) // lpa)
    m = {f: 0 for f in MDB_FIELDS}
    m.update(sig=0x4244, crdate=stamp, lsmod=stamp, atrb=0x0100, vbmst=3, nmalblks=nmalblks, alblksiz=alsz,
             clpsiz=4 * alsz, alblst=alblst, nxtcnid=16, freebks=nmalblks - 2 * tree_abs, vn=name,
             xtclpsiz=tree_abs * alsz, ctclpsiz=tree_abs * alsz, fndrinfo=bytes(32), embedext=bytes(4),
             xtflsize=tree_abs * alsz, xtextrec=[(0, tree_abs), (0, 0), (0, 0)], ctflsize=tree_abs * alsz,
             ctextrec=[(tree_abs, tree_abs), (0, 0), (0, 0)], allocptr=2 * tree_abs)
    # Zero the metadata area and both tree files.
    img.write(start, bytes(alblst * 512))
    img.write(start + alblst, bytes(2 * tree_abs * alsz))
    img.write(start + length - 2, bytes(1024))
    vbm = bytearray(vbm * 512)
    for b in range(2 * tree_abs):
        vbm[b // 8] |= 0x80 >> (b % 8)
    img.write(start + 3, bytes(vbm))
    img.write(start + 2, write_mdb(m))
    img.write(start + length - 2, write_mdb(m))
    vol = Volume.__new__(Volume)
    vol.img, vol.start, vol.length = img, start, length
    vol.mdb, vol.lpa, vol.vbm, vol.vbm_blocks = m, lpa, vbm, len(vbm) // 512
    vol.cat_tree = Tree(vol, [(0, m["ctextrec"])], m["ctflsize"], True)
    vol.ext_records = []
    vol.cat = [((1, name), {"kind": "dir", "id": 2, "valence": 0}),
               ((2, b""), {"kind": "thread", "parid": 1, "name": name})]
    vol.store()


def make_image(path, size_mb, name, partition):
    blocks = size_mb * 2048
    with open(path, "wb") as f:
        f.truncate(blocks * 512)
    img = Image(path, True)
    if partition:
        # Driver descriptor, then a map of three entries: the map itself,
        # the volume, and the free rest.
        img.write(0, struct.pack(">HHI", 0x4552, 512, blocks) + bytes(504))
        map_blocks, start = 63, 64
        entries = [(b"Apple", b"Apple_partition_map", 1, map_blocks),
                   (b"MacOS", b"Apple_HFS", start, blocks - start)]
        for i, (pname, ptype, pstart, plen) in enumerate(entries):
            e = bytearray(512)
            struct.pack_into(">HHIII", e, 0, 0x504D, 0, len(entries), pstart, plen)
            e[16:16 + len(pname)] = pname
            e[48:48 + len(ptype)] = ptype
            struct.pack_into(">IIIIII", e, 80, 0, plen, 0x33 if ptype == b"Apple_HFS" else 0x37, 0, 0, 0)
            img.write(1 + i, bytes(e))
        format_volume(img, start, blocks - start, name)
    else:
        format_volume(img, 0, blocks, name)


def put(vol, path, src, rsrc, ftype, creator, fragments):
    parts = [p.encode("mac_roman") for p in path.split(":") if p]
    if not parts:
        raise Fault("empty path")
    dirid = 2
    for i, p in enumerate(parts):
        if len(p) > 31:
            raise Fault("name too long: %r" % p)
        last = i + 1 == len(parts)
        found = [d for n, d in vol.children(dirid) if name_rank(n) == name_rank(p)]
        if found:
            if last or found[0]["kind"] != "dir":
                raise Fault("exists: %s" % p.decode("mac_roman"))
            dirid = found[0]["id"]
            continue
        new_id = vol.mdb["nxtcnid"]
        vol.mdb["nxtcnid"] += 1
        if last and (src is not None or rsrc is not None):
            f = {"id": new_id, "type": ftype, "creator": creator, "stamp": now(), "dext": [], "rext": [],
                 "dsize": 0, "rsize": 0, "dphys": 0, "rphys": 0}
            exts = {}
            for fork, source in ((0, src), (255, rsrc)):
                data = open(source, "rb").read() if source else b""
                e = vol.write_fork(data, fragments if fork == 0 else 1)
                exts[fork] = e
                key = "d" if fork == 0 else "r"
                f[key + "ext"] = e
                f[key + "size"] = len(data)
                f[key + "phys"] = sum(c for _, c in e) * vol.mdb["alblksiz"]
            for fork, e in exts.items():
                for at in range(3, len(e), 3):
                    vol.ext_records.append(((fork, new_id, sum(c for _, c in e[:at])), e[at:at + 3] +
                                            [(0, 0)] * (3 - len(e[at:at + 3]))))
            vol.cat.append(((dirid, p), {"kind": "file", "id": new_id, "raw": file_record(f)}))
            vol.mdb["filcnt"] += 1
            if dirid == 2:
                vol.mdb["nmfls"] += 1
        else:
            vol.cat.append(((dirid, p), {"kind": "dir", "id": new_id, "valence": 0}))
            vol.cat.append(((new_id, b""), {"kind": "thread", "parid": dirid, "name": p}))
            vol.mdb["dircnt"] += 1
            if dirid == 2:
                vol.mdb["nmrtdirs"] += 1
        # The parent's valence.
        for k, d in vol.cat:
            if d["kind"] == "dir" and d["id"] == dirid:
                d["valence"] += 1
                d.pop("raw", None)
        dirid = new_id
    vol.store()


def keep_raw(vol):
    """Records read back keep their bytes unless changed."""
    raws = vol.cat_tree.records()
    for i, (k, d) in enumerate(vol.cat):
        d["raw"] = raws[i][1]
        if d["kind"] == "dir":
            d["stamp"] = struct.unpack(">I", raws[i][1][10:14])[0]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("make")
    p.add_argument("image")
    p.add_argument("size_mb", type=int)
    p.add_argument("--name", default="Untitled")
    p.add_argument("--partition", action="store_true")
    p = sub.add_parser("format")
    p.add_argument("image")
    p.add_argument("--name", default="Untitled")
    p.add_argument("--partition", type=int, default=0)
    p = sub.add_parser("put")
    p.add_argument("image")
    p.add_argument("path")
    p.add_argument("src", nargs="?")
    p.add_argument("--rsrc")
    p.add_argument("--type", default="????")
    p.add_argument("--creator", default="????")
    p.add_argument("--fragments", type=int, default=1)
    p.add_argument("--partition", type=int)
    p = sub.add_parser("ls")
    p.add_argument("-R", action="store_true", dest="recursive")
    p.add_argument("image")
    p.add_argument("--partition", type=int)
    p = sub.add_parser("get")
    p.add_argument("image")
    p.add_argument("path")
    p.add_argument("out")
    p.add_argument("--rsrc", action="store_true")
    p.add_argument("--partition", type=int)
    p = sub.add_parser("check")
    p.add_argument("image")
    p.add_argument("--partition", type=int)
    a = ap.parse_args(argv)
    try:
        if a.cmd == "make":
            make_image(a.image, a.size_mb, a.name.encode("mac_roman"), a.partition)
        elif a.cmd == "format":
            img = Image(a.image, True)
            start, length = locate(img, a.partition)
            format_volume(img, start, length, a.name.encode("mac_roman"))
        elif a.cmd == "put":
            vol = Volume(Image(a.image, True), a.partition)
            keep_raw(vol)
            code = lambda s: (s.encode("mac_roman") + b"    ")[:4]
            put(vol, a.path, a.src, a.rsrc, code(a.type), code(a.creator), a.fragments)
        elif a.cmd == "ls":
            vol = Volume(Image(a.image), a.partition)
            for path, d in vol.walk(recursive=a.recursive):
                if d["kind"] == "dir":
                    print("%s\tD" % path)
                else:
                    print("%s\tF\t%d\t%d\t%s\t%s" % (path, d["dsize"], d["rsize"], d["type"].decode("mac_roman"),
                                                     d["creator"].decode("mac_roman")))
        elif a.cmd == "get":
            vol = Volume(Image(a.image), a.partition)
            rec = vol.lookup(a.path)
            if rec["kind"] != "file":
                raise Fault("not a file: %s" % a.path)
            with open(a.out, "wb") as f:
                f.write(vol.read_fork(rec, a.rsrc))
        elif a.cmd == "check":
            faults = Volume(Image(a.image), a.partition).check()
            for f in faults:
                print(f)
            if faults:
                return 1
            print("ok")
    except (Fault, struct.error, OSError) as e:
        print("hfsimage: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
