/*
 * Runs engine loops on platform threads and keeps a process-wide list of them, guarded by one
 * lock. Construction makes the thread and lists it, Start opens its gate, and the destructor ends
 * it, unlists it and deletes the platform thread. Ending is cooperative: another thread sets the
 * die request and polls, while the loop notices it in CheckRequestToDie, clears mAlive and
 * unwinds. SleepyLoop and TriggeredServer sleep on an event between checks, so their Terminate
 * also sets that event.
 */
#include "zu2424rt/SimpleThread.h"

#include <chrono>
#include <thread>

#include "zu2424rt/OsInterface.h"
#include "zu2424rt/TwFIFOList.h"

namespace {

// The thread list refers to the threads; their creators own them. Made on
// first use and never destroyed, so a thread object may outlive the other
// static objects of the process.
struct ThreadRegistry {
    CMutex lock;
    TwFIFOList<SimpleThread> list GUARDED_BY(lock);
};

ThreadRegistry &Registry()
{
    static ThreadRegistry *registry = new ThreadRegistry;
    return *registry;
}

std::atomic<SimpleThread::DebugPrintHook> gDebugPrint{nullptr};

void DebugPrint(const char *text)
{
    // Loaded once, so a hook changed to null by another thread between the test and the call does
    // no harm.
    if (SimpleThread::DebugPrintHook hook = gDebugPrint.load(std::memory_order_acquire))
        hook(text);
}

constexpr unsigned long kStackSize = 16384;
constexpr unsigned long kPollMs = 5;
constexpr unsigned long kLeaveMs = 200;

}  // namespace

// ---- SimpleThread --------------------------------------------------------------

SimpleThread::SimpleThread(SimpleThreadPriority priority, unsigned long stackSize)
    : mThread(OsInterface::CreateThread(this, stackSize))
{
    mThread->SetPriority(priority);
    ThreadRegistry &r = Registry();
    r.lock.obtain();
    r.list.PutTail(this);
    r.lock.release();
}

SimpleThread::~SimpleThread()
{
    if (IsRunning())
        SimpleThread::Terminate();
    ThreadRegistry &r = Registry();
    r.lock.obtain();
    r.list.Remove(this);
    r.lock.release();
    delete mThread;
}

int32_t SimpleThread::GetThreadId() { return mThread->GetThreadId(); }

void SimpleThread::Start()
{
    if (HasStarted())
        return;
    mThread->Resume();
    // The new thread sets the flag just before it enters Loop, so on return the loop is about to
    // run or already running.
    while (!HasStarted())
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

int32_t SimpleThread::Suspend()
{
    if (!IsRunning() || !HasStarted())
        return 1;
    return mThread->Suspend();
}

int32_t SimpleThread::Resume()
{
    // Refused before Start, because opening the platform gate here would start the thread without
    // it.
    if (!IsRunning() || !HasStarted())
        return 1;
    return mThread->Resume();
}

bool SimpleThread::IsRunning() { return mAlive.load(std::memory_order_acquire); }

void SimpleThread::Terminate()
{
    RequestDie();
    // A thread that never started runs no loop that could see the request, so waiting for it would
    // not end.
    if (!HasStarted())
        return;
    AwaitEnd();
    // mAlive turns false before the thread has unwound its stack; this pause gives it time to do
    // so.
    OsInterface::Sleep(kLeaveMs);
}

void SimpleThread::AwaitEnd()
{
    while (IsRunning()) {
        // A suspended thread cannot reach its check, so the gate is opened again on each pass,
        // even if someone closes it meanwhile.
        mThread->Resume();
        OsInterface::Sleep(kPollMs);
    }
}

void SimpleThread::CheckRequestToDie()
{
    if (DieRequested()) {
        mAlive.store(false, std::memory_order_release);
        ExitThread(0);
    }
}

void SimpleThread::ExitThread(unsigned long code)
{
    // Cleared first because the call below throws and does not come back; those polling IsRunning
    // would otherwise wait on.
    mAlive.store(false, std::memory_order_release);
    mThread->ExitThread(code);
    // The platform thread's ExitThread unwinds the calling thread.
    __builtin_unreachable();
}

void SimpleThread::SetPriority(SimpleThreadPriority level) { mThread->SetPriority(level); }

// The lock covers the search only. The caller must know by other means that the thread object
// found still exists while it is used.
SimpleThread *SimpleThread::GetThreadById(unsigned long id)
{
    ThreadRegistry &r = Registry();
    r.lock.obtain();
    SimpleThread *found = nullptr;
    for (SimpleThread *t = r.list.Head(); t != nullptr; t = r.list.GetNext(t)) {
        if (static_cast<unsigned long>(t->GetThreadId()) == id) {
            found = t;
            break;
        }
    }
    r.lock.release();
    return found;
}

void SimpleThread::TerminateAllThreads()
{
    ThreadRegistry &r = Registry();
    r.lock.obtain();
    DebugPrint("Terminating all threads ");
    // Works from the tail, so the thread made last ends first. Each is unlisted before it is
    // ended, which is what moves the loop on.
    while (SimpleThread *t = r.list.Tail()) {
        r.list.Remove(t);
        DebugPrint(">");
        t->Terminate();
    }
    DebugPrint(" ok\n");
    r.lock.release();
}

uint32_t SimpleThread::CountThreads()
{
    ThreadRegistry &r = Registry();
    r.lock.obtain();
    const uint32_t n = r.list.Size();
    r.lock.release();
    return n;
}

void SimpleThread::SetDebugPrintHook(DebugPrintHook hook) { gDebugPrint.store(hook, std::memory_order_release); }

// ---- SleepyLoop ----------------------------------------------------------------

SleepyLoop::SleepyLoop(unsigned long periodMs, SimpleThreadPriority priority)
    : SimpleThread(priority, kStackSize), mPeriod(uint32_t(periodMs))
{}

SleepyLoop::~SleepyLoop()
{
    // DoLoopStuff belongs to a class already destroyed: the thread must not
    // wake into it.
    if (IsRunning())
        SleepyLoop::Terminate();
}

void SleepyLoop::Loop()
{
    // A timeout and a set lead to the same steps, so the wait's result is dropped. The period runs
    // from the end of the work: 100 ms with 30 ms of work repeats every 130 ms.
    for (;;) {
        (void)mWake.wait(mPeriod);
        CheckRequestToDie();
        DoLoopStuff();
    }
}

void SleepyLoop::Terminate()
{
    // The request goes in before the wake. The other way round, the thread could wake, see no
    // request and sleep another full period.
    RequestDie();
    mWake.set();
    SimpleThread::Terminate();
}

// ---- TriggeredServer -------------------------------------------------------------

TriggeredServer::TriggeredServer(const char *name, SimpleThreadPriority priority, unsigned long stackSize)
    : SimpleThread(priority, stackSize), mTrigger(new CEvent(name)), mOwnsTrigger(true)
{}

TriggeredServer::~TriggeredServer()
{
    if (IsRunning())
        TriggeredServer::Terminate();
    // Deleted only after the thread was ended above, since its loop waits on this event.
    if (mOwnsTrigger)
        delete mTrigger;
    mTrigger = nullptr;
}

void TriggeredServer::Loop()
{
    // The event keeps one set at most, so several triggers during a run lead to one further
    // ProcessTrigger, which must cope with all the work that has gathered.
    for (;;) {
        (void)mTrigger->wait(kOsWaitForever);
        CheckRequestToDie();
        ProcessTrigger();
    }
}

void TriggeredServer::Terminate()
{
    RequestDie();
    if (!HasStarted())
        return;
    while (IsRunning()) {
        // The loop waits without limit, so the request alone would go unseen until the next
        // trigger.
        Trigger();
        OsInterface::Sleep(kPollMs);
    }
}

void TriggeredServer::Trigger() { mTrigger->set(); }
