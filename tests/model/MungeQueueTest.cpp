// The crossfade render queue on raw clusters, with an engine double that
// keeps what it is asked to render: new operations and blocks, the full
// queue, sources still waiting to be rendered, the ninth source, render
// failures passed up, the bulk log and waveform hook, the fade-file map,
// the switches and the space estimate.
#include <gtest/gtest.h>

#include <vector>

#include "ModelTestSupport.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/FileMap.h"
#include "model/Munge.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"

namespace {

using modeltest::DebugCapture;
using modeltest::GridAudio;
using modeltest::ScopedAudio;

// Keeps every render request: its count, flag and destination clusters.
class RenderEngine : public RI8 {
public:
    // Registers itself as theRI8 from the constructor, so queue calls made while it lives render
    // here. The destructor sets the pointer to null rather than back to an earlier engine, so two
    // of these must not overlap.
    RenderEngine() { theRI8 = this; }
    ~RenderEngine() override { theRI8 = nullptr; }
    err::Code MungeClusters(const MungeOp *ops, int count, int flag) override
    {
        // The destination IDs are copied during the call because the tests compare them later,
        // when the queue has been emptied or filled again.
        std::vector<unsigned long> dests;
        for (int i = 0; i < count; ++i)
            dests.push_back(ops[i].dest.Cluster().ID());
        renders.push_back(dests);
        lastFlag = flag;
        // The code handed back is whatever a test last put in result, so setting that one field
        // makes later renders fail until it is 0 again.
        return err::ToCode(result);
    }
    // The shift of 0x100000 makes a logical cluster differ visibly from its physical one:
    // 0x10000003 becomes 0x10100003, the value expected in brackets in the dump lines of the bulk
    // render test.
    ClusterID Logical(ClusterID c) const override { return ClusterID(c.ID() + 0x100000); }
    std::vector<std::vector<unsigned long>> renders;
    int lastFlag = 0;
    int result = 0;
};

class MungeQueueTest : public ::testing::Test {
protected:
    // The queue lives behind static functions and would carry operations from one test into the
    // next, so it is reset both before and after each one.
    void SetUp() override { MungeQueue::InitMunge(); }
    void TearDown() override { MungeQueue::InitMunge(); }

    // Stands in for the neighbouring playlist where a test is not interested in it.
    static Playlist Silent()
    {
        Playlist p;
        p.MakeSilent(4096);
        return p;
    }
    // Queues an operation ending at sample 4000, which is 250 * 16 and so stays where it is on the
    // edit grid. The same destination given twice yields the operation already pending.
    static MungeOp *Op(unsigned long dest, err::Code *rc = nullptr)
    {
        Playlist prev = Silent();
        return M_FindMunge(ClusterID(dest), &prev, SampleNumber(4000), rc);
    }
    // M_FindBlock queues the destination itself when it is not pending yet, so a test can call
    // this without calling Op first. The two last sample arguments are the first and the last
    // sample of the source, not a start and a length.
    static Munge *Block(unsigned long dest, unsigned long src, err::Code *rc = nullptr)
    {
        Playlist prev = Silent();
        return M_FindBlock(ClusterID(dest), &prev, SampleNumber(4000), ClusterID(src), &prev, SampleNumber(100),
                           SampleNumber(2000), rc);
    }
    // Lists the destinations by queue index, which is the order they were added in, so comparing
    // the vector checks order as well as content.
    static std::vector<unsigned long> PendingDests()
    {
        std::vector<unsigned long> out;
        for (unsigned i = 0; i < MungeQueue::PendingMunges(); ++i)
            out.push_back(MungeQueue::PendingMunge(i)->dest.Cluster().ID());
        return out;
    }

    // The order of these members matters. The scoped pointer takes the address of the card, so the
    // card is built first, and destruction runs backwards: the engine unregisters, theAudio gets
    // its old value, and then the card goes. TearDown runs before all of that and still sees both
    // doubles.
    GridAudio audio;
    ScopedAudio scoped{&audio};
    RenderEngine engine;
};

}  // namespace

// The grid rounds an end up: 4001 + 15 = 4016, which is 251 * 16. The source end 1000 is
// inclusive, so 1001 is rounded, giving 1008. The source start of 33 is kept as it is, off the
// grid.
TEST_F(MungeQueueTest, NewOperationAndBlockTakeTheirFieldsOnTheEditGrid)
{
    Playlist destPrev(ClusterID(0x10000077), 5, 4096);
    Playlist srcPrev(ClusterID(0x10000066), 0, 4096);
    MungeOp *op = M_FindMunge(ClusterID(0x10000040), &destPrev, SampleNumber(4001));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->dest.Cluster().ID(), 0x10000040u);
    EXPECT_EQ(op->dest.InSample(), 0u);
    EXPECT_EQ(op->dest.OutSample(), 4016u);  // moved up to the grid
    EXPECT_EQ(op->destPrev.Cluster().ID(), 0x10000077u);
    EXPECT_EQ(op->blockCount, 0);
    // The lookup goes by destination cluster alone. The end of 9999 differs from the first call,
    // yet the same operation comes back.
    EXPECT_EQ(M_FindMunge(ClusterID(0x10000040), &destPrev, SampleNumber(9999)), op) << "found, not made again";

    // Starting from a failure code shows that the call writes success itself; a variable that
    // began at 0 would pass untouched.
    err::Code rc = err::Failed;
    Munge *m = M_FindBlock(ClusterID(0x10000040), &destPrev, SampleNumber(4001), ClusterID(0x20000005), &srcPrev,
                           SampleNumber(33), SampleNumber(1000), &rc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(op->blockCount, 1);
    EXPECT_EQ(m, &op->blocks[0]);
    EXPECT_EQ(m->src.Cluster().ID(), 0x20000005u);
    EXPECT_EQ(m->src.InSample(), 33u);
    EXPECT_EQ(m->src.OutSample(), 1008u);  // one past the end, moved up to the grid
    EXPECT_EQ(m->srcPrev.Cluster().ID(), 0x10000066u);
    EXPECT_TRUE(m->srcNext.IsSilent());
    EXPECT_EQ(m->offset, 0);
    // A start of -1 is the value of a fade that has not been set; the bulk render test sets one of
    // the two and expects just that one in the dump.
    EXPECT_EQ(m->in.start, -1);
    EXPECT_EQ(m->out.start, -1);
    EXPECT_EQ(MungeQueue::PendingMunges(), 1u);
}

TEST_F(MungeQueueTest, The257thOperationRendersThe256PendingAndLeavesOne)
{
    // The queue holds 256 operations. Filling it to the last place must not render yet; it is the
    // next request that needs room.
    for (unsigned long d = 1; d <= 256; ++d)
        ASSERT_NE(Op(d), nullptr);
    EXPECT_TRUE(engine.renders.empty());
    DebugCapture log;
    err::Code rc = err::Failed;
    MungeOp *last = Op(257, &rc);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(rc, 0);
    // One render call takes the whole queue in the order of arrival, and the operation that caused
    // it is queued afterwards, so 257 is left alone. The log prints counts in hexadecimal: 0100 is
    // 256.
    ASSERT_EQ(engine.renders.size(), 1u);
    ASSERT_EQ(engine.renders[0].size(), 256u);
    EXPECT_EQ(engine.renders[0].front(), 1u);
    EXPECT_EQ(engine.renders[0].back(), 256u);
    EXPECT_EQ(PendingDests(), std::vector<unsigned long>{257});
    EXPECT_TRUE(log.Contains("Bulk munging 0100 of 0100 clusters ...")) << log.Text();
    EXPECT_TRUE(log.Contains("Bulk munging complete."));
}

// A block may read a cluster that is itself waiting to be rendered. What counts is its place in
// the queue: a source ahead of the destination forces a render before the block is added, while
// one behind it does not.
TEST_F(MungeQueueTest, ASourceStillToBeRenderedIsRenderedFirst)
{
    struct Case {
        const char *name;
        std::vector<unsigned long> pending;  // destinations queued first
        unsigned long dest, src;
        std::vector<unsigned long> rendered;  // empty: no render
        std::vector<unsigned long> left;
    };
    // In the first case destination 3 is already the last entry, so 1 and 2 render and 3 stays to
    // receive the block. In the second, 9 is not queued yet, so 1, 2 and 3 all go and 9 starts a
    // fresh queue.
    const Case cases[] = {
        {"destination is the newest: it stays", {1, 2, 3}, 3, 1, {1, 2}, {3}},
        {"destination is new: everything renders", {1, 2, 3}, 9, 2, {1, 2, 3}, {9}},
        {"source is pending after the destination: no render", {1, 2, 3}, 1, 3, {}, {1, 2, 3}},
        {"source is not pending: no render", {1, 2}, 2, 77, {}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the test, not once for each case, so the queue and the recorded
        // renders have to be cleared here.
        MungeQueue::InitMunge();
        engine.renders.clear();
        for (unsigned long d : c.pending)
            ASSERT_NE(Op(d), nullptr);
        err::Code rc = err::Failed;
        Munge *m = Block(c.dest, c.src, &rc);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(rc, 0);
        if (c.rendered.empty()) {
            EXPECT_TRUE(engine.renders.empty());
        } else {
            ASSERT_EQ(engine.renders.size(), 1u);
            EXPECT_EQ(engine.renders[0], c.rendered);
        }
        EXPECT_EQ(PendingDests(), c.left);
        // The returned block must belong to the queue as it stands after the render, so its source
        // is checked last.
        EXPECT_EQ(m->src.Cluster().ID(), c.src);
    }
}

TEST_F(MungeQueueTest, ANinthSourceFailsAndKeepsTheEight)
{
    // Eight different sources, 201 to 208, fill the block table of a single destination.
    for (unsigned long s = 1; s <= 8; ++s)
        ASSERT_NE(Block(100, 200 + s), nullptr) << s;
    DebugCapture log;
    err::Code rc = err::NoError;
    EXPECT_EQ(Block(100, 300, &rc), nullptr);
    EXPECT_EQ(rc, err::AudioOverlaps);
    EXPECT_TRUE(log.Contains("ASSERT! [munge->blockCount < MungeOp::MAX_SRC_CLUST]")) << log.Text();
    // The refused source must leave the operation intact: still eight blocks, with 208 in the last
    // slot.
    const MungeOp *op = MungeQueue::PendingMunge(0);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->blockCount, 8);
    EXPECT_EQ(op->blocks[7].src.Cluster().ID(), 208u);
}

TEST_F(MungeQueueTest, ARenderFailureComesBackThroughEveryPathAndEmptiesTheQueue)
{
    // From here on the engine reports an error for every render, until result is set back to 0
    // near the end.
    engine.result = err::SCSIError;
    DebugCapture log;

    // The end-of-edit flush and a plain flush.
    for (err::Code (*flush)() : {&MungeQueue::PerformMunge, &MungeQueue::FlushMunge}) {
        ASSERT_NE(Op(1), nullptr);
        ASSERT_NE(Op(2), nullptr);
        // A failed flush still empties the queue, so the same operations are not offered to the
        // engine a second time.
        EXPECT_EQ(flush(), err::SCSIError);
        EXPECT_EQ(MungeQueue::PendingMunges(), 0u);
    }
    // Two operations were queued, hence COUNT=2; the code after the equals sign is in hexadecimal.
    EXPECT_TRUE(log.Contains("ComputeMungeBlock( COUNT=2 ) = 000cH")) << log.Text();

    // A full queue.
    for (unsigned long d = 1; d <= 256; ++d)
        ASSERT_NE(Op(d), nullptr);
    err::Code rc = err::NoError;
    // The new operation is not queued when making room for it fails. The caller gets null and the
    // render's error, and has to ask again.
    EXPECT_EQ(Op(257, &rc), nullptr);
    EXPECT_EQ(rc, err::SCSIError);
    EXPECT_EQ(MungeQueue::PendingMunges(), 0u);

    // A source still to be rendered.
    ASSERT_NE(Op(1), nullptr);
    rc = err::NoError;
    EXPECT_EQ(Block(2, 1, &rc), nullptr);
    EXPECT_EQ(rc, err::SCSIError);

    // Partial bulk render: the rest stays.
    ASSERT_NE(Op(5), nullptr);
    ASSERT_NE(Op(6), nullptr);
    // Rendering one of two takes the oldest, 5. That 6 alone remains also shows that the failed
    // Block call above left nothing behind, since an older entry would have been taken first.
    EXPECT_EQ(MungeQueue::BulkMunge(1), err::SCSIError);
    EXPECT_EQ(PendingDests(), std::vector<unsigned long>{6});
    engine.result = 0;
    EXPECT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_EQ(MungeQueue::PerformMunge(), 0) << "nothing pending";
}

TEST_F(MungeQueueTest, BulkRenderAsksTooMuchLogsAndQueuesWaveformClusters)
{
    Playlist prev(ClusterID(0x10000009), 0x10, 0x20);
    // The end of 64 lies on the grid already and prints as 000040. For the source below, the
    // inclusive end 63 becomes 64 and prints the same way.
    ASSERT_NE(M_FindMunge(ClusterID(0x10000003), &prev, SampleNumber(64)), nullptr);
    Munge *m = M_FindBlock(ClusterID(0x10000003), &prev, SampleNumber(64), ClusterID(0x10000004), &prev,
                           SampleNumber(0), SampleNumber(63));
    ASSERT_NE(m, nullptr);
    m->offset = -0x20;
    m->in.start = 5;
    m->in.gain = 0;
    m->in.step = 0x1000;
    ASSERT_NE(Op(0x10000005), nullptr);

    // Both switches are globals that outlive the test, so each is put back to 0 by hand. The bulk
    // lines are logged without the first one, as the full-queue test shows; it is raised for the
    // dump of operations and blocks.
    MORVA_mungeDebug = 1;
    MORVA_grafixWaveFlag = 1;
    DebugCapture log;
    // Seven are asked for with two pending. The assertion is logged, the count drops to two and
    // the call still succeeds.
    EXPECT_EQ(MungeQueue::BulkMunge(7), 0);
    MORVA_mungeDebug = 0;
    EXPECT_TRUE(log.Contains("count <= M_MungeCount")) << log.Text();
    EXPECT_TRUE(log.Contains("Bulk munging 0002 of 0002 clusters ...")) << log.Text();
    EXPECT_TRUE(log.Contains("M[00] D[10000003[10100003],000000,000040] DP[10000009[10100009],000010,000020] "
                             "COUNT=01"))
        << log.Text();
    EXPECT_TRUE(log.Contains("   0: S[10000004[10100004],000000,000040] O=-00020 I[00005,000000,001000] "
                             "SP[10000009[10100009],000010,000020]"))
        << log.Text();
    // One waveform cluster for each of the two rendered destinations.
    EXPECT_EQ(engine.NewWaveClusterCount(), 2);
    EXPECT_EQ(engine.lastFlag, int(FileSystem::SamplesPerCluster(FileSystem::byteRatio)));

    // With the switch off no waveform cluster is queued.
    EXPECT_EQ(MungeQueue::HandleWaveClusters(0), 0);
    ASSERT_NE(Op(8), nullptr);
    EXPECT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_EQ(engine.NewWaveClusterCount(), 2);
    EXPECT_EQ(MungeQueue::HandleWaveClusters(1), 1);
    MORVA_grafixWaveFlag = 0;
}

TEST_F(MungeQueueTest, ClusterZeroIsRefused)
{
    err::Code rc = err::NoError;
    // The null neighbour does no harm because the zero cluster is refused first.
    EXPECT_EQ(M_FindMunge(ClusterID(0), nullptr, SampleNumber(16), &rc), nullptr);
    EXPECT_EQ(rc, err::InvalidCluster);
    EXPECT_EQ(Block(0, 5, &rc), nullptr);
    EXPECT_EQ(rc, err::InvalidCluster);
    EXPECT_EQ(Block(5, 0, &rc), nullptr);
    EXPECT_EQ(rc, err::InvalidCluster);
    // The last call had a usable destination, 5, and a zero source. An empty queue shows that the
    // source is checked before the destination is queued.
    EXPECT_EQ(MungeQueue::PendingMunges(), 0u);
}

TEST_F(MungeQueueTest, WithoutAnEngineNothingRendersAndTheFlushFails)
{
    ASSERT_NE(Op(1), nullptr);
    theRI8 = nullptr;
    EXPECT_NE(MungeQueue::PerformMunge(), 0);
    // The engine goes back in place before TearDown resets the queue. The flush dropped its
    // operation although nothing could render it.
    theRI8 = &engine;
    EXPECT_EQ(MungeQueue::PendingMunges(), 0u);
}

TEST_F(MungeQueueTest, FadeFileMapAndSwitches)
{
    // The map is created once and then only emptied, so a pointer obtained earlier stays good
    // through ResetNewFiles and InitMunge, while its entries do not.
    FileMap *map = MungeQueue::NewFilesMap();
    ASSERT_NE(map, nullptr);
    map->Add(0x1234, 0x1234);
    MungeQueue::ResetNewFiles();
    EXPECT_EQ(MungeQueue::NewFilesMap(), map) << "made once, kept";
    EXPECT_EQ(map->Count(), 0);
    map->Add(0x99, 0x99);
    MungeQueue::InitMunge();
    EXPECT_EQ(map->Count(), 0);

    // Called without an argument the switch is read; with one it is set and the new value
    // returned. It is left at 1, as it was found.
    EXPECT_EQ(MungeQueue::ForceCreateFile(), 1);
    EXPECT_EQ(MungeQueue::ForceCreateFile(0), 0);
    EXPECT_EQ(MungeQueue::ForceCreateFile(), 0);
    EXPECT_EQ(MungeQueue::ForceCreateFile(1), 1);
    EXPECT_EQ(MungeQueue::HandleWaveClusters(), 1);
}

namespace {
// Overrides BytesPerCluster, which the space estimate uses, where the shared TestVolume overrides
// the audio cluster size.
class SizedVolume : public HostVolume {
public:
    SizedVolume(unsigned long spc, unsigned long bytes) : HostVolume(14, 5), spc(spc), bytes(bytes) {}
    unsigned long SamplesPerCluster() const override { return spc; }
    unsigned long BytesPerCluster() const override { return bytes; }

private:
    unsigned long spc, bytes;
};
}  // namespace

TEST(MungeSpace, KilobytesForTheEditLength)
{
    // 131072 bytes are 128 KB per cluster, the last factor in the expected values: count *
    // clusters * 128.
    SizedVolume volume(43690, 131072);
    struct Case {
        int count;
        long long length;
        long kilobytes;
    };
    // The estimate has steps: 16 clusters for each munge when no length is given, 5 below six
    // clusters of length, and none from there on. The third length is 262139 samples, one short of
    // the limit at 262140.
    const Case cases[] = {
        {2, 0, 2 * 16 * 128},                 // no length: 16 clusters each
        {2, 43690, 2 * 5 * 128},              // one cluster
        {3, 5 * 43690 + 43689, 3 * 5 * 128},  // just under six clusters
        {3, 6 * 43690, 0},                    // longer: none
        {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MungeQueue::MungeSpaceRequired(c.count, &volume, SampleNumber(c.length)), c.kilobytes)
            << c.count << " " << c.length;
    EXPECT_EQ(MungeQueue::MungeSpaceRequired(2, nullptr, SampleNumber(0)), 0);
}
