// A B*-tree of the classic HFS engine over an in-memory tree file, made
// from hand-written header bytes, and an invariant checker that reads the
// tree file's raw bytes with its own decoding, apart from the tree code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hfs/HFSBTree.h"
#include "hfs/HFSData.h"
#include "hfs/HFSError.h"
#include "hfs/HFSRecord.h"
#include "hfs/HFSTreeFile.h"

namespace hfstest {

// Both bytes are promoted to int before the shift, so the high byte is kept: {0x02, 0x00} gives
// 512.
inline uint16_t Be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
// The top two bytes are widened to uint32_t first, because a byte of 0x80 or more shifted left by
// 24 would not fit an int.
inline uint32_t Be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | p[2] << 8 | p[3]; }
// Keeps just the low 16 bits of v, which lets PutBe32 pass its whole value for the low half
// without masking it.
inline void PutBe16(unsigned char *p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
inline void PutBe32(unsigned char *p, uint32_t v)
{
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

// Chooses the tree inside the volume record, its file number and key order in Tree, and the key
// layout and record sizes the Checker expects.
enum class Kind { Catalog, Extents };

// A volume record holding one tree (catalog or extents) on a memory file
// of `nodes` nodes, of which node 0 is the header node.
class Tree {
public:
    // Builds an empty tree: the header record's depth, root, record count and leaf links are not
    // set here, and a root of 0 means that there are no records. `nodes` must be at least 1, since
    // the free count is nodes - 1.
    Tree(Kind kind, unsigned nodes, unsigned blocksPerAlloc = 1)
        : kind(kind), file(nodes, blocksPerAlloc), bt(kind == Kind::Catalog ? vol.cat : vol.ext)
    {
        vol.mdb.drAlBlkSiz = int32_t(512 * blocksPerAlloc);
        unsigned char *h = file.bytes.data();
        h[8] = 1;  // header node
        // Three records follow the 14-byte descriptor: the header at 14, a reserved one at 120,
        // and the node map from 248 to 504. The map's 256 bytes have bits for nodes 0 to 2047.
        PutBe16(h + 10, 3);
        unsigned char *r = h + 14;
        PutBe16(r + 18, 512);                             // node size
        PutBe16(r + 20, kind == Kind::Catalog ? 37 : 7);  // key length
        PutBe32(r + 22, nodes);                           // total nodes
        PutBe32(r + 26, nodes - 1);                       // free nodes
        h[248] = 0x80;                                    // node 0 in use
        // Offsets are stored backwards from the end of the node, the first at 510 and the fourth
        // at 504. The fourth is the end of the last record; here it equals the start of the offset
        // table, so the header node has no free space.
        const uint16_t offsets[4] = {14, 120, 248, 504};
        for (int i = 0; i < 4; ++i)
            PutBe16(h + 510 - 2 * i, offsets[i]);
        // Must come last, since it reads the header back from the bytes written above.
        Attach();
    }
    // A tree file read from a volume: its bytes as they are.
    Tree(Kind kind, const std::vector<unsigned char> &bytes, unsigned blocksPerAlloc)
        : kind(kind), file(bytes.size() / 512, blocksPerAlloc), bt(kind == Kind::Catalog ? vol.cat : vol.ext)
    {
        vol.mdb.drAlBlkSiz = int32_t(512 * blocksPerAlloc);
        // The memory file decides how much is copied, so `bytes` must hold at least that much; a
        // trailing part of a node is left out of the node count.
        std::copy(bytes.begin(), bytes.begin() + file.bytes.size(), file.bytes.begin());
        Attach();
    }
    // bt refers into this object's own vol, and bt.f keeps pointers to vol and file, so a copied
    // Tree would work on the original's members.
    Tree(const Tree &) = delete;

    // Connects the tree to its volume, its memory file and the key functions for its kind, then
    // loads the header. The key functions and block source must be in place before tree calls that
    // use them.
    void Attach()
    {
        bt.f.vol = &vol;
        bt.f.cat.cdrType = cdrFilRec;
        bt.f.cat.u.fil.filFlNum = kind == Kind::Catalog ? hfs::kCatalogFileCNID : hfs::kExtentsFileCNID;
        bt.f.blocks = &file;
        const hfs::KeyOrder &order = kind == Kind::Catalog ? hfs::kCatalogKeys : hfs::kExtentsKeys;
        bt.keyunpack = order.unpack;
        bt.keycompare = order.compare;
        // A failed read is recorded as a test failure, but construction goes on, so the test
        // continues with a header that did not load.
        EXPECT_EQ(bt_readhdr(&bt), 0) << hfs_error;
    }

    Kind kind;
    // Declared before bt because members are initialised in declaration order and bt binds to a
    // tree inside vol.
    hfsvol vol;
    hfs::MemoryTreeFile file;
    btree &bt;
};

// A catalog record with a small payload that names its key: (parent, name)
// -> 4 bytes of value.
inline std::vector<unsigned char> CatRecord(uint32_t parent, const std::string &name, uint32_t value)
{
    // The value goes right behind the packed key, at the length r_packcatkey reports. The Checker
    // finds it again through KeySkip, so the two must agree on the padding of the key.
    CatKeyRec key;
    r_makecatkey(&key, parent, name.c_str());
    unsigned char buf[HFS_MAX_CATRECLEN];
    unsigned len = 0;
    r_packcatkey(&key, buf, &len);
    PutBe32(buf + len, value);
    return {buf, buf + len + 4};
}

inline std::vector<unsigned char> CatKey(uint32_t parent, const std::string &name)
{
    CatKeyRec key;
    r_makecatkey(&key, parent, name.c_str());
    // The buffer has the full packed size whatever the name's length, so bytes that the packing
    // does not write stay zero.
    std::vector<unsigned char> buf(HFS_CATKEY_PACKED);
    r_packcatkey(&key, buf.data(), nullptr);
    return buf;
}

// The model's key order, from the name order alone.
struct CatKeyLess {
    // Parents are compared as unsigned numbers before names. Names that d_relstring ranks equal
    // are one key to the map, even if their bytes differ.
    bool operator()(const std::pair<uint32_t, std::string> &a, const std::pair<uint32_t, std::string> &b) const
    {
        if (a.first != b.first)
            return a.first < b.first;
        return d_relstring(a.second.c_str(), b.second.c_str()) < 0;
    }
};
using CatModel = std::map<std::pair<uint32_t, std::string>, uint32_t, CatKeyLess>;

// What the checker found.
struct Shape {
    // Filled while the check walks the tree, so after a check that stopped early it describes just
    // the part that was reached.
    unsigned depth = 0, root = 0, leaves = 0, indexNodes = 0, mapNodes = 0;
    std::vector<std::vector<unsigned>> levels;  // node numbers per level, root level first
};

// Reads the tree's raw bytes (after the header and map are written) and
// checks every invariant; with a catalog model, also that the leaves hold
// exactly the model's records in order.
class Checker {
public:
    explicit Checker(Tree &t) : t(t) {}

    ::testing::AssertionResult Check(const CatModel *model = nullptr, Shape *shape = nullptr)
    {
        // The checker looks at raw bytes only, so a header or map still held in memory would make
        // a correct tree look wrong.
        if (bt_writehdr(&t.bt) != 0)
            return ::testing::AssertionFailure() << "header write: " << hfs_error;
        // Cleared on each call, so one Checker can be used again after further changes to the
        // tree.
        errors.clear();
        Shape s;
        Run(model, &s);
        if (shape)
            *shape = s;
        if (errors.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << errors;
    }

private:
    struct Rec {
        std::vector<unsigned char> bytes;
    };
    struct Node {
        uint32_t flink, blink;
        int type, height;
        std::vector<Rec> recs;
    };

    // Does no range check itself; node numbers taken from the tree go through Read first.
    const unsigned char *Block(unsigned n) const { return t.file.bytes.data() + size_t(n) * 512; }

    void Fail(const std::string &what)
    {
        // The limit is tested before adding, so messages are never cut: one of 40 characters added
        // at 1990 brings the text to 2031, and the next is dropped.
        if (errors.size() < 2000)
            errors += what + "\n";
    }

    // Decodes one node and refuses it when its record offsets can't be followed. On false, `out`
    // may be partly filled and must not be used.
    bool Read(unsigned n, Node *out)
    {
        if (size_t(n) >= t.file.Blocks()) {
            Fail("node " + std::to_string(n) + " past the file");
            return false;
        }
        const unsigned char *b = Block(n);
        out->flink = Be32(b), out->blink = Be32(b + 4);
        // The type is read as a signed byte, so 0xFF becomes the -1 that marks a leaf.
        out->type = int8_t(b[8]), out->height = b[9];
        unsigned nrecs = Be16(b + 10);
        // Bounds the count before it is used to find offsets: with 35 records the last offset lies
        // at 510 - 70 = 440, still inside the node.
        if (nrecs > 35) {
            Fail("node " + std::to_string(n) + " holds " + std::to_string(nrecs) + " records");
            return false;
        }
        // One more offset than records, since the last one marks where the final record ends.
        std::vector<unsigned> off(nrecs + 1);
        for (unsigned i = 0; i <= nrecs; ++i)
            off[i] = Be16(b + 510 - 2 * i);
        // The first record must start right after the descriptor and the last must end before the
        // offset table. With 3 records the table starts at 512 - 8 = 504.
        if (off[0] != 14 || off[nrecs] > 512 - 2 * (nrecs + 1)) {
            Fail("node " + std::to_string(n) + " offsets out of place");
            return false;
        }
        out->recs.clear();
        for (unsigned i = 0; i < nrecs; ++i) {
            // Equal offsets fail too, so a record that passes has at least one byte and its key
            // length can be read.
            if (off[i + 1] <= off[i]) {
                Fail("node " + std::to_string(n) + " offsets not rising");
                return false;
            }
            out->recs.push_back({std::vector<unsigned char>(b + off[i], b + off[i + 1])});
        }
        return true;
    }

    // A record's key as (parent, name) for the catalog, or its raw key bytes.
    static std::string KeyText(const Rec &r)
    {
        unsigned len = r.bytes[0];
        return std::string(r.bytes.begin() + 1, r.bytes.begin() + 1 + std::min<size_t>(len, r.bytes.size() - 1));
    }

    // Works for leaf and index records alike, since both begin with the key. Byte 0 is the key
    // length and takes no part in the order.
    int Compare(const Rec &a, const Rec &b) const
    {
        if (t.kind == Kind::Catalog) {
            uint32_t pa = Be32(a.bytes.data() + 2), pb = Be32(b.bytes.data() + 2);
            if (pa != pb)
                return pa < pb ? -1 : 1;
            return d_relstring(Name(a).c_str(), Name(b).c_str());
        }
        // The fork byte is stored before the file id but ranks after it, so a plain byte
        // comparison would be wrong: fork 0xFF of file 5 sorts before fork 0 of file 6.
        for (size_t i : {2, 3, 4, 5, 1, 6, 7}) {  // file id, fork, first block
            if (a.bytes[i] != b.bytes[i])
                return a.bytes[i] < b.bytes[i] ? -1 : 1;
        }
        return 0;
    }

    // Uses the name's own length byte, not the key length, so the zero padding of an index key
    // never becomes part of the name.
    static std::string Name(const Rec &r)
    {
        unsigned len = r.bytes[6];
        return std::string(reinterpret_cast<const char *>(r.bytes.data()) + 7, len);
    }

    // The length byte plus the key, rounded up to an even offset. A key length of 9 gives (9 + 2)
    // & ~1 = 10, and the fixed catalog index length of 37 gives 38.
    static unsigned KeySkip(const Rec &r) { return (r.bytes[0] + 2u) & ~1u; }

    // Collects the nodes in use from the map chain and the tree walk, then holds the map bits and
    // free count against that set. Damage that makes further walking pointless ends the run early.
    void Run(const CatModel *model, Shape *s)
    {
        const unsigned char *h = Block(0) + 14;
        unsigned depth = Be16(h), root = Be32(h + 2), nrecs = Be32(h + 6), first = Be32(h + 10), last = Be32(h + 14),
                 total = Be32(h + 22), free = Be32(h + 26);
        s->depth = depth, s->root = root;
        if (total > t.file.Blocks())
            Fail("more nodes than the file holds");
        std::set<unsigned> used = {0};

        // Map nodes along the chain.
        std::vector<unsigned char> map(Block(0) + 248, Block(0) + 504);
        // The first map node must have a back link of 0. The back link test also ends a looping
        // chain, since the first node met again would need two different predecessors.
        for (uint32_t m = Be32(Block(0)), prev = 0; m; prev = m, m = Be32(Block(m))) {
            Node mn;
            if (!Read(m, &mn) || mn.type != 2 || mn.recs.size() != 1 || mn.recs[0].bytes.size() != 492 ||
                mn.blink != prev) {
                Fail("bad map node " + std::to_string(m));
                return;
            }
            used.insert(m);
            ++s->mapNodes;
            // The pieces join into one map where bit n stands for node n: the header supplies bits
            // 0 to 2047 and the first map node the next 492 * 8 = 3936.
            map.insert(map.end(), mn.recs[0].bytes.begin(), mn.recs[0].bytes.end());
        }
        if (map.size() * 8 < total)
            Fail("the map is shorter than the total");

        if (root == 0) {
            if (depth || nrecs || first || last)
                Fail("empty tree with depth, records or leaves");
        } else {
            // Level by level from the root.
            std::vector<unsigned> level = {root};
            std::vector<Rec> expectFirst = {};  // index keys of the level's nodes
            unsigned height = depth;
            std::vector<unsigned> leafOrder;
            while (!level.empty()) {
                s->levels.push_back(level);
                std::vector<unsigned> next;
                for (size_t k = 0; k < level.size(); ++k) {
                    unsigned n = level[k];
                    // The insert fails for a node already seen, which catches shared children,
                    // loops and links to the header or a map node, and so guarantees that the walk
                    // ends.
                    if (n >= total || !used.insert(n).second) {
                        Fail("node " + std::to_string(n) + " reached twice or past the total");
                        return;
                    }
                    Node nd;
                    if (!Read(n, &nd))
                        return;
                    if (nd.height != int(height))
                        Fail("node " + std::to_string(n) + " at height " + std::to_string(nd.height) + ", wanted " +
                             std::to_string(height));
                    if (nd.recs.empty())
                        Fail("empty node " + std::to_string(n));
                    for (size_t i = 0; i < nd.recs.size(); ++i) {
                        if (nd.recs[i].bytes[0] == 0)
                            Fail("deleted record left in node " + std::to_string(n));
                        if (i && Compare(nd.recs[i - 1], nd.recs[i]) >= 0)
                            Fail("keys out of order in node " + std::to_string(n));
                    }
                    // The parent's index key is this node's first key.
                    if (!expectFirst.empty() && !nd.recs.empty()) {
                        // The children were listed in the order of the index records above, so
                        // record k belongs to node k. At the root the list is empty and the test
                        // is skipped.
                        const Rec &idx = expectFirst[k];
                        const Rec &f = nd.recs[0];
                        if (t.kind == Kind::Catalog) {
                            // Catalog index keys are padded to 37 bytes. A first key of length 9
                            // must appear above as its 9 bytes, 28 zeros and a length byte of 37.
                            std::vector<unsigned char> want(37, 0);
                            std::copy(f.bytes.begin() + 1, f.bytes.begin() + 1 + f.bytes[0], want.begin());
                            if (idx.bytes[0] != 37 || !std::equal(want.begin(), want.end(), idx.bytes.begin() + 1))
                                Fail("index key of node " + std::to_string(n) + " is not its first key");
                        } else if (!std::equal(idx.bytes.begin(), idx.bytes.begin() + 8, f.bytes.begin())) {
                            Fail("index key of node " + std::to_string(n) + " is not its first key");
                        }
                    }
                    if (height == 1) {
                        if (nd.type != -1)
                            Fail("height 1 node " + std::to_string(n) + " is not a leaf");
                        leafOrder.push_back(n);
                        ++s->leaves;
                    } else {
                        if (nd.type != 0)
                            Fail("inner node " + std::to_string(n) + " is not an index node");
                        ++s->indexNodes;
                        for (const Rec &r : nd.recs) {
                            // The padded key plus a 4-byte child number: 38 + 4 for the catalog, 8
                            // + 4 for extents.
                            unsigned len = t.kind == Kind::Catalog ? 42 : 12;
                            if (r.bytes.size() != len) {
                                Fail("index record of " + std::to_string(r.bytes.size()) + " bytes");
                                continue;
                            }
                            next.push_back(Be32(r.bytes.data() + KeySkip(r)));
                        }
                    }
                }
                if (height > 1) {
                    std::vector<Rec> idx;
                    for (unsigned n : level) {
                        Node nd;
                        Read(n, &nd);
                        idx.insert(idx.end(), nd.recs.begin(), nd.recs.end());
                    }
                    expectFirst = idx;
                }
                // Every level is one chain in key order.
                for (size_t k = 0; k < level.size(); ++k) {
                    Node nd;
                    Read(level[k], &nd);
                    // Neighbours come from the order found through the parents, with 0 at both
                    // ends. In a level {5, 9, 7}, node 9 must link back to 5 and forward to 7.
                    uint32_t wantB = k ? level[k - 1] : 0, wantF = k + 1 < level.size() ? level[k + 1] : 0;
                    if (nd.blink != wantB || nd.flink != wantF)
                        Fail("chain of height " + std::to_string(height) + " broken at node " +
                             std::to_string(level[k]));
                }
                level = next;
                if (height == 1 && !level.empty())
                    Fail("records below a leaf");
                // Returns before the unsigned height wraps. A header with a root but depth 0 ends
                // here after one level.
                if (height == 0) {
                    Fail("tree deeper than its depth");
                    return;
                }
                --height;
            }
            if (height != 0)
                Fail("tree shallower than its depth");
            if (leafOrder.empty() || first != leafOrder.front() || last != leafOrder.back())
                Fail("first or last leaf misplaced");

            // Leaf records: count, order across leaves, the model.
            std::vector<Rec> all;
            for (unsigned n : leafOrder) {
                Node nd;
                Read(n, &nd);
                all.insert(all.end(), nd.recs.begin(), nd.recs.end());
            }
            // Order inside each node does not prove that a leaf starts after the previous one
            // ends, so the joined list is compared again.
            for (size_t i = 1; i < all.size(); ++i)
                if (Compare(all[i - 1], all[i]) >= 0)
                    Fail("keys out of order across leaves at record " + std::to_string(i));
            if (all.size() != nrecs)
                Fail("header counts " + std::to_string(nrecs) + " records, leaves hold " + std::to_string(all.size()));
            if (model) {
                if (model->size() != all.size()) {
                    Fail("model holds " + std::to_string(model->size()));
                } else {
                    size_t i = 0;
                    // The model iterates in key order, so its entries pair with the leaf records
                    // one by one. Names must match byte for byte, which also catches a change of
                    // case.
                    for (const auto &[key, value] : *model) {
                        const Rec &r = all[i++];
                        if (Be32(r.bytes.data() + 2) != key.first || Name(r) != key.second ||
                            Be32(r.bytes.data() + KeySkip(r)) != value) {
                            Fail("record " + std::to_string(i - 1) + " differs from the model");
                            break;
                        }
                    }
                }
            }
        }
        // The map: exactly the nodes in use, and the free count.
        for (unsigned n = 0; n < map.size() * 8; ++n) {
            // The highest bit of a byte is the lowest node: node 10 is mask 0x20 of byte 1. Bits
            // past the total are tested as well and must be clear.
            bool bit = (map[n / 8] & (0x80 >> (n % 8))) != 0;
            if (bit != (used.count(n) != 0)) {
                Fail("map bit of node " + std::to_string(n) + (bit ? " set" : " clear"));
                break;
            }
        }
        // The header and map nodes count as used. A tree of 8 nodes with a single leaf has 8 - 2 =
        // 6 free.
        if (free != total - used.size())
            Fail("free count " + std::to_string(free) + ", nodes in use " + std::to_string(used.size()) + " of " +
                 std::to_string(total));
    }

    Tree &t;
    std::string errors;
};

}  // namespace hfstest
