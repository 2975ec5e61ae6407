/*
 * Keeps two kinds of id tables, each guarded by a semaphore that the pool either creates or
 * borrows. RTXPool marks ids in a byte array and counts them, while RTXBeResPool maps ids to
 * object pointers. Public operations that touch the tables open a PoolGuard first and give up if
 * it is not held. RTXSemaphore is recursive, so a thread that already holds a pool's semaphore can
 * still call into that pool.
 */
#include "rtx/RTXPool.h"

#include <algorithm>

#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

// A negative size becomes 0, which gives a pool that has no valid id. The array takes its length
// from the size member, which is declared earlier and so is already set.
RTXPool::RTXPool(int s, const char *n)
    : size(s < 0 ? 0 : s), name(n), ownsSemaphore(1), inUse(size_t(size), 0), semaphore(new RTXSemaphore(n))
{}

// The semaphore stays the caller's: it must outlive the pool, and the destructor leaves it alone.
RTXPool::RTXPool(int s, RTXSemaphore *sem, const char *n)
    : size(s < 0 ? 0 : s), name(n), ownsSemaphore(0), inUse(size_t(size), 0), semaphore(sem)
{}

RTXPool::~RTXPool()
{
    if (ownsSemaphore)
        delete semaphore;
}

namespace {
// Holds a pool's semaphore for one operation. A pool without a semaphore
// needs no lock; a wait that fails (the calling task is being ended) leaves
// the pool untouched and the operation fails.
class PoolGuard {
public:
    // Wait(0) blocks without limit, so held turns false only when the wait itself fails.
    explicit PoolGuard(RTXSemaphore *semaphore) : semaphore(semaphore), held(!semaphore || semaphore->Wait(0) == 0) {}
    ~PoolGuard()
    {
        if (semaphore && held)
            semaphore->Signal();
    }
    PoolGuard(const PoolGuard &) = delete;
    PoolGuard &operator=(const PoolGuard &) = delete;
    bool Held() const { return held; }

private:
    RTXSemaphore *semaphore;
    bool held;
};

void NotHeld(const char *operation, const char *name)
{
    RTXDebug::Printf("%s(): %sPool not locked, nothing done\n", operation, name ? name : "");
}
}  // namespace

int RTXPool::NextID()
{
    PoolGuard guard(semaphore);
    if (!guard.Held()) {
        NotHeld("RTXPool::NextID", name);
        return -1;
    }
    // The lowest free id wins: with 0 and 2 taken, the next call returns 1, and a freed id is soon
    // handed out again.
    for (int id = 0; id < size; ++id) {
        if (!inUse[size_t(id)]) {
            inUse[size_t(id)] = 1;
            ++count;
            return id;
        }
    }
    RTXDebug::Printf("%sPool out of IDs!\n", name ? name : "");
    return -1;
}

void RTXPool::ClaimID(int id)
{
    PoolGuard guard(semaphore);
    if (!guard.Held())
        return NotHeld("RTXPool::ClaimID", name);
    if (!IsValidID(id)) {
        RTXDebug::Error("RTXPool::ClaimID(): Invalid ID=%02xH\n", unsigned(id));
        return;
    }
    if (inUse[size_t(id)]) {
        RTXDebug::Error("RTXPool::ClaimID(): ID in use!=%02xH\n", unsigned(id));
        return;
    }
    inUse[size_t(id)] = 1;
    ++count;
}

void RTXPool::FreeID(int id)
{
    PoolGuard guard(semaphore);
    if (!guard.Held())
        return NotHeld("RTXPool::FreeID", name);
    // A second free of the same id is ignored, so count keeps matching the number of marked
    // entries.
    if (IsValidID(id) && inUse[size_t(id)]) {
        inUse[size_t(id)] = 0;
        --count;
    }
}

int RTXPool::Count() const
{
    PoolGuard guard(semaphore);
    return guard.Held() ? count : 0;
}

namespace {
// Ids are 32-bit words as map keys.
unsigned long Key(int id) { return (unsigned long)(unsigned int)id; }
}  // namespace

RTXBeResPool::RTXBeResPool(const char *n) : CMapWordToPtr(10), name(n), ownsSemaphore(1), semaphore(new RTXSemaphore(n))
{}

RTXBeResPool::RTXBeResPool(RTXSemaphore *sem, const char *n)
    : CMapWordToPtr(10), name(n), ownsSemaphore(0), semaphore(sem)
{}

RTXBeResPool::~RTXBeResPool()
{
    // Must come before the delete, because RemoveAll waits on the semaphore.
    RemoveAll();
    if (ownsSemaphore)
        delete semaphore;
}

void RTXBeResPool::ClaimID(int id, void *object)
{
    PoolGuard guard(semaphore);
    if (!guard.Held())
        return NotHeld("RTXPool::ClaimID", name);
    void *existing = nullptr;
    // The qualified name picks the map's own lookup, which reports whether the key exists; the
    // one-argument Lookup of this class could not tell a missing id from one stored with a null
    // object. An id already present keeps its first object.
    if (CMapWordToPtr::Lookup(Key(id), existing))
        RTXDebug::Error("RTXPool::ClaimID(): ID in use!=%02xH\n", unsigned(id));
    else
        SetAt(Key(id), object);
}

void RTXBeResPool::FreeID(int id)
{
    PoolGuard guard(semaphore);
    if (!guard.Held())
        return NotHeld("RTXPool::FreeID", name);
    RemoveKey(Key(id));
}

bool RTXBeResPool::IsValidID(int id) const
{
    PoolGuard guard(semaphore);
    void *object = nullptr;
    return guard.Held() && CMapWordToPtr::Lookup(Key(id), object) != 0;
}

int RTXBeResPool::Size() const
{
    PoolGuard guard(semaphore);
    return guard.Held() ? int(GetCount()) : 0;
}

void *RTXBeResPool::Lookup(int id) const
{
    PoolGuard guard(semaphore);
    void *object = nullptr;
    if (!guard.Held() || !CMapWordToPtr::Lookup(Key(id), object))
        return nullptr;
    return object;
}

std::vector<std::pair<int, void *>> RTXBeResPool::Snapshot() const
{
    std::vector<std::pair<int, void *>> entries;
    {
        // The inner scope ends the hold before the sort. ForEach then runs its callback on the
        // copy without this hold, so the callback may change the pool, but an entry it sees may
        // have been removed since.
        PoolGuard guard(semaphore);
        if (!guard.Held())
            return entries;
        entries.reserve(size_t(GetCount()));
        unsigned long key;
        void *object;
        for (void *pos = GetStartPosition(); pos;) {
            GetNextAssoc(pos, key, object);
            // Undoes Key: id -1 is stored as 0xFFFFFFFF and comes back as -1.
            entries.emplace_back(int(unsigned(key)), object);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

void RTXBeResPool::RemoveAll()
{
    PoolGuard guard(semaphore);
    if (!guard.Held())
        return NotHeld("RTXPool::RemoveAll", name);
    CMapWordToPtr::RemoveAll();
}
