/*
 * Keeps pointer values under integer keys in bucket chains whose entries are carved from CPlex
 * blocks. GetAssocAt does the search for Lookup and operator[], and the latter adds an entry
 * through NewAssoc when the search fails. A removed entry goes to the free list and its memory is
 * released only by RemoveAll. The map never deletes what its values point to.
 */
#include "util/CMapWordToPtr.h"

#include <climits>
#include <cstdint>
#include <new>

#include "util/CPlex.h"
#include "util/UtilHooks.h"

namespace {
constexpr const char *kMapPath = "Utilities/afxlib/map_wp";

// A position that differs from null and from an entry's address; it must be recognised before a
// position is followed.
void *const kBeforeFirst = reinterpret_cast<void *>(~uintptr_t(0));

CMapWordToPtr::CAssoc **NewBuckets(unsigned int n)
{
    // The trailing parentheses set each bucket to null, which the chain walks rely on.
    auto **b = new (std::nothrow) CMapWordToPtr::CAssoc *[n]();
    if (!b)
        UtilRaise(UtilFailure::OutOfMemory);
    return b;
}
}  // namespace

CMapWordToPtr::CMapWordToPtr(int size) : blockSize(size)
{
    if (size <= 0) {
        AfxAssertFailedLine(kMapPath, __LINE__);
        // NewAssoc needs at least one entry per block, or its free list would stay empty after a
        // new block.
        blockSize = 10;
    }
}

CMapWordToPtr::~CMapWordToPtr() { RemoveAll(); }

CMapWordToPtr::CAssoc *CMapWordToPtr::GetAssocAt(unsigned long key, unsigned int &bucket) const
{
    // The bucket is reported even on a miss, because operator[] inserts there. With 17 buckets,
    // key 0x123 gives 18 % 17 = 1, and keys 0x120 to 0x12F share that bucket.
    bucket = (unsigned int)((key >> 4) % bucketCount);
    if (!buckets)
        return nullptr;
    for (CAssoc *a = buckets[bucket]; a; a = a->next)
        if (a->key == key)
            return a;
    return nullptr;
}

int CMapWordToPtr::Lookup(unsigned long key, void *&value) const
{
    unsigned int bucket;
    CAssoc *a = GetAssocAt(key, bucket);
    if (!a)
        return 0;
    value = a->value;
    return 1;
}

CMapWordToPtr::CAssoc *CMapWordToPtr::NewAssoc()
{
    if (count == INT_MAX) {
        AfxAssertFailedLine(kMapPath, __LINE__);
        UtilRaise(UtilFailure::OutOfMemory);
    }
    if (!freeList) {
        CPlex *block = CPlex::Create(blocks, unsigned(blockSize), sizeof(CAssoc));
        if (!block)
            UtilRaise(UtilFailure::OutOfMemory);
        // Chain the block's entries so that its first entry comes out first.
        auto *entries = static_cast<CAssoc *>(block->data());
        for (int i = blockSize - 1; i >= 0; --i) {
            entries[i].next = freeList;
            freeList = &entries[i];
        }
    }
    CAssoc *a = freeList;
    freeList = a->next;
    ++count;
    // Only the value is reset; bucket, key and next still hold old contents and are the caller's
    // to fill.
    a->value = nullptr;
    return a;
}

void CMapWordToPtr::FreeAssoc(CAssoc *assoc)
{
    // The link field now serves the free list, so the entry must already be out of its bucket
    // chain.
    assoc->next = freeList;
    freeList = assoc;
    --count;
}

void *&CMapWordToPtr::operator[](unsigned long key)
{
    unsigned int bucket;
    CAssoc *a = GetAssocAt(key, bucket);
    if (a)
        return a->value;
    if (!buckets)
        buckets = NewBuckets(bucketCount);
    a = NewAssoc();
    a->bucket = bucket;
    a->key = key;
    a->next = buckets[bucket];
    buckets[bucket] = a;
    // Entries do not move when others are added, so the reference holds until this key is removed
    // or the map is cleared.
    return a->value;
}

int CMapWordToPtr::RemoveKey(unsigned long key)
{
    if (!buckets)
        return 0;
    unsigned int bucket = (unsigned int)((key >> 4) % bucketCount);
    // Walking the address of each link lets the first entry of a chain be unhooked like a later
    // one.
    for (CAssoc **link = &buckets[bucket]; *link; link = &(*link)->next) {
        if ((*link)->key == key) {
            CAssoc *a = *link;
            *link = a->next;
            FreeAssoc(a);
            return 1;
        }
    }
    return 0;
}

void CMapWordToPtr::RemoveAll()
{
    delete[] buckets;
    buckets = nullptr;
    count = 0;
    // The free entries lie inside the blocks, so the list must be dropped along with them.
    freeList = nullptr;
    if (blocks)
        blocks->FreeDataChain();
    blocks = nullptr;
}

void *CMapWordToPtr::GetStartPosition() const { return count == 0 ? nullptr : kBeforeFirst; }

void CMapWordToPtr::GetNextAssoc(void *&pos, unsigned long &key, void *&value) const
{
    if (!pos || !buckets) {
        AfxAssertFailedLine(kMapPath, __LINE__);
        pos = nullptr;
        key = 0;
        value = nullptr;
        return;
    }
    CAssoc *a = static_cast<CAssoc *>(pos);
    if (pos == kBeforeFirst) {
        a = nullptr;
        for (unsigned int b = 0; b < bucketCount && !a; ++b)
            a = buckets[b];
        if (!a) {  // the map was emptied since the start position was taken
            AfxAssertFailedLine(kMapPath, __LINE__);
            pos = nullptr;
            key = 0;
            value = nullptr;
            return;
        }
    }
    // The successor is found before returning, so the caller may remove the entry just handed out,
    // but not the one pos now refers to. An entry ending the chain of bucket 3 leads to a search
    // from bucket 4 up.
    CAssoc *following = a->next;
    for (unsigned int b = a->bucket + 1; !following && b < bucketCount; ++b)
        following = buckets[b];
    pos = following;
    key = a->key;
    value = a->value;
}

void CMapWordToPtr::InitHashTable(unsigned int n)
{
    // Existing entries are not redistributed, so changing the count with entries present would
    // leave them in the wrong buckets.
    if (count != 0 || n == 0) {
        AfxAssertFailedLine(kMapPath, __LINE__);
        return;
    }
    CAssoc **fresh = NewBuckets(n);
    delete[] buckets;
    buckets = fresh;
    bucketCount = n;
}
