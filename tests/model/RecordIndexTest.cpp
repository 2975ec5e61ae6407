// The record index against a plain walk of every record in entry order:
// keys with many records over several blocks, keys crowded into one probe
// run, and keys taken back by Undo and added again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "model/RecordIndex.h"

namespace {

constexpr size_t kBlock = 8;
using Index = RecordIndex<kBlock>;

// Records in addition order, each its key, beside the index over them.
struct Model {
    Index index;
    std::vector<uint32_t> keys;

    void Add(uint32_t key) { ASSERT_TRUE(index.Append(key, keys, key)); }
    // Takes back the newest record, as a map's Truncate does.
    void DropNewest()
    {
        index.Undo(keys.back());
        keys.pop_back();
    }
    // (slot, entry) of the key's records by a walk over every record.
    std::vector<std::pair<size_t, size_t>> Walk(uint32_t key) const
    {
        std::vector<std::pair<size_t, size_t>> found;
        for (size_t entry = 0; entry < keys.size(); ++entry) {
            const size_t slot = Index::SlotOf(keys.size(), entry);
            if (keys[slot] == key)
                found.emplace_back(slot, entry);
        }
        return found;
    }
    std::vector<std::pair<size_t, size_t>> Indexed(uint32_t key) const
    {
        std::vector<std::pair<size_t, size_t>> found;
        index.ForEach(key, keys.size(), [&](size_t slot, size_t entry) {
            found.emplace_back(slot, entry);
            return true;
        });
        return found;
    }
    void ExpectAgrees(uint32_t key) const
    {
        const auto walked = Walk(key);
        EXPECT_EQ(Indexed(key), walked) << "key " << key;
        EXPECT_EQ(index.First(key, keys.size()), walked.empty() ? keys.size() : walked.front().first) << "key " << key;
    }
};

}  // namespace

TEST(RecordIndexTest, ManyRecordsUnderOneKeyComeInEntryOrder)
{
    Model m;
    // Key 7 in every third record over five blocks, among single keys.
    for (uint32_t i = 0; i < 5 * kBlock + 3; ++i)
        m.Add(i % 3 == 0 ? 7u : 1000u + i);
    m.ExpectAgrees(7);
    m.ExpectAgrees(1001);
    m.ExpectAgrees(99);
    // Visiting stops where the visitor says.
    int visits = 0;
    m.index.ForEach(7, m.keys.size(), [&](size_t, size_t) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
}

// Random adds and takebacks over few keys that often share a probe run:
// after every step each key's records match the walk, so erasing from the
// middle of a run, a list emptied and pooled, and a key re-added after it
// was taken back are all checked.
TEST(RecordIndexTest, AddsAndUndosAgreeWithAWalk)
{
    for (uint32_t keySpread : {5u, 40u, 500u}) {
        Model m;
        std::mt19937 rng(keySpread);
        auto key = [](uint32_t n) { return (n / 4) * 0x01000000u + n % 4; };
        for (int step = 0; step < 800; ++step) {
            if (!m.keys.empty() && rng() % 3 == 0)
                m.DropNewest();
            else
                m.Add(key(uint32_t(rng() % (keySpread * 4))));
            if (step % 40 == 0 || keySpread < 10)
                for (uint32_t n = 0; n < keySpread * 4; ++n)
                    m.ExpectAgrees(key(n));
        }
        // Everything taken back leaves nothing, and the index fills again.
        while (!m.keys.empty())
            m.DropNewest();
        for (uint32_t key = 0; key < 4; ++key)
            EXPECT_TRUE(m.Indexed(key).empty());
        for (uint32_t i = 0; i < 3 * kBlock; ++i)
            m.Add(i % 2);
        m.ExpectAgrees(0);
        m.ExpectAgrees(1);
        m.index.Clear();
        m.keys.clear();
        m.ExpectAgrees(0);
    }
}

// Undo takes back a key's newest record whatever was added after it: a key
// erased from inside a probe run leaves the keys after it found.
TEST(RecordIndexTest, UndoOfAnyKeyKeepsTheOthersFound)
{
    constexpr uint32_t kGone = 0xFFFFFFFFu;  // a taken-back record's key
    constexpr uint32_t kKeys = 64;
    Model m;
    std::mt19937 rng(3);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t key = uint32_t(rng() % kKeys) << 23;
        if (rng() % 2 == 0) {
            m.index.Add(key, m.keys.size());
            m.keys.push_back(key);
            continue;
        }
        m.index.Undo(key);
        for (size_t slot = m.keys.size(); slot-- > 0;)
            if (m.keys[slot] == key) {
                m.keys[slot] = kGone;
                break;
            }
        if (step % 10 == 0)
            for (uint32_t n = 0; n < kKeys; ++n)
                m.ExpectAgrees(n << 23);
    }
}
