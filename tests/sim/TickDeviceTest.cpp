#include <gtest/gtest.h>

#include <atomic>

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
