/*
 * Supplies the runtime's time and its sleeps from either the host's monotonic clock or
 * platform::RuntimeClock's virtual one. The time calls pass straight through; the choice lies in
 * Sleep, which tries the real clock first, then the driver's shortcut, then a wait on the virtual
 * clock. Sleeping threads read the driver's identity, so it sits in atomics, while the recorded
 * sleeps have their own mutex.
 */
#include "rtx/RTXClock.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "platform/RuntimeClock.h"
#include "platform/Thread.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"

static_assert(RTXClock::kTickMicros == platform::RuntimeClock::kTickMicros);
static_assert(RTXClock::kTickMicros == RTXSystem::kTickMicros);
static_assert(RTXClock::kTickMicros == RTXTask::kTickMicros);

namespace {

std::atomic<const RTXTask *> gDriverTask{nullptr};
std::atomic<int> gDriverThread{-1};
std::mutex gSleepsMutex;
std::vector<long long> gSleeps;  // guarded by gSleepsMutex

// The cell the host clock's sleeps with a condition wait on. Never
// destroyed: a writer may still ask for a recheck while the program's
// statics go.
const std::shared_ptr<platform::WaitCell> &RecheckCell()
{
    static auto *cell = new std::shared_ptr<platform::WaitCell>(std::make_shared<platform::WaitCell>());
    return *cell;
}

}  // namespace

// The driver is dropped before the clock switches, so it has to be named after this call, not
// before it.
void RTXClock::Virtual(bool on, long long startUs)
{
    gDriverTask = nullptr;
    gDriverThread = -1;
    ClearDriverSleeps();
    platform::RuntimeClock::Virtual(on, startUs);
}

bool RTXClock::IsVirtual() { return platform::RuntimeClock::IsVirtual(); }

long long RTXClock::Now() { return platform::RuntimeClock::Now(); }

void RTXClock::Advance(long long us) { platform::RuntimeClock::Advance(us); }

void RTXClock::Set(long long us) { platform::RuntimeClock::Set(us); }

void RTXClock::Driver(const RTXTask *task) { gDriverTask = task; }

void RTXClock::DriverThread(int threadId) { gDriverThread = threadId; }

// In both tests -1 matches nobody. The task pointer is followed on each call, so a task named as
// driver must stay alive until another is named or Virtual clears it.
bool RTXClock::IsDriver()
{
    int thread = gDriverThread.load();
    if (thread != -1 && thread == platform::CurrentThreadId())
        return true;
    const RTXTask *task = gDriverTask.load();
    return task && task->ID() != -1 && task->ID() == platform::CurrentThreadId();
}

std::vector<long long> RTXClock::DriverSleeps()
{
    std::lock_guard<std::mutex> g(gSleepsMutex);
    return gSleeps;
}

void RTXClock::ClearDriverSleeps()
{
    std::lock_guard<std::mutex> g(gSleepsMutex);
    gSleeps.clear();
}

int RTXClock::Sleepers() { return platform::RuntimeClock::Sleepers(); }
long long RTXClock::EarliestWake() { return platform::RuntimeClock::EarliestWake(); }

int RTXClock::Sleep(long long us)
{
    if (us <= 0)
        return B_OK;
    if (!platform::RuntimeClock::IsVirtual())
        return platform::SleepUntil(platform::MonotonicMicros() + us);
    if (IsDriver()) {
        // The driver's sleep is the time passing: no other thread can be
        // waiting for the driver to wake, so nothing is lost by not waiting.
        if (platform::PassGate() != B_OK)
            return B_INTERRUPTED;
        {
            // Recorded before the clock moves, so a thread that Advance wakes already finds this
            // sleep. With the clock at 1,000,000, a sleep of 800,000 leaves it at 1,800,000.
            std::lock_guard<std::mutex> g(gSleepsMutex);
            gSleeps.push_back(us);
        }
        platform::RuntimeClock::Advance(us);
        return B_OK;
    }
    return platform::RuntimeClock::SleepUntil(platform::RuntimeClock::Now() + us);
}

int RTXClock::Sleep(long long us, const std::function<bool()> &until)
{
    if (us <= 0 || !until)
        return Sleep(us);
    if (!platform::RuntimeClock::IsVirtual()) {
        const std::shared_ptr<platform::WaitCell> &cell = RecheckCell();
        std::unique_lock<std::mutex> lock(cell->mutex);
        const status_t s =
            platform::WaitFor(cell, lock, platform::MonotonicMicros() + us, until, platform::ThreadState::Asleep);
        // Running out of time and until() holding both come back as B_OK; only an interruption is
        // told apart.
        return s == B_INTERRUPTED ? B_INTERRUPTED : B_OK;
    }
    if (IsDriver())
        return Sleep(us);
    const status_t s = platform::RuntimeClock::SleepUntil(platform::RuntimeClock::Now() + us, until);
    return s == B_INTERRUPTED ? B_INTERRUPTED : B_OK;
}

void RTXClock::Recheck()
{
    // Sleepers with a condition wait on this cell under the real clock and inside RuntimeClock
    // under the virtual one, so both are woken.
    RecheckCell()->WakeAll();
    platform::RuntimeClock::Recheck();
}
