// Reversing and gain-changing clusters on host devices, on two simulated
// disk images: sources on either disk are read from their own disk and
// destinations written to theirs; a source that cannot be read fails the
// batch and leaves its destination and those after it as they were; the
// gain's hand-picked edges (16 times, saturation, a negative gain, a ramp
// crossing zero, a gain continuing across clusters) come out as the
// arithmetic says.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

constexpr int kSamples = 4096;  // samples per cluster
constexpr int kImageMB = 4;
constexpr int kDestBase = 200;
const char *const kDisks[2] = {"/dev/disk/scsi/0/0/0/raw", "/dev/disk/scsi/0/1/0/raw"};

class RewriteRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"a.img", "b.img"})
            std::ofstream(dir + "/" + image).put('\0');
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
        storage.reset();
        sim::Unit::Remove();
    }

    void UseRatio(int r)
    {
        ratio = r;
        storage->SetByteRatio(r);
        for (int d = 0; d < 2; ++d)
            EXPECT_EQ(storage->SetClusterSize(d, kSamples * r / 512, 0, 1), err::NoError);
    }
    int ClusterBytes() const { return kSamples * ratio; }

    void Put(int disk, unsigned cluster, const std::vector<int32_t> &samples)
    {
        std::vector<unsigned char> bytes(size_t(ClusterBytes()), 0);
        for (size_t i = 0; i < samples.size() && i < size_t(kSamples); ++i)
            for (int k = 0; k < ratio; ++k)
                bytes[i * size_t(ratio) + size_t(k)] = (unsigned char)(uint32_t(samples[i]) >> (8 * k));
        ASSERT_EQ(storage->Device(disk)->WriteCluster((unsigned char)disk, cluster, bytes.data(), nullptr, 45), 0);
    }
    std::vector<int32_t> Get(int disk, unsigned cluster)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(ClusterBytes()));
        EXPECT_EQ(storage->Device(disk)->ReadCluster((unsigned char)disk, cluster, bytes.data(), nullptr, 45), 0);
        std::vector<int32_t> out(kSamples);
        const uint32_t top = 1u << (8 * ratio - 1);
        for (size_t i = 0; i < out.size(); ++i) {
            uint32_t v = 0;
            for (int k = 0; k < ratio; ++k)
                v |= uint32_t(bytes[i * size_t(ratio) + size_t(k)]) << (8 * k);
            out[i] = v >= top ? int32_t(v) - int32_t(top << 1) : int32_t(v);
        }
        return out;
    }
    std::vector<int32_t> Random(std::mt19937 &rng)
    {
        const int bits = 8 * ratio;
        std::uniform_int_distribution<int32_t> pick(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
        std::vector<int32_t> s(kSamples);
        for (auto &v : s)
            v = pick(rng);
        return s;
    }

    morva::test::ScopedUnitHome home;
    std::string dir;
    std::unique_ptr<Storage> storage;
    int ratio = 3;
};

}  // namespace

TEST_F(RewriteRender, ReversesEachClusterFromAndToItsOwnDisk)
{
    for (int r : {3, 2}) {
        SCOPED_TRACE(r);
        UseRatio(r);
        std::mt19937 rng(static_cast<unsigned>(r));
        // Sources alternate between the disks, destinations the other way.
        std::vector<std::vector<int32_t>> src;
        std::vector<Playlist> entries;
        std::vector<ClusterID> dests;
        for (int i = 0; i < 6; ++i) {
            src.push_back(Random(rng));
            Put(i % 2, unsigned(10 + i), src.back());
            entries.push_back(Playlist(ClusterID(unsigned(i % 2), unsigned(10 + i)), 0, kSamples));
            dests.push_back(ClusterID(unsigned(1 - i % 2), unsigned(kDestBase + i)));
        }
        storage->CurrentAudioDeviceID(1);
        ASSERT_EQ(storage->ReverseAudio(entries.data(), dests.data(), 6, kSamples), 0);
        for (int i = 0; i < 6; ++i) {
            std::vector<int32_t> want(src[size_t(i)].rbegin(), src[size_t(i)].rend());
            EXPECT_EQ(Get(1 - i % 2, unsigned(kDestBase + i)), want) << "cluster " << i;
        }
        // Fewer samples than the cluster: those reversed, the rest zero.
        ASSERT_EQ(storage->ReverseAudio(entries.data(), dests.data(), 1, 100), 0);
        std::vector<int32_t> got = Get(1, kDestBase);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(got[size_t(i)], src[0][size_t(99 - i)]);
        EXPECT_EQ(got[100], 0);
        storage->CurrentAudioDeviceID(0);
    }
}

TEST_F(RewriteRender, AnUnreadableSourceFailsTheBatchBeforeItsDestination)
{
    struct Case {
        const char *name;
        ClusterID source;
        int code;
        bool reverse;
    };
    const Case cases[] = {
        {"reverse: cluster beyond the end of the disk", ClusterID(1, 100000), err::SCSIError, true},
        {"gain: disk with no device open", ClusterID(5, 3), err::NoSCSIDevice, false},
    };
    UseRatio(3);
    std::mt19937 rng(4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> marker(kSamples, 0x123456);
        std::vector<Playlist> entries;
        std::vector<ClusterID> dests;
        for (int i = 0; i < 3; ++i) {
            Put(0, unsigned(i), Random(rng));
            Put(0, unsigned(kDestBase + i), marker);
            entries.push_back(Playlist(ClusterID(0, unsigned(i)), 0, kSamples));
            dests.push_back(ClusterID(0, unsigned(kDestBase + i)));
        }
        entries[1] = Playlist(c.source, 0, kSamples);
        morva::test::LogCapture log;
        const int rc = c.reverse ? storage->ReverseAudio(entries.data(), dests.data(), 3, kSamples)
                                 : storage->GainChange(entries.data(), dests.data(), 0x7FFFF, 0, 0, 0, 3, kSamples);
        EXPECT_EQ(rc, c.code);
        EXPECT_NE(Get(0, kDestBase), marker) << "the one before was written";
        EXPECT_EQ(Get(0, kDestBase + 1), marker) << "the failed destination is untouched";
        EXPECT_EQ(Get(0, kDestBase + 2), marker) << "the one after it was not written";
    }
    // Without arrays or a device a request is refused, not followed.
    EXPECT_EQ(storage->ReverseAudio(nullptr, nullptr, 2, kSamples), err::DataCorrupted);
    EXPECT_EQ(storage->GainChange(nullptr, nullptr, 0, 0, 0, 0, 2, kSamples), err::DataCorrupted);
    EXPECT_EQ(storage->ReverseAudio(nullptr, nullptr, 0, kSamples), 0);
    storage->CurrentAudioDeviceID(40);
    Playlist e(ClusterID(0, 1), 0, kSamples);
    ClusterID d(0, kDestBase);
    EXPECT_EQ(storage->ReverseAudio(&e, &d, 1, kSamples), err::NoSCSIDevice);
    EXPECT_EQ(storage->GainChange(&e, &d, 0, 0, 0, 0, 1, kSamples), err::NoSCSIDevice);
}

TEST_F(RewriteRender, GainEdgesAsTheArithmeticSays)
{
    UseRatio(2);
    std::vector<int32_t> src(kSamples, 0);
    src[0] = 1000;
    src[1] = 30000;
    src[2] = -30000;
    src[3] = -1000;
    src[4] = 2047;
    Put(1, 7, src);
    Playlist entry(ClusterID(1, 7), 0, kSamples);
    ClusterID dest(0, kDestBase);
    struct Case {
        const char *name;
        unsigned long gain, whole, fraction;
        std::vector<int32_t> want;  // the first five samples
    };
    const Case cases[] = {
        // 16 times: 16000, then saturated both ways.
        {"largest gain", 0x7FFFFF, 0, 0, {16000, 32767, -32768, -16000, 32752}},
        // 0x7FFFF is 16 x 524287 / 8388607 = 0.9999981: 2047 x that rounds to 2047.
        {"0 dB", 0x7FFFF, 0, 0, {1000, 30000, -30000, -1000, 2047}},
        {"negative gain is silence", 0xFFFFFF, 0, 0, {0, 0, 0, 0, 0}},
        // From just below zero rising by 0x40000 (a gain of 0.5) a sample:
        // 0, then 0.5, 1, 1.5 and 2 times (each a hair more).
        {"a ramp crossing zero", 0xFFFFFF, 0x40000, 0xFFFFFF, {0, 15000, -30000, -1500, 4094}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(storage->GainChange(&entry, &dest, c.gain, 0, c.whole, c.fraction, 1, kSamples), 0);
        std::vector<int32_t> got = Get(0, kDestBase);
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 5), c.want);
    }
}

TEST_F(RewriteRender, TheFadeRunsOnAcrossTheClustersOfABatch)
{
    // Two clusters of a constant: the gain of sample i of the second is the
    // gain of sample kSamples + i of one long run.
    UseRatio(3);
    const std::vector<int32_t> flat(kSamples, 0x400000);
    Put(0, 1, flat);
    Put(1, 2, flat);
    Playlist entries[2] = {Playlist(ClusterID(0, 1), 0, kSamples), Playlist(ClusterID(1, 2), 0, kSamples)};
    ClusterID dests[2] = {ClusterID(1, kDestBase), ClusterID(0, kDestBase)};
    // From 0.5 x (0x40000) down by 0x40000 / 8192 a sample: silent at 8192.
    morva::test::LogCapture log;
    ASSERT_EQ(storage->GainChange(entries, dests, 0x40000, 0, 0xFFFFE0, 0, 2, kSamples), 0);
    EXPECT_EQ(log.Count("Loaded 2 sections for gain change."), 1);
    const std::vector<int32_t> a = Get(1, kDestBase), b = Get(0, kDestBase);
    EXPECT_EQ(a[0], 0x200000);  // 0.5 and a hair, floored by the shift
    // Halfway through: a quarter.
    EXPECT_NEAR(b[0], 0x100000, 2);
    EXPECT_GT(a[kSamples - 1], b[0]);
    EXPECT_NEAR(b[kSamples - 1], 0, 260);
}
