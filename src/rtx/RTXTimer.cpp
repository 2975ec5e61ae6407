#include "rtx/RTXTimer.h"

#include <cstdint>
#include <vector>

#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXPool.h"
#include "rtx/RTXSystem.h"

namespace {

constexpr const char *kTickDevicePath = "/dev/misc/morva/MorvaRTC";
constexpr unsigned long kResetRemoteBusCommand = 1;
// The argument the tick device's driver expects with the reset command.
constexpr uint16_t kResetRemoteBusArgument = 0x0001;

// Class-wide state, made by Init and taken down by Quit.
std::atomic<int> gTimerSem{-1};         // "timerProtSem"
std::atomic<RTXPool *> gPool{nullptr};  // the 32 timer ids
std::atomic<RTXTimerTask *> gTask{nullptr};
std::atomic<int> gGeneration{0};         // raised by every Init
RTXTimer *gTable[RTXTimer::kMaxTimers];  // guarded by the semaphore

// The thread that holds the table's semaphore and how often, so a Tick that
// schedules or destroys another timer does not wait for itself.
std::atomic<int> gHolder{0};
int gDepth = 0;  // touched only by the holder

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

RTXTimer::RTXTimer(int ticks, int periodic) : id(-1), countDown(ticks), period(0)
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
        if (locked && gTable[id] == this)
            gTable[id] = nullptr;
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
    UnlockTable();
}

int RTXTimer::Start(int ticks)
{
    if (id < 0)
        return 0;
    int value = ticks == 0 ? period.load() : ticks;
    countDown = value;
    return value;
}

int RTXTimer::Stop()
{
    if (id < 0)
        return 0;
    countDown = 0;
    return 1;
}

void RTXTimer::Period(int ticks) { period = ticks < 0 ? 0 : ticks; }

void RTXTimer::SyncTime(long long microseconds) { syncTime = microseconds; }

void RTXTimer::Pulse(int ticks)
{
    int current = countDown.load();
    if (current == 0)
        return;
    // Every change below is a compare-and-swap against the value read here:
    // when the owner has started, stopped or restarted the timer meanwhile
    // (or Tick did), the owner's value stands.
    if (ticks < current) {
        countDown.compare_exchange_strong(current, current - ticks);
        return;
    }
    Tick();
    int p = period.load();
    if (p <= 0) {
        countDown.compare_exchange_strong(current, 0);
        return;
    }
    int next = p;
    long long sync = syncTime.exchange(0);
    if (sync != 0) {
        // Re-phase: later expiries fall on the sync time plus whole periods.
        long long elapsed = (RTXSystem::Time() - sync) / RTXSystem::kTickMicros;
        next = int(p - elapsed % p);
    }
    countDown.compare_exchange_strong(current, next);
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
    ++gGeneration;
    gPool = new RTXPool(kMaxTimers, "Timer");
    auto *task = new RTXTimerTask;
    gTask = task;
    RTXTask::Schedule(task);
}

void RTXTimer::Quit()
{
    // Stops the task (it ends at its next read) and closes the device.
    delete gTask.exchange(nullptr);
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
    if (device >= 0)
        RTXDriver::Close(device);
    device = -1;
}

void RTXTimerTask::Main()
{
    while (StopFlag() == 0) {
        // Returns at the next tick (0 bytes are asked for).
        long result = RTXDriver::Read(device, nullptr, 0);
        if (result < 0) {
            // A stop that was asked for ends the loop quietly.
            if (StopFlag() == 0)
                RTXDebug::Printf("RTXTimerTask error (task stopped?) (0x%08x)\n", unsigned(result));
            return;
        }
        RTXTimer::PulseAll(1);
    }
}

int RTXTimerTask::ResetRemoteBus()
{
    uint16_t argument = kResetRemoteBusArgument;
    return RTXDriver::Control(device, kResetRemoteBusCommand, &argument, sizeof argument);
}
