// The engine's event: one waiter, sets kept until the wait, waits on the
// runtime clock (virtual here: no test sleeps for real).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zu2424rt/OsInterface.h"
#include "zu2424rt/OsSync.h"
#include "zu2424rt/OsTime.h"
#include "zu2424rt/VirtualClock.h"

namespace {

using morva::test::VirtualClockScope;

TEST(CEventTest, SetsBeforeTheWaitAreKeptAndCollapse)
{
    VirtualClockScope clock;
    CEventResult result = kCEventFailed;
    CEvent event("EventTest", &result);
    EXPECT_EQ(result, kCEventOk);

    // Nothing signalled: a wait of 0 times out at once.
    EXPECT_EQ(event.wait(0), 1);
    // A set before the wait: the wait returns 0 at once, even without limit.
    event.set();
    EXPECT_EQ(event.wait(kOsWaitForever), 0);
    // Two sets, one return; the next wait finds nothing.
    event.set();
    event.set();
    EXPECT_EQ(event.wait(kOsWaitForever), 0);
    EXPECT_EQ(event.wait(0), 1);
}

TEST(CEventTest, ASecondWaiterIsRefusedAndTheFirstIsWoken)
{
    VirtualClockScope clock;
    CEvent event;
    std::atomic<int> first{-1};
    std::thread waiter([&] { first = event.wait(kOsWaitForever); });
    VirtualClockScope::AwaitSleepers(1);

    EXPECT_EQ(event.wait(0), 2);
    EXPECT_EQ(event.wait(kOsWaitForever), 2);
    EXPECT_EQ(first.load(), -1);

    event.set();
    waiter.join();
    EXPECT_EQ(first.load(), 0);
    // The set went to the waiter: nothing is left for the next wait.
    EXPECT_EQ(event.wait(0), 1);
}

TEST(CEventTest, ATimeoutEndsWhenTheClockReachesIt)
{
    VirtualClockScope clock;
    CEvent event;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.wait(1000); });
    VirtualClockScope::AwaitSleepers(1);

    // One millisecond short: the waiter sleeps on (its deadline is ahead of
    // the clock, so it has seen the new time and gone back to sleep).
    platform::RuntimeClock::Advance(999'000);
    VirtualClockScope::AwaitSleepers(1);
    EXPECT_EQ(result.load(), -1);

    platform::RuntimeClock::Advance(1'000);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    // The event is free again for the next waiter.
    event.set();
    EXPECT_EQ(event.wait(1000), 0);
}

TEST(CEventTest, ASetWakesATimedWaitBeforeItsEnd)
{
    VirtualClockScope clock;
    CEvent event;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.wait(5000); });
    VirtualClockScope::AwaitSleepers(1);
    event.set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(CEventTest, TimersAndSleepsReadTheRuntimeClock)
{
    VirtualClockScope clock(5'000'000);
    CTimer timer("t");
    timer.start();
    platform::RuntimeClock::Advance(1'500'000);
    timer.stop();
    EXPECT_DOUBLE_EQ(timer.getElapsedTime(), 1.5);
    EXPECT_EQ(CTimer::GetFreeRunningMsec(), 6500u);
    EXPECT_EQ(CTimer::getResolution(), 1000000u);

    // An engine sleep of 8000 ms ends when the clock has moved 8000 ms.
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        OsInterface::Sleep(8000);
        woke = true;
    });
    VirtualClockScope::AwaitSleepers(1);
    EXPECT_EQ(platform::RuntimeClock::EarliestWake(), 6'500'000 + 8'000'000);
    platform::RuntimeClock::Advance(8'000'000);
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

// On the host clock, as in the running program: a set wakes a wait without
// limit, and a short timeout ends by itself.
TEST(CEventTest, TheHostClockServesTheSameWaits)
{
    ASSERT_FALSE(platform::RuntimeClock::IsVirtual());
    CEvent event;
    std::atomic<int> result{-1};
    // The two threads may each find the other waiting for a moment: the
    // waiter tries again until its wait is the one that stands.
    std::thread waiter([&] {
        int r;
        while ((r = event.wait(kOsWaitForever)) == 2)
            std::this_thread::yield();
        result = r;
    });
    // A second waiter is refused while the first one waits.
    while (event.wait(0) != 2)
        std::this_thread::yield();
    event.set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(event.wait(1), 1);
}

}  // namespace
