#include "rtx/RTXPool.h"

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

RTXBeResPool::RTXBeResPool(const char *n) : name(n), ownsSemaphore(1), semaphore(new RTXSemaphore(n)) {}

RTXBeResPool::RTXBeResPool(RTXSemaphore *sem, const char *n) : name(n), ownsSemaphore(0), semaphore(sem) {}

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
    if (entries.count(id)) {
        RTXDebug::Error("RTXPool::ClaimID(): ID in use!=%02xH\n", unsigned(id));
    } else {
        entries[id] = object;
    }
    Unlock();
}

void RTXBeResPool::FreeID(int id)
{
    Lock();
    entries.erase(id);
    Unlock();
}

bool RTXBeResPool::IsValidID(int id) const
{
    Lock();
    bool found = entries.count(id) != 0;
    Unlock();
    return found;
}

int RTXBeResPool::Size() const
{
    Lock();
    int n = int(entries.size());
    Unlock();
    return n;
}

void *RTXBeResPool::Lookup(int id) const
{
    Lock();
    auto it = entries.find(id);
    void *object = it == entries.end() ? nullptr : it->second;
    Unlock();
    return object;
}

void RTXBeResPool::RemoveAll()
{
    Lock();
    entries.clear();
    Unlock();
}
