// The record-recovery task releases every object posted to it: the entry,
// header and region copies, whether it takes them off its queue while it
// runs or they are still queued when it stops. The region copies are
// counted through the release function; the leak check sees the others.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/DirEntry.h"
#include "model/Region.h"
#include "rtx/RTXQueue.h"
#include "rtx/RuntimeFixture.h"

namespace {

int regionsReleased = 0;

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
