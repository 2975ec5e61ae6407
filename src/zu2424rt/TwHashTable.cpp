/*
 * Files each node under its own HashValue and finds it by hashing a key, so a lookup succeeds only
 * if both lead to the same bucket and Compare accepts the key. String keys travel as addresses in
 * a long; the no-case classes upper-case both the stored name and the key. The iterator follows
 * one bucket's links, then moves to the next bucket that has nodes.
 */
#include "zu2424rt/TwHashTable.h"

#include <cctype>
#include <cstring>
#include <string>

#include "zu2424rt/EngineConsole.h"
#include "zu2424rt/ZuCheck.h"

uint32_t GetHashValue(long key)
{
    const char *s = reinterpret_cast<const char *>(key);
    if (s == nullptr)
        return 0;
    const size_t n = std::strlen(s);
    uint32_t sum = 0;
    // The weights make order count: "BA" gives 66*2 + 65*1 = 197. A lone byte 0xFF counts as -1
    // and wraps to 4294967295.
    for (size_t i = 0; i < n; ++i)
        sum += uint32_t(int32_t(static_cast<signed char>(s[i]))) * uint32_t(n - i);
    return sum;
}

uint32_t GetIntHashValue(long key) { return uint32_t(key); }

// ---- TwHashTable -------------------------------------------------------------

TwHashTable::TwHashTable(int32_t bucketCount, TwHashFunction hash, bool ownsNodes)
    : mBucketCount(bucketCount), mHash(hash), mOwnsNodes(ownsNodes)
{
    // Zero would make BucketOf divide by zero; a negative count would convert to a huge array
    // size.
    ZU_CHECK(bucketCount > 0);
    mTable.reset(new TwDoublyLinkedList[size_t(bucketCount)]);
}

TwHashTable::~TwHashTable()
{
    // GetHead unlinks without deleting, so the lists' destructors then find nothing to delete.
    if (!mOwnsNodes)
        for (int32_t i = 0; i < mBucketCount; ++i)
            while (mTable[i].GetHead() != nullptr)
                continue;
    // The bucket lists delete the nodes they still hold.
}

// A node's hash must not change while it is in the table, because Remove computes the bucket
// again. Duplicates are accepted; Get returns the one put first.
void TwHashTable::Put(TwHashNode *node) { mTable[BucketOf(node->HashValue())].PutTail(node); }

void TwHashTable::Remove(TwHashNode *node)
{
    TwDoublyLinkedList &bucket = mTable[BucketOf(node->HashValue())];
    // Buckets are short; checking membership keeps a stray node from
    // corrupting a list it is not in.
    if (bucket.IsMember(node))
        bucket.Remove(node);
}

TwHashNode *TwHashTable::Get(long key)
{
    const TwDoublyLinkedList &bucket = mTable[BucketOf(mHash(key))];
    for (TwDoublyLinkedListNode *n = bucket.Head(); n != nullptr; n = n->Next()) {
        TwHashNode *node = static_cast<TwHashNode *>(n);
        if (node->Compare(key))
            return node;
    }
    return nullptr;
}

TwDoublyLinkedListNode *TwHashTable::DoForEach(TwNodeFunction f, long arg)
{
    for (int32_t i = 0; i < mBucketCount; ++i)
        if (TwDoublyLinkedListNode *node = mTable[i].Traverse(f, arg))
            return node;
    return nullptr;
}

uint32_t TwHashTable::Size() const
{
    uint32_t n = 0;
    for (int32_t i = 0; i < mBucketCount; ++i)
        n += mTable[i].Size();
    return n;
}

// ---- string nodes and tables -------------------------------------------------

namespace {

// The caller owns the copy and frees it with delete[].
char *CopyName(const char *name, bool upper)
{
    const char *s = name != nullptr ? name : "";
    const size_t n = std::strlen(s);
    char *copy = new char[n + 1];
    for (size_t i = 0; i < n; ++i)
        copy[i] = upper ? char(std::toupper(static_cast<unsigned char>(s[i]))) : s[i];
    copy[n] = '\0';
    return copy;
}

}  // namespace

TwStringHashNode::TwStringHashNode(const char *name) : mName(CopyName(name, false)) {}

TwStringHashNode::~TwStringHashNode() { delete[] mName; }

// The same function TwStringHashTable passes as its hash, so node and key agree.
uint32_t TwStringHashNode::HashValue() { return GetHashValue(reinterpret_cast<long>(mName)); }

bool TwStringHashNode::Compare(long key)
{
    const char *k = reinterpret_cast<const char *>(key);
    return k != nullptr && std::strcmp(mName, k) == 0;
}

TwNoCaseStringHashNode::TwNoCaseStringHashNode(const char *name) : TwStringHashNode(name)
{
    for (char *p = mName; *p != '\0'; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
}

TwStringHashNode *TwStringHashTable::Get(const char *key)
{
    if (key == nullptr)
        return nullptr;
    return static_cast<TwStringHashNode *>(TwHashTable::Get(reinterpret_cast<long>(key)));
}

void TwStringHashTable::PrintAllEntries()
{
    for (int32_t i = 0; i < BucketCount(); ++i)
        for (TwDoublyLinkedListNode *n = Bucket(i).Head(); n != nullptr; n = n->Next())
            EngineConsole::Printf("%s\n", static_cast<TwStringHashNode *>(n)->Name());
}

TwStringHashNode *TwNoCaseStringHashTable::Get(const char *key)
{
    if (key == nullptr)
        return nullptr;
    std::string upper(key);
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The qualified call bypasses the virtual Get, which would otherwise call this override again.
    return TwStringHashTable::Get(upper.c_str());
}

// ---- TwHashTableIterator -------------------------------------------------------

void TwHashTableIterator::Reset()
{
    mBucket = 0;
    mCurrent = nullptr;
    SkipEmptyBuckets();
}

void TwHashTableIterator::SkipEmptyBuckets()
{
    // Ends on a node, or with mCurrent null and mBucket equal to the bucket count, which marks the
    // end.
    while (mCurrent == nullptr && mBucket < mTable->BucketCount()) {
        mCurrent = static_cast<TwHashNode *>(mTable->Bucket(mBucket).Head());
        if (mCurrent == nullptr)
            ++mBucket;
    }
}

void TwHashTableIterator::Advance()
{
    if (mCurrent == nullptr)
        return;
    // Advance before removing the current node: Remove clears its links, and the rest of its
    // bucket would be skipped.
    mCurrent = static_cast<TwHashNode *>(mCurrent->Next());
    if (mCurrent == nullptr) {
        ++mBucket;
        SkipEmptyBuckets();
    }
}
