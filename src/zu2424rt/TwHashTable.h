// Chained hash tables: each bucket is a TwDoublyLinkedList of nodes derived
// from TwHashNode, appended at the tail. Keys are passed as a long (an
// integer, or the address of a string). A table that owns its nodes deletes
// those it still holds when it is destroyed; one that does not leaves them.
// No locks: the owner serialises access.
#pragma once

#include <cstdint>
#include <memory>

#include "zu2424rt/TwDoublyLinkedList.h"

using TwHashFunction = uint32_t (*)(long key);

// The hash of a character string (the key is its address): for n characters
// c0 ... c(n-1) taken as signed bytes, the sum of c(i) * (n - i) in 32-bit
// arithmetic with wrap-around. "AB" gives 196, the empty string 0.
uint32_t GetHashValue(long key);
// The hash of an integer key: the key itself.
uint32_t GetIntHashValue(long key);

class TwHashNode : public TwDoublyLinkedListNode {
public:
    virtual uint32_t HashValue() = 0;
    // True when the node matches the key.
    virtual bool Compare(long key) = 0;
};

class TwHashTable {
public:
    TwHashTable(int32_t bucketCount, TwHashFunction hash, bool ownsNodes);
    virtual ~TwHashTable();
    TwHashTable(const TwHashTable &) = delete;
    TwHashTable &operator=(const TwHashTable &) = delete;

    virtual void Put(TwHashNode *node);
    // Unlinks the node from its bucket (nothing when it is not there).
    void Remove(TwHashNode *node);
    // The first node of the key's bucket that matches the key; null if none.
    TwHashNode *Get(long key);
    // The first node, bucket by bucket, for which `f` is true; null if none.
    TwDoublyLinkedListNode *DoForEach(TwNodeFunction f, long arg);
    uint32_t Size() const;

    int32_t BucketCount() const { return mBucketCount; }
    const TwDoublyLinkedList &Bucket(int32_t i) const { return mTable[i]; }

private:
    uint32_t BucketOf(uint32_t hash) const { return hash % uint32_t(mBucketCount); }

    std::unique_ptr<TwDoublyLinkedList[]> mTable;
    int32_t mBucketCount;
    TwHashFunction mHash;
    bool mOwnsNodes;
};

class IntegerHashNode : public TwHashNode {
public:
    explicit IntegerHashNode(uint32_t key) : mKey(key) {}
    uint32_t HashValue() override { return mKey; }
    bool Compare(long key) override { return uint32_t(key) == mKey; }
    uint32_t Key() const { return mKey; }

private:
    uint32_t mKey;
};

class IntegerHashTable : public TwHashTable {
public:
    IntegerHashTable(int32_t bucketCount, bool ownsNodes) : TwHashTable(bucketCount, GetIntHashValue, ownsNodes) {}
    IntegerHashNode *Get(unsigned long key) { return static_cast<IntegerHashNode *>(TwHashTable::Get(long(key))); }
};

class TwStringHashNode : public TwHashNode {
public:
    // Keeps its own copy of `name` (a null name is taken as empty).
    explicit TwStringHashNode(const char *name);
    ~TwStringHashNode() override;
    uint32_t HashValue() override;
    bool Compare(long key) override;
    const char *Name() const { return mName; }

protected:
    char *mName;
};

// A string node whose name is kept in upper case.
class TwNoCaseStringHashNode : public TwStringHashNode {
public:
    explicit TwNoCaseStringHashNode(const char *name);
};

class TwStringHashTable : public TwHashTable {
public:
    TwStringHashTable(int32_t bucketCount, bool ownsNodes) : TwHashTable(bucketCount, GetHashValue, ownsNodes) {}
    virtual TwStringHashNode *Get(const char *key);
    // Every node's name with "%s\n" on the engine console, bucket by bucket.
    void PrintAllEntries();
};

// Finds keys whatever their case: the key is looked up in upper case, whole
// at any length, among TwNoCaseStringHashNode names.
class TwNoCaseStringHashTable : public TwStringHashTable {
public:
    using TwStringHashTable::TwStringHashTable;
    TwStringHashNode *Get(const char *key) override;
};

// Walks a table bucket by bucket in index order, each from head to tail.
class TwHashTableIterator {
public:
    explicit TwHashTableIterator(TwHashTable *table) : mTable(table) { Reset(); }
    void Reset();
    TwHashNode *Current() const { return mCurrent; }
    void Advance();

private:
    void SkipEmptyBuckets();

    TwHashTable *mTable;
    TwHashNode *mCurrent = nullptr;
    int32_t mBucket = 0;
};
