// The engine's threads: the thread base SimpleThread with the process-wide
// thread list, the periodic SleepyLoop and the event-driven TriggeredServer
// (the event servers built on it are in EventServer.h).
//
// Life of a thread object: constructed (alive, not started; its platform
// thread waits suspended) -> Start (returns once the thread runs) -> die
// requested (Terminate) -> ended (the thread clears its alive flag itself
// just before it exits) -> destroyed. The owner constructs, starts and
// deletes; the engine's shut-down ends every thread (TerminateAllThreads)
// before it deletes any thread object.
//
// Every SimpleThread in existence is in one list, in order of construction,
// under one process-wide lock. TerminateAllThreads holds that lock while it
// waits for each thread to end, so a thread that is ending must not
// construct or destroy thread objects.
//
// A class that derives from a loop or a server and supplies its work
// (DoLoopStuff, ProcessTrigger, ProcessEvent) must stop the thread in its
// own destructor (Terminate) when it can be destroyed while the thread
// runs: once its part of the object is gone, the thread must not call it.
//
// Polls and fixed waits follow the runtime clock (OsInterface::Sleep), so
// in tests they run in virtual time; the start hand-shake alone polls the
// host clock, since it waits for the new thread, not for a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "zu2424rt/OsSync.h"
#include "zu2424rt/OsThread.h"

class SimpleThread : public OsThreadRunner {
public:
    // Makes the platform thread (suspended) at the given priority level and
    // puts the thread into the thread list. The stack size is not used.
    SimpleThread(SimpleThreadPriority priority, unsigned long stackSize);
    // Terminates a thread that is still alive, takes it out of the list and
    // deletes the platform thread.
    ~SimpleThread() override;
    SimpleThread(const SimpleThread &) = delete;
    SimpleThread &operator=(const SimpleThread &) = delete;

    // The platform thread's id.
    virtual int32_t GetThreadId();
    // Resumes the platform thread and returns once the thread has set its
    // started flag. A thread that has ended is not started again.
    virtual void Start();
    // Suspend or resume a thread that is alive and has started: the
    // platform's result (0 on success); 1 otherwise.
    virtual int32_t Suspend();
    virtual int32_t Resume();
    // The alive flag: set at construction, cleared by the thread as it ends.
    virtual bool IsRunning();
    // Asks the thread to end. A thread never started: returns at once.
    // Otherwise waits (5 ms polls, resuming the thread so a suspended one
    // sees the request) until it has ended, then 200 ms more so that it can
    // finish leaving.
    virtual void Terminate();
    // Called by the thread itself: ends it when a die request is set.
    virtual void CheckRequestToDie();
    // Called by the thread itself: clears the alive flag and ends the
    // thread with `code`; does not return.
    [[noreturn]] virtual void ExitThread(unsigned long code);

    void SetPriority(SimpleThreadPriority level);
    bool DieRequested() const { return mDieRequest.load(std::memory_order_acquire); }

    // The first thread in the list with that platform id, or null.
    static SimpleThread *GetThreadById(unsigned long id);
    // Takes the threads out of the list last-made first and terminates each
    // (the objects are not deleted); the list is empty afterwards.
    static void TerminateAllThreads();
    // How many thread objects exist (the length of the thread list).
    static uint32_t CountThreads();

    // Where TerminateAllThreads writes its progress; null (the default)
    // prints nothing.
    using DebugPrintHook = void (*)(const char *text);
    static void SetDebugPrintHook(DebugPrintHook hook);

protected:
    void RequestDie() { mDieRequest.store(true, std::memory_order_release); }
    // The waits after the die request, shared by the thread kinds.
    void AwaitEnd();

private:
    // Owned; deleted (which joins the thread) before the pointer changes, so
    // the thread may read it to its end.
    OSThread *mThread;
    std::atomic<bool> mAlive{true};
    std::atomic<bool> mDieRequest{false};
};

// A thread that does its work once per period: sleep the period, check for
// a die request, DoLoopStuff. The first work comes one period after Start.
// A die request wakes the sleep at once (the thread then ends without
// working), so terminating a loop does not wait out the rest of its period.
class SleepyLoop : public SimpleThread {
public:
    SleepyLoop(unsigned long periodMs, SimpleThreadPriority priority);
    ~SleepyLoop() override;

    void Loop() override;
    void Terminate() override;
    virtual void DoLoopStuff() = 0;

    unsigned long Period() const { return mPeriod; }

private:
    uint32_t mPeriod;
    CEvent mWake;  // set by Terminate only
};

// A thread that works each time it is triggered: wait for the trigger, check
// for a die request, ProcessTrigger.
class TriggeredServer : public SimpleThread {
public:
    // The name (may be null) goes to the trigger event.
    TriggeredServer(const char *name, SimpleThreadPriority priority, unsigned long stackSize);
    ~TriggeredServer() override;

    void Loop() override;
    // Asks the thread to end and triggers it every 5 ms until it has ended;
    // no further wait. A server never started: returns at once.
    void Terminate() override;
    virtual void ProcessTrigger() = 0;
    virtual void Trigger();

protected:
    CEvent *TriggerEvent() { return mTrigger; }

private:
    CEvent *mTrigger;
    bool mOwnsTrigger;
};
