// The engine's platform threads.
//
// Every engine thread is a host thread made by the platform layer
// (platform/Thread.h) behind a start gate: it stays suspended until Resume.
// Linux cannot suspend a thread from outside, so Suspend closes a gate that
// the thread passes at every engine wait (OsInterface::Sleep, CEvent::wait,
// BeOSThread::PassGate); Resume opens it again.
//
// A thread ends itself with ExitThread, which unwinds its stack back to the
// entry routine (engine code never swallows that unwinding: no catch (...)
// without a rethrow on an engine thread). The destructor asks the thread to
// end, wakes it from any engine wait (each then unwinds the same way) and
// joins it; nothing is ever killed.
//
// Threads are named "TL id %lX" from one process-wide counter (the first
// "TL id 0", the eleventh "TL id A"); the kernel shows the name in the
// host's thread list.
//
// Priorities: six engine levels map to platform priorities 1, 5, 10, 15, 20
// and 90 (10 being the platform's normal). They are kept as logical values
// that the platform layer records; the host scheduling stays normal, so no
// engine thread competes with the recorder's own tasks.
#pragma once

#include <atomic>
#include <cstdint>

enum SimpleThreadPriority : int32_t {
    kSimpleThreadLowest = 0,
    kSimpleThreadLow = 1,
    kSimpleThreadNormal = 2,
    kSimpleThreadAboveNormal = 3,
    kSimpleThreadHigh = 4,
    kSimpleThreadHighest = 5,
};

inline constexpr int kSimpleThreadPriorityCount = 6;
// The platform priority of each level.
extern const int32_t g_thread_priorities[kSimpleThreadPriorityCount];
// The platform priority a thread has when nothing set one.
inline constexpr int32_t kOsNormalPriority = 10;

// The platform priority of a level; a level out of range is held at the
// nearest one.
int32_t MapToBeOSPriority(SimpleThreadPriority level);

// What a platform thread runs: the engine's thread base (SimpleThread.h)
// derives from this. The platform thread sets the started flag as it
// begins, then runs the loop, which never returns (a thread ends through
// ExitThread).
class OsThreadRunner {
public:
    virtual ~OsThreadRunner() = default;
    virtual void Loop() = 0;

    bool HasStarted() const { return mStarted.load(std::memory_order_acquire); }
    void MarkStarted() { mStarted.store(true, std::memory_order_release); }

private:
    std::atomic<bool> mStarted{false};
};

// Thrown by ExitThread and by an engine wait of a thread asked to end; the
// entry routine catches it. Not an error: the way a thread's stack unwinds.
struct OsThreadExit {
    unsigned long code = 0;
};

class OSThread {
public:
    virtual ~OSThread() = default;
    // 0 on success, 1 when there is no thread or the platform refuses.
    virtual int32_t Resume() = 0;
    virtual int32_t Suspend() = 0;
    virtual int32_t SetPriority(SimpleThreadPriority level) = 0;
    // Ends the calling thread with `code`; called by the thread itself.
    [[noreturn]] virtual void ExitThread(unsigned long code) = 0;
    virtual int32_t GetThreadId() = 0;
};

class BeOSThread : public OSThread {
public:
    // Makes the thread (suspended) for `owner`; the stack size is not used.
    BeOSThread(OsThreadRunner *owner, unsigned long stackSize);
    // Asks the thread to end, wakes it from any engine wait and joins it.
    ~BeOSThread() override;
    BeOSThread(const BeOSThread &) = delete;
    BeOSThread &operator=(const BeOSThread &) = delete;

    int32_t Resume() override;
    int32_t Suspend() override;
    int32_t SetPriority(SimpleThreadPriority level) override;
    [[noreturn]] void ExitThread(unsigned long code) override;
    // The platform (kernel) thread id; negative when no thread was made.
    int32_t GetThreadId() override { return mThreadId; }

    // The logical platform priority the thread now has.
    int32_t Priority() const { return mPriority.load(std::memory_order_acquire); }

    // The engine thread running the caller, or null on any other thread.
    static BeOSThread *Current();
    // An engine wait point: parks the caller while its thread is suspended;
    // on an engine thread asked to end, unwinds it (OsThreadExit).
    static void PassGate();
    // Unwinds the calling engine thread when it was asked to end; nothing
    // on other threads.
    static void ExitIfAskedToEnd();

    // The logical platform priority of the calling thread (an engine
    // thread's recorded one, else the platform's normal), and a change of
    // it as a priority-ceiling lock makes (recorded, never applied to the
    // host scheduling).
    static int32_t CurrentPriority();
    static void SetCurrentPriority(int32_t priority);

private:
    void Run();

    int32_t mThreadId = -1;
    OsThreadRunner *mOwner;
    std::atomic<int32_t> mPriority{kOsNormalPriority};
};
