#include "zu2424rt/OsThread.h"

#include <cstdio>

#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "zu2424rt/ZuCheck.h"

const int32_t g_thread_priorities[kSimpleThreadPriorityCount] = {1, 5, 10, 15, 20, 90};

namespace {

// The name counter: the first engine thread of the process is "TL id 0".
std::atomic<uint32_t> gThreadCounter{0};

thread_local BeOSThread *tCurrent = nullptr;
// The logical priority of a thread that is not an engine thread.
thread_local int32_t tHostPriority = kOsNormalPriority;

}  // namespace

int32_t MapToBeOSPriority(SimpleThreadPriority level)
{
    int32_t i = int32_t(level);
    if (i < 0)
        i = 0;
    if (i >= kSimpleThreadPriorityCount)
        i = kSimpleThreadPriorityCount - 1;
    return g_thread_priorities[i];
}

BeOSThread::BeOSThread(OsThreadRunner *owner, unsigned long /*stackSize*/) : mOwner(owner)
{
    const uint32_t number = gThreadCounter.fetch_add(1, std::memory_order_relaxed);
    char name[32];
    std::snprintf(name, sizeof name, "TL id %lX", static_cast<unsigned long>(number));
    const platform::thread_id id = platform::Spawn(name, kOsNormalPriority, [this] { Run(); });
    mThreadId = id >= 0 ? id : -1;
}

BeOSThread::~BeOSThread()
{
    if (mThreadId < 0)
        return;
    platform::Interrupt(mThreadId);
    // A thread deleting its own object cannot join itself: it unwinds at its
    // next engine wait instead.
    if (tCurrent != this)
        platform::Join(mThreadId, platform::kWaitForever);
}

void BeOSThread::Run()
{
    tCurrent = this;
    if (mOwner != nullptr) {
        mOwner->MarkStarted();
        try {
            mOwner->Loop();
            RTXDebug::Printf("%s:%d: SimpleThread should never exit Loop: call ExitThread\n", __FILE__, __LINE__);
        } catch (const OsThreadExit &) {
            // The thread ended itself or was asked to end.
        }
    }
    tCurrent = nullptr;
}

int32_t BeOSThread::Resume()
{
    if (mThreadId < 0)
        return 1;
    return platform::Resume(mThreadId) == B_OK ? 0 : 1;
}

int32_t BeOSThread::Suspend()
{
    if (mThreadId < 0)
        return 1;
    return platform::Suspend(mThreadId) == B_OK ? 0 : 1;
}

int32_t BeOSThread::SetPriority(SimpleThreadPriority level)
{
    if (mThreadId < 0)
        return 1;
    const int32_t priority = MapToBeOSPriority(level);
    mPriority.store(priority, std::memory_order_release);
    return platform::SetPriority(mThreadId, priority) == B_OK ? 0 : 1;
}

void BeOSThread::ExitThread(unsigned long code)
{
    // Only the thread itself can end itself.
    ZU_CHECK(tCurrent == this);
    throw OsThreadExit{code};
}

BeOSThread *BeOSThread::Current() { return tCurrent; }

void BeOSThread::PassGate()
{
    if (platform::PassGate() == B_INTERRUPTED)
        ExitIfAskedToEnd();
}

void BeOSThread::ExitIfAskedToEnd()
{
    if (tCurrent != nullptr && platform::IsInterrupted())
        throw OsThreadExit{0};
}

int32_t BeOSThread::CurrentPriority() { return tCurrent != nullptr ? tCurrent->Priority() : tHostPriority; }

void BeOSThread::SetCurrentPriority(int32_t priority)
{
    if (tCurrent == nullptr) {
        tHostPriority = priority;
        return;
    }
    tCurrent->mPriority.store(priority, std::memory_order_release);
    platform::SetPriority(tCurrent->mThreadId, priority);
}
