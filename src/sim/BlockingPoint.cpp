#include "sim/BlockingPoint.h"

namespace sim {

BlockingPoint::BlockingPoint() : cell(std::make_shared<platform::WaitCell>()) {}

status_t BlockingPoint::Wait(int64_t timeoutUs, uint64_t nudgesSeen) { return WaitFor(timeoutUs, false, nudgesSeen); }

status_t BlockingPoint::WaitUntil(int64_t deadlineUs, uint64_t nudgesSeen)
{
    return WaitFor(deadlineUs, true, nudgesSeen);
}

status_t BlockingPoint::WaitFor(int64_t time, bool absolute, uint64_t nudgesSeen)
{
    // A request is a runtime wait: a held thread parks here, even when the
    // request would return at once, so a driver loop never spins after a
    // shut-down.
    if (platform::PassGate() != B_OK)
        return B_INTERRUPTED;
    std::unique_lock<std::mutex> lock(cell->mutex);
    if (shutDown)
        return B_INTERRUPTED;
    ++waiters;
    cell->cond.notify_all();  // lets WaitForWaiter-style observers see the waiter
    const auto nudged = [&] { return nudgesSeen != kNoNudges && nudges != nudgesSeen; };
    const auto ready = [&] { return pending > 0 || shutDown || nudged(); };
    status_t s = absolute ? platform::WaitFor(cell, lock, time, ready) : platform::WaitOrPoll(cell, lock, time, ready);
    --waiters;
    if (shutDown)
        return B_INTERRUPTED;
    if (s == B_OK && pending > 0) {
        --pending;
        return B_OK;
    }
    if (s == B_OK && nudged())
        return B_TIMED_OUT;
    return s == B_WOULD_BLOCK ? B_TIMED_OUT : s;
}

void BlockingPoint::Raise()
{
    {
        std::lock_guard<std::mutex> g(cell->mutex);
        ++pending;
    }
    // Notified once the lock is free: a real-time waiter that preempts the
    // raiser on the notify does not find the lock still held by it.
    cell->cond.notify_all();
}

void BlockingPoint::Nudge()
{
    {
        std::lock_guard<std::mutex> g(cell->mutex);
        ++nudges;
    }
    cell->cond.notify_all();
}

uint64_t BlockingPoint::Nudges() const
{
    std::lock_guard<std::mutex> g(cell->mutex);
    return nudges;
}

void BlockingPoint::Shutdown()
{
    std::lock_guard<std::mutex> g(cell->mutex);
    shutDown = true;
    cell->cond.notify_all();
}

void BlockingPoint::Reopen()
{
    std::lock_guard<std::mutex> g(cell->mutex);
    shutDown = false;
    pending = 0;
}

int BlockingPoint::Waiters() const
{
    std::lock_guard<std::mutex> g(cell->mutex);
    return waiters;
}

bool BlockingPoint::IsShutDown() const
{
    std::lock_guard<std::mutex> g(cell->mutex);
    return shutDown;
}

}  // namespace sim
