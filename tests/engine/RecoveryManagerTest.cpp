// The record-recovery task releases every object posted to it: the entry,
// header and region copies, whether it takes them off its queue while it
// runs or they are still queued when it stops. It waits for its first
// resume, takes ticks before changes, and drops what waits when suspended
// with clear. The region copies are counted through the release function;
// the leak check sees the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/DirEntry.h"
#include "model/Region.h"
#include "rtx/RTXQueue.h"
#include "rtx/RuntimeFixture.h"
#include "support/WaitUntil.h"

namespace {

int regionsReleased = 0;
std::atomic<int> volumesAsked{0};
std::atomic<bool> regionWaitedAtTick{false};

bool Open() { return true; }
// The tick asks for each volume id; none is mounted.
FileVolume *CountingLookup(int id)
{
    if (id == 0 && theRecoveryManager && theRecoveryManager->PendingRegions(0, 1) > 0)
        regionWaitedAtTick = true;
    ++volumesAsked;
    return nullptr;
}

void CountingRegionRelease(void *region)
{
    ++regionsReleased;
    delete static_cast<Region *>(region);
}

class RecoveryManagerTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        savedRelease = CFTManager::RegionRelease();
        CFTManager::RegionRelease(&CountingRegionRelease);
        regionsReleased = 0;
    }
    void TearDown() override
    {
        CFTManager::RegionRelease(savedRelease);
        RuntimeTest::TearDown();
    }

    // Posts one message of each kind that carries an owned copy, and one
    // that carries none.
    static void PostEachKind()
    {
        ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_DirtyEntry, uintptr_t(new DirEntry), 0));
        auto *header = new BwavHeaderInfo(1, 2, 0, 0, 0, 48000, 3, 1, "PROJ001", 0);
        ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddBwavHeader, uintptr_t(header), 0));
        auto *region = new Region(SampleNumber(0), FileID(1), SampleNumber(0), SampleNumber(10));
        ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(region), 4, 17));
        // A region message without a copy, and a code that owns nothing.
        ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, 0, 0, 0));
        ASSERT_TRUE(CFTManager::Post(3, 0x1234, 5));
    }

    CFTManager::ReleaseFunction savedRelease = nullptr;
};

}  // namespace

TEST_F(RecoveryManagerTest, RunningTaskTakesAndReleasesEveryMessage)
{
    CFTManager::RecordRecovery(true);
    auto recovery = std::make_unique<CFTManager>();
    RTXQueue *queue = recovery->MessageQueue();
    ASSERT_EQ(recovery->Schedule(), 0);
    // The task stops itself until it is resumed after a mount.
    recovery->Resume(false);
    PostEachKind();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((queue->MessageCount() > 0 || regionsReleased == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(queue->MessageCount(), 0);
    EXPECT_EQ(regionsReleased, 1);
    recovery.reset();
    EXPECT_EQ(theRecoveryManager, nullptr);
    CFTManager::RecordRecovery(false);
}

TEST_F(RecoveryManagerTest, MessagesQueuedWhenTheTaskStopsAreReleased)
{
    CFTManager::RecordRecovery(true);
    {
        // Never scheduled: everything is still queued when it goes.
        CFTManager recovery;
        PostEachKind();
        EXPECT_EQ(recovery.MessageQueue()->MessageCount(), 5);
    }
    EXPECT_EQ(regionsReleased, 1);
    {
        // Held at its gate while messages arrive, then stopped.
        CFTManager recovery;
        ASSERT_EQ(recovery.Schedule(), 0);
        RTXTask::StopAll(0);
        PostEachKind();
    }
    EXPECT_EQ(regionsReleased, 2);
    CFTManager::RecordRecovery(false);
}

TEST_F(RecoveryManagerTest, ReleaseQueuedCountsWhatItReleases)
{
    CFTManager recovery;
    PostEachKind();
    EXPECT_EQ(recovery.ReleaseQueued(), 5);
    EXPECT_EQ(recovery.MessageQueue()->MessageCount(), 0);
    EXPECT_EQ(regionsReleased, 1);
    EXPECT_EQ(recovery.ReleaseQueued(), 0);
}

TEST_F(RecoveryManagerTest, TheTaskWaitsForResumeAndTakesTicksFirst)
{
    CFTManager::RecordRecovery(true);
    CFTManager::PlayOpen(&Open);
    CFTManager::VolumeLookup(&CountingLookup);
    volumesAsked = 0;
    regionWaitedAtTick = false;
    auto recovery = std::make_unique<CFTManager>();
    ASSERT_EQ(recovery->Schedule(), 0);
    // Stopped by its own first step: what arrives waits.
    auto *region = new Region(SampleNumber(0), FileID(1), SampleNumber(0), SampleNumber(10));
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(region), 1, 0));
    RTXMessage tick;
    tick.half[1] = CFTManager::CFT_Tick;
    ASSERT_EQ(recovery->TimerQueue()->SendMessage(tick, -1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(volumesAsked.load(), 0);
    EXPECT_EQ(recovery->MessageQueue()->MessageCount(), 1);

    // Resumed: the tick is taken before the waiting change, and asks for
    // every volume id.
    recovery->Resume(false);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return volumesAsked.load() == CFTManager::kVolumes; }));
    EXPECT_TRUE(morva::test::WaitUntil([&] { return recovery->MessageQueue()->MessageCount() == 0; }));
    EXPECT_FALSE(regionWaitedAtTick.load());

    // Suspended with clear: changes that arrive meanwhile are dropped and
    // their copies freed.
    recovery->Suspend(false);
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion,
                                 uintptr_t(new Region(SampleNumber(0), FileID(2), SampleNumber(0), SampleNumber(5))), 2,
                                 0));
    recovery->Suspend(true);
    EXPECT_EQ(recovery->MessageQueue()->MessageCount(), 0);
    EXPECT_EQ(regionsReleased, 1);
    recovery.reset();
    // The kept region went with the task.
    EXPECT_EQ(regionsReleased, 2);
    CFTManager::PlayOpen(nullptr);
    CFTManager::VolumeLookup(nullptr);
    CFTManager::RecordRecovery(false);
}
