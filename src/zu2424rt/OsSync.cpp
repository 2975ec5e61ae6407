/*
 * Builds recursive locks on a host mutex and auto-reset events on the runtime clock's sleep.
 * PriorityMutex and CCriticalSection both lock through CMutex, the former changing the caller's
 * recorded priority around it. A set reaches a waiter by one of two paths: with nobody waiting it
 * stays behind as the signalled flag, and with a waiter it becomes a count in posts that the
 * sleeping thread takes. The two flags change under the status lock; posts is atomic and is taken
 * without it.
 */
#include "zu2424rt/OsSync.h"

#include <mutex>
#include <string>

#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "zu2424rt/OsInterface.h"

// ---- CMutex ----------------------------------------------------------------

struct CMutexOsData {
    std::recursive_mutex lock;
};

CMutex::CMutex(const char * /*name*/, CMutexResult *result) : mData(std::make_unique<CMutexOsData>())
{
    if (result != nullptr)
        *result = kCMutexOk;
}

CMutex::~CMutex() = default;

int32_t CMutex::obtain(uint32_t /*timeout*/) NO_THREAD_SAFETY_ANALYSIS
{
    mData->lock.lock();
    return 0;
}

bool CMutex::TryObtain() NO_THREAD_SAFETY_ANALYSIS { return mData->lock.try_lock(); }

void CMutex::release() NO_THREAD_SAFETY_ANALYSIS { mData->lock.unlock(); }

CMutexOsData *CMutex::GetOsSpecificMutexData() { return mData.get(); }

// ---- PriorityMutex -----------------------------------------------------------

PriorityMutex::PriorityMutex(const char *name, SimpleThreadPriority ceiling, CMutexResult *result)
    : CMutex(name, result)
{
    mRecord.ceiling = MapToBeOSPriority(ceiling);
}

PriorityMutex::~PriorityMutex() = default;

int32_t PriorityMutex::obtain(uint32_t timeout) NO_THREAD_SAFETY_ANALYSIS
{
    // Read before the lock is asked for, since the raise comes first and would hide the old value.
    // With a caller at 10 and a ceiling of 20, the outer obtain raises to 20 and records 10; a
    // nested one reads 20, raises nothing and only takes depth from 1 to 2.
    const int32_t before = BeOSThread::CurrentPriority();
    const bool raise = before < mRecord.ceiling;
    if (raise)
        BeOSThread::SetCurrentPriority(mRecord.ceiling);
    const int32_t r = CMutex::obtain(timeout);
    if (r != 0) {
        if (raise)
            BeOSThread::SetCurrentPriority(before);
        return r;
    }
    // Only the outermost obtain of the holder records the priority to go
    // back to: an inner one sees the raised priority and must not replace it.
    if (mRecord.depth++ == 0) {
        mRecord.ownerThreadId = OsInterface::GetCurrThreadId();
        mRecord.ownerPriority = before;
        mRecord.raised = raise;
    }
    return r;
}

void PriorityMutex::release() NO_THREAD_SAFETY_ANALYSIS
{
    // TryObtain does not count in depth, so a level taken that way can arrive here with depth 0.
    // Testing for 0 first keeps the unsigned count from wrapping; such a level, like an inner one,
    // only unlocks.
    if (mRecord.depth == 0 || --mRecord.depth > 0) {
        CMutex::release();
        return;
    }
    // Copied while the lock is still held: once it is let go, the next holder may overwrite the
    // record. The priority drops only after the unlock, so the thread never holds the lock below
    // its raised priority.
    const bool raised = mRecord.raised;
    const int32_t old = mRecord.ownerPriority;
    mRecord.raised = false;
    mRecord.ownerThreadId = -1;
    CMutex::release();
    if (raised)
        BeOSThread::SetCurrentPriority(old);
}

// ---- CCriticalSection --------------------------------------------------------

struct CCriticalSection::Holder {
    CMutex mutex{"critsec"};
};

CCriticalSection::CCriticalSection() : mHolder(std::make_unique<Holder>()) {}

CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::Enter() NO_THREAD_SAFETY_ANALYSIS { mHolder->mutex.obtain(kOsWaitForever); }

void CCriticalSection::Leave() NO_THREAD_SAFETY_ANALYSIS { mHolder->mutex.release(); }

// ---- CEvent ------------------------------------------------------------------

struct CEventOsData {
    std::string name;
    // The status lock ("EventStatusSem") and the flags it guards.
    CheckedMutex status;
    bool signalled GUARDED_BY(status) = false;
    bool waiting GUARDED_BY(status) = false;
    // The event semaphore's count: releases not yet taken by the waiter.
    std::atomic<int32_t> posts{0};

    bool TakePost()
    {
        int32_t n = posts.load(std::memory_order_acquire);
        // A failed exchange reloads n, so the test runs again on the fresh count and posts never
        // drops below 0.
        while (n > 0)
            if (posts.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel))
                return true;
        return false;
    }
};

namespace {

// Longest single sleep of a wait without limit; the wait sleeps again after.
constexpr long long kForeverChunkUs = 3600LL * 1000 * 1000;

enum class PostWait { Taken, TimedOut, Interrupted };

// Turns a sleep on the clock into a wait for one post. A post is tried for after each sleep and
// before the sleep's own result is looked at, so a set that arrives together with the limit or an
// interruption still counts as Taken.
PostWait WaitForPost(CEventOsData &d, uint32_t timeoutMs)
{
    if (d.TakePost())
        return PostWait::Taken;
    const auto posted = [&d] { return d.posts.load(std::memory_order_acquire) > 0; };
    if (timeoutMs == 0) {
        // A poll does not sleep but still passes the gate, so a thread that only polls can be
        // parked or asked to end. The second try picks up a set made while it was parked.
        if (platform::PassGate() == B_INTERRUPTED)
            return PostWait::Interrupted;
        return d.TakePost() ? PostWait::Taken : PostWait::TimedOut;
    }
    if (timeoutMs == kOsWaitForever) {
        for (;;) {
            const int s = RTXClock::Sleep(kForeverChunkUs, posted);
            if (d.TakePost())
                return PostWait::Taken;
            if (s == B_INTERRUPTED)
                return PostWait::Interrupted;
        }
    }
    // Widened before the multiplication: 5 ms gives 5000 us, but limits above 4,294,967 ms would
    // overflow 32 bits.
    const int s = RTXClock::Sleep(static_cast<long long>(timeoutMs) * 1000, posted);
    if (d.TakePost())
        return PostWait::Taken;
    return s == B_INTERRUPTED ? PostWait::Interrupted : PostWait::TimedOut;
}

}  // namespace

CEvent::CEvent(const char *name, CEventResult *result) : mData(std::make_unique<CEventOsData>())
{
    if (name != nullptr)
        mData->name = name;
    if (result != nullptr)
        *result = kCEventOk;
}

CEvent::~CEvent() = default;

CEventOsData *CEvent::GetOsSpecificData() { return mData.get(); }

int32_t CEvent::wait(uint32_t timeoutMs)
{
    CEventOsData &d = *mData;
    {
        CheckedLock<> g(d.status);
        if (d.waiting)
            return 2;
        if (d.signalled) {
            d.signalled = false;
            return 0;
        }
        // Set in the same locked section that tested signalled, so a set cannot fall between the
        // two: it either left the flag found above or will see this waiter and post.
        d.waiting = true;
    }
    const PostWait w = WaitForPost(d, timeoutMs);
    if (w == PostWait::Taken)
        return 0;
    {
        CheckedLock<> g(d.status);
        // Withdrawn before the interrupted case may throw. Left true, it would make later waits
        // return 2.
        d.waiting = false;
    }
    if (w == PostWait::Interrupted) {
        // An engine thread asked to end unwinds; any other thread sees a
        // failed wait.
        BeOSThread::ExitIfAskedToEnd();
        return 2;
    }
    return 1;
}

void CEvent::set()
{
    CEventOsData &d = *mData;
    bool waiter;
    {
        CheckedLock<> g(d.status);
        waiter = d.waiting;
        // Cleared by the setter, not by the woken thread, so a second set before that thread runs
        // is kept as signalled for the next wait instead of adding another post.
        d.waiting = false;
        if (!waiter)
            d.signalled = true;
    }
    if (waiter) {
        // Counted before Recheck, so a sleeper that tests its condition again finds the post.
        d.posts.fetch_add(1, std::memory_order_acq_rel);
        RTXClock::Recheck();
    }
}

void CEvent::setFromISR()
{
    RTXDebug::Printf("%s:%d: setFromISR not yet supported\n", __FILE__, __LINE__);
    set();
}
