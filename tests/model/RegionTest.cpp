#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ModelTestSupport.h"
#include "file/FileSystem.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "settings/Options.h"

using namespace modeltest;

// The pool is process-wide: each of these tests starts and ends with it empty.
class RegionPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Region::GlobalCount(), 0);
        ASSERT_EQ(Region::NodeCount(), 0);
    }
    void TearDown() override
    {
        for (Region *r : regions)
            delete r;
        regions.clear();
        Region::BlockLimit(0);
        EXPECT_EQ(Region::GlobalCount(), 0);
        EXPECT_EQ(Region::NodeCount(), 0);
    }
    Region *Make()
    {
        Region *r = MakeRegion(100, 10);
        if (r)
            regions.push_back(r);
        return r;
    }
    std::vector<Region *> regions;
};

TEST_F(RegionPool, BlocksOf512FirstFitAndReuse)
{
    ASSERT_EQ(Region::RegionsPerBlock(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Region::NodeCount(), 1);
    // One block, slots handed out in order.
    for (int i = 1; i < 512; ++i)
        ASSERT_EQ(regions[size_t(i)], regions[0] + i);

    Region *r513 = Make();
    ASSERT_NE(r513, nullptr);
    EXPECT_EQ(Region::NodeCount(), 2);
    EXPECT_TRUE(r513 < regions[0] || r513 >= regions[0] + 512);
    EXPECT_EQ(Region::GlobalCount(), 513);

    // A freed slot that is not the last of its block is the next one used.
    Region *victim = regions[100];
    delete victim;
    regions.erase(regions.begin() + 100);
    Region *again = Make();
    EXPECT_EQ(again, victim);

    // Emptying the second block gives it back.
    delete r513;
    regions.erase(std::find(regions.begin(), regions.end(), r513));
    EXPECT_EQ(Region::NodeCount(), 1);
}

// Many blocks: a region is given back to its own block whichever block it
// lies in, a block is released when its last region goes (any block, not
// only the newest), a freed slot is the next one used, and a new block is
// made only when every block is full.
TEST_F(RegionPool, ManyBlocksReleaseAndReuse)
{
    constexpr int kBlocks = 6, kPer = 512;
    for (int i = 0; i < kBlocks * kPer; ++i)
        ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Region::NodeCount(), kBlocks);
    // Each block's slots are contiguous: the i-th block was filled by
    // regions i*512 .. i*512+511. Empty the third block, newest first.
    for (int i = 3 * kPer - 1; i >= 2 * kPer; --i)
        delete regions[size_t(i)];
    regions.erase(regions.begin() + 2 * kPer, regions.begin() + 3 * kPer);
    EXPECT_EQ(Region::NodeCount(), kBlocks - 1);
    EXPECT_EQ(Region::GlobalCount(), (kBlocks - 1) * kPer);

    // One slot freed in each of two blocks: each is reused at once.
    for (size_t at : {size_t(10), size_t(4 * kPer + 7)}) {
        Region *victim = regions[at];
        delete victim;
        regions.erase(regions.begin() + long(at));
        Region *again = Make();
        EXPECT_EQ(again, victim);
    }
    // Two slots freed in different blocks, then two regions: both slots
    // are taken before any block is made.
    Region *a = regions[100], *b = regions[3 * kPer + 5];
    delete a;
    delete b;
    regions.erase(std::find(regions.begin(), regions.end(), a));
    regions.erase(std::find(regions.begin(), regions.end(), b));
    Region *first = Make(), *second = Make();
    EXPECT_TRUE((first == a && second == b) || (first == b && second == a));
    EXPECT_EQ(Region::NodeCount(), kBlocks - 1);
    EXPECT_NE(Make(), nullptr);
    EXPECT_EQ(Region::NodeCount(), kBlocks);
}

TEST_F(RegionPool, EmptyChainThenNewBlock)
{
    Region *a = Make();
    delete a;
    regions.clear();
    EXPECT_EQ(Region::NodeCount(), 0);
    EXPECT_NE(Make(), nullptr);
    EXPECT_EQ(Region::NodeCount(), 1);
}

TEST_F(RegionPool, ExhaustedPoolYieldsNullAndKeepsWorking)
{
    Region::BlockLimit(1);
    for (int i = 0; i < 512; ++i)
        ASSERT_NE(Make(), nullptr);
    DebugCapture log;
    Region *none = new Region(SampleNumber(0), FileID(0), SampleNumber(0), SampleNumber(1));
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(log.Contains("CAN'T CPlex::Create() NEW REGION NODE!"));
    EXPECT_EQ(Region::GlobalCount(), 512);  // no constructor ran
    delete regions.back();
    regions.pop_back();
    EXPECT_NE(Make(), nullptr);
}

TEST_F(RegionPool, ReleaseOfForeignAddressOnlyAsserts)
{
    Make();
    long before = AssertFailureCount();
    alignas(Region) static unsigned char outside[sizeof(Region)];
    void *volatile foreign = outside;
    Region::operator delete(foreign);
    EXPECT_EQ(AssertFailureCount(), before + 1);
    EXPECT_EQ(Region::NodeCount(), 1);
}

TEST_F(RegionPool, SecondReleaseOfASlotOnlyAsserts)
{
    Make();
    Region *r = Make();
    regions.pop_back();
    delete r;
    long before = AssertFailureCount();
    void *volatile again = r;
    Region::operator delete(again);  // the slot is already free
    EXPECT_EQ(AssertFailureCount(), before + 1);
    // The pool still counts one region in one block and hands the slot out once.
    Region *a = Make();
    Region *b = Make();
    EXPECT_EQ(a, r);
    EXPECT_NE(b, r);
    EXPECT_EQ(Region::NodeCount(), 1);
}

TEST_F(RegionPool, FreeSlotIsAllOnes)
{
    Region *r = Make();
    EXPECT_FALSE(r->IsInvalid());
    delete r;
    regions.clear();
    // The slot reads as free again (all 0xFF) while its block lives on.
    Region *keep = Make();
    Region *other = Make();
    delete other;
    regions.pop_back();
    EXPECT_TRUE(Region::SlotIsFree(other));
    (void)keep;
}

TEST(Region, ConstructionPunchAndTrims)
{
    Region r(SampleNumber(1000), FileID(7), SampleNumber(50), SampleNumber(200));
    EXPECT_EQ((long long)r.PunchStart(), 1000);
    EXPECT_EQ((long long)r.PunchEnd(), 1199);
    EXPECT_EQ((long long)r.EndSample(), 1199);
    r.ShrinkStart(SampleNumber(20));
    EXPECT_EQ((long long)r.StartSample(), 1020);
    EXPECT_EQ((long long)r.FileOffset(), 70);
    EXPECT_EQ((long long)r.Length(), 180);
    r.ShrinkEnd(SampleNumber(30));
    EXPECT_EQ((long long)r.EndSample(), 1169);
    EXPECT_EQ((long long)r.PunchStart(), 1000);  // punch span untouched
    EXPECT_EQ((long long)r.PunchEnd(), 1199);
    EXPECT_TRUE(r.ContainsSample(SampleNumber(1020)));
    EXPECT_TRUE(r.ContainsSample(SampleNumber(1169)));
    EXPECT_FALSE(r.ContainsSample(SampleNumber(1170)));

    r.Mark();
    r.TempTrack(5);
    Region copy(r);
    EXPECT_EQ(copy.IsMarked(), 1);
    EXPECT_EQ(copy.TempTrack(), 0);
    EXPECT_EQ((long long)copy.PunchEnd(), 1199);
    EXPECT_EQ(copy.File().ID(), 7ul);

    Region d;
    EXPECT_EQ((long long)d.Length(), 0);
    EXPECT_EQ(d.File().ID(), 0ul);
    EXPECT_EQ(d.AudioFile(), nullptr);
}

TEST(Region, ClusterSizesFromVolumeOrFileSystem)
{
    {
        // Without an engine file the file system's sizes apply.
        Region r(SampleNumber(0), FileID(3), SampleNumber(0), SampleNumber(10));
        EXPECT_EQ(r.AudioFile(), nullptr);
        EXPECT_EQ(r.BytesPerCluster(), FileSystem::BytesPerCluster());
        EXPECT_EQ(r.SamplesPerCluster(), FileSystem::SamplesPerCluster(FileSystem::byteRatio));
        EXPECT_EQ(r.SamplesPerCluster(), 43680ul);  // 131072 / 3 on the 16-sample grid
    }
    TestEngine engine(1000, 4096);
    Region r(SampleNumber(0), FileID(3), SampleNumber(0), SampleNumber(10));
    EXPECT_NE(r.AudioFile(), nullptr);
    EXPECT_EQ(r.SamplesPerCluster(), 1000ul);
    EXPECT_EQ(r.BytesPerCluster(), 4096ul);
    Region none(SampleNumber(0), FileID(0), SampleNumber(0), SampleNumber(10));
    EXPECT_EQ(none.AudioFile(), nullptr);  // file 0: no file is opened
    Region copy(r);
    EXPECT_NE(copy.AudioFile(), r.AudioFile());  // a file object of its own
    EXPECT_EQ(engine.opened, 2);
}

TEST(Region, Geometry)
{
    TestEngine engine(1000);
    const long long S = SampleNumber::ZeroBias() + 10000;
    Region r(SampleNumber(S), FileID(1), SampleNumber(1500), SampleNumber(1000));
    EXPECT_EQ((long long)r.ClusterCount(), 2);
    EXPECT_EQ((long long)r.StartClusterOffset(), 1);
    EXPECT_EQ((long long)r.ClusterSamples(SampleNumber(S)), 500);
    EXPECT_EQ((long long)r.AudibleClusterStart(SampleNumber(S)), S);
    EXPECT_EQ((long long)r.ClusterStart(SampleNumber(S)), S - 500);
    EXPECT_EQ((long long)r.ClusterEnd(SampleNumber(S)), S + 499);
    EXPECT_EQ((long long)r.AudibleClusterEnd(SampleNumber(S + 600)), S + 999);
    EXPECT_EQ((long long)r.ClusterEnd(SampleNumber(S + 600)), S + 1499);
    EXPECT_EQ((long long)r.ClusterSamples(SampleNumber(S + 900)), 100);  // region's end comes first
    EXPECT_EQ((long long)r.ClusterOffset(SampleNumber(S + 500)), 2);
    EXPECT_EQ((long long)r.Sample2Offset(SampleNumber(S + 1)), 1501);
    EXPECT_EQ((long long)r.Offset2Sample(SampleNumber(1501)), S + 1);
    // An exact cluster: one cluster only.
    Region one(SampleNumber(S), FileID(1), SampleNumber(2000), SampleNumber(1000));
    EXPECT_EQ((long long)one.ClusterCount(), 1);
}

TEST(Region, DebugLinesFollowTheRegionFlag)
{
    DebugCapture log;
    MORVA_regionFlag = 2;
    Region *r = MakeRegion(SampleNumber::ZeroBias() + 16, 32, 0x5);
    Region *c = new Region(*r);
    delete c;
    delete r;
    MORVA_regionFlag = 0;
    std::string t = log.Text();
    EXPECT_NE(t.find("): Normal (and file = 00000005)"), std::string::npos);
    EXPECT_NE(t.find("): Copy"), std::string::npos);
    EXPECT_NE(t.find("): Dest"), std::string::npos);
    EXPECT_NE(t.find("New: r="), std::string::npos);
    EXPECT_NE(t.find("Del: r="), std::string::npos);

    Region d(SampleNumber(SampleNumber::ZeroBias() + 0x10), FileID(0xAB), SampleNumber(0x20), SampleNumber(0x30));
    d.Dump();
    EXPECT_TRUE(log.Contains("StartSample 000000010, FileID 000000ab, Offset 000000020, Length 000000030"));
}
