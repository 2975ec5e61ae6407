// Small integer id pools. RTXPool hands out ids 0..size-1 (the 32 software
// timers, the 8 serial port numbers); RTXBeResPool records which runtime
// object stands on which operating-system id (tasks, queues, events,
// semaphores). Every operation holds the pool's semaphore for its whole run;
// when the semaphore cannot be had (the calling task is being ended, so its
// waits fail) the operation does nothing: no id, no object, a log line.
#pragma once

#include <utility>
#include <vector>

#include "util/CMapWordToPtr.h"

class RTXSemaphore;

class RTXPool {
public:
    RTXPool(int size, const char *name);
    RTXPool(int size, RTXSemaphore *semaphore, const char *name);
    ~RTXPool();
    RTXPool(const RTXPool &) = delete;
    RTXPool &operator=(const RTXPool &) = delete;

    int NextID();
    void ClaimID(int id);
    void FreeID(int id);
    bool IsValidID(int id) const { return id >= 0 && id < size; }
    int Count() const;

private:
    int size;
    const char *name;
    int count = 0;
    int ownsSemaphore;
    std::vector<unsigned char> inUse;
    RTXSemaphore *semaphore;
};

// A registry from operating-system ids to runtime objects: a word-to-pointer
// map (blocks of 10 entries) whose every operation holds the pool's
// semaphore. The map itself is not reachable from outside, so nothing can
// bypass the lock.
class RTXBeResPool : protected CMapWordToPtr {
public:
    explicit RTXBeResPool(const char *name);
    RTXBeResPool(RTXSemaphore *semaphore, const char *name);
    ~RTXBeResPool();
    RTXBeResPool(const RTXBeResPool &) = delete;
    RTXBeResPool &operator=(const RTXBeResPool &) = delete;

    void ClaimID(int id, void *object);
    void FreeID(int id);
    bool IsValidID(int id) const;
    int Size() const;
    // The object registered under id, or null.
    void *Lookup(int id) const;
    // Calls fn(id, object) for every entry, in ascending id order, on a
    // copy taken with the pool's semaphore held.
    template <class Fn>
    void ForEach(Fn fn) const
    {
        for (auto &[id, object] : Snapshot())
            fn(id, object);
    }
    // Empties the map.
    void RemoveAll();

private:
    std::vector<std::pair<int, void *>> Snapshot() const;
    const char *name;
    int ownsSemaphore;
    RTXSemaphore *semaphore;
};
