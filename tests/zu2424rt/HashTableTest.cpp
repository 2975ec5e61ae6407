// The engine's hash tables against std::unordered_map, their ownership, the
// string hash and the walk over every node.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "zu2424rt/TwHashTable.h"

namespace {

// Counts the nodes that now exist, so a test can see whether a table deleted its nodes or left
// them. The count is shared by all tests in this process, so each test must bring it back to 0 for
// the absolute checks on it to hold.
struct CountedInt : IntegerHashNode {
    explicit CountedInt(uint32_t key) : IntegerHashNode(key) { ++live; }
    ~CountedInt() override { --live; }
    static inline int live = 0;
};

// The hash and the walk callback take a long, so text travels as its address. The string must
// outlive the call that receives it.
long Str(const char *s) { return reinterpret_cast<long>(s); }

TEST(HashTableTest, StringHashSumsSignedBytesByPosition)
{
    struct Case {
        const char *text;
        uint32_t hash;
    };
    // Each byte is weighted by its distance from the end: the last counts once, the first as many
    // times as the text is long. Two bytes of -128 give -256 - 128 = -384, which is 4294966912 in
    // 32 bits.
    const Case cases[] = {
        {"", 0},
        {"AB", 65 * 2 + 66},
        {"A", 65},
        {"\xFF", uint32_t(-1)},                      // a signed byte
        {"\x80\x80", uint32_t(-128 * 2 - 128 * 1)},  // wraps below zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetHashValue(Str(c.text)), c.hash) << c.text;
    EXPECT_EQ(GetHashValue(Str("AB")), 196u);
    EXPECT_EQ(GetHashValue(0), 0u);
    // A long string wraps around 32 bits instead of overflowing.
    const std::string longText(100000, 'z');
    // The weights 1 to 100000 add up to 5000050000; times 122 for 'z' that is 610006100000. It
    // fits 64 bits, and the cast below keeps the remainder modulo 2^32, 120743968.
    const uint64_t exact = uint64_t('z') * 100000ull * 100001ull / 2;
    EXPECT_EQ(GetHashValue(Str(longText.c_str())), uint32_t(exact));
}

TEST(HashTableTest, OwningTablesDeleteTheirNodesOthersLeaveThem)
{
    CountedInt *kept[3];
    {
        IntegerHashTable table(7, false);
        for (uint32_t k = 0; k < 3; ++k) {
            kept[k] = new CountedInt(k * 7);  // all in one bucket
            table.Put(kept[k]);
        }
        // Keys 0, 7 and 14 all leave 0 modulo 7, so this lookup has to pick the right node out of
        // a chain.
        EXPECT_EQ(table.Get(7ul), kept[1]);
    }
    EXPECT_EQ(CountedInt::live, 3);
    for (CountedInt *n : kept) {
        EXPECT_EQ(n->Next(), nullptr);  // unlinked, not deleted
        delete n;
    }
    {
        IntegerHashTable table(7, true);
        for (uint32_t k = 0; k < 3; ++k)
            table.Put(new CountedInt(k));
    }
    EXPECT_EQ(CountedInt::live, 0);
}

TEST(HashTableTest, IntegerTableFollowsAnUnorderedMap)
{
    // The fixed seed repeats the same steps on every run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(11);
    IntegerHashTable table(37, true);
    std::unordered_map<uint32_t, CountedInt *> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t key = rng() % 500;
        switch (rng() % 3) {
        case 0:
            // A key already present is skipped: the model holds one pointer per key, and a second
            // node would leave it out of step with the table.
            if (!model.count(key)) {
                auto *n = new CountedInt(key);
                table.Put(n);
                model[key] = n;
            }
            break;
        case 1: {
            auto it = model.find(key);
            if (it != model.end()) {
                // Remove only unlinks the node, even in an owning table, so the delete is the
                // caller's and has to come after it.
                table.Remove(it->second);
                delete it->second;
                model.erase(it);
            }
            break;
        }
        default: {
            auto it = model.find(key);
            ASSERT_EQ(table.Get(key), it == model.end() ? nullptr : it->second) << "step " << step;
        }
        }
        ASSERT_EQ(table.Size(), model.size());
    }
    // The walk visits every node once, bucket by bucket.
    std::set<uint32_t> walked;
    int32_t lastBucket = -1;
    for (TwHashTableIterator it(&table); it.Current() != nullptr; it.Advance()) {
        auto *n = static_cast<IntegerHashNode *>(it.Current());
        const int32_t bucket = int32_t(n->Key() % 37);
        EXPECT_GE(bucket, lastBucket);
        lastBucket = bucket;
        EXPECT_TRUE(walked.insert(n->Key()).second);
    }
    EXPECT_EQ(walked.size(), model.size());
    // Nodes taken out were deleted above, so the live ones are exactly those the table still owns.
    EXPECT_EQ(CountedInt::live, int(model.size()));
}

unsigned char NameIs(TwDoublyLinkedListNode *n, long name)
{
    return std::string(static_cast<TwStringHashNode *>(n)->Name()) == reinterpret_cast<const char *>(name);
}

TEST(HashTableTest, StringTablesFindExactlyOrWithoutRegardToCase)
{
    std::mt19937 rng(5);
    TwStringHashTable exact(197, true);
    TwNoCaseStringHashTable noCase(37, true);
    std::map<std::string, int> model;  // upper-case name -> spelling index
    std::vector<std::string> spelled;
    auto randomName = [&] {
        std::string s;
        const int n = 1 + int(rng() % 12);
        for (int i = 0; i < n; ++i)
            s += char(rng() % 2 ? 'a' + rng() % 26 : 'A' + rng() % 26);
        return s;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::string name = randomName();
        std::string upper = name;
        for (char &c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // Names that differ only in case are entered once. Both tables then hold the same names,
        // and each upper-case name has a single spelling.
        if (model.count(upper))
            continue;
        model[upper] = int(spelled.size());
        spelled.push_back(name);
        exact.Put(new TwStringHashNode(name.c_str()));
        noCase.Put(new TwNoCaseStringHashNode(name.c_str()));
    }
    for (int i = 0; i < 4000; ++i) {
        std::string probe = rng() % 2 ? spelled[rng() % spelled.size()] : randomName();
        std::string flipped = probe;
        for (char &c : flipped)
            c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        std::string upper = probe;
        for (char &c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool known = model.count(upper) != 0;
        // With "aB" stored, the probe "AB" is known without regard to case, but the exact table
        // must miss it.
        const bool exactKnown = known && spelled[size_t(model[upper])] == probe;
        TwStringHashNode *e = exact.Get(probe.c_str());
        ASSERT_EQ(e != nullptr, exactKnown) << probe;
        if (e != nullptr) {
            EXPECT_EQ(std::string(e->Name()), probe);
        }
        TwStringHashNode *n = noCase.Get(flipped.c_str());
        ASSERT_EQ(n != nullptr, known) << flipped;
        if (n != nullptr) {
            // The no-case node keeps its name in upper case, not as it was spelled.
            EXPECT_EQ(std::string(n->Name()), upper);
        }
    }
    EXPECT_EQ(exact.Size(), spelled.size());
    EXPECT_EQ(noCase.Get(nullptr), nullptr);
    EXPECT_EQ(exact.Get(nullptr), nullptr);
    EXPECT_NE(exact.DoForEach(NameIs, Str(spelled[3].c_str())), nullptr);
    EXPECT_EQ(exact.DoForEach(NameIs, Str("not a name")), nullptr);

    // abc is found under ABC; a key longer than 260 characters is compared whole.
    TwNoCaseStringHashTable small(7, true);
    small.Put(new TwNoCaseStringHashNode("abc"));
    const std::string longName = std::string(300, 'q') + "tail";
    small.Put(new TwNoCaseStringHashNode(longName.c_str()));
    EXPECT_NE(small.Get("ABC"), nullptr);
    EXPECT_NE(small.Get("aBc"), nullptr);
    EXPECT_NE(small.Get((std::string(300, 'Q') + "TAIL").c_str()), nullptr);
    // This differs from the stored name only in its 304th and last character, so a comparison cut
    // short would wrongly find it.
    EXPECT_EQ(small.Get((std::string(300, 'Q') + "TAIX").c_str()), nullptr);
}

}  // namespace
