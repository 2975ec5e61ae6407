// Random catalog keys inserted and then deleted in random order, against a
// std::map, with the independent checker after every operation while the
// tree is small and after every 251st once it is large (a whole check of a
// tree of thousands of records costs more than the operation by far; every
// search and deletion is still judged against the model); and the same
// on a tree file that grows one allocation block a call until the volume is
// full, where every operation is either done whole or refused with nothing
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "HFSTreeFixture.h"
#include "hfs/HFSError.h"

namespace hfstest {
namespace {

std::string RandomName(std::mt19937 &rng)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
    std::string s(1 + rng() % 12, ' ');
    for (char &c : s)
        c = letters[rng() % (sizeof letters - 1)];
    return s;
}

using Key = std::pair<uint32_t, std::string>;

std::vector<Key> RandomKeys(std::mt19937 &rng, size_t count)
{
    CatModel seen;
    std::vector<Key> keys;
    while (keys.size() < count) {
        Key k{16 + rng() % 40, RandomName(rng)};
        if (seen.emplace(k, 0).second)  // names equal in the name order are one key
            keys.push_back(k);
    }
    return keys;
}

TEST(HFSBTreeModel, TenThousandKeysInAndOut)
{
    std::mt19937 rng(240);
    Tree t(Kind::Catalog, 16, 2);
    t.file.clump = 8;
    t.file.budget = 1u << 20;
    Checker checker(t);
    CatModel model;
    std::vector<Key> keys = RandomKeys(rng, 10000);
    for (size_t i = 0; i < keys.size(); ++i) {
        std::vector<unsigned char> rec = CatRecord(keys[i].first, keys[i].second, uint32_t(i));
        ASSERT_EQ(bt_space(&t.bt, 1), 0) << hfs_error;
        ASSERT_EQ(bt_insert(&t.bt, rec.data(), unsigned(rec.size())), 0) << hfs_error;
        model[keys[i]] = uint32_t(i);
        if (model.size() < 200 || i % 251 == 0) {
            ASSERT_TRUE(checker.Check(&model)) << "after inserting " << i;
        }
    }
    EXPECT_GE(t.bt.hdr.bthDepth, 3);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size(); ++i) {
        std::vector<unsigned char> key = CatKey(keys[i].first, keys[i].second);
        node n;
        ASSERT_EQ(bt_search(&t.bt, key.data(), &n), 1) << i;
        ASSERT_EQ(bt_delete(&t.bt, key.data()), 0) << hfs_error << " deleting " << i;
        ASSERT_EQ(bt_search(&t.bt, key.data(), &n), 0);
        model.erase(keys[i]);
        if (model.size() < 200 || i % 251 == 0) {
            ASSERT_TRUE(checker.Check(&model)) << "after deleting " << i;
        }
    }
    EXPECT_EQ(t.bt.hdr.bthRoot, 0u);
    EXPECT_EQ(t.bt.hdr.bthFree, t.bt.hdr.bthNNodes - 1);
    EXPECT_TRUE(checker.Check(&model));
}

TEST(HFSBTreeModel, AFileGrowingOneBlockACallNeverHalfSplits)
{
    std::mt19937 rng(2401);
    Tree t(Kind::Catalog, 4);
    t.file.clump = 4;
    t.file.yield = 1;
    t.file.budget = 24;  // room for some records, not for all
    Checker checker(t);
    CatModel model;
    std::vector<Key> keys = RandomKeys(rng, 600);
    size_t refused = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::vector<unsigned char> rec = CatRecord(keys[i].first, keys[i].second, uint32_t(i));
        ASSERT_EQ(bt_writehdr(&t.bt), 0);
        std::vector<unsigned char> before = t.file.bytes;
        unsigned long writes = t.file.writes;
        if (bt_space(&t.bt, 1) == -1) {
            // Refused: not a node written, the tree as it was.
            ASSERT_STREQ(hfs_error, "volume full");
            ASSERT_EQ(t.file.writes, writes);
            ASSERT_TRUE(std::equal(before.begin(), before.end(), t.file.bytes.begin()));
            ++refused;
        } else {
            ASSERT_EQ(bt_insert(&t.bt, rec.data(), unsigned(rec.size())), 0) << hfs_error << " at " << i;
            model[keys[i]] = uint32_t(i);
        }
        ASSERT_TRUE(checker.Check(&model)) << "after record " << i;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(model.size(), 50u);
    // Out again in random order, down to the empty tree.
    std::vector<Key> in;
    for (const auto &[k, v] : model)
        in.push_back(k);
    std::shuffle(in.begin(), in.end(), rng);
    for (size_t i = 0; i < in.size(); ++i) {
        std::vector<unsigned char> key = CatKey(in[i].first, in[i].second);
        ASSERT_EQ(bt_delete(&t.bt, key.data()), 0) << hfs_error;
        model.erase(in[i]);
        ASSERT_TRUE(checker.Check(&model)) << "after deleting " << i;
    }
    EXPECT_EQ(t.bt.hdr.bthDepth, 0);
}

}  // namespace
}  // namespace hfstest
