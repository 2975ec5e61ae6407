// Crossfade chunks queued from audio files on a native volume: the ramps
// MungeOut and MungeIn make of fade times and positions, clusters that are
// not in their files, and the whole road from the queue through the engine
// and the streaming engine to the disk image, judged by the numpy model; a
// source that cannot be read comes back through BulkMunge and leaves its
// destination cluster as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "NativeEngine.h"
#include "model/Munge.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"
#include "support/MungeJob.h"

namespace {

using nativeengine::kBay;

// Queues crossfade chunks through MungeQueue, with a fixture that records two clusters into a
// destination file and three into a source file. Its helpers Out and In turn positions relative to
// kT0 into chunks, and the ramp tests read the pending operations back without rendering them. Two
// later tests do render, through PerformMunge and BulkMunge, and judge what reached the disk. The
// queue is shared by the whole process, so the fixture empties it with InitMunge before and after
// each test, and tables empty it again for each row.
constexpr long long kT0 = SampleNumber::ZeroBias() + 1000000;  // where the source cluster starts
// The fade time that goes with invalid positions: no fade on that side. It differs from a time of
// 0, which can still yield a ramp.
constexpr unsigned long kNone = (unsigned long)-1;

class MungeFiles : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        // The order matters: the mount supplies the volume and engine, the engine makes the files,
        // and only then can clusters be linked to them. Record returns the clusters' table
        // numbers, the form the queue functions take; RawAudioCluster turns them into places on
        // the disk.
        NativeEngineTest::SetUp();
        MountNative(false);
        spc = (long long)vol->SamplesPerCluster();
        fade.reset(engine->GetNewFile(&fadeID, 0, 0, 0, 0));
        source.reset(engine->GetNewFile(&sourceID, 0, 0, 0, 0));
        ASSERT_NE(fade, nullptr);
        ASSERT_NE(source, nullptr);
        fadeClusters = Record(fade.get(), 2);
        sourceClusters = Record(source.get(), 3);
        silent.MakeSilent((unsigned long)spc);
        MungeQueue::InitMunge();
    }
    void TearDown() override
    {
        // Pending operations are dropped and the files released while the engine and volume still
        // exist; the base TearDown destroys the engine.
        MungeQueue::InitMunge();
        fade.reset();
        source.reset();
        NativeEngineTest::TearDown();
    }

    // One chunk: source cluster 0 from kT0 + start to kT0 + end (inclusive)
    // into fade cluster 0 at destOffset.
    struct Chunk {
        long long start, end;
        unsigned long destOffset;
    };
    // The fade-out must be given, while the fade-in defaults to none. Negative positions mean a
    // fade begun before the source cluster, except -1, which At turns into an invalid position.
    int Out(const Chunk &c, long long outStart, long long outEnd, unsigned long outTime, long long inStart = -1,
            long long inEnd = -1, unsigned long inTime = kNone)
    {
        return MungeQueue::MungeOut(Dest(0), ChunkOf(sourceClusters[0], c, {At(inStart), At(inEnd), inTime},
                                                     {At(outStart), At(outEnd), outTime}));
    }
    // The mirror of Out: here the fade-in must be given and the fade-out defaults to none. Both
    // put the fade-in span before the fade-out span in the chunk.
    int In(const Chunk &c, long long inStart, long long inEnd, unsigned long inTime, long long outStart = -1,
           long long outEnd = -1, unsigned long outTime = kNone)
    {
        return MungeQueue::MungeIn(Dest(0), ChunkOf(sourceClusters[0], c, {At(inStart), At(inEnd), inTime},
                                                    {At(outStart), At(outEnd), outTime}));
    }
    // Fade cluster n of the fade file.
    MungeDest Dest(int n) { return MungeDest{fade.get(), fadeClusters[n], &silent, SampleNumber(spc)}; }
    MungeChunk ChunkOf(unsigned long cluster, const Chunk &c, FadeSpan in, FadeSpan out)
    {
        // All positions are absolute. With kT0 a million samples above the zero bias, a fade that
        // began 10000 samples before the cluster still has a valid position.
        return MungeChunk{source.get(),
                          cluster,
                          &silent,
                          c.destOffset,
                          SampleNumber(kT0),
                          SampleNumber(kT0 + c.start),
                          SampleNumber(kT0 + c.end),
                          in,
                          out};
    }
    // A position relative to the source cluster's start; -1 stays invalid.
    static SampleNumber At(long long rel) { return rel == -1 ? SampleNumber::Invalid() : SampleNumber(kT0 + rel); }

    long long spc = 0;
    FileID fadeID, sourceID;
    std::unique_ptr<AudioFile> fade, source;
    std::vector<unsigned long> fadeClusters, sourceClusters;
    Playlist silent;
};

// A ramp as the queue should store it: the sample it starts at, counted from the chunk's first
// sample, the gain there, with 0x7FFFFF as full, and the signed change for each sample.
struct RampRow {
    const char *name;
    int32_t start;
    uint32_t gain;
    int32_t step;
};

void ExpectRamp(const FadePoint &p, const RampRow &want)
{
    EXPECT_EQ(p.start, want.start) << want.name;
    EXPECT_EQ(p.gain, want.gain) << want.name;
    EXPECT_EQ(p.step, want.step) << want.name;
}

// A start of -1 marks a side without a ramp; 0 would be a ramp from the chunk's first sample.
constexpr RampRow kNoRamp = {"none", -1, 0, 0};

}  // namespace

TEST_F(MungeFiles, FadeOutRamps)
{
    struct Case {
        const char *name;
        Chunk chunk;
        long long outStart, outEnd;
        unsigned long outTime;
        RampRow want;
        bool asserts;
    };
    // The step is the full gain divided by the fade time, rounded down: 8388607 / 1000 gives 8388.
    // In the first row the ramp starts at 200 - 96 = 104, without the destination offset. In the
    // second, 96 + 204 = 300 samples have passed, so the gain has already dropped by 8388 * 300.
    // In the last, 10096 steps would take it below zero, so it is held at 0 while the step stays.
    const Case cases[] = {
        {"starts inside the chunk", {96, 4095, 32}, 200, 1199, 1000, {"", 104, 0x7FFFFF, -8388}, false},
        {"begun in an earlier chunk", {96, 4095, 0}, -204, 795, 1000, {"", 0, 0x7FFFFF - 8388 * 300, -8388}, false},
        {"fade time 0, begun earlier", {96, 4095, 0}, 95, 95, 0, {"", 0, 0, int32_t(0xFF800001)}, true},
        {"fade time 0, later start: no fade-out", {96, 4095, 0}, 200, 200, 0, kNoRamp, false},
        {"begun so long ago it is silent", {96, 4095, 0}, -10000, -9000, 1000, {"", 0, 0, -8388}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the previous row's operation would still be pending and the count of one
        // below would fail. The new log capture likewise keeps one row's assertion text out of the
        // next row's check.
        MungeQueue::InitMunge();
        morva::test::LogCapture log;
        ASSERT_EQ(Out(c.chunk, c.outStart, c.outEnd, c.outTime), 0);
        ASSERT_EQ(MungeQueue::PendingMunges(), 1u);
        const MungeOp *op = MungeQueue::PendingMunge(0);
        EXPECT_EQ(op->dest.Cluster().ID(), fade->RawAudioCluster(fadeClusters[0]).ID());
        ASSERT_EQ(op->blockCount, 1);
        const Munge &m = op->blocks[0];
        EXPECT_EQ(m.src.Cluster().ID(), source->RawAudioCluster(sourceClusters[0]).ID());
        EXPECT_EQ(m.src.InSample(), (unsigned long)c.chunk.start);
        // The chunk's end is inclusive but the block's is exclusive, so 4095 is stored as 4096.
        EXPECT_EQ(m.src.OutSample(), (unsigned long)c.chunk.end + 1);
        // The offset is stored negated: a chunk placed at destination sample 32 has -32.
        EXPECT_EQ(m.offset, -int32_t(c.chunk.destOffset));
        ExpectRamp(m.out, c.want);
        ExpectRamp(m.in, kNoRamp);
        // The assertion is logged just for a zero-length fade-out that began before the chunk; one
        // that starts later is dropped silently.
        EXPECT_EQ(log.Text().find("srcOutFadeTime != 0") != std::string::npos, c.asserts) << log.Text();
    }
}

TEST_F(MungeFiles, FadeInRamps)
{
    struct Case {
        const char *name;
        Chunk chunk;
        long long inStart, inEnd;
        unsigned long inTime;
        long long outStart;
        unsigned long outTime;
        RampRow wantIn, wantOut;
    };
    // Here 8388607 / 480 gives a step of 17476. A fade begun at 462 is 50 samples old at the
    // chunk's start, 512, so its gain starts at 17476 * 50. One begun at 0 ended at 479, before
    // the chunk, and needs no ramp at all. For the fade-out, 8388607 / 600 gives 13981.
    const Case cases[] = {
        {"starts inside the chunk", {0, 4095, 0}, 64, 543, 480, -1, kNone, {"", 64, 0, 17476}, kNoRamp},
        {"begun in an earlier chunk", {512, 4095, 0}, 462, 941, 480, -1, kNone, {"", 0, 17476 * 50, 17476}, kNoRamp},
        {"fade time 0, begun earlier", {512, 4095, 0}, 500, 500, 0, -1, kNone, {"", 0, 0x7FFFFF, 0x7FFFFF}, kNoRamp},
        {"already at unity", {512, 4095, 0}, 0, 479, 480, -1, kNone, kNoRamp, kNoRamp},
        {"and a fade-out in the same chunk",
         {0, 4095, 0},
         64,
         543,
         480,
         3000,
         600,
         {"", 64, 0, 17476},
         {"", 3000, 0x7FFFFF, -13981}},
        {"fade-out of time 0 is none", {0, 4095, 0}, 64, 543, 480, 3000, 0, {"", 64, 0, 17476}, kNoRamp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MungeQueue::InitMunge();
        morva::test::LogCapture log;
        ASSERT_EQ(In(c.chunk, c.inStart, c.inStart + 479, c.inTime, c.outStart, c.outStart + 599, c.outTime), 0);
        ASSERT_EQ(MungeQueue::PendingMunges(), 1u);
        const Munge &m = MungeQueue::PendingMunge(0)->blocks[0];
        ExpectRamp(m.in, c.wantIn);
        ExpectRamp(m.out, c.wantOut);
    }
}

TEST_F(MungeFiles, AFadeOutReachingAFadeInStartAddsASecondBlock)
{
    // The chunk holds the fade-out's end and the next fade-in's start.
    ASSERT_EQ(Out({0, 4095, 16}, -100, 899, 1000, 2048, 2527, 480), 0);
    ASSERT_EQ(MungeQueue::PendingMunges(), 1u);
    const MungeOp *op = MungeQueue::PendingMunge(0);
    ASSERT_EQ(op->blockCount, 2);
    // Both blocks read the same source cluster at the same offset; they differ in which ramp they
    // carry, so the two fades stay separate.
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(op->blocks[b].src.Cluster().ID(), source->RawAudioCluster(sourceClusters[0]).ID());
        EXPECT_EQ(op->blocks[b].offset, -16);
    }
    // The fade-out is 100 samples old when the chunk starts, which leaves 8388607 - 838800 =
    // 7549807 of the gain.
    ExpectRamp(op->blocks[0].out, {"fade-out", 0, uint32_t(0x7FFFFF - 8388 * 100), -8388});
    ExpectRamp(op->blocks[0].in, kNoRamp);
    ExpectRamp(op->blocks[1].in, {"fade-in", 2048, 0, 17476});
    ExpectRamp(op->blocks[1].out, kNoRamp);

    // A fade-in that starts after the chunk adds nothing.
    MungeQueue::InitMunge();
    // The end is inclusive, so this chunk's last sample is 2047 and the fade-in at 2048 misses it
    // by one.
    ASSERT_EQ(Out({0, 2047, 16}, -100, 899, 1000, 2048, 2527, 480), 0);
    EXPECT_EQ(MungeQueue::PendingMunge(0)->blockCount, 1);
}

TEST_F(MungeFiles, ClustersOutsideTheirFilesQueueNothing)
{
    const unsigned long stranger = 0x0FFFFFF0;  // beyond the volume
    morva::test::LogCapture log;
    // The file is valid and just the cluster number is wrong; the case further down keeps the
    // cluster and takes the file away. Both give the same error code.
    MungeDest strangerDest = Dest(0);
    strangerDest.cluster = stranger;
    EXPECT_EQ(MungeQueue::MungeSilence(strangerDest), err::InvalidCluster);
    const FadeSpan none{At(-1), At(-1), kNone};
    EXPECT_EQ(MungeQueue::MungeOut(Dest(0), ChunkOf(stranger, {0, 100, 0}, none, {At(10), At(20), 100})),
              err::InvalidCluster);
    MungeDest noFile = Dest(0);
    noFile.audioFile = nullptr;
    EXPECT_EQ(MungeQueue::MungeIn(noFile, ChunkOf(sourceClusters[0], {0, 100, 0}, {At(10), At(20), 100}, none)),
              err::InvalidCluster);
    EXPECT_EQ(MungeQueue::PendingMunges(), 0u);
    EXPECT_NE(log.Text().find("destAudioFile->IsValidCluster( destCluste"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("srcAudioFile->IsValidCluster( srcCluster"), std::string::npos) << log.Text();

    // The queue still takes a good request after the refusals. Silence is an operation with a
    // destination and no source blocks.
    ASSERT_EQ(MungeQueue::MungeSilence(Dest(1)), 0);
    EXPECT_EQ(MungeQueue::PendingMunge(0)->blockCount, 0);
}

TEST_F(MungeFiles, QueuedCrossfadeRendersIntoTheImageAsTheModelSays)
{
    StorageDevice *device = storage->Device(disk);
    ASSERT_NE(device, nullptr);
    const int clusterBytes = device->ClusterSize();
    const int ratio = storage->ByteRatio();
    ASSERT_GT(clusterBytes, 0);
    // Random sources; the fade clusters start empty.
    std::mt19937 rng(3);
    // The generator has a fixed seed, so each run writes the same bytes and a failure can be
    // repeated.
    for (unsigned long c : sourceClusters) {
        std::vector<unsigned char> bytes(static_cast<size_t>(clusterBytes));
        for (auto &b : bytes)
            b = (unsigned char)rng();
        ASSERT_EQ(device->WriteCluster((unsigned char)disk, source->RawAudioCluster(c).RawCluster(), bytes.data(),
                                       nullptr, 45),
                  0);
    }
    // Fade cluster 0: source cluster 0 fading out over the first 1000
    // samples, source cluster 1 fading in over them from destination
    // sample 16; fade cluster 1 is silence.
    const long long limit = (long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio);
    ASSERT_EQ(Out({0, 4095, 0}, 0, 999, 1000), 0);
    // The 4080 samples from 0 to 4079, placed at destination sample 16, end at sample 4095, where
    // the fading-out chunk ends too.
    ASSERT_EQ(MungeQueue::MungeIn(Dest(0), ChunkOf(sourceClusters[1], {0, 4079, 16}, {At(16), At(1015), 1000},
                                                   {At(-1), At(-1), kNone})),
              0);
    ASSERT_EQ(MungeQueue::MungeSilence(Dest(1)), 0);
    morva::test::MungeJob job;
    job.ratio = ratio;
    job.limit = int(limit);
    job.clusterBytes = clusterBytes;
    job.images = {{disk, image}};
    // The operations are copied for the model now, because PerformMunge leaves the queue empty.
    for (unsigned i = 0; i < MungeQueue::PendingMunges(); ++i)
        job.ops.push_back(*MungeQueue::PendingMunge(i));

    morva::test::LogCapture log;
    ASSERT_EQ(MungeQueue::PerformMunge(), 0) << log.Text();
    EXPECT_EQ(MungeQueue::PendingMunges(), 0u);
    EXPECT_EQ(job.Check(platform::FolderPath(platform::Folder::Devices) + "/munge.txt"), "OK 2\n");
}

TEST_F(MungeFiles, AnUnreadableSourceFailsTheBulkRenderAndLeavesTheDestination)
{
    StorageDevice *device = storage->Device(disk);
    const size_t clusterBytes = size_t(device->ClusterSize());
    const unsigned long destRaw = fade->RawAudioCluster(fadeClusters[0]).RawCluster();
    // The marker is not zero while the read-back buffer starts as zeros, so a read that delivered
    // nothing could not pass for an untouched cluster.
    std::vector<unsigned char> marker(clusterBytes, 0xA5), after(clusterBytes);
    ASSERT_EQ(device->WriteCluster((unsigned char)disk, destRaw, marker.data(), nullptr, 45), 0);

    // A source on a disk that no device drives.
    err::Code rc = err::Failed;
    // The block is put in the queue directly, since MungeOut and MungeIn refuse a source cluster
    // that is not in its file.
    Munge *m = M_FindBlock(fade->RawAudioCluster(fadeClusters[0]), &silent, SampleNumber(spc), ClusterID(9, 5), &silent,
                           SampleNumber(0), SampleNumber(4095), &rc);
    ASSERT_NE(m, nullptr);
    morva::test::LogCapture log;
    EXPECT_EQ(MungeQueue::BulkMunge(1), err::NoSCSIDevice);
    // The failed operation leaves the queue too; it is not kept for another try.
    EXPECT_EQ(MungeQueue::PendingMunges(), 0u);
    EXPECT_NE(log.Text().find("Storage Munge"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("ComputeMungeBlock( COUNT=1 ) = 000dH"), std::string::npos) << log.Text();
    ASSERT_EQ(device->ReadCluster((unsigned char)disk, destRaw, after.data(), nullptr, 45), 0);
    EXPECT_EQ(after, marker);
}
