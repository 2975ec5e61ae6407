#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TickFixture.h"
#include "rtx/RTXFunctionTimer.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTimer.h"
#include "support/VirtualClock.h"

using morva::test::LogCapture;
using morva::test::Logged;
using morva::test::TickTest;
using morva::test::WaitForLog;

namespace {

// Records the tick device's count at every expiry.
class RecordingTimer : public RTXTimer {
public:
    RecordingTimer(int ticks, int periodic) : RTXTimer(ticks, periodic) {}
    ~RecordingTimer() override { Unschedule(); }
    void Tick() override
    {
        fires.push_back(sim::TickDevice::Shared()->TicksDelivered() - base);
        ++count;
    }
    uint64_t base = sim::TickDevice::Shared()->TicksDelivered();
    std::vector<uint64_t> fires;  // written on the timer task, read between ticks
    std::atomic<int> count{0};
};

TEST(RTXSystemTicks, FrequencyConversions)
{
    struct Case {
        int a, b, ticks;
    } cases[] = {{20, 1, 15}, {1, 1, 291}, {10, 2, 15}, {291, 1, 1}, {1000, 1, 0}, {0, 1, 0}, {-5, 1, 0}};
    for (auto &c : cases)
        EXPECT_EQ(RTXSystem::FreqToTicks(c.a, c.b), c.ticks) << c.a << " x " << c.b;
    EXPECT_EQ(RTXSystem::TicksToFreq(291, 1), 1);
    EXPECT_EQ(RTXSystem::TicksToFreq(15, 1), 19);
    EXPECT_EQ(RTXSystem::TicksToFreq(0, 1), 0);
}

TEST_F(TickTest, OneShotTimerFiresOnItsTickOnly)
{
    RecordingTimer timer(3, 0);
    timer.Schedule();
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(timer.count, 0);
    ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(timer.count, 1);
    ASSERT_TRUE(tick->Advance(30));
    EXPECT_EQ(timer.count, 1);
    EXPECT_EQ(timer.fires, std::vector<uint64_t>({3}));
    EXPECT_EQ(timer.CountDown(), 0);
}

TEST_F(TickTest, PeriodicTimerFiresEveryPeriod)
{
    RecordingTimer timer(RTXSystem::FreqToTicks(20, 1), 1);
    timer.Schedule();
    Ticks(61);
    EXPECT_EQ(timer.fires, std::vector<uint64_t>({15, 30, 45, 60}));
}

TEST_F(TickTest, StartZeroRestartsAtThePeriod)
{
    RecordingTimer timer(9, 1);
    timer.Schedule();
    ASSERT_TRUE(tick->Advance(5));
    EXPECT_EQ(timer.Start(0), 9);
    ASSERT_TRUE(tick->Advance(8));
    EXPECT_EQ(timer.count, 0);
    ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(timer.count, 1);
    // Start with a count restarts at that count, the period stays.
    EXPECT_EQ(timer.Start(2), 2);
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(timer.count, 2);
    EXPECT_EQ(timer.CountDown(), 9);
}

TEST_F(TickTest, StopAllStopsButKeepsTimersScheduled)
{
    RecordingTimer a(4, 1), b(6, 0);
    a.Schedule();
    b.Schedule();
    RTXTimer::StopAll();
    ASSERT_TRUE(tick->Advance(20));
    EXPECT_EQ(a.count + b.count, 0);
    EXPECT_EQ(b.Start(1), 1);
    ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.Stop(), 1);
}

TEST_F(TickTest, ATimerUnscheduledByDestructionNeverFiresAgain)
{
    auto timer = std::make_unique<RecordingTimer>(1, 1);
    timer->Schedule();
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(timer->count, 2);
    int id = timer->ID();
    timer.reset();
    ASSERT_TRUE(tick->Advance(2));
    // Its id is free again.
    RecordingTimer next(1, 0);
    EXPECT_EQ(next.ID(), id);
}

TEST_F(TickTest, TheThirtyThirdTimerIsInvalid)
{
    LogCapture log;
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    for (int i = 0; i < RTXTimer::kMaxTimers; ++i) {
        timers.push_back(std::make_unique<RecordingTimer>(1, 1));
        EXPECT_EQ(timers.back()->ID(), i);
    }
    RecordingTimer extra(5, 1);
    EXPECT_EQ(extra.ID(), -1);
    EXPECT_EQ(extra.Period(), 0);
    EXPECT_EQ(extra.Start(3), 0);
    EXPECT_EQ(extra.Stop(), 0);
    RTXTimer::Schedule(&extra);
    RTXTimer::Schedule(nullptr);
    EXPECT_EQ(log.Count("INVALID TIMER!"), 2);
    ASSERT_TRUE(tick->Advance(3));
    EXPECT_EQ(extra.count, 0);
}

TEST_F(TickTest, QuitDeletesTheTimersStillScheduled)
{
    // Left for Quit: the sanitizer build reports a leak or a double delete.
    auto *timer = new RecordingTimer(2, 1);
    timer->Schedule();
    ASSERT_TRUE(tick->Advance(4));
    EXPECT_EQ(timer->count, 2);
}

// The expiry counts name each timer by the queue it posts into (else its
// class); the timer task counts its wake-ups, and those that found nothing
// due, such as the planned wake-up of a timer stopped meanwhile.
TEST_F(TickTest, ExpiriesAreCountedPerTimerAndWakeUpsPerDueTick)
{
    RTXQueue queue("TST::Tick", 64);
    RTXMessage message;
    RTXQueueTimer posting(&queue, message, 4, 1, 0);
    RecordingTimer recording(6, 1);
    posting.Schedule();
    recording.Schedule();
    // A schedule may wake the sleeping task early (counted as a wake-up
    // with nothing due): count from the first expiry on.
    ASSERT_TRUE(tick->Advance(4));
    RTXTimer::ResetCounts();
    ASSERT_TRUE(tick->Advance(20));
    // Due ticks 6 8 12 16 18 20 24, one wake-up each.
    RTXTimer::WakeCounts w = RTXTimer::TaskWakeCounts();
    EXPECT_EQ(w.wakeUps, 7u);
    EXPECT_EQ(w.idleWakeUps, 0u);
    EXPECT_EQ(w.ticks, 20u);
    std::vector<RTXTimer::ExpiryCount> counts = RTXTimer::ExpiryCounts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].name, "TST::Tick");
    EXPECT_EQ(counts[0].expiries, 5u);
    EXPECT_EQ(counts[1].name, recording.Name());
    EXPECT_EQ(counts[1].expiries, 4u);
    EXPECT_EQ(recording.count, 4);

    posting.Stop();
    recording.Stop();
    // The wake-up planned for tick 28 finds nothing due; then the task
    // sleeps until asked.
    ASSERT_TRUE(tick->Advance(10));
    w = RTXTimer::TaskWakeCounts();
    EXPECT_EQ(w.wakeUps, 8u);
    EXPECT_EQ(w.idleWakeUps, 1u);

    LogCapture log;
    RTXTimer::PrintCounts();
    EXPECT_TRUE(Logged(log, "Timer TST::Tick: 5 expiries"));
    EXPECT_TRUE(Logged(log, "Timer task: 8 wake-ups over 24 ticks, 1 with no timer due"));
}

// Timers of one period started in step run out together on the ticks that
// are whole periods of the tick device's count, whenever each was started,
// so one wake-up of the timer task serves both; each keeps its period. A
// one-shot timer is left as it was.
TEST_F(TickTest, TimersStartedInStepRunOutOnTheSameTicks)
{
    RecordingTimer early(15, 1), late(15, 1), once(7, 0);
    early.Schedule();
    once.Schedule();
    ASSERT_TRUE(tick->Advance(4));
    late.Schedule();
    uint32_t now = 0;
    ASSERT_TRUE(RTXTimer::TicksNow(&now));
    const int first = 15 - int(now % 15);
    EXPECT_EQ(early.StartInStep(), first);
    EXPECT_EQ(late.StartInStep(), first);
    EXPECT_EQ(once.StartInStep(), 0);
    EXPECT_EQ(once.CountDown(), 3);
    once.Stop();
    RTXTimer::ResetCounts();
    ASSERT_TRUE(tick->Advance(first + 30));
    const std::vector<uint64_t> due = {uint64_t(4 + first), uint64_t(19 + first), uint64_t(34 + first)};
    EXPECT_EQ(early.fires, due);
    EXPECT_EQ(late.fires, due);
    for (uint64_t at : due)
        EXPECT_EQ((early.base + at) % 15, 0u) << at;
    // Three due ticks, one wake-up each (a start may also wake the task
    // early, with nothing due).
    const RTXTimer::WakeCounts w = RTXTimer::TaskWakeCounts();
    EXPECT_EQ(w.wakeUps - w.idleWakeUps, 3u);
}

std::atomic<int> gFunctionCalls{0};
void CountCall() { ++gFunctionCalls; }

TEST_F(TickTest, FunctionTimerCallsItsFunction)
{
    gFunctionCalls = 0;
    RTXFunctionTimer timer(CountCall, 2, 1);
    RTXFunctionTimer none(nullptr, 1, 1);
    timer.Schedule();
    none.Schedule();
    ASSERT_TRUE(tick->Advance(7));
    EXPECT_EQ(gFunctionCalls, 3);
}

// A Tick may schedule and destroy other timers without waiting for the
// table it already holds.
class SpawningTimer : public RTXTimer {
public:
    SpawningTimer() : RTXTimer(1, 0) {}
    ~SpawningTimer() override { Unschedule(); }
    void Tick() override
    {
        child = std::make_unique<RecordingTimer>(2, 0);
        child->Schedule();
        doomed.reset();
    }
    std::unique_ptr<RecordingTimer> child;
    std::unique_ptr<RecordingTimer> doomed = std::make_unique<RecordingTimer>(1, 1);
};

TEST_F(TickTest, TickMayScheduleAndDestroyOtherTimers)
{
    SpawningTimer timer;
    timer.doomed->Schedule();
    timer.Schedule();
    ASSERT_TRUE(tick->Advance(3));
    ASSERT_TRUE(timer.child);
    EXPECT_EQ(timer.child->count, 1);
    EXPECT_FALSE(timer.doomed);
}

TEST_F(TickTest, ResetRemoteBusReachesTheTickDevice)
{
    int before = tick->RemoteBusResets();
    EXPECT_EQ(RTXTimer::ResetRemoteBus(), 0);
    EXPECT_EQ(tick->RemoteBusResets(), before + 1);
}

TEST_F(TickTest, StoppingAllTasksEndsTheTimerTask)
{
    LogCapture log;
    RTXTask::StopAll(1);
    EXPECT_TRUE(Logged(log, "Stopping TMR:RTXTimer"));
    // StopAll has joined the task: nobody reads the tick any more, and the
    // stop that was asked for is no error.
    EXPECT_FALSE(tick->Advance(1, 100'000));
    EXPECT_FALSE(Logged(log, "RTXTimerTask error"));
    EXPECT_FALSE(Logged(log, "did not end in time"));
}

// Re-phasing runs on the test thread through Pulse: the sync time lies 23
// and a half ticks back, so with period 10 the timer expires next after
// 10 - 23 mod 10 = 7 ticks. The half tick leaves room for the real time that
// passes between the two clock reads on a loaded machine.
TEST(RTXTimerPulse, SyncTimeRephasesTheNextExpiry)
{
    // The clock stands still between the reads, however busy the machine.
    morva::test::VirtualClock clock;
    RecordingTimer timer(10, 0);
    timer.Period(10);
    timer.SyncTime(RTXSystem::Time() - 23 * RTXSystem::kTickMicros - RTXSystem::kTickMicros / 2);
    timer.Pulse(10);
    EXPECT_EQ(timer.count, 1);
    EXPECT_EQ(timer.CountDown(), 7);
    // The sync time is used once.
    timer.Pulse(7);
    EXPECT_EQ(timer.count, 2);
    EXPECT_EQ(timer.CountDown(), 10);
}

TEST(RTXTimerPulse, PulsesOfSeveralTicksAndOneShots)
{
    RecordingTimer periodic(5, 0);
    periodic.Period(5);
    periodic.Pulse(3);
    EXPECT_EQ(periodic.CountDown(), 2);
    periodic.Pulse(4);  // more than is left: expires and restarts
    EXPECT_EQ(periodic.count, 1);
    EXPECT_EQ(periodic.CountDown(), 5);

    RecordingTimer once(2, 0);
    once.Pulse(2);
    once.Pulse(2);
    EXPECT_EQ(once.count, 1);
    EXPECT_EQ(once.CountDown(), 0);
    // Without Init there are no ids: Start and Stop refuse.
    EXPECT_EQ(once.ID(), -1);
    EXPECT_EQ(once.Start(4), 0);
}

// A Tick that restarts its own one-shot timer keeps the new count.
class RestartingTimer : public RTXTimer {
public:
    RestartingTimer() : RTXTimer(1, 0) {}
    void Tick() override
    {
        ++count;
        if (count == 1)
            restarted = Start(3);
    }
    int count = 0;
    int restarted = 0;
};

TEST_F(TickTest, TickThatRestartsItsTimerIsNotOverridden)
{
    auto *timer = new RestartingTimer;
    EXPECT_NE(timer->ID(), -1);
    timer->Schedule();
    ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(timer->restarted, 3);
    ASSERT_TRUE(tick->Advance(3));
    EXPECT_EQ(timer->count, 2);
}

// The timer task sleeps until the first timer is due; a timer started while
// it sleeps counts from its own start and wakes it when it falls due first.
TEST_F(TickTest, ATimerStartedDuringALongSleepFiresOnItsOwnTick)
{
    RecordingTimer slow(100, 0), quick(0, 0), later(0, 0);
    slow.Schedule();
    quick.Schedule();
    later.Schedule();
    ASSERT_TRUE(tick->Advance(5));  // the task sleeps towards tick 100
    struct Case {
        RecordingTimer *timer;
        int start;
        uint64_t firesAt;  // ticks after the slow timer's schedule
    } cases[] = {{&quick, 3, 8}, {&later, 40, 48}};
    ASSERT_EQ(quick.Start(3), 3);
    ASSERT_TRUE(tick->Advance(3));
    ASSERT_EQ(later.Start(40), 40);
    ASSERT_TRUE(tick->Advance(92));
    EXPECT_EQ(slow.fires, std::vector<uint64_t>({100}));
    for (const Case &c : cases)
        EXPECT_EQ(c.timer->fires, std::vector<uint64_t>({c.firesAt})) << "started with " << c.start;
    // Counts read while the task sleeps are the ticks really left.
    ASSERT_EQ(slow.Start(50), 50);
    ASSERT_TRUE(tick->Advance(20));
    EXPECT_EQ(slow.CountDown(), 30);
}

// Timers due on the same tick fire in table order, and periods stay exact
// when the task sleeps over several ticks between them.
TEST_F(TickTest, SleepingKeepsPeriodsAndOrderExact)
{
    std::vector<int> order;
    struct Noting : RecordingTimer {
        Noting(int ticks, int tag, std::vector<int> *order) : RecordingTimer(ticks, 1), tag(tag), order(order) {}
        void Tick() override
        {
            RecordingTimer::Tick();
            order->push_back(tag);
        }
        int tag;
        std::vector<int> *order;
    };
    Noting a(6, 1, &order), b(4, 2, &order), c(12, 3, &order);
    a.Schedule();
    b.Schedule();
    c.Schedule();
    ASSERT_TRUE(tick->Advance(24));  // handed out at once: the task takes them as it sleeps
    EXPECT_EQ(a.fires, std::vector<uint64_t>({6, 12, 18, 24}));
    EXPECT_EQ(b.fires, std::vector<uint64_t>({4, 8, 12, 16, 20, 24}));
    EXPECT_EQ(c.fires, std::vector<uint64_t>({12, 24}));
    EXPECT_EQ(order, std::vector<int>({2, 1, 2, 1, 2, 3, 2, 1, 2, 1, 2, 3}));
}

// In real time an idle timer task wakes when its timer is due, not on every
// tick: the device counts its wake-ups (a count, not a time, is judged).
TEST(RTXTimerRealTime, ASleepingTaskWakesOncePerExpiryNotPerTick)
{
    auto tick = sim::TickDevice::Shared();
    ASSERT_FALSE(tick->Manual());
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXQueue::Init();
    RTXTask::Init();
    RTXTimer::Init();
    {
        RecordingTimer timer(29, 1);
        uint64_t before = tick->WakeUps();
        timer.Schedule();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (timer.count < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        uint64_t wakeUps = tick->WakeUps() - before;
        int fired = timer.count;
        ASSERT_GE(fired, 3);
        // 87 ticks passed; a task woken per tick would have woken 87 times.
        // The schedule's own wake-up and a late timer's second look are all
        // that may come on top of one wake-up per expiry.
        EXPECT_LE(wakeUps, uint64_t(2 * fired + 2));
    }
    RTXTimer::Quit();
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}

class DeadDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tick = sim::TickDevice::Shared();
        tick->SetManual(true);
        tick->SetPresent(false);
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
    }
    void TearDown() override
    {
        RTXTimer::Quit();
        RTXTask::Quit();
        RTXQueue::Quit();
        RTXEvent::Quit();
        RTXSemaphore::Quit();
        tick->SetPresent(true);
        tick->SetManual(false);
    }
    std::shared_ptr<sim::TickDevice> tick;
};

TEST_F(DeadDeviceTest, NoTickDeviceLogsAndLeavesTimersDead)
{
    LogCapture log;
    RTXTimer::Init();
    EXPECT_TRUE(Logged(log, "Error opening the RTC timer - MORVA will be dead"));
    ASSERT_TRUE(WaitForLog(log, "RTXTimerTask error (task stopped?)"));
    RecordingTimer timer(1, 1);
    timer.Schedule();
    EXPECT_FALSE(tick->Advance(1, 100'000));
    EXPECT_EQ(timer.count, 0);
    EXPECT_NE(RTXTimer::ResetRemoteBus(), 0);
}

}  // namespace
