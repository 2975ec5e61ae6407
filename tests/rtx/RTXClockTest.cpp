/*
 * Tests the runtime clock when it is replaced by a virtual one that moves only on request. A sleep
 * by the driver, whether a task or a plain thread, moves the clock itself and is recorded; a sleep
 * by another task blocks until the clock is moved to its end. Tests of blocked sleeps first wait
 * until the sleeper is counted, then move the clock. The last tests let the tick device move the
 * clock, and the VirtualClock objects make it real again when their scope ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "rtx/RuntimeFixture.h"
#include "rtx/TickFixture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

using morva::test::VirtualClock;
using morva::test::WaitUntil;

namespace {

// A task that sleeps once, by ticks or by microseconds, and notes the clock
// before and after.
class SleeperTask : public RTXTask {
public:
    // A nonzero tick count selects Sleep; with 0 the microseconds go to Sleepus.
    SleeperTask(int ticks, long long us) : RTXTask("SLP:Sleeper", 20, 0, 4096), ticks(ticks), us(us) {}
    void Main() override
    {
        before = RTXSystem::Time();
        status = ticks ? RTXTask::Sleep(ticks) : RTXTask::Sleepus(us);
        after = RTXSystem::Time();
        // Set last: a test that sees it true can rely on the status and both times being stored.
        done = true;
    }
    int ticks;
    long long us;
    std::atomic<long long> before{0}, after{0};
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
};

// A periodic timer that notes the runtime time of each firing.
class TimeNotingTimer : public RTXTimer {
public:
    TimeNotingTimer() : RTXTimer(1, 1) {}
    // Unscheduled here, while the vector that Tick appends to still exists; members are destroyed
    // after this body.
    ~TimeNotingTimer() override { Unschedule(); }
    void Tick() override { seen.push_back(RTXSystem::Time()); }
    std::vector<long long> seen;  // read after the timer task has stopped ticking it
};

}  // namespace

using ClockTest = RuntimeTest;

TEST_F(ClockTest, TimeIsTheVirtualClockWhileItIsOn)
{
    long long real = RTXSystem::Time();
    {
        VirtualClock clock(5'000'000);
        EXPECT_TRUE(RTXClock::IsVirtual());
        EXPECT_EQ(RTXSystem::Time(), 5'000'000);
        RTXClock::Advance(123);
        EXPECT_EQ(RTXSystem::Time(), 5'000'123);
        RTXClock::Advance(-50);  // never backwards through Advance
        EXPECT_EQ(RTXSystem::Time(), 5'000'123);
        // Set, unlike Advance, may move the clock backwards, even below zero.
        RTXClock::Set(-5'000'000);
        EXPECT_EQ(RTXSystem::Time(), -5'000'000);
    }
    EXPECT_FALSE(RTXClock::IsVirtual());
    EXPECT_GE(RTXSystem::Time(), real);
    RTXClock::Advance(1'000'000'000);  // ignored on the real clock
    // The ignored step was 1000 seconds and the bound is 500, so a slow run passes but an applied
    // step fails.
    EXPECT_LT(RTXSystem::Time(), real + 500'000'000);
}

TEST_F(ClockTest, TheDriversSleepsMoveTheClockAtOnceAndAreRecorded)
{
    struct Case {
        const char *what;
        int ticks;
        long long us;
        long long moved;
    };
    const Case cases[] = {
        {"800 ms in microseconds", 0, 800'000, 800'000},
        {"one second in ticks", 291, 0, 291 * RTXClock::kTickMicros},
        {"one tick", 1, 0, RTXClock::kTickMicros},
    };
    for (const Case &c : cases) {
        // A new clock for each case starts at kDefaultStart with no recorded sleeps, so the checks
        // below can use absolute values.
        VirtualClock clock;
        SleeperTask task(c.ticks, c.us);
        // Named as driver before it is scheduled; otherwise its sleep could begin as an ordinary
        // one and wait for an advance that this test does not make.
        RTXClock::Driver(&task);
        ASSERT_EQ(task.Schedule(), 0) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return task.done.load(); })) << c.what;
        EXPECT_EQ(task.status, 0) << c.what;
        EXPECT_EQ(task.after - task.before, c.moved) << c.what;
        EXPECT_EQ(RTXSystem::Time(), RTXClock::kDefaultStart + c.moved) << c.what;
        EXPECT_EQ(RTXClock::DriverSleeps(), std::vector<long long>{c.moved}) << c.what;
    }
}

TEST_F(ClockTest, ADrivingThreadIsNamedByItsId)
{
    VirtualClock clock;
    // Here the test's own thread is the driver, so its sleeps return without another thread moving
    // the clock.
    RTXClock::DriverThread(RTXTask::ActiveID());
    EXPECT_TRUE(RTXClock::IsDriver());
    EXPECT_EQ(RTXTask::Sleepus(2'500), 0);
    EXPECT_EQ(RTXTask::Sleep(2), 0);
    EXPECT_EQ(RTXSystem::Time(), RTXClock::kDefaultStart + 2'500 + 2 * RTXClock::kTickMicros);
    EXPECT_EQ(RTXClock::DriverSleeps(), (std::vector<long long>{2'500, 2 * RTXClock::kTickMicros}));
    // Zero and negative lengths do not sleep and are not recorded.
    EXPECT_EQ(RTXTask::Sleepus(0), 0);
    EXPECT_EQ(RTXTask::Sleepus(-7), 0);
    EXPECT_EQ(RTXClock::DriverSleeps().size(), 2u);
}

TEST_F(ClockTest, AnotherTasksSleepEndsOnlyWhenTheClockReachesItsEnd)
{
    VirtualClock clock;
    SleeperTask task(0, 10'000);
    ASSERT_EQ(task.Schedule(), 0);
    // The sleep's end is reckoned from the time it starts. Advancing before the task sleeps would
    // leave it waiting for a later end.
    ASSERT_TRUE(WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    // One microsecond short of the 10,000 asked for.
    RTXClock::Advance(9'999);
    // The sleeper re-checked the clock under the clock's lock and stays.
    EXPECT_EQ(RTXClock::Sleepers(), 1);
    EXPECT_FALSE(task.done.load());
    RTXClock::Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return task.done.load(); }));
    EXPECT_EQ(task.status, 0);
    EXPECT_EQ(task.after - task.before, 10'000);
    // The sleeper is not the driver, so its sleep is not recorded.
    EXPECT_TRUE(RTXClock::DriverSleeps().empty());
}

TEST_F(ClockTest, ASleeperIsReleasedWhenAskedToEndOrWhenTheClockIsMadeReal)
{
    {
        VirtualClock clock;
        // 1000 seconds of virtual time that nobody advances, so the sleep cannot run out by
        // itself.
        auto *task = new SleeperTask(0, 1'000'000'000);
        ASSERT_EQ(task->Schedule(), 0);
        ASSERT_TRUE(WaitUntil([] { return RTXClock::Sleepers() == 1; }));
        delete task;  // asks the task to end, wakes and joins it
        EXPECT_EQ(RTXClock::Sleepers(), 0);
    }
    // Declared outside the clock's scope, so the task is still asleep when the clock becomes real.
    SleeperTask task(0, 1'000'000'000);
    {
        VirtualClock clock;
        ASSERT_EQ(task.Schedule(), 0);
        ASSERT_TRUE(WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return task.done.load(); }));
    // A sleep cut short by the change to the real clock still returns 0.
    EXPECT_EQ(task.status, 0);
}

class ClockTickTest : public morva::test::TickTest {};

TEST_F(ClockTickTest, TheTickDeviceMovesTheClockOneTickPerTickTaken)
{
    VirtualClock clock;
    auto *timer = new TimeNotingTimer;
    RTXTimer::Schedule(timer);
    SleeperTask task(10, 0);
    ASSERT_EQ(task.Schedule(), 0);
    ASSERT_TRUE(WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    ASSERT_TRUE(tick->Advance(9));
    EXPECT_EQ(RTXClock::Sleepers(), 1);
    EXPECT_FALSE(task.done.load());
    ASSERT_TRUE(tick->Advance(1));
    ASSERT_TRUE(WaitUntil([&] { return task.done.load(); }));
    EXPECT_EQ(task.after - task.before, 10 * RTXClock::kTickMicros);
    // Advance returned with the timer task back at the device, so every
    // firing has run; each saw the time of its own tick.
    std::vector<long long> seen = timer->seen;
    delete timer;
    ASSERT_EQ(seen.size(), 10u);
    // The clock moves before the timers of a tick run: firing 0 sees the start plus one tick, and
    // firing 9 the start plus ten.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], RTXClock::kDefaultStart + (long long)(i + 1) * RTXClock::kTickMicros) << i;
}

TEST(ClockDevice, AdvanceOutsideManualModeMovesOnlyAVirtualClock)
{
    auto tick = sim::TickDevice::Shared();
    ASSERT_FALSE(tick->Manual());
    // On the real clock and outside manual mode there is nothing to move, so Advance returns
    // false.
    EXPECT_FALSE(tick->Advance(3));
    VirtualClock clock;
    EXPECT_TRUE(tick->Advance(3));
    EXPECT_EQ(RTXSystem::Time(), RTXClock::kDefaultStart + 3 * RTXClock::kTickMicros);
}
