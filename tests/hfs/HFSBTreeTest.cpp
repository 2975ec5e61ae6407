// The classic HFS B*-trees over in-memory tree files: node reading and its
// refusals, the header and map, insertion with splits and root growth,
// deletion with joins and root collapse, and growth of the tree file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "HFSTreeFixture.h"
#include "hfs/HFSError.h"

namespace hfstest {
namespace {

void Insert(Tree &t, uint32_t parent, const std::string &name, uint32_t value = 0)
{
    std::vector<unsigned char> rec = CatRecord(parent, name, value);
    ASSERT_EQ(bt_space(&t.bt, 1), 0) << hfs_error;
    ASSERT_EQ(bt_insert(&t.bt, rec.data(), unsigned(rec.size())), 0) << hfs_error;
}

// A record that is a key alone (8 bytes for the empty name).
void InsertKeyOnly(Tree &t, uint32_t parent)
{
    std::vector<unsigned char> key = CatKey(parent, "");
    ASSERT_EQ(bt_space(&t.bt, 1), 0) << hfs_error;
    ASSERT_EQ(bt_insert(&t.bt, key.data(), 8), 0) << hfs_error;
}

void Delete(Tree &t, uint32_t parent, const std::string &name)
{
    std::vector<unsigned char> key = CatKey(parent, name);
    ASSERT_EQ(bt_delete(&t.bt, key.data()), 0) << hfs_error;
}

// A 31-character name: records of 42 bytes, about ten to a leaf.
std::string Long(unsigned i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06u-------------------------", i);
    return buf;
}

TEST(HFSBTree, FirstInsertMakesALeafRoot)
{
    Tree t(Kind::Catalog, 16);
    Insert(t, 2, "Songs", 7);
    EXPECT_EQ(t.bt.hdr.bthDepth, 1);
    EXPECT_NE(t.bt.hdr.bthRoot, 0u);
    EXPECT_EQ(t.bt.hdr.bthFNode, t.bt.hdr.bthRoot);
    EXPECT_EQ(t.bt.hdr.bthLNode, t.bt.hdr.bthRoot);
    EXPECT_EQ(t.bt.hdr.bthNRecs, 1u);
    node n;
    ASSERT_EQ(bt_getnode(&n, &t.bt, t.bt.hdr.bthRoot), 0);
    EXPECT_EQ(n.nd.ndType, ndLeafNode);
    EXPECT_EQ(n.nd.ndNHeight, 1);
    EXPECT_TRUE(Checker(t).Check());

    // Found, and not found without a message.
    std::vector<unsigned char> key = CatKey(2, "SONGS");
    EXPECT_EQ(bt_search(&t.bt, key.data(), &n), 1);
    EXPECT_EQ(Be32(hfs::NodeRecord(&n, n.rnum) + hfs::KeySkip(hfs::NodeRecord(&n, n.rnum))), 7u);
    hfs_error = "untouched";
    key = CatKey(2, "Tapes");
    EXPECT_EQ(bt_search(&t.bt, key.data(), &n), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(hfs_error, "untouched");
}

TEST(HFSBTree, TheThirtySixthRecordSplitsANodeWithBytesToSpare)
{
    Tree t(Kind::Catalog, 16);
    for (uint32_t p = 100; p < 135; ++p)
        InsertKeyOnly(t, p);
    node leaf;
    ASSERT_EQ(bt_getnode(&leaf, &t.bt, t.bt.hdr.bthRoot), 0);
    ASSERT_EQ(leaf.nd.ndNRecs, 35);
    ASSERT_GT(hfs::NodeFree(&leaf), 100);
    InsertKeyOnly(t, 135);
    EXPECT_EQ(t.bt.hdr.bthDepth, 2);
    Shape s;
    EXPECT_TRUE(Checker(t).Check(nullptr, &s));
    EXPECT_EQ(s.leaves, 2u);
    EXPECT_EQ(s.indexNodes, 1u);
}

TEST(HFSBTree, SmallestKeysRewriteTheFirstIndexRecordOnEveryLevel)
{
    Tree t(Kind::Catalog, 64);
    for (unsigned i = 0; i < 150; ++i)
        Insert(t, 20, Long(1000 + i * 10), i);
    Shape before;
    ASSERT_TRUE(Checker(t).Check(nullptr, &before));
    ASSERT_EQ(before.depth, 3u);
    unsigned leftmost = before.levels.back().front();
    // Smaller and smaller keys: every level's first index key follows, until
    // the leftmost leaf splits and its new right sibling comes second.
    for (unsigned i = 0; i < 12; ++i) {
        Insert(t, 20, Long(999 - i), 500 + i);
        Shape s;
        ASSERT_TRUE(Checker(t).Check(nullptr, &s)) << i;
        ASSERT_EQ(s.levels.back().front(), leftmost);
    }
    Shape after;
    ASSERT_TRUE(Checker(t).Check(nullptr, &after));
    EXPECT_GT(after.leaves, before.leaves);
    // The leftmost leaf's new sibling sits second on the leaf level, which the
    // checker read from the parent's index records in order.
    node first;
    ASSERT_EQ(bt_getnode(&first, &t.bt, leftmost), 0);
    EXPECT_EQ(first.nd.ndFLink, after.levels.back()[1]);
    EXPECT_EQ(t.bt.hdr.bthFNode, leftmost);
}

TEST(HFSBTree, SplitsKeepTheLastLeafAndTheBackwardLinks)
{
    Tree t(Kind::Catalog, 64);
    for (unsigned i = 0; i < 30; ++i)
        Insert(t, 20, Long(i * 100), i);
    Shape s;
    ASSERT_TRUE(Checker(t).Check(nullptr, &s));
    unsigned oldLast = t.bt.hdr.bthLNode;
    // Appending splits the last leaf: the new right node is the last leaf.
    for (unsigned i = 30; t.bt.hdr.bthLNode == oldLast; ++i)
        Insert(t, 20, Long(i * 100), i);
    ASSERT_TRUE(Checker(t).Check(nullptr, &s));
    node last;
    ASSERT_EQ(bt_getnode(&last, &t.bt, t.bt.hdr.bthLNode), 0);
    EXPECT_EQ(last.nd.ndBLink, oldLast);
    EXPECT_EQ(last.nd.ndFLink, 0u);
    // Inserting into the first leaf splits an inner leaf: the following leaf
    // links back to the new node.
    unsigned leaves = s.leaves;
    for (unsigned i = 1; s.leaves == leaves; ++i) {
        Insert(t, 20, Long(i), i);
        ASSERT_TRUE(Checker(t).Check(nullptr, &s));
    }
    node a, b;
    ASSERT_EQ(bt_getnode(&a, &t.bt, s.levels.back()[1]), 0);
    ASSERT_EQ(bt_getnode(&b, &t.bt, s.levels.back()[2]), 0);
    EXPECT_EQ(b.nd.ndBLink, s.levels.back()[1]);
    EXPECT_EQ(a.nd.ndFLink, s.levels.back()[2]);
}

TEST(HFSBTree, DeletionsJoinNodesAndCollapseTheRoot)
{
    Tree t(Kind::Catalog, 64);
    // The only record of a one-leaf tree: depth 0, root 0.
    Insert(t, 2, "only");
    Delete(t, 2, "only");
    EXPECT_EQ(t.bt.hdr.bthDepth, 0);
    EXPECT_EQ(t.bt.hdr.bthRoot, 0u);
    EXPECT_EQ(t.bt.hdr.bthFNode, 0u);
    EXPECT_EQ(t.bt.hdr.bthLNode, 0u);
    EXPECT_TRUE(Checker(t).Check());

    // An index root over several leaves; deleting from the second leaf
    // until it fits into the first joins it there and removes its index
    // record.
    CatModel model;
    for (unsigned i = 0; i < 30; ++i) {
        Insert(t, 20, Long(i), i);
        model[{20, Long(i)}] = i;
    }
    Shape s;
    ASSERT_TRUE(Checker(t).Check(&model, &s));
    ASSERT_EQ(s.depth, 2u);
    ASSERT_GE(s.leaves, 3u);
    unsigned leaves = s.leaves, second = s.levels[1][1], first = s.levels[1][0];
    while (hfs::MapBit(&t.bt, second)) {
        node n;
        ASSERT_EQ(bt_getnode(&n, &t.bt, second), 0);
        CatKeyRec key;
        r_unpackcatkey(hfs::NodeRecord(&n, 0), &key);
        Delete(t, 20, key.ckrCName);
        model.erase({20, key.ckrCName});
        ASSERT_TRUE(Checker(t).Check(&model, &s));
    }
    EXPECT_EQ(s.leaves, leaves - 1);
    EXPECT_EQ(s.levels[1][0], first);
    node left;
    ASSERT_EQ(bt_getnode(&left, &t.bt, first), 0);
    EXPECT_GT(left.nd.ndNRecs, 1);  // joined, not emptied
    // Down to one leaf: the index root goes, its child becomes the root.
    while (s.depth == 2) {
        auto last = std::prev(model.end());
        Delete(t, 20, last->first.second);
        model.erase(last);
        ASSERT_TRUE(Checker(t).Check(&model, &s));
    }
    EXPECT_EQ(s.depth, 1u);
    EXPECT_EQ(s.indexNodes, 0u);
    EXPECT_EQ(t.bt.hdr.bthRoot, t.bt.hdr.bthFNode);
}

TEST(HFSBTree, RefusalsCarryTheirMessages)
{
    Tree t(Kind::Catalog, 16);
    node n;
    hfs_error = "none";
    std::vector<unsigned char> key = CatKey(2, "x");
    EXPECT_EQ(bt_delete(&t.bt, key.data()), -1);
    EXPECT_STREQ(hfs_error, "empty b*-tree");
    Insert(t, 2, "x");
    std::vector<unsigned char> rec = CatRecord(2, "X", 1);
    EXPECT_EQ(bt_insert(&t.bt, rec.data(), unsigned(rec.size())), -1);
    EXPECT_STREQ(hfs_error, "b*-tree record already exists");
    key = CatKey(2, "y");
    EXPECT_EQ(bt_delete(&t.bt, key.data()), -1);
    EXPECT_STREQ(hfs_error, "b*-tree record not found");
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(bt_getnode(&n, &t.bt, 16), -1);
    EXPECT_STREQ(hfs_error, "read nonexistent b*-tree node");
    EXPECT_EQ(bt_getnode(&n, &t.bt, 9), -1);
    EXPECT_STREQ(hfs_error, "read unallocated b*-tree node");
    n.bt = &t.bt;
    n.nnum = 9;
    EXPECT_EQ(bt_putnode(&n), -1);
    EXPECT_STREQ(hfs_error, "write unallocated b*-tree node");
    n.nnum = 20;
    EXPECT_EQ(bt_putnode(&n), -1);
    EXPECT_STREQ(hfs_error, "write nonexistent b*-tree node");
}

// Corruptions of the tree file, each refused with its message.
TEST(HFSBTree, CorruptNodesAreRefused)
{
    const struct Case {
        const char *name;
        void (*corrupt)(unsigned char *file, unsigned root);
        bool header;  // refused by bt_readhdr, else by reading the root
        const char *message;
        int code;
    } cases[] = {
        {"36 records", [](unsigned char *f, unsigned r) { PutBe16(f + r * 512 + 10, 36); }, false,
         "too many b*-tree node records", EIO},
        {"offsets falling", [](unsigned char *f, unsigned r) { PutBe16(f + r * 512 + 508, 12); }, false,
         "malformed b*-tree node", EIO},
        {"free space over the table", [](unsigned char *f, unsigned r) { PutBe16(f + r * 512 + 508, 511); }, false,
         "malformed b*-tree node", EIO},
        {"header's third offset", [](unsigned char *f, unsigned) { PutBe16(f + 506, 250); }, true,
         "malformed b*-tree header node", EIO},
        {"header type", [](unsigned char *f, unsigned) { f[8] = 2; }, true, "malformed b*-tree header node", EIO},
        {"node size", [](unsigned char *f, unsigned) { PutBe16(f + 14 + 18, 1024); }, true,
         "unsupported b*-tree node size", EINVAL},
        {"map node shape",
         [](unsigned char *f, unsigned) {
             PutBe32(f, 3);  // the header names node 3, an empty index node, as its map node
             PutBe16(f + 3 * 512 + 510, 14);
         },
         true, "malformed b*-tree map node", EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tree t(Kind::Catalog, 3000);
        Insert(t, 2, "a");
        ASSERT_EQ(bt_writehdr(&t.bt), 0);
        c.corrupt(t.file.bytes.data(), t.bt.hdr.bthRoot);
        hfs_error = "none";
        node n;
        int r = c.header ? bt_readhdr(&t.bt) : bt_getnode(&n, &t.bt, t.bt.hdr.bthRoot);
        EXPECT_EQ(r, -1);
        EXPECT_STREQ(hfs_error, c.message);
        EXPECT_EQ(errno, c.code);
    }
}

TEST(HFSBTree, AMapChainThatEndsEarlyIsATruncatedMap)
{
    Tree t(Kind::Catalog, 16);
    t.bt.map.resize(256 + 492);  // more map than the chain holds
    EXPECT_EQ(bt_writehdr(&t.bt), -1);
    EXPECT_STREQ(hfs_error, "truncated b*-tree map");
}

TEST(HFSBTree, GrowingTheFileAddsClumpsAndMapNodes)
{
    Tree t(Kind::Catalog, 8, 2);  // 1024-byte allocation blocks: 2 nodes each
    t.file.clump = 100;
    t.file.budget = 5000;
    Insert(t, 2, "a");
    // 3000 records at depth 1 want 6000 free nodes: clumps of 200 nodes, and
    // two map nodes once the total passes 2048 and 5984.
    ASSERT_EQ(bt_space(&t.bt, 3000), 0) << hfs_error;
    EXPECT_GE(t.bt.hdr.bthFree, 6000u);
    EXPECT_EQ((t.bt.hdr.bthNNodes - 8) % 200, 0u);
    EXPECT_LT(t.bt.hdr.bthFree, 6000u + 200u);
    EXPECT_NE(t.vol.flags & HFS_VOL_UPDATE_ALTMDB, 0);
    Shape s;
    ASSERT_TRUE(Checker(t).Check(nullptr, &s));
    EXPECT_EQ(s.mapNodes, 2u);
    // The header and map read back as written.
    BTHdrRec hdr = t.bt.hdr;
    std::vector<unsigned char> map = t.bt.map;
    ASSERT_EQ(bt_readhdr(&t.bt), 0) << hfs_error;
    EXPECT_EQ(0, std::memcmp(&hdr, &t.bt.hdr, sizeof hdr));
    EXPECT_EQ(map, t.bt.map);
}

TEST(HFSBTree, AVolumeThatCannotGiveTheNodesWritesNothing)
{
    Tree t(Kind::Catalog, 4);
    t.file.clump = 8;
    t.file.yield = 1;   // a fragmented volume: one block a call
    t.file.budget = 2;  // and only two left
    Insert(t, 2, "a");
    Insert(t, 2, "b");
    ASSERT_EQ(bt_writehdr(&t.bt), 0);
    unsigned long writes = t.file.writes;
    std::vector<unsigned char> bytes(t.file.bytes.begin(), t.file.bytes.begin() + 4 * 512);
    EXPECT_EQ(bt_space(&t.bt, 10), -1);
    EXPECT_STREQ(hfs_error, "volume full");
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(t.file.writes, writes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), t.file.bytes.begin()));
    // What it gained is counted, and the tree is whole.
    EXPECT_EQ(t.bt.hdr.bthNNodes, 6u);
    EXPECT_TRUE(Checker(t).Check());
}

}  // namespace
}  // namespace hfstest
