/*
 * Serves the time from one process-wide state that holds the real-or-virtual flag, the virtual
 * time and the deadlines of waiting threads. Reading the time takes no lock, while each change to
 * it is made under the cell's mutex and then notifies the sleepers. A sleeper registers its
 * deadline, waits on the cell until the clock, the flag or its own condition lets it go, and then
 * takes its entry out again.
 */
#include "platform/RuntimeClock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace platform {

namespace {

struct ClockState {
    std::atomic<bool> isVirtual{false};
    std::atomic<int64_t> now{0};
    std::atomic<int> sleepers{0};
    // The deadlines of the threads in SleepUntil, under the cell's mutex.
    std::multiset<int64_t> deadlines;
    // Sleepers wait on this cell; the time is changed under its mutex, so a
    // sleeper that has just checked the time cannot miss the wake-up.
    std::shared_ptr<WaitCell> cell = std::make_shared<WaitCell>();
};

ClockState &State()
{
    // Never destroyed: threads may still read the clock while statics of
    // the program are torn down.
    static ClockState *state = new ClockState;
    return *state;
}

}  // namespace

int64_t RuntimeClock::Now()
{
    ClockState &s = State();
    return s.isVirtual.load(std::memory_order_acquire) ? s.now.load(std::memory_order_acquire) : MonotonicMicros();
}

void RuntimeClock::Virtual(bool on, int64_t startUs)
{
    ClockState &s = State();
    {
        std::lock_guard<std::mutex> g(s.cell->mutex);
        // The time goes in before the flag: a lock-free Now() that sees the flag set here must
        // also see startUs, not the time left from an earlier virtual run.
        s.now.store(startUs, std::memory_order_release);
        s.isVirtual.store(on, std::memory_order_release);
        s.cell->cond.notify_all();
    }
}

bool RuntimeClock::IsVirtual() { return State().isVirtual.load(std::memory_order_acquire); }

void RuntimeClock::Advance(int64_t us)
{
    ClockState &s = State();
    if (us <= 0)
        return;
    std::lock_guard<std::mutex> g(s.cell->mutex);
    // The flag changes only under this mutex, so a relaxed load is enough here.
    if (!s.isVirtual.load(std::memory_order_relaxed))
        return;
    s.now.fetch_add(us, std::memory_order_acq_rel);
    s.cell->cond.notify_all();
}

void RuntimeClock::Set(int64_t us)
{
    ClockState &s = State();
    std::lock_guard<std::mutex> g(s.cell->mutex);
    if (!s.isVirtual.load(std::memory_order_relaxed))
        return;
    s.now.store(us, std::memory_order_release);
    s.cell->cond.notify_all();
}

status_t RuntimeClock::SleepUntil(int64_t deadlineUs) { return SleepUntil(deadlineUs, nullptr); }

status_t RuntimeClock::SleepUntil(int64_t deadlineUs, const std::function<bool()> &ready)
{
    ClockState &s = State();
    std::unique_lock<std::mutex> lock(s.cell->mutex);
    s.sleepers.fetch_add(1, std::memory_order_acq_rel);
    // Two threads may share a deadline, so the set keeps duplicates and the iterator lets each
    // thread remove just its own entry.
    const auto mine = s.deadlines.insert(deadlineUs);
    s.cell->cond.notify_all();
    status_t status = WaitFor(
        s.cell, lock, kWaitForever,
        [&] {
            // A real clock meets this condition whatever the deadline, so only a virtual clock
            // holds a sleeper back.
            return !s.isVirtual.load(std::memory_order_relaxed) ||
                   s.now.load(std::memory_order_relaxed) >= deadlineUs || (ready && ready());
        },
        ThreadState::Asleep);
    s.deadlines.erase(mine);
    s.sleepers.fetch_sub(1, std::memory_order_acq_rel);
    return status;
}

void RuntimeClock::Recheck() { State().cell->WakeAll(); }

int RuntimeClock::Sleepers() { return State().sleepers.load(std::memory_order_acquire); }

int64_t RuntimeClock::EarliestWake()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> g(s.cell->mutex);
    return s.deadlines.empty() ? -1 : *s.deadlines.begin();
}

}  // namespace platform
