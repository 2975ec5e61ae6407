// A lock with a timeout in milliseconds (0xFFFFFFFF waits forever, 0 polls).
// Lock gives 0 when held, -2 on a timeout (or a poll that found it taken),
// -1 on any other failure.
// For the thread-safety analysis it is a lock: Lock takes it when it
// returns 0, Unlock gives it back.
#pragma once

#include <atomic>

#include "rtx/ThreadSafety.h"

class CAPABILITY("mutex") RTXMutex {
public:
    explicit RTXMutex(bool nonRecursive = false);
    virtual ~RTXMutex();
    RTXMutex(const RTXMutex &) = delete;
    RTXMutex &operator=(const RTXMutex &) = delete;

    virtual int Lock(unsigned long milliseconds = 0xFFFFFFFF) TRY_ACQUIRE(0);
    virtual int Unlock() RELEASE();

private:
    int sem;
    std::atomic<int> owner{0};
    std::atomic<int> depth{0};
    bool nonRecursive;
};

long AtomicIncrement(long *value);
long AtomicDecrement(long *value);
