/*
 * Builds an event from a counting semaphore and one stored value: Signal stores and releases, Wait
 * acquires and reads. The semaphore counts the signals but only the latest value is kept. Events
 * made while the pool exists are entered under their semaphore id, which is how the static lookups
 * find them.
 */
#include "rtx/RTXEvent.h"

#include "platform/Semaphore.h"
#include "rtx/RTXPool.h"
#include "rtx/RTXWait.h"

RTXBeResPool *RTXEvent::pool = nullptr;

RTXEvent::RTXEvent(const char *n, bool flag, bool signalled)
    : sem(platform::CreateSemaphore(signalled ? 1 : 0, n ? n : "RTXEvent")), name(n), initialState(signalled),
      secondFlag(flag)
{
    if (pool && sem > 0) {
        pool->ClaimID(sem, this);
        registered = true;
    }
}

RTXEvent::~RTXEvent()
{
    if (registered && pool)
        pool->FreeID(sem);
    if (sem > 0)
        platform::DeleteSemaphore(sem);
}

int RTXEvent::Signal(int, unsigned v)
{
    // Stored before the release, so a thread let through cannot read a value older than this
    // signal's. After signals 5 and 7 with no wait between, two waits pass and both read 7.
    value = v;
    if (platform::ReleaseSemaphore(sem) != B_OK)
        return -1;
    // Threads waiting for several objects poll a trigger, not the semaphore.
    MultipleObjectsSignalled(this);
    return 0;
}

int RTXEvent::Wait(int, unsigned, unsigned *v, int timeout)
{
    // Zero and negative swap meaning on the way to the semaphore, where 0 polls.
    int64_t t = timeout == 0 ? platform::kWaitForever : timeout < 0 ? 0 : timeout;
    status_t s = platform::AcquireSemaphore(sem, t);
    if (s == B_TIMED_OUT || s == B_WOULD_BLOCK)
        return B_TIMED_OUT;
    if (s != B_OK)
        return -1;
    if (v)
        *v = value.load();
    return 0;
}

void RTXEvent::Init()
{
    if (!pool)
        pool = new RTXBeResPool("Event");
}

void RTXEvent::Quit()
{
    RTXBeResPool *p = pool;
    // Cleared before the pool is emptied, so events destroyed later skip FreeID.
    pool = nullptr;
    if (p) {
        p->RemoveAll();
        delete p;
    }
}

RTXEvent *RTXEvent::GetEvent(int id) { return pool ? static_cast<RTXEvent *>(pool->Lookup(id)) : nullptr; }

RTXEvent *RTXEvent::FindSuspendedTask(int thread)
{
    if (!pool)
        return nullptr;
    RTXEvent *found = nullptr;
    pool->ForEach([&](int id, void *object) {
        platform::SemaphoreInfo info;
        // The walk has no early stop, so the test of found keeps the first match.
        if (!found && platform::GetSemaphoreInfo(id, &info) == B_OK && info.latestHolder == thread)
            found = static_cast<RTXEvent *>(object);
    });
    return found;
}
