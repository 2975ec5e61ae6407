// A request of a simulated device that blocks until the hardware raises an
// event (a card's audio interrupt, the sync card's interrupt record). The
// wait ends when the event is raised, when the calling thread is told to
// stop (the runtime's stop request wakes it), or when the unit shuts down;
// after a shut-down every wait returns at once until the point is reopened.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Status.h"
#include "platform/Thread.h"

namespace sim {

class BlockingPoint {
public:
    BlockingPoint();
    // B_OK when an event was taken, B_INTERRUPTED when the thread was told
    // to stop or the unit shut down, B_TIMED_OUT after timeoutUs
    // (platform::kWaitForever: no limit).
    //
    // Given the count of nudges (Nudges) read when the caller decided to
    // wait, a wait also ends, as if timed out, once a nudge has come since.
    status_t Wait(int64_t timeoutUs = platform::kWaitForever, uint64_t nudgesSeen = kNoNudges);
    // The same wait up to an absolute monotonic deadline (µs,
    // platform::MonotonicMicros; kWaitForever: no limit): a wait for a
    // moment known in advance ends on it, not on a timeout counted from
    // whenever the wait began.
    status_t WaitUntil(int64_t deadlineUs, uint64_t nudgesSeen = kNoNudges);
    // One event: lets one waiter (now or later) through.
    void Raise();
    // No event: every wait given an earlier count of nudges ends as if
    // timed out, so its waiter looks again at what it waits for (a card's
    // clock that began to roll: the wait is now to end at a period's end).
    void Nudge();
    uint64_t Nudges() const;
    static constexpr uint64_t kNoNudges = ~uint64_t(0);
    // Wakes every waiter and makes later waits return at once.
    void Shutdown();
    // Accepts waits again (a unit built anew).
    void Reopen();
    int Waiters() const;
    bool IsShutDown() const;

private:
    // Wait's body: `timeoutUs` relative (WaitOrPoll) or, with `absolute`,
    // a deadline (WaitFor).
    status_t WaitFor(int64_t time, bool absolute, uint64_t nudgesSeen);

    std::shared_ptr<platform::WaitCell> cell;
    // Guarded by cell->mutex.
    uint64_t pending = 0;
    uint64_t nudges = 0;
    int waiters = 0;
    bool shutDown = false;
};

}  // namespace sim
