// The clock every runtime time read and task sleep follows: the host's
// monotonic clock, or, for tests, a virtual clock that moves only when told.
//
// While the clock is virtual, Now() returns the virtual time; Advance and
// Set move it (never backwards through Advance) and wake every sleeper whose
// end the clock has reached. SleepUntil waits for the virtual time to reach
// its deadline, for the thread to be asked to end, or for the clock to be
// made real again (then the sleep ends at once: a test tearing down must not
// leave a thread sleeping on a clock nobody moves).
//
// All of it is safe from any thread: the time is one atomic word, the
// sleepers wait on one shared cell.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Status.h"

namespace platform {

class RuntimeClock {
public:
    // One tick of the runtime's 291-per-second timer, in microseconds, as
    // the runtime's sleeps and the tick device count it.
    static constexpr int64_t kTickMicros = 3437;

    // The runtime time in microseconds.
    static int64_t Now();

    // Switches the virtual clock on at `startUs`, or back to the host clock.
    static void Virtual(bool on, int64_t startUs = 0);
    static bool IsVirtual();

    // Moves the virtual clock on by `us` (ignored when the clock is real or
    // `us` is not positive).
    static void Advance(int64_t us);
    // Places the virtual clock at `us` (ignored when the clock is real).
    static void Set(int64_t us);

    // Waits until the virtual clock reaches `deadlineUs`. B_OK when it did
    // (or when the clock was made real meanwhile), B_INTERRUPTED when the
    // thread was asked to end.
    static status_t SleepUntil(int64_t deadlineUs);
    // The same, ended early as well once `ready()` holds. `ready` is
    // checked under the clock's own lock: it may only read atomics. A
    // thread that makes it true calls Recheck afterwards.
    static status_t SleepUntil(int64_t deadlineUs, const std::function<bool()> &ready);
    // Makes every sleeper check its `ready` again.
    static void Recheck();

    // Threads waiting in SleepUntil right now.
    static int Sleepers();
    // The earliest deadline of those threads (-1: none sleeps). A sleeper
    // whose deadline the clock has passed still counts until it has woken,
    // so a test that moves the clock and waits for another thread to settle
    // waits until this is later than the clock.
    static int64_t EarliestWake();
};

}  // namespace platform
