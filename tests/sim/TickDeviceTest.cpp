#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "rtx/RTXDriver.h"
#include "sim/TickDevice.h"

namespace {

// Puts the shared tick device in manual mode for one test.
struct ManualTick {
    ManualTick() { sim::TickDevice::Shared()->SetManual(true); }
    ~ManualTick() { sim::TickDevice::Shared()->SetManual(false); }
};

}  // namespace

TEST(TickDevice, ManualStepDeliversExactlyN)
{
    ManualTick manual;
    auto tick = sim::TickDevice::Shared();
    int fd = RTXDriver::Open(sim::TickDevice::kPath, 0);
    ASSERT_GE(fd, 0);
    std::atomic<int> reads{0};
    platform::thread_id t = platform::Spawn("TMR:Reader", 119, [&] {
        uint32_t n;
        while (RTXDriver::Read(fd, &n, sizeof n) == sizeof n)
            ++reads;
    });
    platform::Resume(t);
    ASSERT_TRUE(tick->WaitForReader());
    for (int n : {1, 7, 291}) {
        int before = reads;
        ASSERT_TRUE(tick->Advance(n));
        EXPECT_EQ(reads - before, n);
    }
    platform::Interrupt(t);
    EXPECT_EQ(platform::Join(t, 5'000'000), B_OK);
    EXPECT_EQ(reads.load(), 1 + 7 + 291);
    RTXDriver::Close(fd);
}

TEST(TickDevice, RealTimeTicksArrive)
{
    int fd = RTXDriver::Open(sim::TickDevice::kPath, 0);
    ASSERT_GE(fd, 0);
    uint32_t n;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RTXDriver::Read(fd, &n, sizeof n), long(sizeof n));
    RTXDriver::Close(fd);
}

TEST(TickDevice, MissingDeviceFailsToOpenAndControlResetsBus)
{
    auto tick = sim::TickDevice::Shared();
    tick->SetPresent(false);
    EXPECT_LT(RTXDriver::Open(sim::TickDevice::kPath, 0), 0);
    tick->SetPresent(true);
    int fd = RTXDriver::Open(sim::TickDevice::kPath, 0);
    ASSERT_GE(fd, 0);
    int before = tick->RemoteBusResets();
    EXPECT_EQ(RTXDriver::Control(fd, 1, nullptr, 0), 0);
    EXPECT_EQ(tick->RemoteBusResets(), before + 1);
    EXPECT_LT(RTXDriver::Control(fd, 99, nullptr, 0), 0);
    RTXDriver::Close(fd);
}

// The sleeping read takes the ticks handed out while it waits and ends on
// its last tick, or earlier when asked back; a real-time sleep wakes once
// for many ticks.
TEST(TickDevice, SleepTakesTicksUntilItsLastOrUntilAskedBack)
{
    auto tick = sim::TickDevice::Shared();
    int fd = RTXDriver::Open(sim::TickDevice::kPath, 0);
    ASSERT_GE(fd, 0);
    sim::TickDevice::Sleep bad;
    EXPECT_EQ(RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, &bad, 4), B_BAD_VALUE);
    EXPECT_EQ(RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, nullptr, sizeof bad), B_BAD_VALUE);
    {
        ManualTick manual;
        struct Case {
            uint32_t maxTicks;
            int handedOut;  // ticks Advance hands out before the end
            bool askBack;   // end the sleep with kWakeSleeper
            uint32_t taken;
        } cases[] = {{0, 0, false, 0}, {5, 5, false, 5}, {9, 4, true, 4}, {sim::TickDevice::kSleepForever, 2, true, 2}};
        for (const Case &c : cases) {
            const uint64_t before = tick->TicksDelivered();
            sim::TickDevice::Sleep sleep;
            sleep.maxTicks = c.maxTicks;
            std::atomic<int> rc{1};
            std::atomic<bool> done{false};
            platform::thread_id t = platform::Spawn("TMR:Sleeper", 119, [&] {
                rc = RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, &sleep, sizeof sleep);
                done = true;
            });
            platform::Resume(t);
            if (c.maxTicks > 0) {
                ASSERT_TRUE(tick->WaitForReader());
                // Handed out one at a time: the sleeper takes each while it
                // still waits, and its last tick ends it (no reader comes
                // back for the tick after, so that Advance is not judged).
                for (int i = 0; i < c.handedOut; ++i) {
                    if (!c.askBack && i + 1 == c.handedOut)
                        (void)tick->Advance(1, 1000);
                    else
                        ASSERT_TRUE(tick->Advance(1));
                }
                if (c.askBack) {
                    EXPECT_EQ(tick->TicksPassed(), before + uint64_t(c.handedOut));
                    EXPECT_EQ(RTXDriver::Control(fd, sim::TickDevice::kWakeSleeper, nullptr, 0), B_OK);
                }
            }
            EXPECT_EQ(platform::Join(t, 5'000'000), B_OK) << c.maxTicks;
            EXPECT_TRUE(done.load());
            EXPECT_EQ(rc.load(), B_OK);
            EXPECT_EQ(sleep.taken, c.taken) << c.maxTicks;
            EXPECT_EQ(sleep.delivered, before + c.taken) << c.maxTicks;
        }
    }
    // Real time: 30 ticks (about 0.1 s) cost one wake-up, not 30: the
    // sleep ends just past the last tick's expiry, with no second look at
    // the timer (a late wake-up only makes the sleep longer).
    // A first short sleep takes any wake-up left from the cases above.
    sim::TickDevice::Sleep sleep;
    sleep.maxTicks = 1;
    ASSERT_EQ(RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, &sleep, sizeof sleep), B_OK);
    const uint64_t wakeUps = tick->WakeUps();
    sleep = {};
    sleep.maxTicks = 30;
    ASSERT_EQ(RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, &sleep, sizeof sleep), B_OK);
    EXPECT_EQ(sleep.taken, 30u);
    EXPECT_EQ(tick->WakeUps() - wakeUps, 1u);
    RTXDriver::Close(fd);
}

// A real-time sleep with no end is ended by an ask to come back and by the
// thread's interrupt, each sent once the sleeper sleeps.
TEST(TickDevice, RealTimeSleepEndsWhenAskedBackOrInterrupted)
{
    int fd = RTXDriver::Open(sim::TickDevice::kPath, 0);
    ASSERT_GE(fd, 0);
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "asked back");
        // A short sleep first takes any ask left over from elsewhere.
        sim::TickDevice::Sleep sleep;
        sleep.maxTicks = 1;
        ASSERT_EQ(RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, &sleep, sizeof sleep), B_OK);
        sleep = {};
        sleep.maxTicks = sim::TickDevice::kSleepForever;
        std::atomic<int> rc{1};
        platform::thread_id t = platform::Spawn("TMR:Sleeper", 119, [&] {
            rc = RTXDriver::Control(fd, sim::TickDevice::kSleepTicks, &sleep, sizeof sleep);
        });
        ASSERT_GT(t, 0);
        platform::Resume(t);
        platform::ThreadInfo info;
        const int64_t limit = platform::MonotonicMicros() + 5'000'000;
        while (platform::GetThreadInfo(t, &info) == B_OK && info.state != platform::ThreadState::Waiting &&
               platform::MonotonicMicros() < limit)
            std::this_thread::yield();
        if (interrupt)
            EXPECT_EQ(platform::Interrupt(t), B_OK);
        else
            EXPECT_EQ(RTXDriver::Control(fd, sim::TickDevice::kWakeSleeper, nullptr, 0), B_OK);
        ASSERT_EQ(platform::Join(t, 10'000'000), B_OK);
        EXPECT_EQ(rc.load(), interrupt ? B_INTERRUPTED : B_OK);
    }
    RTXDriver::Close(fd);
}
