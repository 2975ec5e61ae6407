// Requests that wait for a card interrupt: an interrupt lets one through, and
// a shut-down of the unit or the runtime's stop request wakes every waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "sim/CardDevice.h"
#include "sim/DeviceTable.h"
#include "sim/Unit.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

class BlockingRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath()) << "card_kind = ao\ncard_count = 1\nsync_card = 1\ndisk_count = 0\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        card = std::dynamic_pointer_cast<sim::CardDevice>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
        ASSERT_TRUE(card);
        fd = RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 1, 0);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        RTXDriver::Close(fd);
        sim::Unit::Remove();
    }
    int WaitForInterrupt()
    {
        uint32_t block[32] = {};
        return RTXDriver::Control(fd, 100, block, 32);
    }

    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::CardDevice> card;
    int fd = -1;
};

// A task that waits for the card's audio interrupt over and over, as the
// audio thread does, until it is asked to stop.
class InterruptWaiter : public RTXTask {
public:
    explicit InterruptWaiter(int fd) : RTXTask("AUD:Waiter", 117, 0, 4096), fd(fd) {}
    void Main() override
    {
        uint32_t block[32] = {};
        while (!StopFlag())
            if (RTXDriver::Control(fd, 100, block, 32) == 0)
                ++interrupts;
        ended = true;
    }
    int fd;
    std::atomic<int> interrupts{0};
    std::atomic<bool> ended{false};
};

}  // namespace

TEST_F(BlockingRequestTest, InterruptLetsOneWaiterThrough)
{
    std::atomic<int> result{1};
    std::thread t([&] { result = WaitForInterrupt(); });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));
    card->RaiseInterrupt();
    t.join();
    EXPECT_EQ(result.load(), 0);
    // An interrupt raised before anyone waits is kept for the next wait.
    card->RaiseInterrupt();
    EXPECT_EQ(WaitForInterrupt(), 0);
}

TEST_F(BlockingRequestTest, UnitShutdownWakesAPlainThread)
{
    std::atomic<int> result{0};
    std::thread t([&] { result = WaitForInterrupt(); });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));
    sim::Unit::Shutdown();
    t.join();
    EXPECT_EQ(result.load(), B_INTERRUPTED);
    // After the shut-down a request no longer blocks.
    EXPECT_EQ(WaitForInterrupt(), B_INTERRUPTED);
}

TEST_F(BlockingRequestTest, ShutdownHoldsAndStopRequestEndsATaskBlockedInARequest)
{
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXTask::Init();
    InterruptWaiter waiter(fd);
    InterruptWaiter *task = &waiter;
    ASSERT_EQ(task->Schedule(), B_OK);
    int id = task->ID();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));
    card->RaiseInterrupt();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return task->interrupts.load() == 1 && card->InterruptWaiters() == 1; }));

    // The shut-down order: every task is held, then the unit's requests
    // return. The held task stays parked instead of letting its loop spin.
    RTXTask::StopAll(0);
    sim::Unit::Shutdown();
    ASSERT_TRUE(morva::test::WaitUntil([&] {
        platform::ThreadInfo info;
        return platform::GetThreadInfo(id, &info) == B_OK && info.state == platform::ThreadState::Suspended;
    }));
    size_t requests = card->Log().Count();
    EXPECT_LE(requests, 3u);

    // The stop request ends it within the runtime's join limit.
    RTXTask::StopAll(1);
    EXPECT_TRUE(task->ended.load()) << "the task did not end within the join limit";
    EXPECT_FALSE(platform::Exists(id));
    RTXTask::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}

TEST_F(BlockingRequestTest, StopRequestWakesATaskWaitingForAnInterrupt)
{
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXTask::Init();
    InterruptWaiter waiter(fd);
    ASSERT_EQ(waiter.Schedule(), B_OK);
    int id = waiter.ID();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));
    RTXTask::StopAll(1);
    EXPECT_TRUE(waiter.ended.load());
    EXPECT_FALSE(platform::Exists(id));
    RTXTask::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}
