/*
 * Implements a recursive lock on a one-unit platform semaphore, a bare counting semaphore and a
 * scope guard. Wait records the owning thread and its depth, and Signal releases the unit when the
 * last hold ends. Semaphores created after Init enter a registry, which is itself locked by the
 * class semaphore. Init must therefore create that semaphore before the registry, and Quit must
 * delete it after.
 */
#include "rtx/RTXSemaphore.h"

#include "platform/Semaphore.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXPool.h"

RTXSemaphore *RTXSemaphore::classSemaphore = nullptr;
RTXBeResPool *RTXSemaphore::pool = nullptr;

namespace {
// Runtime timeouts (0 forever, -1 poll, else µs) in the platform's terms.
int64_t PlatformTimeout(long long timeout)
{
    if (timeout == 0)
        return platform::kWaitForever;
    if (timeout < 0)
        return 0;
    return timeout;
}
}  // namespace

void RTXSemaphore::Make(const char *n)
{
    name = n;
    sem = platform::CreateSemaphore(1, n);
}

RTXSemaphore::RTXSemaphore(const char *n)
{
    Make(n);
    // Before Init there is no registry, so semaphores made that early stay unregistered for life.
    if (pool && sem > 0) {
        pool->ClaimID(sem, this);
        registered = true;
    }
}

RTXSemaphore::RTXSemaphore(int, const char *n) { Make(n); }

RTXSemaphore::~RTXSemaphore()
{
    if (registered && pool && this != classSemaphore)
        pool->FreeID(sem);
    if (sem > 0)
        platform::DeleteSemaphore(sem);
}

// The lock primitives themselves are outside the analysis.
int RTXSemaphore::Wait(int timeout, unsigned long) NO_THREAD_SAFETY_ANALYSIS
{
    int self = platform::CurrentThreadId();
    // Only the owning thread can find its own id here, so this test needs no lock. A nested Wait
    // succeeds at once, whatever its timeout.
    if (owner.load() == self) {
        ++depth;
        return 0;
    }
    ++waiting;
    status_t s = platform::AcquireSemaphore(sem, PlatformTimeout(timeout));
    if (s == B_OK) {
        owner = self;
        depth = 1;
    }
    --waiting;
    return s;
}

int RTXSemaphore::Signal() NO_THREAD_SAFETY_ANALYSIS
{
    int self = platform::CurrentThreadId();
    if (owner.load() != self) {
        RTXDebug::Printf("RTXSemaphore::Signal(%s): not held by the caller (TID=%02xH)\n", name ? name : "?",
                         unsigned(self));
        return B_NOT_ALLOWED;
    }
    // After two Waits the first Signal lowers depth from 2 to 1 and keeps the lock; the second
    // releases it.
    if (--depth > 0)
        return 0;
    // Reset while the unit is still held, so the next owner's values cannot be overwritten.
    owner = 0;
    depth = 0;
    return platform::ReleaseSemaphore(sem);
}

void RTXSemaphore::Init()
{
    if (classSemaphore)
        return;
    classSemaphore = new RTXSemaphore(0, "SemClass");
    // The pool borrows the class semaphore; had it created its own, that would be one more
    // RTXSemaphore built before the registry exists.
    pool = new RTXBeResPool(classSemaphore, "Semaphore");
    pool->ClaimID(classSemaphore->sem, classSemaphore);
    classSemaphore->registered = true;
}

void RTXSemaphore::Quit()
{
    RTXBeResPool *p = pool;
    // Cleared first, so semaphores destroyed from now on no longer reach for the registry.
    pool = nullptr;
    if (p) {
        p->RemoveAll();
        delete p;
    }
    delete classSemaphore;
    classSemaphore = nullptr;
}

RTXSemaphore *RTXSemaphore::GetSemaphore(int id)
{
    return pool ? static_cast<RTXSemaphore *>(pool->Lookup(id)) : nullptr;
}

RTXSemaphore *RTXSemaphore::FindSuspendedTask(int thread)
{
    if (!pool)
        return nullptr;
    RTXSemaphore *found = nullptr;
    // ForEach goes in ascending id order, so the lowest id whose latest holder is the thread wins.
    // Ids the platform cannot describe are passed over.
    pool->ForEach([&](int id, void *object) {
        platform::SemaphoreInfo info;
        if (!found && platform::GetSemaphoreInfo(id, &info) == B_OK && info.latestHolder == thread)
            found = static_cast<RTXSemaphore *>(object);
    });
    return found;
}

RTXSimpleSem::RTXSimpleSem(unsigned long count, const char *name) : sem(platform::CreateSemaphore(int32_t(count), name))
{}

RTXSimpleSem::~RTXSimpleSem()
{
    if (sem > 0)
        platform::DeleteSemaphore(sem);
}

// Here 0 polls, unlike RTXSemaphore::Wait, where 0 waits forever.
int RTXSimpleSem::Wait(long long timeout) { return platform::AcquireSemaphore(sem, timeout > 0 ? timeout : 0); }

int RTXSimpleSem::Signal() { return platform::ReleaseSemaphore(sem); }

RTXSemaphoreBlock::RTXSemaphoreBlock(RTXSemaphore *s, int timeout) NO_THREAD_SAFETY_ANALYSIS : semaphore(s)
{
    // A null semaphore counts as not locked, so NotLockedFlag() gives 1 and the destructor signals
    // nothing.
    notLocked = semaphore ? semaphore->Wait(timeout) : 1;
}

RTXSemaphoreBlock::~RTXSemaphoreBlock() NO_THREAD_SAFETY_ANALYSIS
{
    if (semaphore && notLocked == 0)
        semaphore->Signal();
}
