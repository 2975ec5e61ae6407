/*
 * Builds a timed lock on a platform semaphore that holds one unit. The thread that acquires the
 * unit is stored in owner; unless the lock is non-recursive, its further Lock calls only raise
 * depth. Unlock lowers depth and releases the unit once no hold is left.
 */
#include "rtx/RTXMutex.h"

#include <atomic>

#include "platform/Semaphore.h"
#include "rtx/RTXException.h"

RTXMutex::RTXMutex(bool nr) : sem(platform::CreateSemaphore(1, "Some RTXMutex")), nonRecursive(nr)
{
    if (sem <= 0)
        throw RTXSystemException(ConvertOSError(sem));
}

RTXMutex::~RTXMutex() { platform::DeleteSemaphore(sem); }

// The lock primitives themselves are outside the analysis.
int RTXMutex::Lock(unsigned long ms) NO_THREAD_SAFETY_ANALYSIS
{
    int self = platform::CurrentThreadId();
    if (!nonRecursive && owner.load() == self) {
        ++depth;
        return 0;
    }
    // Milliseconds become microseconds, so 5 gives 5000 and 0 stays a poll.
    int64_t timeout = ms == 0xFFFFFFFFUL ? platform::kWaitForever : int64_t(ms) * 1000;
    status_t s = platform::AcquireSemaphore(sem, timeout);
    if (s == B_TIMED_OUT || s == B_WOULD_BLOCK)
        return -2;
    if (s != B_OK)
        return -1;
    owner = self;
    depth = 1;
    return 0;
}

int RTXMutex::Unlock() NO_THREAD_SAFETY_ANALYSIS
{
    if (--depth > 0 && !nonRecursive)
        return 0;
    // Cleared before the release, since afterwards the next holder may already have stored its own
    // id here.
    owner = 0;
    depth = 0;
    return platform::ReleaseSemaphore(sem) == B_OK ? 0 : -1;
}

long AtomicIncrement(long *value) { return std::atomic_ref<long>(*value).fetch_add(1) + 1; }

long AtomicDecrement(long *value) { return std::atomic_ref<long>(*value).fetch_sub(1) - 1; }
