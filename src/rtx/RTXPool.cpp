#include "rtx/RTXPool.h"

#include <algorithm>

#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

RTXPool::RTXPool(int s, const char *n)
    : size(s < 0 ? 0 : s), name(n), ownsSemaphore(1), inUse(size_t(size), 0), semaphore(new RTXSemaphore(n))
{
}

RTXPool::RTXPool(int s, RTXSemaphore *sem, const char *n)
    : size(s < 0 ? 0 : s), name(n), ownsSemaphore(0), inUse(size_t(size), 0), semaphore(sem)
{
}

RTXPool::~RTXPool()
{
    if (ownsSemaphore)
        delete semaphore;
}

int RTXPool::NextID()
{
    RTXSemaphoreBlock block(semaphore);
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
    RTXSemaphoreBlock block(semaphore);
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
    RTXSemaphoreBlock block(semaphore);
    if (IsValidID(id) && inUse[size_t(id)]) {
        inUse[size_t(id)] = 0;
        --count;
    }
}

int RTXPool::Count() const
{
    RTXSemaphoreBlock block(semaphore);
    return count;
}

namespace {
// Ids are 32-bit words as map keys.
unsigned long Key(int id) { return (unsigned long)(unsigned int)id; }
}  // namespace

RTXBeResPool::RTXBeResPool(const char *n)
    : CMapWordToPtr(10), name(n), ownsSemaphore(1), semaphore(new RTXSemaphore(n))
{
}

RTXBeResPool::RTXBeResPool(RTXSemaphore *sem, const char *n)
    : CMapWordToPtr(10), name(n), ownsSemaphore(0), semaphore(sem)
{
}

RTXBeResPool::~RTXBeResPool()
{
    RemoveAll();
    if (ownsSemaphore)
        delete semaphore;
}

void RTXBeResPool::Lock() const
{
    if (semaphore)
        semaphore->Wait(0);
}

void RTXBeResPool::Unlock() const
{
    if (semaphore)
        semaphore->Signal();
}

void RTXBeResPool::ClaimID(int id, void *object)
{
    Lock();
    void *existing = nullptr;
    if (CMapWordToPtr::Lookup(Key(id), existing)) {
        RTXDebug::Error("RTXPool::ClaimID(): ID in use!=%02xH\n", unsigned(id));
    } else {
        try {
            SetAt(Key(id), object);
        } catch (...) {
            Unlock();
            throw;
        }
    }
    Unlock();
}

void RTXBeResPool::FreeID(int id)
{
    Lock();
    RemoveKey(Key(id));
    Unlock();
}

bool RTXBeResPool::IsValidID(int id) const
{
    Lock();
    void *object = nullptr;
    bool found = CMapWordToPtr::Lookup(Key(id), object) != 0;
    Unlock();
    return found;
}

int RTXBeResPool::Size() const
{
    Lock();
    int n = GetCount();
    Unlock();
    return n;
}

void *RTXBeResPool::Lookup(int id) const
{
    Lock();
    void *object = nullptr;
    if (!CMapWordToPtr::Lookup(Key(id), object))
        object = nullptr;
    Unlock();
    return object;
}

std::vector<std::pair<int, void *>> RTXBeResPool::Snapshot() const
{
    std::vector<std::pair<int, void *>> entries;
    Lock();
    try {
        entries.reserve(size_t(GetCount()));
        unsigned long key;
        void *object;
        for (void *pos = GetStartPosition(); pos;) {
            GetNextAssoc(pos, key, object);
            entries.emplace_back(int(unsigned(key)), object);
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

void RTXBeResPool::RemoveAll()
{
    Lock();
    CMapWordToPtr::RemoveAll();
    Unlock();
}
