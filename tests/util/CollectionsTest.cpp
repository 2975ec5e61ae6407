/*
 * Exercises four storage classes: a byte array, a hash map from numbers to pointers, a pointer
 * list and the memory blocks chained by CPlex. Helpers copy a container's contents into a vector,
 * so that a test can compare order and values in one step. Longer random runs are checked against
 * a standard container that receives the same operations. Misuse tests capture the log and count
 * the assertion reports by the source name in them, then check that the container is unchanged or
 * still usable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "rtx/RTXPool.h"
#include "rtx/RuntimeFixture.h"
#include "support/LogCapture.h"
#include "util/CByteArray.h"
#include "util/CMapWordToPtr.h"
#include "util/CPlex.h"
#include "util/CPtrList.h"

namespace {

// Turns a small number into a recognisable pointer value. The containers are only asked to store
// it, so it must not be dereferenced.
void *P(uintptr_t v) { return reinterpret_cast<void *>(v); }

std::vector<int> Bytes(const CByteArray &a)
{
    std::vector<int> out;
    for (int i = 0; i < a.GetSize(); ++i)
        out.push_back(a.GetAt(i));
    return out;
}

std::vector<uintptr_t> Values(CPtrList &list)
{
    std::vector<uintptr_t> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        void *pos = list.FindIndex(i);
        // GetPrev returns the value at pos and also moves pos back. The move has no effect here
        // because the next round fetches a new position by index.
        void *value = list.GetPrev(pos);
        out.push_back(reinterpret_cast<uintptr_t>(value));
    }
    return out;
}

std::vector<unsigned long> IterationKeys(const CMapWordToPtr &map)
{
    std::vector<unsigned long> keys;
    unsigned long key;
    void *value;
    for (void *pos = map.GetStartPosition(); pos;) {
        // Fills key and value and advances pos, which becomes null after the last entry and ends
        // the loop.
        map.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    return keys;
}

// A map whose storage a test can see.
class ProbeMap : public CMapWordToPtr {
public:
    using CMapWordToPtr::CMapWordToPtr;
    using CMapWordToPtr::GetAssocAt;
};

}  // namespace

// ------------------------------------------------------------- CByteArray

// Capacity after each step: exact growth without a grow step, steps of the
// grow step once one is set; shrinking keeps the storage.
TEST(CByteArray, GrowthSteps)
{
    CByteArray a;
    const unsigned char *before = nullptr;
    // The second argument is the grow step; -1 leaves the current one as it is, here none.
    a.SetSize(5, -1);
    EXPECT_EQ(Bytes(a), (std::vector<int>{0, 0, 0, 0, 0}));
    before = a.DataBuf();
    a.SetSize(3, -1);  // shrink: same storage
    EXPECT_EQ(a.DataBuf(), before);
    a.SetAtGrow(4, 9);  // regrow within the capacity: byte 3 is zero again
    EXPECT_EQ(Bytes(a), (std::vector<int>{0, 0, 0, 0, 9}));
    EXPECT_EQ(a.DataBuf(), before);

    // Growth to 6 without a grow step reallocates to exactly 6: a further
    // in-place grow to 6 would keep the pointer, a grow to 7 moves it.
    a.SetSize(6, -1);
    const unsigned char *six = a.DataBuf();
    a.SetSize(6, 4);  // sets the grow step only
    EXPECT_EQ(a.DataBuf(), six);
    a.SetSize(7, -1);  // 6 + 4: capacity 10
    const unsigned char *ten = a.DataBuf();
    EXPECT_NE(ten, six);
    a.SetSize(10, -1);  // fits
    EXPECT_EQ(a.DataBuf(), ten);
    // One byte beyond the capacity of 10 forces a move. The old bytes come along, so byte 4 is
    // still 9, and the added byte 10 is zero.
    a.SetSize(11, -1);
    EXPECT_NE(a.DataBuf(), ten);
    EXPECT_EQ(a.GetSize(), 11);
    EXPECT_EQ(a.GetAt(4), 9);
    EXPECT_EQ(a.GetAt(10), 0);

    // Size 0 gives up the buffer altogether, unlike the shrink to 3 above, and reads outside the
    // array give 0.
    a.SetSize(0, -1);
    EXPECT_EQ(a.DataBuf(), nullptr);
    EXPECT_EQ(a.GetAt(-1), 0);
    EXPECT_EQ(a.GetAt(0), 0);
}

TEST(CByteArray, EditingOperations)
{
    CByteArray a;
    for (int i = 0; i < 5; ++i)
        a.SetAtGrow(i, (unsigned char)(i + 1));
    a.MakeReverse(0, 3);  // the n + 1 bytes 0..3
    EXPECT_EQ(Bytes(a), (std::vector<int>{4, 3, 2, 1, 5}));

    // Arguments are index, value and count: two sevens go in before the old byte 1.
    a.InsertAt(1, 7, 2);
    EXPECT_EQ(Bytes(a), (std::vector<int>{4, 7, 7, 3, 2, 1, 5}));
    a.RemoveAt(0, 3);
    EXPECT_EQ(Bytes(a), (std::vector<int>{3, 2, 1, 5}));
    // The array has 4 bytes, so inserting at 6 fills bytes 4 and 5 with zero and gives a size of
    // 7.
    a.InsertAt(6, 8, 1);  // past the end: zeros in between
    EXPECT_EQ(Bytes(a), (std::vector<int>{3, 2, 1, 5, 0, 0, 8}));

    CByteArray b;
    // Setting byte 1 of an empty array creates byte 0 as zero, so b holds 0 and 0xAA.
    b.SetAtGrow(1, 0xAA);
    a.InsertAt(2, &b);
    EXPECT_EQ(Bytes(a), (std::vector<int>{3, 2, 0, 0xAA, 1, 5, 0, 0, 8}));
    // The 9 bytes become 18, with the second copy starting at 9. Byte 9 therefore repeats the
    // first byte, 3, and byte 3 is still 0xAA.
    a.InsertAt(0, &a);  // an array into itself
    EXPECT_EQ(a.GetSize(), 18);
    EXPECT_EQ(a.GetAt(9), 3);
    EXPECT_EQ(a.GetAt(3), 0xAA);
    // Giving back spare capacity must leave the size and the contents alone, down to the last
    // byte.
    a.FreeExtra();
    EXPECT_EQ(a.GetSize(), 18);
    EXPECT_EQ(a.GetAt(17), 8);
}

TEST(CByteArray, OutOfRangeCallsAreReportedAndChangeNothing)
{
    morva::test::LogCapture log;
    CByteArray a;
    a.SetSize(4, -1);
    a[1] = 5;
    a.ElementAt(4) = 99;  // lands in scratch, not past the storage
    a[-1] = 99;
    // Three bytes from index 2 would reach index 4, one past the last valid index, 3. The reversal
    // below fails the same way, as it covers the bytes 1 to 4.
    a.RemoveAt(2, 3);
    a.MakeReverse(1, 3);
    a.SetSize(-1, -1);
    a.InsertAt(-1, 1, 1);
    a.InsertAt(0, nullptr);
    EXPECT_EQ(Bytes(a), (std::vector<int>{0, 5, 0, 0}));
    // The two element accesses report under the first name; the removal, the reversal, the
    // negative size and the two insertions report under the second.
    EXPECT_EQ(log.Count("Assertion Failed: file Utilities/inc/afxcoll, line "), 2);
    EXPECT_EQ(log.Count("Assertion Failed: file Utilities/afxlib/array_b, line "), 5);
}

// ---------------------------------------------------------- CMapWordToPtr

TEST(CMapWordToPtr, NewMapAndBasicOperations)
{
    CMapWordToPtr map(10);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    void *v = P(1);
    EXPECT_EQ(map.Lookup(5, v), 0);
    // Unlike Lookup, the subscript inserts a missing key with a null value, which is why the count
    // becomes 1.
    EXPECT_EQ(map[5], nullptr);
    EXPECT_EQ(map.GetCount(), 1);
    map.SetAt(5, P(55));
    ASSERT_EQ(map.Lookup(5, v), 1);
    EXPECT_EQ(v, P(55));
    EXPECT_EQ(map.RemoveKey(6), 0);
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.RemoveKey(5), 1);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

// A key's bucket is (key >> 4) mod 17; a chain lists its newest entry first
// and iteration visits the buckets in index order.
TEST(CMapWordToPtr, BucketAndIterationOrder)
{
    ProbeMap map(10);
    const unsigned long keys[] = {0x10, 0x5, 0x120, 0x3F, 0x11};
    for (unsigned long k : keys)
        map[k] = P(k + 1);
    // Starts at a value that is no valid bucket, so the check shows that GetAssocAt wrote the
    // index.
    unsigned int bucket = 99;
    map.GetAssocAt(0x10, bucket);
    EXPECT_EQ(bucket, 1u);
    map.GetAssocAt(0x120, bucket);
    EXPECT_EQ(bucket, 1u);  // 0x12 mod 17
    map.GetAssocAt(0x3F, bucket);
    EXPECT_EQ(bucket, 3u);
    // bucket 0: 0x5; bucket 1: 0x11, 0x120, 0x10 (newest first); bucket 3: 0x3F
    EXPECT_EQ(IterationKeys(map), (std::vector<unsigned long>{0x5, 0x11, 0x120, 0x10, 0x3F}));

    // 0x120 sits in the middle of its chain, so its removal has to join 0x11 to 0x10 without
    // losing either.
    map.RemoveKey(0x120);
    EXPECT_EQ(IterationKeys(map), (std::vector<unsigned long>{0x5, 0x11, 0x10, 0x3F}));

    unsigned long key;
    void *value;
    void *pos = map.GetStartPosition();
    map.GetNextAssoc(pos, key, value);
    // The first entry visited is key 0x5, stored with its key plus one.
    EXPECT_EQ(value, P(0x6));
}

TEST(CMapWordToPtr, AgreesWithAReferenceMapUnderRandomUse)
{
    CMapWordToPtr map(10);
    std::map<unsigned long, void *> reference;
    std::mt19937 random(3);
    for (int step = 0; step < 5000; ++step) {
        // The keys 0 to 299 form 19 groups of up to 16 under the bucket rule above. With 17
        // buckets the last two groups wrap round to buckets 0 and 1, so chains mix groups.
        unsigned long key = random() % 300;
        switch (random() % 3) {
        case 0:
            // The step number makes each stored value unique and non-null, so a stale value left
            // by an earlier write would be noticed.
            map[key] = P(step + 1);
            reference[key] = P(step + 1);
            break;
        // erase() returns 0 or 1 for a map, the same answer RemoveKey gives for an absent or a
        // present key.
        case 1: ASSERT_EQ(map.RemoveKey(key), int(reference.erase(key))); break;
        default: {
            void *v = nullptr;
            int found = map.Lookup(key, v);
            ASSERT_EQ(found, int(reference.count(key)));
            if (found) {
                ASSERT_EQ(v, reference[key]);
            }
        }
        }
        ASSERT_EQ(map.GetCount(), int(reference.size()));
    }
    std::vector<unsigned long> keys = IterationKeys(map);
    // Only the number of keys is compared, because the map iterates by bucket and the reference by
    // ascending key.
    EXPECT_EQ(keys.size(), reference.size());
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    map[7] = P(7);  // usable again after RemoveAll
    EXPECT_EQ(map.GetCount(), 1);
}

TEST(CMapWordToPtr, InitHashTableOnlyOnAnEmptyMap)
{
    morva::test::LogCapture log;
    ProbeMap map(10);
    map.InitHashTable(7);
    EXPECT_EQ(map.GetHashTableSize(), 7u);
    // 0x70 shifted right by 4 is 7. That would be bucket 7 of the default 17 but wraps to 0 with 7
    // buckets, so the new size is really in use.
    map[0x70] = P(1);
    unsigned int bucket;
    map.GetAssocAt(0x70, bucket);
    EXPECT_EQ(bucket, 0u);  // 7 mod 7
    map.InitHashTable(31);  // refused: not empty
    EXPECT_EQ(map.GetHashTableSize(), 7u);
    map.InitHashTable(0);
    ProbeMap bad(0);  // block size must be above 0; a usable default is taken
    bad[1] = P(1);
    EXPECT_EQ(bad.GetCount(), 1);
    // One report each for resizing the filled map, for the table size 0 and for the block size 0.
    EXPECT_EQ(log.Count("Assertion Failed: file Utilities/afxlib/map_wp, line "), 3);
}

// The runtime's id registry sits on the map and still lists its entries in
// ascending id order, whatever the buckets say.
using IdPool = RuntimeTest;

TEST_F(IdPool, WalksInIdOrderWhateverTheBuckets)
{
    RTXBeResPool pool("Probe");
    int objects[4];
    // Claimed out of order. By buckets, 0x120 in bucket 1 would come before 0x3F in bucket 3, so
    // the expected ascending walk cannot come from bucket order.
    pool.ClaimID(0x120, &objects[0]);
    pool.ClaimID(0x10, &objects[1]);
    pool.ClaimID(0x5, &objects[2]);
    pool.ClaimID(0x3F, &objects[3]);
    std::vector<int> ids;
    pool.ForEach([&](int id, void *) { ids.push_back(id); });
    EXPECT_EQ(ids, (std::vector<int>{0x5, 0x10, 0x3F, 0x120}));
    EXPECT_EQ(pool.Lookup(0x10), &objects[1]);
    pool.RemoveAll();
    EXPECT_EQ(pool.Size(), 0);
}

// --------------------------------------------------------------- CPtrList

TEST(CPtrList, AddInsertFindRemove)
{
    CPtrList list(10);
    EXPECT_TRUE(list.IsEmpty());
    void *b = list.AddTail(P(2));
    list.AddHead(P(1));
    list.InsertAfter(b, P(4));
    list.InsertBefore(list.Find(P(4)), P(3));
    // A null position means the matching end of the list: before it is the head, after it is the
    // tail.
    list.InsertBefore(nullptr, P(0));
    list.InsertAfter(nullptr, P(5));
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5}));

    // A second 2 makes the list 0, 1, 2, 3, 4, 5, 2, so that Find has a duplicate to tell apart by
    // position.
    list.AddTail(P(2));
    void *first2 = list.Find(P(2), nullptr);
    EXPECT_EQ(first2, b);
    void *second2 = list.Find(P(2), first2);  // searches only after first2
    EXPECT_EQ(second2, list.GetTailPosition());
    EXPECT_EQ(list.Find(P(2), second2), nullptr);
    EXPECT_EQ(list.FindIndex(list.GetCount()), nullptr);

    EXPECT_EQ(list.RemoveHead(), P(0));
    EXPECT_EQ(list.RemoveTail(), P(2));
    // The tail 2 has just gone, so removing b takes out the remaining one and joins 1 to 3.
    list.RemoveAt(b);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{1, 3, 4, 5}));

    // Walking back from the tail.
    std::vector<uintptr_t> back;
    for (void *pos = list.GetTailPosition(); pos;)
        back.push_back(reinterpret_cast<uintptr_t>(list.GetPrev(pos)));
    EXPECT_EQ(back, (std::vector<uintptr_t>{5, 4, 3, 1}));
}

TEST(CPtrList, AddingWholeLists)
{
    CPtrList list(10), other(10);
    list.AddTail(P(9));
    other.AddTail(P(1));
    other.AddTail(P(2));
    // The values go in front as a group in their own order, 1, 2, 9 and not 2, 1, 9, and the
    // source list keeps its elements.
    list.AddHead(&other);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{1, 2, 9}));
    list.AddTail(&other);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{1, 2, 9, 1, 2}));
    EXPECT_EQ(Values(other), (std::vector<uintptr_t>{1, 2}));

    // The source grows while it is being read, so a copy that ran until the end of the list would
    // not stop. The block size of 3 also makes the doubled list need a second block.
    CPtrList self(3);  // adding a list to itself doubles it
    self.AddTail(P(1));
    self.AddTail(P(2));
    self.AddTail(&self);
    EXPECT_EQ(Values(self), (std::vector<uintptr_t>{1, 2, 1, 2}));
    self.AddHead(&self);
    EXPECT_EQ(Values(self), (std::vector<uintptr_t>{1, 2, 1, 2, 1, 2, 1, 2}));
}

// Nodes are recycled through the free list and survive many add/remove
// rounds across block boundaries.
TEST(CPtrList, NodesAreRecycledAcrossBlocks)
{
    CPtrList list(4);
    std::vector<uintptr_t> model;
    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        // An empty model forces an add, so RemoveHead is never called on an empty list. Otherwise
        // about two steps in three add, which lets the list grow by roughly a thousand elements
        // while nodes are released all the time.
        if (model.empty() || random() % 3) {
            list.AddTail(P(uintptr_t(step)));
            model.push_back(uintptr_t(step));
        } else {
            ASSERT_EQ(list.RemoveHead(), P(model.front()));
            model.erase(model.begin());
        }
    }
    EXPECT_EQ(Values(list), model);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    // The list has to accept elements again after RemoveAll.
    list.AddHead(P(1));
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(CPtrList, MisuseIsReportedAndAnsweredWithNull)
{
    morva::test::LogCapture log;
    CPtrList list(10);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    list.RemoveAt(nullptr);
    void *pos = nullptr;
    // The write goes to the scratch value, so the list is still empty at the end.
    list.GetPrev(pos) = P(1);  // a scratch reference
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    // The cast picks the overload that takes a whole list; a bare nullptr would fit the one for a
    // single element as well.
    list.AddTail(static_cast<CPtrList *>(nullptr));
    EXPECT_TRUE(list.IsEmpty());
    // Each of the six calls above reports once.
    EXPECT_EQ(log.Count("Assertion Failed: file Utilities/afxlib/list_p, line "), 6);
}

TEST(CPlex, BlocksChainNewestFirst)
{
    morva::test::LogCapture log;
    CPlex *chain = nullptr;
    // Create puts the new block at the front and updates chain, so after two calls chain is the
    // second block and its next is the first.
    CPlex *first = CPlex::Create(chain, 4, 8);
    CPlex *second = CPlex::Create(chain, 2, 16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(chain, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->capacity, 4u);
    EXPECT_EQ(second->used, 0u);
    EXPECT_EQ(static_cast<char *>(second->data()), reinterpret_cast<char *>(second) + sizeof(CPlex));
    // Fills the whole payload, 2 units of 16 bytes, directly behind the header.
    std::memset(second->data(), 0xFF, 2 * 16);
    // A request for 0 units is refused with one report and leaves the chain as it was.
    EXPECT_EQ(CPlex::Create(chain, 0, 8), nullptr);
    EXPECT_EQ(chain, second);
    // Called on the newest block, from which next leads to the older one. The block pointers must
    // not be used after this.
    chain->FreeDataChain();
    EXPECT_EQ(log.Count("Assertion Failed: file Utilities/afxlib/afxplex, line "), 1);
}
