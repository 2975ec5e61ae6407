#include "rtx/RTXTimer.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXPool.h"
#include "rtx/RTXSystem.h"
#include "sim/TickDevice.h"

namespace {

constexpr const char *kTickDevicePath = "/dev/misc/morva/MorvaRTC";
constexpr unsigned long kResetRemoteBusCommand = 1;
// The tick device's sleeping read (sim/TickDevice.h gives the layout).
constexpr unsigned long kSleepTicksCommand = sim::TickDevice::kSleepTicks;
constexpr unsigned long kWakeSleeperCommand = sim::TickDevice::kWakeSleeper;
constexpr unsigned long kTicksPassedCommand = sim::TickDevice::kTicksPassed;
// The argument the tick device's driver expects with the reset command.
constexpr uint16_t kResetRemoteBusArgument = 0x0001;

// Class-wide state, made by Init and taken down by Quit.
std::atomic<int> gTimerSem{-1};         // "timerProtSem"
std::atomic<RTXPool *> gPool{nullptr};  // the 32 timer ids
std::atomic<RTXTimerTask *> gTask{nullptr};
// The timer task's open tick device and thread, read by owners that start
// timers: plain words, so an owner racing Quit never touches a deleted task.
std::atomic<int> gDevice{-1};
std::atomic<int> gTaskThread{-1};

// The ticks passed on the tick device (low 32 bits); false without one.
bool TicksPassed(uint32_t *ticks)
{
    int device = gDevice.load();
    uint64_t passed = 0;
    if (device < 0 || RTXDriver::Control(device, kTicksPassedCommand, &passed, sizeof passed) < 0)
        return false;
    *ticks = uint32_t(passed);
    return true;
}

void WakeTimerTask()
{
    int device = gDevice.load();
    if (device >= 0)
        (void)RTXDriver::Control(device, kWakeSleeperCommand, nullptr, 0);
}
std::atomic<int> gGeneration{0};         // raised by every Init
RTXTimer *gTable[RTXTimer::kMaxTimers];  // guarded by the semaphore

// The thread that holds the table's semaphore and how often, so a Tick that
// schedules or destroys another timer does not wait for itself.
std::atomic<int> gHolder{0};
int gDepth = 0;  // touched only by the holder

// The tick at which the sleeping timer task plans to wake, and whether it
// plans to sleep until asked (no timer running).
std::atomic<uint32_t> gPlannedWake{0};
std::atomic<bool> gSleepsUntilAsked{false};
// The tick up to which the timer task has pulsed the timers.
std::atomic<uint32_t> gPulsedTo{0};

// Expiries per timer name of the timers that have left the timer table, and
// the timer task's wake-ups. The table is short (one row per kind of timer),
// so a lookup is a scan; live timers keep their own counts.
struct CountRow {
    std::string name;
    uint64_t expiries = 0;
};
std::mutex gCountMutex;
std::vector<CountRow> gCounts;              // guarded by gCountMutex
std::atomic<uint64_t> gTaskWakeUps{0};      // written by the timer task only
std::atomic<uint64_t> gTaskIdleWakeUps{0};  // written by the timer task only
std::atomic<uint64_t> gTaskTicks{0};        // written by the timer task only
// Whether the current pulse of the timer task ran any timer out.
thread_local bool tAnyExpired = false;

// Adds `n` expiries to `name`'s row of `rows`.
template <typename Row>
void AddCount(std::vector<Row> &rows, const std::string &name, uint64_t n)
{
    if (n == 0)
        return;
    for (Row &row : rows)
        if (row.name == name) {
            row.expiries += n;
            return;
        }
    rows.push_back({name, n});
}

// True when `a` lies before `b` on the wrapping 32-bit tick count.
bool Before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

bool LockTable()
{
    int self = platform::CurrentThreadId();
    if (gHolder.load() == self) {
        ++gDepth;
        return true;
    }
    int sem = gTimerSem.load();
    if (sem < 0 || platform::AcquireSemaphore(sem) != B_OK)
        return false;
    gHolder = self;
    gDepth = 1;
    return true;
}

void UnlockTable()
{
    if (--gDepth > 0)
        return;
    gHolder = 0;
    platform::ReleaseSemaphore(gTimerSem.load());
}

}  // namespace

RTXTimer::RTXTimer(int ticks, int periodic) : id(-1), state(Pack(0, uint32_t(ticks < 0 ? 0 : ticks))), period(0)
{
    if (RTXPool *pool = gPool.load())
        id = pool->NextID();
    if (periodic && id != -1)
        period = ticks < 0 ? 0 : ticks;
    generation = gGeneration.load();
}

RTXTimer::~RTXTimer() { Unschedule(); }

void RTXTimer::Unschedule()
{
    if (id < 0)
        return;
    RTXPool *pool = gPool.load();
    if (pool && generation == gGeneration.load()) {
        bool locked = LockTable();
        if (locked && gTable[id] == this) {
            gTable[id] = nullptr;
            FoldCount();
        }
        pool->FreeID(id);
        if (locked)
            UnlockTable();
    }
    id = -1;
}

void RTXTimer::Schedule(RTXTimer *timer)
{
    RTXPool *pool = gPool.load();
    if (!timer || !pool || !pool->IsValidID(timer->id) || timer->generation != gGeneration.load() || !LockTable()) {
        RTXDebug::Printf("INVALID TIMER!\n");
        return;
    }
    gTable[timer->id] = timer;
    // The count-down runs from now, the tick the timer joins the table.
    timer->Arm(CountOf(timer->state.load()));
    UnlockTable();
}

void RTXTimer::Arm(uint32_t count)
{
    uint32_t now = 0;
    if (!TicksPassed(&now)) {
        state = Pack(StampOf(state.load()), count);
        return;
    }
    ArmFrom(now, count);
}

void RTXTimer::ArmFrom(uint32_t now, uint32_t count)
{
    state = Pack(now, count);
    if (count == 0 || gTaskThread.load() == platform::CurrentThreadId())
        return;  // the timer task plans again after its pulse
    // Read after the store: either the task's second look at the table sees
    // this count-down, or this read sees the wake-up it planned.
    if (gSleepsUntilAsked.load() || Before(now + count, gPlannedWake.load()))
        WakeTimerTask();
}

bool RTXTimer::TicksNow(uint32_t *ticks) { return TicksPassed(ticks); }

int RTXTimer::Start(int ticks)
{
    if (id < 0)
        return 0;
    int value = ticks == 0 ? period.load() : ticks;
    Arm(uint32_t(value < 0 ? 0 : value));
    return value;
}

int RTXTimer::StartInStep()
{
    const int p = period.load();
    if (id < 0 || p <= 0)
        return 0;
    uint32_t now = 0;
    if (!TicksPassed(&now)) {
        Arm(uint32_t(p));
        return p;
    }
    // Counted from the tick read here, so the expiry falls on the step.
    const int count = p - int(now % uint32_t(p));
    ArmFrom(now, uint32_t(count));
    return count;
}

int RTXTimer::Stop()
{
    if (id < 0)
        return 0;
    uint64_t s = state.load();
    state = Pack(StampOf(s), 0);
    return 1;
}

int RTXTimer::CountDown() const
{
    uint64_t s = state.load();
    int count = int(CountOf(s));
    uint32_t now = 0;
    if (count == 0 || !TicksPassed(&now))
        return count;
    uint32_t pulsed = gPulsedTo.load();
    uint32_t stamp = Before(StampOf(s), pulsed) ? pulsed : StampOf(s);
    int32_t passed = int32_t(now - stamp);
    if (passed > 0)
        count = count > passed ? count - passed : 1;  // due: runs at the task's next step
    return count;
}

void RTXTimer::Period(int ticks) { period = ticks < 0 ? 0 : ticks; }

void RTXTimer::SyncTime(long long microseconds) { syncTime = microseconds; }

void RTXTimer::Pulse(int ticks)
{
    uint64_t seen = state.load();
    Advance(seen, uint32_t(ticks < 0 ? 0 : ticks), StampOf(seen));
}

// Every change below is a compare-and-swap against the state read before:
// when the owner has started, stopped or restarted the timer meanwhile (or
// Tick did), the owner's value stands.
void RTXTimer::Advance(uint64_t seen, uint32_t ticks, uint32_t stamp)
{
    uint32_t current = CountOf(seen);
    if (current == 0)
        return;
    if (ticks < current) {
        state.compare_exchange_strong(seen, Pack(stamp, current - ticks));
        return;
    }
    Expire(seen, stamp);
}

void RTXTimer::FoldCount()
{
    const uint64_t n = expiries.exchange(0);
    if (n == 0)
        return;
    std::lock_guard<std::mutex> g(gCountMutex);
    AddCount(gCounts, countName, n);
}

void RTXTimer::Expire(uint64_t seen, uint32_t stamp)
{
    // Only the table's holder gets here: a plain increment is enough.
    tAnyExpired = true;
    const uint64_t n = expiries.load(std::memory_order_relaxed);
    if (n == 0 && countName.empty())
        countName = Name();
    expiries.store(n + 1, std::memory_order_relaxed);
    Tick();
    int p = period.load();
    if (p <= 0) {
        state.compare_exchange_strong(seen, Pack(stamp, 0));
        return;
    }
    int next = p;
    long long sync = syncTime.exchange(0);
    if (sync != 0) {
        // Re-phase: later expiries fall on the sync time plus whole periods.
        long long elapsed = (RTXSystem::Time() - sync) / RTXSystem::kTickMicros;
        next = int(p - elapsed % p);
    }
    state.compare_exchange_strong(seen, Pack(stamp, uint32_t(next)));
}

std::string RTXTimer::Name() const
{
    // The mangled class name: unique, and readable enough for a count.
    return typeid(*this).name();
}

std::vector<RTXTimer::ExpiryCount> RTXTimer::ExpiryCounts()
{
    std::vector<ExpiryCount> counts;
    const bool locked = LockTable();
    {
        std::lock_guard<std::mutex> g(gCountMutex);
        for (const CountRow &row : gCounts)
            counts.push_back({row.name, row.expiries});
    }
    if (locked) {
        for (const RTXTimer *t : gTable)
            if (t)
                AddCount(counts, t->countName, t->expiries.load());
        UnlockTable();
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const ExpiryCount &a, const ExpiryCount &b) { return a.expiries > b.expiries; });
    return counts;
}

RTXTimer::WakeCounts RTXTimer::TaskWakeCounts()
{
    WakeCounts w;
    w.wakeUps = gTaskWakeUps.load();
    w.idleWakeUps = gTaskIdleWakeUps.load();
    w.ticks = gTaskTicks.load();
    return w;
}

void RTXTimer::ResetCounts()
{
    if (LockTable()) {
        for (RTXTimer *t : gTable)
            if (t)
                t->expiries = 0;
        UnlockTable();
    }
    {
        std::lock_guard<std::mutex> g(gCountMutex);
        gCounts.clear();
    }
    gTaskWakeUps = 0;
    gTaskIdleWakeUps = 0;
    gTaskTicks = 0;
}

void RTXTimer::PrintCounts()
{
    const WakeCounts w = TaskWakeCounts();
    RTXDebug::Printf("Timer task: %llu wake-ups over %llu ticks, %llu with no timer due\n",
                     (unsigned long long)w.wakeUps, (unsigned long long)w.ticks, (unsigned long long)w.idleWakeUps);
    for (const ExpiryCount &c : ExpiryCounts()) {
        // A class name is printed as written in the code.
        int status = -1;
        char *plain = abi::__cxa_demangle(c.name.c_str(), nullptr, nullptr, &status);
        RTXDebug::Printf("Timer %s: %llu expiries\n", status == 0 && plain ? plain : c.name.c_str(),
                         (unsigned long long)c.expiries);
        std::free(plain);
    }
}

void RTXTimer::Init()
{
    if (gPool.load())
        return;
    int sem = platform::CreateSemaphore(1, "timerProtSem");
    if (sem < 0) {
        RTXDebug::Report(sem, "RTXTimer::Init", "timerProtSem");
        return;
    }
    gTimerSem = sem;
    for (RTXTimer *&t : gTable)
        t = nullptr;
    ResetCounts();
    ++gGeneration;
    gPool = new RTXPool(kMaxTimers, "Timer");
    auto *task = new RTXTimerTask;
    gTask = task;
    RTXTask::Schedule(task);
}

void RTXTimer::Quit()
{
    // Stops the task (it ends at its next read) and closes the device.
    RTXTimerTask *task = gTask.exchange(nullptr);
    delete task;
    if (task)
        PrintCounts();
    std::vector<RTXTimer *> remaining;
    if (LockTable()) {
        for (RTXTimer *&t : gTable) {
            if (t)
                remaining.push_back(t);
            t = nullptr;
        }
        UnlockTable();
    }
    for (RTXTimer *t : remaining)
        delete t;
    delete gPool.exchange(nullptr);
    int sem = gTimerSem.exchange(-1);
    if (sem >= 0)
        platform::DeleteSemaphore(sem);
}

void RTXTimer::PulseAll(int ticks)
{
    if (!LockTable())
        return;
    for (RTXTimer *t : gTable)
        if (t)
            t->Pulse(ticks);
    UnlockTable();
}

void RTXTimer::PulseAllTo(uint32_t from, uint32_t now)
{
    if (!LockTable())
        return;
    gPulsedTo = now;
    for (RTXTimer *t : gTable) {
        if (!t)
            continue;
        uint64_t seen = t->state.load();
        // A count-down counts from `from` or from its later stamp; one set
        // after `now` (its owner saw a later tick) waits for the next step.
        uint32_t stamp = Before(StampOf(seen), from) ? from : StampOf(seen);
        int32_t passed = int32_t(now - stamp);
        if (passed > 0)
            t->Advance(seen, uint32_t(passed), now);
    }
    UnlockTable();
}

uint32_t RTXTimer::TicksToNextExpiry(uint32_t now)
{
    if (!LockTable())
        return 0;
    bool any = false;
    uint32_t first = 0;
    for (RTXTimer *t : gTable) {
        if (!t)
            continue;
        uint64_t s = t->state.load();
        if (CountOf(s) == 0)
            continue;
        // A stamp before `now` is a count-down the last pulse left as it was.
        uint32_t from = Before(StampOf(s), now) ? now : StampOf(s);
        uint32_t due = from + CountOf(s);
        if (!any || Before(due, first))
            first = due;
        any = true;
    }
    UnlockTable();
    if (!any)
        return 0;
    int32_t wait = int32_t(first - now);
    return wait < 1 ? 1 : uint32_t(wait);
}

void RTXTimer::StopAll()
{
    if (!LockTable())
        return;
    for (RTXTimer *t : gTable)
        if (t)
            t->Stop();
    UnlockTable();
}

long long RTXTimer::CurrentTime() { return RTXSystem::Time(); }

int RTXTimer::ResetRemoteBus()
{
    RTXTimerTask *task = gTask.load();
    return task ? task->ResetRemoteBus() : B_NO_INIT;
}

RTXTimerTask::RTXTimerTask() : RTXTask("TMR:RTXTimer", 119, 25, 2048)
{
    device = RTXDriver::Open(kTickDevicePath, 0, 0, 0);
    if (device < 0)
        RTXDebug::Printf("Error opening the RTC timer - MORVA will be dead\n");
    gDevice = device;
}

RTXTimerTask::~RTXTimerTask()
{
    // The thread must be gone before the device closes, or its next read
    // would go to a closed descriptor.
    StopFlag(1);
    if (ID() != -1) {
        platform::Interrupt(ID());
        platform::Join(ID(), platform::kWaitForever);
    }
    gTaskThread = -1;
    gDevice = -1;
    if (device >= 0)
        RTXDriver::Close(device);
    device = -1;
}

void RTXTimerTask::Main()
{
    gTaskThread = platform::CurrentThreadId();
    // A sleep of no ticks returns at once with the count of ticks taken.
    sim::TickDevice::Sleep sleep;
    int result = RTXDriver::Control(device, kSleepTicksCommand, &sleep, sizeof sleep);
    uint32_t now = uint32_t(sleep.delivered);
    gPulsedTo = now;
    while (result >= 0 && StopFlag() == 0) {
        // Plan the wake-up, publish it, then look again: a timer started
        // between the two looks either is seen here or sees the plan and
        // wakes the task (RTXTimer::Arm).
        uint32_t wait = RTXTimer::TicksToNextExpiry(now);
        gSleepsUntilAsked = wait == 0;
        gPlannedWake = now + wait;
        uint32_t again = RTXTimer::TicksToNextExpiry(now);
        if (again != 0 && (wait == 0 || again < wait)) {
            wait = again;
            gSleepsUntilAsked = false;
            gPlannedWake = now + wait;
        }
        sleep = {};
        sleep.maxTicks = wait == 0 ? sim::TickDevice::kSleepForever : wait;
        result = RTXDriver::Control(device, kSleepTicksCommand, &sleep, sizeof sleep);
        if (result < 0)
            break;
        uint32_t from = now;
        now = uint32_t(sleep.delivered);
        tAnyExpired = false;
        RTXTimer::PulseAllTo(from, now);
        gTaskWakeUps.store(gTaskWakeUps.load() + 1);
        gTaskTicks.store(gTaskTicks.load() + uint32_t(now - from));
        if (!tAnyExpired)
            gTaskIdleWakeUps.store(gTaskIdleWakeUps.load() + 1);
    }
    // A stop that was asked for ends the loop quietly.
    if (result < 0 && StopFlag() == 0)
        RTXDebug::Printf("RTXTimerTask error (task stopped?) (0x%08x)\n", unsigned(result));
}

int RTXTimerTask::ResetRemoteBus()
{
    uint16_t argument = kResetRemoteBusArgument;
    return RTXDriver::Control(device, kResetRemoteBusCommand, &argument, sizeof argument);
}
