// The cluster stream of a disk group on a native volume: what it reserves
// and sends, what a full volume and a failed send do, and that a clearing
// request gives back what was never recorded into (fsck.fat is the judge).
#include <gtest/gtest.h>

#include <set>

#include "PatternDisk.h"
#include "engine/ClusterStream.h"
#include "filelib/FAT.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

using enginetest::PatternDisk;
using enginetest::StreamEngine;

namespace {

class ClusterStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(disk.Format(dir / "clusters.img"));
        engine.openFile = [this](FileID f) { return disk.Open(f); };
        stream.Group(1);
        stream.Volume(disk.vol.get());
        stream.Reset();
    }

    // Leaves exactly `room` free audio clusters: a filler file takes the
    // rest.
    void LeaveRoom(int room)
    {
        int total = 0;
        while (disk.vol->ReservedAudioCluster().ID() != 0)
            ++total;
        ASSERT_EQ(disk.vol->ReclaimReservedClusters(1), 0);
        ASSERT_GT(total, room);
        ASSERT_NO_FATAL_FAILURE(disk.MakeFiles({total - room}));
    }

    std::string Fsck()
    {
        (void)disk.vol->Update(1);
        return morva::test::FsckPartition(disk.img, dir / "part.img");
    }

    static int NonZero(const std::vector<ClusterID> &c)
    {
        int n = 0;
        for (const ClusterID &id : c)
            n += id.ID() != 0;
        return n;
    }

    morva::test::TempDir dir{"clusterstream"};
    PatternDisk disk;
    StreamEngine engine;
    ClusterStream stream;
};

TEST_F(ClusterStreamTest, RoomForTenSendsTenThenZerosAndThenReportsFull)
{
    ASSERT_NO_FATAL_FAILURE(LeaveRoom(10));
    ASSERT_EQ(stream.MoreClusts(1), 0);
    ASSERT_EQ(engine.clusterSends.size(), 1u);
    const auto &first = engine.clusterSends[0];
    EXPECT_EQ(first.group, 1);
    EXPECT_EQ(first.clear, 1);
    ASSERT_EQ(first.clusters.size(), 64u);
    std::set<unsigned long> distinct;
    for (int i = 0; i < 64; ++i) {
        if (i < 10) {
            EXPECT_NE(first.clusters[size_t(i)].ID(), 0u) << i;
            distinct.insert(first.clusters[size_t(i)].ID());
            EXPECT_TRUE(disk.vol->FAT()->IsValidCluster(uint32_t(disk.vol->LogicalCluster(first.clusters[size_t(i)]))));
        } else {
            EXPECT_EQ(first.clusters[size_t(i)].ID(), 0u) << i;
        }
    }
    EXPECT_EQ(distinct.size(), 10u);
    // The refill after the send found no room at all.
    EXPECT_EQ(stream.FullFlag(), 1);
    ASSERT_EQ(stream.MoreClusts(0), 0);
    ASSERT_EQ(engine.clusterSends.size(), 2u);
    EXPECT_EQ(NonZero(engine.clusterSends[1].clusters), 0);
    EXPECT_EQ(engine.clusterSends[1].clear, 0);
    EXPECT_EQ(stream.FullFlag(), 1);
}

TEST_F(ClusterStreamTest, FirstRefillLeavesTheFullFlagClearWhileRoomRemains)
{
    ASSERT_NO_FATAL_FAILURE(LeaveRoom(200));
    ASSERT_EQ(stream.MoreClusts(1), 0);
    EXPECT_EQ(NonZero(engine.clusterSends[0].clusters), 64);
    EXPECT_EQ(stream.FullFlag(), 0);  // the refill took 64 more
    EXPECT_EQ(NonZero(std::vector<ClusterID>(stream.Clusters(), stream.Clusters() + 64)), 64);
}

TEST_F(ClusterStreamTest, NoRoomSendsSixtyFourZerosAndSetsTheFlag)
{
    ASSERT_NO_FATAL_FAILURE(LeaveRoom(0));
    ASSERT_EQ(stream.MoreClusts(1), 0);
    EXPECT_EQ(NonZero(engine.clusterSends[0].clusters), 0);
    EXPECT_EQ(stream.FullFlag(), 1);
    stream.Reset();
    EXPECT_EQ(stream.FullFlag(), 0);
}

TEST_F(ClusterStreamTest, VolumeInItsReserveStopsFillingWhenTheEngineSaysSo)
{
    // This small volume is always inside the engine's reserve; an engine
    // that calls the group's volume unusable gets nothing.
    engine.bestVolume = [](int) { return -1; };
    ASSERT_EQ(stream.MoreClusts(1), 0);
    EXPECT_EQ(NonZero(engine.clusterSends[0].clusters), 0);
    EXPECT_EQ(stream.FullFlag(), 1);
    // Without a volume the cache is empty and the stream is full.
    stream.Volume(nullptr);
    engine.bestVolume = [](int) { return 0; };
    ASSERT_EQ(stream.MoreClusts(1), 0);
    EXPECT_EQ(NonZero(engine.clusterSends[1].clusters), 0);
    EXPECT_EQ(stream.FullFlag(), 1);
}

TEST_F(ClusterStreamTest, FailedSendLeavesTheCacheAndResendsIt)
{
    ASSERT_NO_FATAL_FAILURE(LeaveRoom(300));
    ASSERT_EQ(stream.MoreClusts(1), 0);
    std::vector<ClusterID> before(stream.Clusters(), stream.Clusters() + 64);
    morva::test::LogCapture log;
    engine.clusterStatus = 0x2A;
    EXPECT_EQ(stream.MoreClusts(0), 0x2A);
    EXPECT_EQ(log.Count("MoreClusters(1): [002aH] Can't send more clusters!"), 1);
    std::vector<ClusterID> after(stream.Clusters(), stream.Clusters() + 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(after[size_t(i)].ID(), before[size_t(i)].ID()) << i;
    engine.clusterStatus = 0;
    ASSERT_EQ(stream.MoreClusts(0), 0);
    ASSERT_EQ(engine.clusterSends.size(), 2u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(engine.clusterSends[1].clusters[size_t(i)].ID(), before[size_t(i)].ID()) << i;
}

TEST_F(ClusterStreamTest, ClearingRequestGivesBackWhatWasNeverRecordedInto)
{
    ASSERT_NO_FATAL_FAILURE(LeaveRoom(500));
    const unsigned long freeBefore = disk.vol->FreeKBytes(1);
    ASSERT_EQ(stream.MoreClusts(1), 0);
    ASSERT_EQ(stream.MoreClusts(0), 0);
    // 128 sent, 64 cached: all reserved, none recorded into.
    const unsigned long freeHeld = disk.vol->FreeKBytes(1);
    EXPECT_LT(freeHeld, freeBefore);
    morva::test::LogCapture log;
    MORVA_clusterDebug = 1 << 1;
    ASSERT_EQ(stream.MoreClusts(1), 0);
    MORVA_clusterDebug = 0;
    EXPECT_EQ(log.Count("MoreClusters(1): CLEAR ALL"), 1);
    EXPECT_EQ(log.Count("MoreClusters(1): CLUSTER="), 64);
    // The clear gave everything back before the fresh 64 were taken: the
    // new send starts where the first one did.
    EXPECT_EQ(engine.clusterSends[2].clusters[0].ID(), engine.clusterSends[0].clusters[0].ID());
    // Of 192 reserved only the fresh 64 are held now.
    EXPECT_GT(disk.vol->FreeKBytes(1), freeHeld);
    // When the hardware stops, what it did not record into goes back too,
    // and the disk is clean: nothing was lost or linked by the stream.
    ASSERT_EQ(disk.vol->ReclaimReservedClusters(1), 0);
    EXPECT_EQ(disk.vol->FreeKBytes(1), freeBefore);
    std::string verdict = Fsck();
    EXPECT_EQ(verdict.rfind("status 0\n", 0), 0u) << verdict;
}

}  // namespace
