/*
 * Checks the region list one operation at a time on small timelines whose expected samples can be
 * worked out by hand. A shared fixture holds the list and compares the number of live Region
 * objects before and after each test, so ownership is checked along with results. Tests append
 * regions in inclusive sample ranges, call the operation, and then look at return codes,
 * positions, flags or log lines. Some also depend on process-wide settings such as the engine
 * pointer, the cluster size or the list check flag; these have to be in place before the call and
 * put back before the next test runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ModelTestSupport.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/FileMap.h"
#include "model/OffsetMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

using namespace modeltest;

namespace {
// TearDown destroys whatever the list still holds and then expects the count from SetUp. A test
// that takes a region out must delete it, and one that shares regions must see that a single list
// destroys them.
class RegionListFixture : public ::testing::Test {
protected:
    void SetUp() override { baseline = Region::GlobalCount(); }
    void TearDown() override
    {
        list.DestroyAll();
        EXPECT_EQ(Region::GlobalCount(), baseline);
    }
    // Takes an inclusive end, so 100 to 199 gives a length of 100. It appends without sorting; the
    // caller supplies the order.
    void Add(long long s, long long e, unsigned long file = 1, long long offset = 0)
    {
        list.AddTail(MakeRegion(s, e - s + 1, file, offset), DelRegion);
    }
    RegionList list{10};
    int baseline = 0;
};
}  // namespace

TEST_F(RegionListFixture, NodeOperationsKeepOrderAndCount)
{
    Region *a = MakeRegion(100, 10, 1), *b = MakeRegion(200, 10, 2), *c = MakeRegion(300, 10, 3);
    // The position of b stays valid while neighbours are inserted on both sides of it.
    void *pb = list.AddTail(b, DelRegion);
    list.InsertBefore(pb, a, DelRegion);
    list.InsertAfter(pb, c, DelRegion);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetHead(), a);
    EXPECT_EQ(list.GetTail(), c);
    EXPECT_EQ(list.GetAt(list.FindIndex(1)), b);
    EXPECT_EQ(list.FindIndex(3), nullptr);
    EXPECT_EQ(list.Find(c), list.GetTailPosition());
    // The search starts after the given position, so the head is not found when starting from the
    // head.
    EXPECT_EQ(list.Find(a, list.GetHeadPosition()), nullptr);

    // Backward walk.
    std::vector<Region *> back;
    // GetPrev returns the region at pos and steps pos back; it becomes null after the head, which
    // ends the loop.
    for (void *pos = list.GetTailPosition(); pos;)
        back.push_back(list.GetPrev(pos));
    EXPECT_EQ(back, (std::vector<Region *>{c, b, a}));

    // More nodes than one block: nodes are recycled through the free list.
    for (int i = 0; i < 25; ++i)
        Add(1000 + i * 10, 1000 + i * 10 + 4, 9);
    EXPECT_EQ(list.GetCount(), 28);
    // DestroyAt deletes the region together with its node, so the 25 extra regions need no cleanup
    // here.
    while (list.GetCount() > 3)
        list.DestroyAt(list.GetTailPosition());
    EXPECT_EQ(list.GetTail(), c);
    // RemoveHead and RemoveTail hand the region back alive, which is why a and c are deleted by
    // hand. b stays in the list for TearDown.
    EXPECT_EQ(list.RemoveHead(), a);
    EXPECT_EQ(list.RemoveTail(), c);
    delete a;
    delete c;
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(RegionListFixture, CopiesShareRegionsDuplicateMakesNewOnes)
{
    Add(100, 199, 1);
    Add(300, 399, 2);
    list.ContainsEdits(1);
    list.DebugFlag(1);
    // A copy takes the region pointers and both flags. After the assignment below three lists hold
    // the same two regions, and the live count is still baseline + 2.
    RegionList shared(list);
    EXPECT_EQ(shared.GetHead(), list.GetHead());
    EXPECT_EQ(shared.ContainsEdits(), 1);
    EXPECT_EQ(shared.DebugFlag(), 1);
    RegionList assigned(10);
    assigned = list;
    EXPECT_EQ(assigned.GetTail(), list.GetTail());
    EXPECT_EQ(Region::GlobalCount(), baseline + 2);

    // Duplicate creates regions of its own with equal spans but leaves both flags at 0. Its
    // regions therefore have to be destroyed separately.
    RegionList *dup = list.Duplicate();
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(Spans(*dup), Spans(list));
    EXPECT_NE(dup->GetHead(), list.GetHead());
    EXPECT_EQ(dup->ContainsEdits(), 0);
    EXPECT_EQ(dup->DebugFlag(), 0);
    dup->DestroyAll();
    delete dup;

    // AddTail/AddHead of a list share; InsertAfter of a list moves.
    RegionList other(10);
    other.AddTail(&list, DelNone);
    other.AddHead(&list, DelNone);
    EXPECT_EQ(other.GetCount(), 4);
    // AddHead keeps the source order: the result is first, second, first, second, so index 1 is
    // the second region. Reversed insertion would put the first one there.
    EXPECT_EQ(other.GetAt(other.FindIndex(1)), list.GetTail());
    EXPECT_EQ(list.GetCount(), 2);
    RegionList mover(10);
    mover.InsertAfter(nullptr, &other, DelNone);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(mover.GetCount(), 4);

    list.RemoveAll();  // keeps the regions (they are shared) and clears the mask
    EXPECT_EQ(list.ContainsEdits(), 0);
    EXPECT_EQ(list.DebugFlag(), 1);
    // One list alone may delete the shared regions. `list` was emptied without deleting, so
    // TearDown does not destroy them a second time.
    shared.DestroyAll();
}

TEST_F(RegionListFixture, TimeQueries)
{
    // An empty list answers 0 to all the time queries instead of an invalid sample.
    EXPECT_EQ((long long)list.StartSample(), 0);
    EXPECT_EQ((long long)list.EndSample(), 0);
    EXPECT_EQ((long long)list.Length(), 0);
    EXPECT_EQ((long long)list.PunchStart(), 0);
    EXPECT_EQ((long long)list.PunchEnd(), 0);
    Add(100, 199, 0x00800001);  // library bit set
    Add(300, 399, 2);
    // The length runs from the first start to the last end, gap included: 399 - 100 + 1 = 300.
    EXPECT_EQ((long long)list.Length(), 300);
    EXPECT_EQ((long long)list.PunchEnd(), 399);
    EXPECT_EQ(list.FindRegion(SampleNumber(150)), list.GetHead());
    EXPECT_EQ(list.FindRegion(SampleNumber(250)), nullptr);
    // The end sample belongs to the region, so 399 finds it and 400 does not.
    EXPECT_EQ(list.FindRegion(SampleNumber(399)), list.GetTail());
    EXPECT_EQ(list.FindRegion(SampleNumber(400)), nullptr);
    EXPECT_TRUE(list.IsFileUsed(FileID(2)));
    EXPECT_FALSE(list.IsFileUsed(FileID(3)));
    EXPECT_TRUE(list.ContainsSharedFiles());
    list.ForceAllGroups(5);
    EXPECT_EQ(list.GetTail()->File().GroupID(), 5ul);
}

TEST_F(RegionListFixture, ClusterCountAndDiskSpace)
{
    TestEngine engine(1000, 4096);
    // With 1000 samples to a cluster, file samples 1500 to 2499 touch clusters 1 and 2. The count
    // follows the file offset, not the length alone, which would fit in one cluster.
    Add(0, 999, 1, 1500);   // two clusters
    Add(2000, 2099, 2, 0);  // one
    EXPECT_EQ(list.ClusterCount(), 3);
    EXPECT_EQ(list.DiskSpace(), 12ul);  // 2 * 4096 / 1024 + 4096 / 1024
}

// Each call describes the stretch containing the given sample: r is the region, or null in a gap,
// and rem is how many samples remain in the walking direction. `next` carries the position from
// one call to the next. A return of 0 means no region lies ahead, and rem is then a fixed long
// stretch of silence.
TEST_F(RegionListFixture, ForwardAndBackwardWalks)
{
    Add(100, 199);
    Add(300, 399);
    Region *first = list.GetHead();
    Region *second = list.GetTail();
    Region *r;
    SampleNumber rem;
    void *next;
    const long long endSilence = 16 * (long long)RegionList::MaxSamplesPerCluster();

    EXPECT_EQ(list.InitFwdRegion(SampleNumber(150), &r, &rem, &next), 1);
    EXPECT_EQ(r, first);
    // Sample 150 itself counts: 199 - 150 + 1 = 50.
    EXPECT_EQ((long long)rem, 50);
    EXPECT_EQ(next, list.GetTailPosition());
    // The step after: the gap before the second region.
    EXPECT_EQ(list.FwdRegion(SampleNumber(200), next, &r, &rem, &next), 1);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ((long long)rem, 100);
    // A gap does not use up the region behind it, so next still points at the second region.
    EXPECT_EQ(next, list.GetTailPosition());
    EXPECT_EQ(list.FwdRegion(SampleNumber(300), next, &r, &rem, &next), 1);
    EXPECT_EQ(r, second);
    EXPECT_EQ((long long)rem, 100);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(list.FwdRegion(SampleNumber(400), next, &r, &rem, &next), 0);
    EXPECT_EQ((long long)rem, endSilence);

    EXPECT_EQ(list.InitFwdRegion(SampleNumber(250), &r, &rem, &next), 1);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ((long long)rem, 50);
    EXPECT_EQ(next, list.GetTailPosition());
    EXPECT_EQ(list.InitFwdRegion(SampleNumber(400), &r, &rem, &next), 0);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ((long long)rem, endSilence);

    EXPECT_EQ(list.InitBwdRegion(SampleNumber(350), &r, &rem, &next), 1);
    EXPECT_EQ(r, second);
    // Backwards the count runs down to the region's start, again including the sample itself: 350
    // - 300 + 1 = 51.
    EXPECT_EQ((long long)rem, 51);
    EXPECT_EQ(next, list.GetHeadPosition());
    EXPECT_EQ(list.BwdRegion(SampleNumber(299), next, &r, &rem, &next), 1);
    EXPECT_EQ(r, nullptr);
    // The gap covers 200 to 299, so 100 samples remain from its last one.
    EXPECT_EQ((long long)rem, 100);
    EXPECT_EQ(list.BwdRegion(SampleNumber(199), next, &r, &rem, &next), 1);
    EXPECT_EQ(r, first);
    EXPECT_EQ((long long)rem, 100);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(list.InitBwdRegion(SampleNumber(50), &r, &rem, &next), 0);
    EXPECT_EQ((long long)rem, endSilence);

    RegionList empty(10);
    EXPECT_EQ(empty.InitFwdRegion(SampleNumber(0), &r, &rem, &next), 0);
    EXPECT_EQ(empty.InitBwdRegion(SampleNumber(0), &r, &rem, &next), 0);
}

TEST_F(RegionListFixture, IntegrityOrderingAndTheCheckOption)
{
    Add(100, 199);
    Add(200, 299);  // touching is fine
    EXPECT_EQ(list.Integrity(), 1);
    // The first region ends at 199, so a start at 199 shares one sample with it. The rule needs
    // the end to be strictly less than the next start.
    list.GetTail()->StartSample(SampleNumber(199));  // now overlapping
    DebugCapture log;
    int bad = 0;
    long before = AssertFailureCount();
    EXPECT_EQ(list.Integrity({.badCount = &bad}), 0);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(AssertFailureCount(), before + 1);
    // The assertion line carries the first 42 characters of the rule.
    EXPECT_TRUE(log.Contains("[region->EndSample() < nextRegion->StartSam]"));
    EXPECT_TRUE(log.Contains(" BAD!"));
    EXPECT_TRUE(log.Contains("RLIST("));

    MORVA_checkListFlag = 0;
    EXPECT_EQ(list.Integrity(), 1);                    // routine checks are off
    EXPECT_EQ(list.Integrity({.routine = false}), 0);  // a forced check still looks
    // The flag is process-wide, and the last check in this test is a routine one that would pass
    // unseen with it off.
    MORVA_checkListFlag = 1;

    // Removes the overlap first, so that the zero length alone makes the next check fail.
    list.GetTail()->StartSample(SampleNumber(200));
    list.GetHead()->Length(SampleNumber(0));
    EXPECT_EQ(list.Integrity(), 0);
}

TEST_F(RegionListFixture, IntegrityEditGridAndClusterFill)
{
    GridAudio grid;
    ScopedAudio card(&grid);
    // Clusters of 1024 samples of 3 bytes.
    FileSystem::BytesPerCluster(3072);
    // The destructor runs however the test ends, so the small cluster size does not carry over to
    // other tests.
    struct Restore {
        ~Restore() { FileSystem::BytesPerCluster(131072); }
    } restore;
    const long long Z = SampleNumber::ZeroBias();
    // abs. minimum = 1024 * 85 / 100 = 870 -> 864 on the grid.
    EXPECT_EQ((long long)RegionList::AbsMinSamplesPerCluster(), 864);
    RegionList::ClusterFillRatio(50);
    // The minimum follows the ratio: 1024 * 50 / 100 = 512, which needs no rounding to the grid.
    EXPECT_EQ((long long)RegionList::MinSamplesPerCluster(), 512);
    RegionList::ClusterFillRatio(85);

    Add(Z, Z + 2047, 1, 0);            // two whole clusters
    // The gap from Z + 2048 to Z + 3071 is exactly 1024 samples, and file offset 1024 begins a
    // whole cluster.
    Add(Z + 3072, Z + 4095, 2, 1024);  // a gap of one cluster
    EXPECT_EQ(list.Integrity({.boundaries = true}), 1);

    struct Case {
        const char *what;
        long long start, offset, length;
    } cases[] = {
        {"start off the grid", Z + 3073, 1024, 1023},
        {"first cluster too short", Z + 3072, 1024 + 512, 512},
        {"length off the grid", Z + 3072, 1024, 1000},
        {"gap of a part cluster", Z + 2048 + 160, 1024, 1024},
    };
    // All three fields are set in every round, so no case inherits a value from the one before. In
    // the second case offset 1536 leaves 512 samples of its first cluster, below the 864 minimum;
    // in the last the gap is 160 samples.
    for (const Case &c : cases) {
        Region *t = list.GetTail();
        t->StartSample(SampleNumber(c.start));
        t->FileOffset(SampleNumber(c.offset));
        t->Length(SampleNumber(c.length));
        DebugCapture log;
        EXPECT_EQ(list.Integrity({.boundaries = true}), 0) << c.what;
        EXPECT_EQ(list.Integrity(), 1) << c.what;  // ordering alone is fine
    }
}

TEST_F(RegionListFixture, MapMergeTakesTheWindowsClusters)
{
    TestEngine engine(1024);
    Add(1000, 3999, 7, 5000);
    Add(9000, 9099, 8, 0);
    OffsetMap map;
    // At sample 2000 the file offset is 5000 + 1000 = 6000, which rounds down to the cluster start
    // 5 * 1024 = 5120. The window end is exclusive and maps to 6500, so 6500 - 5120 = 1380 samples
    // are needed.
    list.MapMerge(&map, SampleNumber(2000), SampleNumber(2500));
    ASSERT_EQ(map.Count(), 2);
    const OffsetMap::Record *r = map.Entry(0);
    EXPECT_EQ(r->file.ID(), 7ul);
    EXPECT_EQ((long long)r->sampleOffset, 5120);
    EXPECT_EQ(r->offset, (long long)FileSystem::Samples2Bytes(SampleNumber(5120)));
    EXPECT_EQ(r->length, (long long)FileSystem::Samples2Bytes(SampleNumber(1380)));
    // A region outside the window still lists its file, with nothing needed.
    const OffsetMap::Record *miss = map.Entry(1);
    EXPECT_EQ(miss->file.ID(), 8ul);
    EXPECT_EQ(miss->offset, 0);
    EXPECT_EQ(miss->length, 0);
}

TEST_F(RegionListFixture, AdjustFileOffsetRebasesAndDropsEmptyRegions)
{
    Add(1000, 3999, 7, 5000);
    Add(9000, 9099, 7, 8000);  // outside the window: nothing left
    Add(3000, 3099, 9, 100);   // no record: left as it is
    OffsetMap map;
    map.Add(7, SampleNumber(5120), 0, 0);
    // The first region is cut to 2000 to 2499, and its offset 6000 becomes 6000 - 5120 = 880,
    // counted from the record's base. Without a record, file 9 is neither trimmed nor dropped,
    // although it lies outside the window.
    list.AdjustFileOffset(&map, SampleNumber(2000), SampleNumber(2500));
    EXPECT_EQ(Spans(list), (std::vector<Span>{{2000, 2499, 7, 880}, {3000, 3099, 9, 100}}));
}

TEST_F(RegionListFixture, ShareAllFilesHandsEveryRegionToTheEngine)
{
    // Overrides the engine's hook to note the regions. The list reaches the engine without being
    // given it, and the null map is never looked at here.
    struct SharingEngine : TestEngine {
        SharingEngine() : TestEngine(1024) {}
        void ShareRegion(Region *r, FileMap *) override { shared.push_back(r); }
        std::vector<Region *> shared;
    } engine;
    Add(100, 199, 1);
    Add(300, 399, 2);
    list.ShareAllFiles(nullptr);
    EXPECT_EQ(engine.shared, (std::vector<Region *>{list.GetHead(), list.GetTail()}));
}

TEST_F(RegionListFixture, DestroyDuplicateRecoveryRegion)
{
    Add(100, 199, 5);
    Add(300, 399, 6);
    Add(500, 599, 5);
    // Only the file of the probe matters for the match: its start and length differ from both
    // regions removed. It is a local object, gone before TearDown counts the live regions.
    Region probe(SampleNumber(0), FileID(5), SampleNumber(0), SampleNumber(1));
    DebugCapture log;
    list.DestroyDuplicateRecoveryRegion(&probe);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetHead()->File().ID(), 6ul);
    EXPECT_TRUE(log.Contains("FileIDs 5 5"));
}

namespace {
// Records what a bounce hands to the file map, and moves each region to a
// new file of the group as a map with a working engine would.
class RecordingFileMap : public FileMap {
public:
    void CopyRegion(int destGroup, RegionList *list, void *pos, Region *region) override
    {
        groups.push_back(destGroup);
        starts.push_back((long long)region->StartSample());
        // The position passed must still lead to this region at the time of the call. A failed
        // ASSERT returns at once and leaves the group unchanged.
        ASSERT_EQ(list->GetAt(pos), region);
        region->File().GroupID((unsigned long)destGroup);
    }
    std::vector<int> groups;
    std::vector<long long> starts;
};

// With 8 tracks to a disk, zero-based track 20 gives 20 / 8 = 2, the group expected below.
class EightTracksPerDisk : public RI8 {
public:
    int TracksPerDisk() const override { return 8; }
};
}  // namespace

TEST_F(RegionListFixture, BounceHandsEveryRegionInOrderToTheMapWithTheTracksGroup)
{
    Add(100, 199, 1);
    Add(300, 399, 2);
    Add(500, 599, 3);
    EightTracksPerDisk engine;
    theRI8 = &engine;
    RecordingFileMap map;
    list.BounceRegions(map, 20);  // track 21 lies on the third disk group
    // The engine is a local object, so the global pointer is cleared before it goes out of scope.
    theRI8 = nullptr;
    EXPECT_EQ(map.groups, (std::vector<int>{2, 2, 2}));
    // The size has to be right before the starts are indexed.
    ASSERT_EQ(map.starts.size(), 3u);
    EXPECT_LT(map.starts[0], map.starts[1]);
    EXPECT_LT(map.starts[1], map.starts[2]);
    for (void *pos = list.GetHeadPosition(); pos;)
        EXPECT_EQ(list.GetNext(pos)->File().GroupID(), 2u);
}

TEST_F(RegionListFixture, BounceWithoutAnEngineLeavesRegionsOnTheirFiles)
{
    morva::test::LogCapture log;
    Add(100, 199, 0x11);
    Add(300, 399, 0x12);
    // A region whose file cannot be found is logged once and stays in the list on its old file;
    // the walk goes on to the next one.
    list.BounceRegions(0, 30);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetHead()->File().ID(), 0x11u);
    EXPECT_EQ(log.Count("CopyRegion: Can't find OLDID=00000011"), 1);
    EXPECT_EQ(log.Count("CopyRegion: Can't find OLDID=00000012"), 1);
}
