// Crossfade rendering on host devices, on two simulated disk images: random
// 24- and 16-bit sources on both disks mixed with random ramps and offsets
// must match a numpy model of the fixed-point arithmetic bit for bit; a
// source that cannot be read fails its operation and leaves its
// destination as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/Munge.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/MungeJob.h"
#include "support/TempHome.h"

namespace {

// Each test sets the sample width, fills two image files with source clusters and marked
// destinations, and passes hand-made or random operations to ComputeMungeBlock. Results are read
// straight from the image files, not through the storage under test, and compared with the model,
// with worked values or with the bytes from before the call. UseRatio has to come before
// FillImages and ReadImage, because cluster positions in the files depend on the current ratio.
// Sources and destinations occupy separate clusters, so rendering leaves the sources intact for a
// model check made afterwards.
constexpr int kSamples = 4096;  // samples per cluster
// Room for every cluster used: a 24-bit cluster takes 12288 bytes, and the marked area ends at
// cluster 264, or 3244032 bytes, below 4 MB.
constexpr int kImageMB = 4;
constexpr int kSourceClusters = 48;  // clusters 0..47 of each disk hold sources
constexpr int kDestBase = 200;       // destinations from here on
const char *const kDisks[2] = {"/dev/disk/scsi/0/0/0/raw", "/dev/disk/scsi/0/1/0/raw"};

class MungeRender : public ::testing::Test {
protected:
    // The steps depend on each other: image files and configuration first, then the simulated
    // unit, then the storage that opens its disks. Build has to report the two disks configured
    // here, or the fatal check ends the setup.
    void SetUp() override
    {
        dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        // One byte is enough to create the file; the disk's size is given separately in the
        // configuration.
        for (const char *image : {"a.img", "b.img"})
            std::ofstream(dir + "/" + image).put('\0');
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Build runs.
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nhost_bus = 1\ndisk_count = 2\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = "
                                                  << kImageMB
                                                  << "\ndisk0_target = 0\n"
                                                     "disk1_image = b.img\ndisk1_size_mb = "
                                                  << kImageMB << "\ndisk1_target = 1\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        for (int d = 0; d < 2; ++d)
            ASSERT_EQ(storage->InitializeID(d, kDisks[d]), 0);
        storage->CurrentAudioDeviceID(0);
    }
    void TearDown() override
    {
        // The storage has opened the simulated disks, so it is destroyed before the unit that
        // provides them is removed.
        storage.reset();
        sim::Unit::Remove();
    }

    std::string Image(int disk) const { return dir + (disk == 0 ? "/a.img" : "/b.img"); }
    int ClusterBytes() const { return kSamples * ratio; }

    // Sets the sample width in bytes for the fixture and the storage together; if they differed,
    // the tests would look for clusters at the wrong file offsets. 4096 samples make 24 sectors of
    // 512 bytes at ratio 3 and 16 at ratio 2.
    void UseRatio(int r)
    {
        ratio = r;
        storage->SetByteRatio(r);
        for (int d = 0; d < 2; ++d)
            EXPECT_EQ(storage->SetClusterSize(d, ClusterBytes() / 512, 0, 1), err::NoError);
    }

    // Source clusters of random samples, each cluster at its own level (full
    // scale down to quiet, so sums both saturate and stay in range);
    // destination clusters filled with a marker.
    void FillImages(std::mt19937 &rng)
    {
        const int bits = ratio * 8;
        for (int disk = 0; disk < 2; ++disk) {
            std::vector<unsigned char> bytes;
            for (int c = 0; c < kSourceClusters; ++c) {
                // The shift cycles through 0, 3, 6 and 9 bits. With 24-bit samples the quietest
                // clusters range from -16384 to 16383.
                const int shift = (c % 4) * 3;
                std::uniform_int_distribution<long> sample(-(1L << (bits - 1)) >> shift,
                                                           ((1L << (bits - 1)) - 1) >> shift);
                for (int i = 0; i < kSamples; ++i) {
                    long v = sample(rng);
                    // Samples are stored low byte first, in as many bytes as the ratio; the
                    // unsigned shift keeps the two's complement bits of negative values.
                    for (int k = 0; k < ratio; ++k)
                        bytes.push_back((unsigned char)((unsigned long)v >> (8 * k)));
                }
            }
            // Opening for both input and output keeps the existing contents; output alone would
            // truncate the image. The stream closes at the end of each pass, so the data is in the
            // file before any rendering.
            std::fstream f(Image(disk), std::ios::in | std::ios::out | std::ios::binary);
            f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
            // 64 clusters are marked, from 200 to 263, which covers the 40 destinations of the
            // largest batch.
            std::vector<unsigned char> marker(size_t(ClusterBytes()) * 64, 0x5A);
            f.seekp(std::streamoff(kDestBase) * ClusterBytes());
            f.write(reinterpret_cast<const char *>(marker.data()), std::streamsize(marker.size()));
        }
    }

    std::vector<unsigned char> ReadImage(int disk, long cluster) const
    {
        std::vector<unsigned char> out(static_cast<size_t>(ClusterBytes()));
        std::ifstream f(Image(disk), std::ios::binary);
        f.seekg(std::streamoff(cluster) * ClusterBytes());
        f.read(reinterpret_cast<char *>(out.data()), std::streamsize(out.size()));
        return out;
    }

    static FadePoint Ramp(int32_t start, uint32_t gain, int32_t step)
    {
        FadePoint p;
        p.start = start;
        p.gain = gain;
        p.step = step;
        return p;
    }

    // A random operation on destination cluster `dest` of a disk.
    static MungeOp RandomOp(std::mt19937 &rng, int destDisk, int dest)
    {
        // Both bounds are inclusive.
        auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
        MungeOp op;
        // Clears the whole record, so blocks past blockCount hold zeros. Tests that later force
        // blockCount to 1 rely on this when no block was drawn.
        std::memset(static_cast<void *>(&op), 0, sizeof op);
        // One operation in six fills the whole cluster; the others end on a multiple of 16
        // samples, from 16 to 4096.
        const long destOut = pick(0, 5) == 0 ? kSamples : pick(1, kSamples / 16) * 16;
        op.dest = Playlist(ClusterID(unsigned(destDisk), unsigned(dest)), 0, unsigned(destOut));
        op.destPrev.MakeSilent(kSamples);
        // One operation in ten has no sources at all, so the empty mix is covered too.
        op.blockCount = uint16_t(pick(0, 9) == 0 ? 0 : pick(1, MungeOp::MAX_SRC_CLUSTERS));
        for (int b = 0; b < op.blockCount; ++b) {
            Munge &m = op.blocks[b];
            const long in = pick(0, 3) == 0 ? 0 : pick(0, kSamples - 1);
            // One source in seven claims to end at 4128, 32 samples past its cluster. Otherwise
            // the end is at least in + 1, so the range is never empty.
            const long out = pick(0, 6) == 0 ? kSamples + 32 : pick(in + 1, kSamples);
            m.src = Playlist(ClusterID(unsigned(pick(0, 1)), unsigned(pick(0, kSourceClusters - 1))), unsigned(in),
                             unsigned(out));
            m.srcPrev.MakeSilent(kSamples);
            // A negative offset delays the source within the destination; at -destOut it would
            // start just where the output ends. About one in thirteen is positive.
            m.offset = int32_t(pick(0, 12) == 0 ? pick(1, 64) : -pick(0, destOut));
            // Steps run from full scale in one sample down to full scale in 12288 samples, three
            // clusters long, so some ramps are cut off by the end of the cluster.
            auto step = [&] {
                switch (pick(0, 3)) {
                case 0: return long(MungeQueue::kUnityGain);  // a fade time of 0
                case 1: return long(MungeQueue::kUnityGain) / pick(1, 64);
                default: return long(MungeQueue::kUnityGain) / pick(64, 3 * kSamples);
                }
            };
            // About half the blocks get a fade-in and, independently, half a fade-out. A start as
            // low as -16 puts the ramp's beginning before the block's first sample.
            m.in = pick(0, 1) ? Ramp(int32_t(pick(-16, kSamples / 2)), uint32_t(pick(0, 0x7FFFFF)), int32_t(step()))
                              : Ramp(-1, 0, 0);
            m.out = pick(0, 1) ? Ramp(int32_t(pick(-16, kSamples)), uint32_t(pick(0, 0x7FFFFF)), -int32_t(step()))
                               : Ramp(-1, 0, 0);
        }
        return op;
    }

    // Declared first, so it is constructed before SetUp asks for any folder and destroyed after
    // the other members.
    morva::test::ScopedUnitHome home;
    std::string dir;
    std::unique_ptr<Storage> storage;
    int ratio = 3;
};

}  // namespace

TEST_F(MungeRender, RandomOperationsMatchTheNumpyModelOnBothDisks)
{
    struct Case {
        int ratio;
        // The limit passed to ComputeMungeBlock, in samples. 4000 is a multiple of 16 and 3896 is
        // not, so both kinds of cut are tried.
        int limit;
        unsigned seed;
    };
    const Case cases[] = {
        {3, kSamples, 11},
        {3, kSamples - 96, 12},  // sources cut short of their cluster
        {2, kSamples, 21},
        {2, kSamples - 200, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio) + " limit " + std::to_string(c.limit));
        UseRatio(c.ratio);
        // A fixed seed for each case makes a failing mix repeatable.
        std::mt19937 rng(c.seed);
        // Refilled for each case: the sample width may have changed, and the previous case has
        // overwritten destinations.
        FillImages(rng);
        morva::test::MungeJob job;
        job.ratio = c.ratio;
        job.limit = c.limit;
        job.clusterBytes = ClusterBytes();
        job.images = {{0, Image(0)}, {1, Image(1)}};
        // Every fifth operation, 8 of the 40, writes to disk 1. Each has its own cluster number,
        // so no result overwrites another.
        for (int i = 0; i < 40; ++i)
            job.ops.push_back(RandomOp(rng, i % 5 == 4 ? 1 : 0, kDestBase + i));
        morva::test::LogCapture log;
        ASSERT_EQ(storage->ComputeMungeBlock(job.ops.data(), (unsigned short)job.ops.size(), c.limit), 0);
        EXPECT_EQ(job.Check(dir + "/munge.txt"), "OK 40\n");
    }
}

TEST_F(MungeRender, HandPickedRampsAndSaturation)
{
    // Two full-scale sources at unity saturate instead of wrapping; a
    // fade-in from silence by the full-scale step is silent for one sample
    // and at unity from the next; a fade-out from half gain by the
    // full-scale step adds one sample at half gain and nothing after.
    UseRatio(3);
    std::vector<unsigned char> loud(static_cast<size_t>(ClusterBytes()));
    for (int i = 0; i < kSamples; ++i) {
        // Odd samples are the lowest 24-bit value, even ones 0x7FFFF0, just below the highest, so
        // that saturation to 0x7FFFFF can be told from an unmixed sample.
        const uint32_t v = (i % 2) ? 0x800000u : 0x7FFFF0u;
        for (int k = 0; k < 3; ++k)
            loud[size_t(i) * 3 + size_t(k)] = (unsigned char)(v >> (8 * k));
    }
    ASSERT_EQ(storage->Device(0)->WriteCluster(0, 1, loud.data(), nullptr, 45), 0);
    ASSERT_EQ(storage->Device(1)->WriteCluster(1, 2, loud.data(), nullptr, 45), 0);

    MungeOp op;
    std::memset(static_cast<void *>(&op), 0, sizeof op);
    op.dest = Playlist(ClusterID(0, kDestBase), 0, kSamples);
    op.blockCount = 3;
    op.blocks[0].src = Playlist(ClusterID(0, 1), 0, kSamples);
    op.blocks[0].in = Ramp(-1, 0, 0);
    op.blocks[0].out = Ramp(-1, 0, 0);
    // With offset 0 these 64 samples land on destination samples 0 to 63, leaving block 0 alone
    // after them.
    op.blocks[1].src = Playlist(ClusterID(1, 2), 0, 64);
    op.blocks[1].in = Ramp(0, 0, 0x7FFFFF);
    op.blocks[1].out = Ramp(-1, 0, 0);
    // Starting at 101 with offset -1000 puts source sample 101 on destination sample 1000. An odd,
    // negative sample thus meets an even, positive one of block 0; the 99 samples end at 1098.
    op.blocks[2].src = Playlist(ClusterID(1, 2), 101, 200);
    op.blocks[2].offset = -1000;
    op.blocks[2].in = Ramp(-1, 0, 0);
    op.blocks[2].out = Ramp(0, 0x400000, -0x7FFFFF);
    ASSERT_EQ(storage->ComputeMungeBlock(&op, 1, kSamples), 0);
    std::vector<unsigned char> got = ReadImage(0, kDestBase);
    auto at = [&](int i) {
        int32_t v = int32_t(uint32_t(got[size_t(i) * 3]) | uint32_t(got[size_t(i) * 3 + 1]) << 8 |
                            uint32_t(got[size_t(i) * 3 + 2]) << 16);
        // Sign extension from 24 bits: 0x800000 becomes -0x800000.
        return v >= 0x800000 ? v - 0x1000000 : v;
    };
    EXPECT_EQ(at(0), 0x7FFFF0);     // silence (gain 0) on the first fade-in sample
    EXPECT_EQ(at(1), -0x800000);    // saturated low
    EXPECT_EQ(at(2), 0x7FFFFF);     // saturated high
    EXPECT_EQ(at(999), -0x800000);  // block 0 alone (odd sample)
    // Half gain on -0x800000: round(-2^61 / (2^31 - 1)) = -2^30 - 1, shifted
    // down by 8 bits to -0x400001, added to 0x7FFFF0.
    EXPECT_EQ(at(1000), 0x7FFFF0 - 0x400001);
    EXPECT_EQ(at(1001), -0x800000);  // the fade-out has ended: block 0 alone
    // Nothing beyond the sources' ranges but block 0.
    EXPECT_EQ(at(kSamples - 1), -0x800000);
}

TEST_F(MungeRender, UnreadableSourceFailsItsOperationAndLeavesTheDestination)
{
    struct Case {
        const char *name;
        ClusterID source;
        int code;
    };
    const Case cases[] = {
        {"cluster beyond the end of the disk", ClusterID(1, 100000), err::SCSIError},
        {"disk with no device open", ClusterID(5, 3), err::NoSCSIDevice},
    };
    UseRatio(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        // Restores the markers, since the previous case has already rendered the first
        // destination.
        FillImages(rng);
        std::vector<MungeOp> ops(3);
        for (int i = 0; i < 3; ++i) {
            ops[size_t(i)] = RandomOp(rng, 0, kDestBase + i);
            // One readable block, whatever number was drawn, so that the outer two operations have
            // no unreadable source of their own.
            ops[size_t(i)].blockCount = 1;
            ops[size_t(i)].blocks[0].src = Playlist(ClusterID(0, unsigned(i)), 0, kSamples);
        }
        ops[1].blockCount = 2;
        // The readable block stays first and the bad one follows, so the failure comes from a
        // later source of an operation whose first source is good.
        ops[1].blocks[1] = ops[1].blocks[0];
        ops[1].blocks[1].src = Playlist(c.source, 0, kSamples);
        // All three destinations hold the same marker at this point, so this one copy serves for
        // comparing the first as well.
        const std::vector<unsigned char> before = ReadImage(0, kDestBase + 1);
        morva::test::LogCapture log;
        EXPECT_EQ(storage->ComputeMungeBlock(ops.data(), 3, kSamples), c.code);
        EXPECT_EQ(ReadImage(0, kDestBase + 1), before) << "the failed destination is untouched";
        EXPECT_NE(ReadImage(0, kDestBase), before) << "the operation before it was written";
        EXPECT_EQ(ReadImage(0, kDestBase + 2), ReadImage(0, kDestBase + 1)) << "the one after it was not";
    }
}

TEST_F(MungeRender, PositiveOffsetIsLoggedAndReadsLaterSamples)
{
    UseRatio(2);
    std::mt19937 rng(9);
    FillImages(rng);
    morva::test::MungeJob job;
    job.ratio = 2;
    job.limit = kSamples;
    job.clusterBytes = ClusterBytes();
    job.images = {{0, Image(0)}, {1, Image(1)}};
    MungeOp op = RandomOp(rng, 0, kDestBase);
    op.blockCount = 1;
    // 0x30 is 48 samples; the log line prints it as four hex digits, 0030.
    op.blocks[0].offset = 0x30;
    job.ops.push_back(op);
    morva::test::LogCapture log;
    ASSERT_EQ(storage->ComputeMungeBlock(job.ops.data(), 1, kSamples), 0);
    EXPECT_NE(log.Text().find("POSITIVE SOURCE OFFSET=0030 NOT SUPPORTED!"), std::string::npos) << log.Text();
    // Despite the logged message, the operation is still rendered and has to match the model.
    EXPECT_EQ(job.Check(dir + "/munge.txt"), "OK 1\n");
}

TEST_F(MungeRender, GarbageRecordsStayInsideTheBuffers)
{
    // Every field but the clusters random: shifts, sample ranges, ramps and
    // block counts out of all proportion render within the cluster or fail
    // with a code (the sanitizers watch the buffers).
    UseRatio(3);
    std::mt19937 rng(77);
    FillImages(rng);
    morva::test::LogCapture log;
    int failures = 0;
    for (int round = 0; round < 40; ++round) {
        MungeOp op;
        auto *raw = reinterpret_cast<unsigned char *>(&op);
        for (size_t i = 0; i < sizeof op; ++i)
            raw[i] = (unsigned char)rng();
        // Keeps the random sample words but fixes the cluster, so that garbage cannot be written
        // over the sources.
        op.dest = Playlist(ClusterID(0, kDestBase), op.dest.InWord(), op.dest.OutWord());
        // Rounds 0, 8, 16, 24 and 32 keep their raw block count, which may exceed the maximum; the
        // others are brought into the range from 0 to the maximum.
        if (round % 8 != 0)
            op.blockCount = uint16_t(op.blockCount % (MungeOp::MAX_SRC_CLUSTERS + 1));
        for (Munge &m : op.blocks)
            m.src = Playlist(ClusterID(rng() % 2, rng() % kSourceClusters), m.src.InWord(), m.src.OutWord());
        // Limits run from -16 to 8175, so negative ones and ones past the cluster's 4096 samples
        // both occur.
        const int limit = int(rng() % (2 * kSamples)) - 16;
        const int rc = storage->ComputeMungeBlock(&op, 1, limit);
        if (round % 8 == 0 && op.blockCount > MungeOp::MAX_SRC_CLUSTERS)
            EXPECT_EQ(rc, err::DataCorrupted);
        else
            EXPECT_EQ(rc, 0);
        failures += rc != 0;
    }
    // Shows that at least one oversized block count was really drawn; otherwise the rejection
    // branch could go untested.
    EXPECT_GT(failures, 0);
    // A null array is refused when operations are announced, while a count of zero succeeds with
    // nothing to read.
    EXPECT_EQ(storage->ComputeMungeBlock(nullptr, 2, kSamples), err::DataCorrupted);
    EXPECT_EQ(storage->ComputeMungeBlock(nullptr, 0, kSamples), 0);
}

TEST_F(MungeRender, RenderingGoesThroughTheCurrentAudioDevice)
{
    // Any device renders: each disk is read and written through its own.
    // Without a device under the current id nothing is written.
    UseRatio(3);
    std::mt19937 rng(31);
    FillImages(rng);
    MungeOp op = RandomOp(rng, 0, kDestBase);
    op.blockCount = 1;
    op.blocks[0].src = Playlist(ClusterID(1, 4), 0, kSamples);
    const std::vector<unsigned char> before = ReadImage(0, kDestBase);
    // No device was opened under id 40. The source and destination disks are both open, so the
    // refusal comes from the current id alone.
    storage->CurrentAudioDeviceID(40);
    EXPECT_EQ(storage->ComputeMungeBlock(&op, 1, kSamples), err::NoSCSIDevice);
    EXPECT_EQ(ReadImage(0, kDestBase), before);
    // The current device is now disk 1 while the destination lies on disk 0, so a write sent
    // through the current device would miss it.
    storage->CurrentAudioDeviceID(1);
    morva::test::MungeJob job;
    job.ratio = 3;
    job.limit = kSamples;
    job.clusterBytes = ClusterBytes();
    job.images = {{0, Image(0)}, {1, Image(1)}};
    job.ops.push_back(op);
    ASSERT_EQ(storage->ComputeMungeBlock(job.ops.data(), 1, kSamples), 0);
    EXPECT_EQ(job.Check(dir + "/munge.txt"), "OK 1\n");
}
