// RTXSemaphore: the lock of the system, recursive for the thread that owns
// it and registered by id so the task status report can name what a task
// waits for. RTXSimpleSem: a bare counting semaphore. RTXSemaphoreBlock: the
// scope guard that takes an RTXSemaphore and gives it back.
//
// Timeouts are microseconds: 0 waits forever, -1 only polls.
//
// For the compiler's thread-safety analysis (rtx/ThreadSafety.h) an
// RTXSemaphore is a lock: Wait takes it when it returns 0, Signal gives it
// back, and an RTXSemaphoreBlock holds it for its scope. RTXSimpleSem counts
// events between threads and guards nothing, so it carries no annotation.
#pragma once

#include <atomic>

#include "rtx/ThreadSafety.h"

class RTXBeResPool;

class CAPABILITY("semaphore") RTXSemaphore {
public:
    explicit RTXSemaphore(const char *name);  // registered
    RTXSemaphore(int, const char *name);      // not registered
    ~RTXSemaphore();
    RTXSemaphore(const RTXSemaphore &) = delete;
    RTXSemaphore &operator=(const RTXSemaphore &) = delete;

    int Wait(int timeout = 0, unsigned long = 0) TRY_ACQUIRE(0);
    // Gives back one hold of the owner. Only the owner may give it back: a
    // signal from another thread is refused and logged (it would release a
    // lock that thread does not hold).
    int Signal() RELEASE();

    int ID() const { return sem; }
    const char *Name() const { return name; }
    int TaskID() const { return taskID; }
    void TraceFlag(int flag) { traceFlag = flag; }
    int Owner() const { return owner.load(); }
    int Depth() const { return depth.load(); }
    // Threads blocked in Wait() for this semaphore right now.
    int Waiting() const { return waiting.load(); }

    static void Init();
    static void Quit();
    static RTXSemaphore *GetSemaphore(int id);
    static RTXSemaphore *FindSuspendedTask(int thread);

private:
    void Make(const char *name);
    int sem = -1;
    const char *name;
    int taskID = -1;
    int traceFlag = 0;
    std::atomic<int> owner{0};
    std::atomic<int> depth{0};
    std::atomic<int> waiting{0};
    bool registered = false;

    static RTXSemaphore *classSemaphore;
    static RTXBeResPool *pool;
};

class RTXSimpleSem {
public:
    RTXSimpleSem(unsigned long count, const char *name);
    ~RTXSimpleSem();
    RTXSimpleSem(const RTXSimpleSem &) = delete;
    RTXSimpleSem &operator=(const RTXSimpleSem &) = delete;
    // One acquire with a relative timeout in microseconds; 0 (or less) polls.
    int Wait(long long timeout);
    int Signal();

private:
    int sem;
};

// The analysis takes the block as holding its semaphore from construction
// to the end of the scope. A block with a timeout may come back without it:
// such a caller checks NotLockedFlag() before touching what the semaphore
// guards (the analysis cannot follow that check). A block on null (before
// the file system's Init) takes nothing.
class SCOPED_CAPABILITY RTXSemaphoreBlock {
public:
    explicit RTXSemaphoreBlock(RTXSemaphore *semaphore, int timeout = 0) ACQUIRE(semaphore);
    ~RTXSemaphoreBlock() RELEASE();
    RTXSemaphoreBlock(const RTXSemaphoreBlock &) = delete;
    RTXSemaphoreBlock &operator=(const RTXSemaphoreBlock &) = delete;
    // 0 when the semaphore is held.
    int NotLockedFlag() const { return notLocked; }

private:
    RTXSemaphore *semaphore;
    int notLocked;
};
