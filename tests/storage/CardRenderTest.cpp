// Crossfades, reversals and gain changes rendered by the simulated classic
// card from the driver's blocks, against the host renderer: for the same
// operations on the same source clusters the destination clusters must be
// equal byte for byte. Refused jobs leave the disk image as it was (cmp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/Pellucor.h"
#include "model/Munge.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/ChipUnit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// At 3 bytes a sample a cluster is 6144 bytes, at 2 bytes 4096; both are whole numbers of 512-byte
// blocks, which UseRatio relies on when it divides.
constexpr int kSamples = 2048;  // samples per cluster
constexpr int kSourceClusters = 32;
// Destinations start well past source clusters 0 to 31, so rendering never changes its own input
// and the same job can be run twice, once by each renderer.
constexpr int kDestBase = 100;
const char *const kDisk = "/dev/disk/scsi/0/0/0/raw";

class CardRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/a.img").put('\0');
        // The configuration has to be on disk before the unit is built; the classic card kind goes
        // with the cast to Pellucor below.
        std::ofstream(platform::UnitConfigPath()) << "card_kind = classic\ncard_count = 1\nsync_card = 0\n"
                                                     "host_bus = 1\ndisk_count = 1\ndisk0_image = a.img\n"
                                                     "disk0_size_mb = 2\ndisk0_target = 0\n";
        ASSERT_GE(sim::Unit::Build([](const std::string &) {}), 1);
        card = dynamic_cast<Pellucor *>(Tovel::Create(0));
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->Initialize(0), 0);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(storage->InitializeID(0, kDisk), 0);
        storage->CurrentAudioDeviceID(0);
        auto sim =
            std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
        ASSERT_TRUE(sim);
        auto disk = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDisk));
        ASSERT_TRUE(disk);
        // The card gets the same disk device that the storage opened by path, so both renderers
        // read the same sources and write the same destinations.
        sim->AttachDisk(0, disk);
        simCard = sim;
    }
    void TearDown() override
    {
        // The storage was made after the driver and goes before it.
        storage.reset();
        morva::test::RemoveCardDriver();
    }

    std::string Image() const { return dir + "/a.img"; }
    int ClusterBytes() const { return kSamples * ratio; }

    // Host and card must agree on sample width and cluster size, so both are set here. Call it
    // before FillSources or MarkDestinations, which take their byte positions from the ratio. For
    // 3 bytes the card is told 24 bits and the storage 6144 / 512 = 12 blocks.
    void UseRatio(int r)
    {
        ratio = r;
        storage->SetByteRatio(r);
        ASSERT_EQ(storage->SetClusterSize(0, ClusterBytes() / 512, 0, 1), err::NoError);
        ASSERT_EQ(card->SetSCSIDeviceParameters(0, 0, (unsigned long)ClusterBytes(), 512, 0, 0), 0);
        ASSERT_EQ(card->SampleSize(8 * r), 0);
    }

    // Sources of random samples at four levels; destinations marked.
    void FillSources(std::mt19937 &rng)
    {
        const int bits = ratio * 8;
        std::vector<unsigned char> bytes;
        for (int c = 0; c < kSourceClusters; ++c) {
            // The shift cycles through 0, 3, 6 and 9 bits. With 24-bit samples cluster 0 spans the
            // full range, while cluster 3 stays within -16384 to 16383.
            const int shift = (c % 4) * 3;
            std::uniform_int_distribution<long> sample(-(1L << (bits - 1)) >> shift, ((1L << (bits - 1)) - 1) >> shift);
            for (int i = 0; i < kSamples; ++i) {
                // Samples are stored low byte first in two's complement: -2 at 3 bytes becomes FE
                // FF FF.
                long v = sample(rng);
                for (int k = 0; k < ratio; ++k)
                    bytes.push_back((unsigned char)((unsigned long)v >> (8 * k)));
            }
        }
        // Opening for both input and output keeps the rest of the image; output alone would
        // truncate it. The stream closes on return, so the bytes are written out before a render
        // starts.
        std::fstream f(Image(), std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void MarkDestinations()
    {
        std::fstream f(Image(), std::ios::in | std::ios::out | std::ios::binary);
        // The 64 marked clusters cover the largest job here, 40 destinations. Marking again
        // between two renders wipes the first result, so a renderer that writes nothing cannot
        // match by leftovers.
        std::vector<unsigned char> marker(size_t(ClusterBytes()) * 64, 0x5A);
        f.seekp(std::streamoff(kDestBase) * ClusterBytes());
        f.write(reinterpret_cast<const char *>(marker.data()), std::streamsize(marker.size()));
    }
    std::vector<unsigned char> Destinations(int count) const
    {
        // Whole clusters are returned, so a comparison also covers the bytes behind the end of a
        // shorter result.
        std::vector<unsigned char> out(size_t(ClusterBytes()) * size_t(count));
        std::ifstream f(Image(), std::ios::binary);
        f.seekg(std::streamoff(kDestBase) * ClusterBytes());
        f.read(reinterpret_cast<char *>(out.data()), std::streamsize(out.size()));
        return out;
    }

    // A random op whose sources stay inside their clusters, without
    // underlays or continuations.
    static MungeOp RandomOp(std::mt19937 &rng, int dest)
    {
        // Both bounds are inclusive. A seed repeats its ops only with the same standard library,
        // since the distribution's algorithm is left to the implementation.
        auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
        MungeOp op;
        // Fields not set below stay zero.
        std::memset(static_cast<void *>(&op), 0, sizeof op);
        // One op in five fills the cluster; the others end on a multiple of 16 samples, from 16 up
        // to 2048.
        const long destOut = pick(0, 4) == 0 ? kSamples : pick(1, kSamples / 16) * 16;
        op.dest = Playlist(ClusterID(0ul, unsigned(dest)), 0, unsigned(destOut));
        op.destPrev.MakeSilent(kSamples);
        // About one op in ten has no source block at all, so an empty mix is compared too.
        op.blockCount = uint16_t(pick(0, 9) == 0 ? 0 : pick(1, MungeOp::MAX_SRC_CLUSTERS));
        // A quarter of the steps are the whole unity gain, a quarter are unity over 1 to 64, and
        // half are smaller still. At unity over 6144 a ramp needs three clusters' worth of
        // samples, so it cannot finish inside one.
        auto step = [&] {
            switch (pick(0, 3)) {
            case 0: return long(MungeQueue::kUnityGain);
            case 1: return long(MungeQueue::kUnityGain) / pick(1, 64);
            default: return long(MungeQueue::kUnityGain) / pick(64, 3 * kSamples);
            }
        };
        for (int b = 0; b < op.blockCount; ++b) {
            Munge &m = op.blocks[b];
            const long in = pick(0, 3) == 0 ? 0 : pick(0, kSamples - 1);
            // The end lies at least one sample behind the start and never past the cluster: a
            // start of 2047 leaves only 2048.
            const long out = pick(in + 1, kSamples);
            m.src = Playlist(ClusterID(0ul, unsigned(pick(0, kSourceClusters - 1))), unsigned(in), unsigned(out));
            m.srcPrev.MakeSilent(kSamples);
            m.offset = int32_t(pick(0, 12) == 0 ? pick(1, 64) : -pick(0, destOut));
            // Half of the blocks get a fade-in point, which may lie up to 16 samples before zero.
            // Braced values are evaluated left to right, so the random draws keep a fixed order.
            m.in = pick(0, 1)
                       ? FadePoint{int32_t(pick(-16, kSamples / 2)), uint32_t(pick(0, 0x7FFFFF)), int32_t(step())}
                       : FadePoint{-1, 0, 0};
            // The out point is drawn like the in point, but with its step negated so that the gain
            // falls.
            m.out = pick(0, 1) ? FadePoint{int32_t(pick(-16, kSamples)), uint32_t(pick(0, 0x7FFFFF)), -int32_t(step())}
                               : FadePoint{-1, 0, 0};
        }
        return op;
    }

    // Declared first, so it is destroyed after the other members, which may still use files in the
    // home.
    morva::test::ScopedUnitHome home;
    std::string dir;
    Pellucor *card = nullptr;
    std::shared_ptr<sim::DspCard> simCard;
    std::unique_ptr<Storage> storage;
    int ratio = 3;
};

}  // namespace

TEST_F(CardRender, CrossfadesEqualTheHostRenderer)
{
    struct Case {
        int ratio;
        unsigned seed;
    } cases[] = {{3, 5}, {3, 6}, {2, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio) + " seed " + std::to_string(c.seed));
        UseRatio(c.ratio);
        std::mt19937 rng(c.seed);
        FillSources(rng);
        // Each op has a destination of its own, clusters 100 to 139, so no op overwrites another's
        // result.
        std::vector<MungeOp> ops;
        for (int i = 0; i < 40; ++i)
            ops.push_back(RandomOp(rng, kDestBase + i));
        MarkDestinations();
        morva::test::LogCapture log;
        ASSERT_EQ(storage->ComputeMungeBlock(ops.data(), (unsigned short)ops.size(), kSamples), 0);
        const auto host = Destinations(40);
        MarkDestinations();
        // The command count must grow during the card's render, which shows that the card took
        // part.
        const size_t before = simCard->Commands().size();
        ASSERT_EQ(card->ComputeMungeBlock(ops.data(), (unsigned short)ops.size(), kSamples, 16, 0), 0);
        EXPECT_GT(simCard->Commands().size(), before);
        const auto rendered = Destinations(40);
        ASSERT_EQ(rendered.size(), host.size());
        size_t first = 0;
        // Finds the first differing byte so that a failure can name its place: at 6144 bytes a
        // cluster, byte 6150 is byte 6 of destination 1. If all bytes agree, the index ends at the
        // size.
        while (first < host.size() && host[first] == rendered[first])
            ++first;
        EXPECT_EQ(first, host.size()) << "first difference in destination " << first / size_t(ClusterBytes())
                                      << " at byte " << first % size_t(ClusterBytes());
        // The render is not silence: the sources reached the destinations.
        EXPECT_NE(std::count(rendered.begin(), rendered.end(), 0), std::ptrdiff_t(rendered.size()));
    }
}

TEST_F(CardRender, ReverseAndGainEqualTheHostResults)
{
    UseRatio(3);
    std::mt19937 rng(9);
    FillSources(rng);
    Playlist src[16];
    ClusterID dst[16];
    for (int i = 0; i < 16; ++i) {
        // Since 7 and 32 share no factor, the 16 sources are all different: 0, 7, 14, 21, 28, 3
        // and so on.
        src[i] = Playlist(ClusterID(0ul, unsigned((i * 7) % kSourceClusters)), 0, kSamples);
        dst[i] = ClusterID(0ul, unsigned(kDestBase + i));
    }
    // The flag picks the card or the host for otherwise equal arguments. The count must equal the
    // clusters the call writes, as it sets how much is compared.
    struct Job {
        const char *name;
        std::function<err::Code(bool onCard)> run;
        int count;
    } jobs[] = {
        {"reverse of 16 clusters, 1000 samples each",
         [&](bool onCard) {
             return onCard ? card->ReverseAudio(src, dst, 16, 1000) : storage->ReverseAudio(src, dst, 16, 1000);
         },
         16},
        {"gain ramp down through zero across sections",
         [&](bool onCard) {
             // From a gain of 2 down by 1/1024 of the unit word a sample.
             const unsigned long gain = 0x100000, whole = 0xFFFFFF, fraction = 0xFFC000;
             return onCard ? card->GainChange(src, dst, gain, 0, whole, fraction, 6, kSamples)
                           : storage->GainChange(src, dst, gain, 0, whole, fraction, 6, kSamples);
         },
         6},
        {"a loud gain that saturates",
         [&](bool onCard) {
             // Both delta words are zero, so the gain stays constant. The four sources are
             // clusters 0, 7, 14 and 21, one from each level, so full-scale and quiet samples both
             // meet this gain.
             return onCard ? card->GainChange(src, dst, 0x7FFFFF, 0, 0, 0, 4, kSamples)
                           : storage->GainChange(src, dst, 0x7FFFFF, 0, 0, 0, 4, kSamples);
         },
         4},
    };
    for (const Job &j : jobs) {
        SCOPED_TRACE(j.name);
        morva::test::LogCapture log;
        MarkDestinations();
        ASSERT_EQ(j.run(false), 0);
        const auto host = Destinations(j.count);
        MarkDestinations();
        ASSERT_EQ(j.run(true), 0);
        EXPECT_TRUE(Destinations(j.count) == host);
        // Equal results would mean little if neither side had written, so the host's output must
        // not be all marker bytes.
        EXPECT_NE(std::count(host.begin(), host.end(), 0x5A), std::ptrdiff_t(host.size()));
    }
}

TEST_F(CardRender, RefusedJobsLeaveTheDiskAsItWas)
{
    UseRatio(3);
    std::mt19937 rng(3);
    FillSources(rng);
    MarkDestinations();
    const std::string copy = dir + "/before.img";
    ASSERT_EQ(std::system(("cp " + Image() + " " + copy).c_str()), 0);
    // Counted after UseRatio, so the commands of the setup do not matter.
    const size_t before = simCard->Commands().size();
    Playlist src[33];
    ClusterID dst[33];
    for (int i = 0; i < 33; ++i) {
        src[i] = Playlist(ClusterID(0ul, unsigned(i % kSourceClusters)), 0, kSamples);
        dst[i] = ClusterID(0ul, unsigned(kDestBase + i));
    }
    // One cluster more than the 16 that the reverse job above is accepted with.
    EXPECT_EQ(card->ReverseAudio(src, dst, 17, kSamples), err::BadValue);
    EXPECT_EQ(card->GainChange(src, dst, 0x7FFFFF, 0, 0, 0, 33, kSamples), err::BadValue);
    MungeOp op = RandomOp(rng, kDestBase);
    // Only the count is changed; the op is otherwise an ordinary random one.
    op.blockCount = 9;
    EXPECT_EQ(card->ComputeMungeBlock(&op, 1, kSamples, 16, 0), err::BadValue);
    // The refusal must come before any command reaches the card.
    EXPECT_EQ(simCard->Commands().size(), before);
    // cmp returns zero only if the files are identical, so sources, markers and everything else in
    // the image are covered.
    EXPECT_EQ(std::system(("cmp -s " + Image() + " " + copy).c_str()), 0);
}
