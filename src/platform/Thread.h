// Named threads of the host with the cooperative controls the runtime needs.
//
// Linux cannot suspend a thread from outside. Here "suspend" closes a gate
// that the thread passes at every runtime wait (semaphores, sleeps, queue and
// device waits); "interrupt" asks a thread to end: it wakes the thread out of
// any runtime wait it is blocked in, and every later wait returns
// B_INTERRUPTED at once, so the thread's loop can unwind and be joined.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Status.h"

namespace platform {

using thread_id = int32_t;

constexpr int64_t kWaitForever = INT64_MAX;

enum class ThreadState { Running = 1, Ready = 2, Receiving = 3, Asleep = 4, Suspended = 5, Waiting = 6 };

// Something a blocked thread waits on; Wake() makes every waiter re-check its
// condition (it must take the same lock the waiters hold while checking).
class Wakeable {
public:
    virtual ~Wakeable() = default;
    virtual void WakeAll() = 0;
};

// A lock and condition shared by waiters: the usual base of waitable objects.
class WaitCell : public Wakeable {
public:
    // Taking the lock once orders the wake-up after the change that called
    // for it: a waiter either checks its condition after that change or is
    // already waiting. The waiters are woken once the lock is let go, so a
    // woken one does not wake only to wait for the lock.
    void WakeAll() override
    {
        {
            std::lock_guard<std::mutex> g(mutex);
        }
        cond.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cond;
};

// The id of the calling thread (its Linux thread id).
thread_id CurrentThreadId();

// Spawns a thread that runs `body`, held at its start until Resume. The name
// is kept in full; the kernel gets at most its first 15 characters. Returns
// the new thread's id, or a negative status.
thread_id Spawn(const std::string &name, int priority, std::function<void()> body);

status_t Resume(thread_id id);
status_t Suspend(thread_id id);
status_t Interrupt(thread_id id);
// Waits up to timeoutUs (kWaitForever: no limit) for a spawned thread to end
// and reaps it. B_OK when it ended, B_TIMED_OUT when it is still running
// (it is then left to run on, detached), B_BAD_THREAD_ID when unknown.
status_t Join(thread_id id, int64_t timeoutUs);

// Waits up to timeoutUs for a suspended thread to stop running: parked at
// its gate, still held at its start, or ended (a thread no longer suspended
// counts too: nothing holds it). B_OK then, B_TIMED_OUT while it still runs,
// B_BAD_THREAD_ID when unknown. What the thread did before it parked is
// visible to the caller afterwards.
status_t WaitParked(thread_id id, int64_t timeoutUs);

bool IsInterrupted();  // the calling thread was asked to end
bool IsSuspended(thread_id id);
bool Exists(thread_id id);  // a live thread known to the platform layer
status_t SetPriority(thread_id id, int priority);
// Has the kernel schedule the thread first-in-first-out at `level` (1 to
// 99, higher first), above every thread of normal priority. B_OK;
// B_NOT_ALLOWED when the process lacks the right; B_BAD_THREAD_ID when no
// such thread lives; B_BAD_VALUE for a level out of range.
status_t SetRealTime(thread_id id, int level);
// Whether the thread is scheduled first-in-first-out, and at which level
// (0 when it is not or does not live).
int RealTimeLevelOf(thread_id id);
// Locks the process's memory, present and future, into RAM as it is first
// touched, so a real-time thread never waits for a page to be brought in
// again. Only where the process
// may lock without limit (root, the right to lock memory, or no lock
// limit): under a limit, later allocations past it would fail. B_OK when
// locked; B_NOT_ALLOWED when the process may not (nothing is locked then);
// B_ERROR when the kernel refused.
status_t LockMemory();

struct ThreadInfo {
    thread_id id = -1;
    std::string name;
    int priority = 0;
    ThreadState state = ThreadState::Running;
};
status_t GetThreadInfo(thread_id id, ThreadInfo *info);
// Records the full name of the calling thread (threads not made by Spawn).
void NameCurrentThread(const std::string &name);

// The live thread with the full name `name` (the first found when several
// share it), or B_NAME_NOT_FOUND when none does.
thread_id FindThread(const std::string &name);

// Thread mail: a 32-bit code with a few bytes of data, kept in the target's
// own mailbox until it reads it, oldest first. SendData answers B_OK;
// B_BAD_THREAD_ID when no such thread lives; B_WOULD_BLOCK when the target
// already holds kThreadMailLimit unread letters (a reader that stopped
// reading cannot make its sender grow it without end); B_BAD_VALUE for
// more than kThreadMailDataLimit bytes.
constexpr size_t kThreadMailLimit = 256;
constexpr size_t kThreadMailDataLimit = 4096;
status_t SendData(thread_id target, int32_t code, const void *data, size_t size);
// The calling thread's oldest letter: waits up to timeoutUs (kWaitForever:
// no limit; 0: only looks). B_OK with the code, the sender and the data;
// else B_WOULD_BLOCK, B_TIMED_OUT or B_INTERRUPTED and nothing is taken.
struct ThreadLetter {
    thread_id sender = -1;
    int32_t code = 0;
    std::string data;
};
status_t ReceiveData(ThreadLetter *letter, int64_t timeoutUs);
// Whether the calling thread has a letter waiting.
bool HasData();

// The calling thread passes the suspend gate (parks while suspended).
// Returns B_INTERRUPTED when the thread was asked to end, else B_OK.
status_t PassGate();

// The common blocking step of every runtime wait. Passes the gate, then waits
// on `cell` (whose mutex `lock` holds) until `ready()` is true, the absolute
// monotonic deadline (µs, kWaitForever for none) passes, or the thread is
// interrupted. Returns B_OK, B_TIMED_OUT or B_INTERRUPTED.
status_t WaitFor(const std::shared_ptr<WaitCell> &cell, std::unique_lock<std::mutex> &lock, int64_t deadlineUs,
                 const std::function<bool()> &ready, ThreadState state = ThreadState::Waiting);

// WaitFor with a relative timeout as the platform's waits take it:
// kWaitForever waits without limit; 0 (or less) only polls, passing the
// suspend gate but never waiting (B_WOULD_BLOCK when `ready()` is false);
// otherwise at most timeoutUs (B_TIMED_OUT).
status_t WaitOrPoll(const std::shared_ptr<WaitCell> &cell, std::unique_lock<std::mutex> &lock, int64_t timeoutUs,
                    const std::function<bool()> &ready, ThreadState state = ThreadState::Waiting);

// Registers what the calling thread is blocked on for waits that do not use a
// WaitCell (a poll set woken through an eventfd, say); cleared with nullptr.
void SetCurrentWaker(const std::shared_ptr<Wakeable> &waker, ThreadState state);

// Interruptible sleep until the monotonic deadline.
status_t SleepUntil(int64_t deadlineUs);

}  // namespace platform

namespace platform {
// The full name of the calling thread (as given to Spawn or NameCurrentThread;
// for other threads the kernel's name).
const std::string &CurrentThreadName();
}  // namespace platform
