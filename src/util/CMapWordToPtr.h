// A hash map from word keys to pointers. A key's bucket is (key >> 4)
// modulo the bucket count (17 unless InitHashTable sets another); a new
// entry goes to the front of its bucket's chain. Iteration visits the
// buckets in index order and each chain from its newest entry, an order
// callers rely on. Entries come from CPlex blocks of block-size entries and
// are recycled through a free list; the bucket array is made at the first
// insertion. No locking: the owner guards the map.
#pragma once

struct CPlex;

class CMapWordToPtr {
public:
    explicit CMapWordToPtr(int blockSize);
    ~CMapWordToPtr();
    CMapWordToPtr(const CMapWordToPtr &) = delete;
    CMapWordToPtr &operator=(const CMapWordToPtr &) = delete;

    int GetCount() const { return count; }
    int Lookup(unsigned long key, void *&value) const;
    // The key's value, added as null when absent.
    void *&operator[](unsigned long key);
    void SetAt(unsigned long key, void *value) { (*this)[key] = value; }
    int RemoveKey(unsigned long key);
    // Frees the bucket array and every block; the bucket count stays.
    void RemoveAll();

    // Null when empty, else the mark before the first entry.
    void *GetStartPosition() const;
    // The entry at pos; pos moves to the next entry, or null after the last.
    void GetNextAssoc(void *&pos, unsigned long &key, void *&value) const;
    // A new, empty bucket array of that many buckets; the map must be empty.
    void InitHashTable(unsigned int buckets);

    unsigned int GetHashTableSize() const { return bucketCount; }

    struct CAssoc {
        CAssoc *next;  // next entry of the same bucket
        unsigned int bucket;
        unsigned long key;
        void *value;
    };

protected:
    CAssoc *NewAssoc();
    void FreeAssoc(CAssoc *assoc);
    CAssoc *GetAssocAt(unsigned long key, unsigned int &bucket) const;

private:
    CAssoc **buckets = nullptr;
    unsigned int bucketCount = 17;
    int count = 0;
    CAssoc *freeList = nullptr;
    CPlex *blocks = nullptr;
    int blockSize;
};
