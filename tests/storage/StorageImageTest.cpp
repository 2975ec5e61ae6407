// The streaming engine on a simulated disk image: four tracks play through
// the storage thread byte-exact, four record with punch-in and punch-out,
// and an independent script checks what landed in the image.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"
#include "storage/StreamTestSupport.h"
#include "support/Process.h"
#include "support/TempHome.h"

using morva::test::Kind;
using morva::test::PeriodBytes;
using morva::test::QueueTovel;
using morva::test::TestEngine;
using morva::test::TransfersDone;

namespace {
// Runs playback and recording together against one disk image and judges both by content. The
// image is first filled with a running sample counter, so the bytes of a played sample tell where
// on the disk they came from. A loop then acts as the audio side: for each period it asks the
// storage for buffers, compares what the playing tracks got, fills the recording tracks' buffers
// with tagged samples, and waits for the disk before moving on. Afterwards the messages collected
// by the engine are checked, and the clusters they name go to a script that reads the image
// itself.
constexpr int kN = 64;
constexpr int kB = 3;
constexpr int kClusterSamples = 4096;  // 24 sectors of 512 bytes
constexpr int kImageMB = 4;
constexpr long long kCue = 1000000;
constexpr int kCueOffset = 1000;

// Appends the low 24 bits of the sample's number on the disk, low byte first. Cluster 1, sample 2
// is 4098, stored as 02 10 00. Clusters lie back to back from the start of the image, so cluster 0
// with a large p gives the same number as the real cluster with a small one.
void AppendCounter(std::vector<unsigned char> &out, unsigned long cluster, unsigned long p)
{
    unsigned long n = cluster * kClusterSamples + p;
    out.push_back((unsigned char)(n & 0xFF));
    out.push_back((unsigned char)((n >> 8) & 0xFF));
    out.push_back((unsigned char)((n >> 16) & 0xFF));
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        image = dir + "/a.img";
        std::ofstream(image).put('\0');
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nhost_bus = 1\ndisk_count = 1\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = "
                                                  << kImageMB << "\ndisk0_target = 0\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        WriteCounterPattern();
        tovel = std::make_unique<QueueTovel>();
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw"), 0);
        EXPECT_EQ(storage->SetClusterSize(0, kClusterSamples * kB / 512, 0, 1), err::NoError);
        EXPECT_EQ(storage->InitializeThread(), err::NoError);
        engine = std::make_unique<TestEngine>(*storage, *tovel);
    }
    void TearDown() override
    {
        storage.reset();
        tovel.reset();
        sim::Unit::Remove();
    }
    void WriteCounterPattern()
    {
        std::vector<unsigned char> all;
        long samples = long(kImageMB) * 1024 * 1024 / kB;
        all.reserve(size_t(samples) * kB);
        // The 4 MB image holds 1398101 whole samples, well under 2^24, so no counter value occurs
        // twice.
        for (long s = 0; s < samples; ++s)
            AppendCounter(all, 0, (unsigned long)s);
        // Opening for both input and output keeps the existing file; output alone would truncate
        // it.
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char *>(all.data()), std::streamsize(all.size()));
    }

    morva::test::ScopedUnitHome home;
    std::string image;
    std::unique_ptr<QueueTovel> tovel;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<TestEngine> engine;
};

// Project sample at which element m of a record track's stream starts.
long long ElementStart(int m) { return kCue - kCueOffset + (long long)(m - 2) * kClusterSamples; }
// Track 4, element 3 plays cluster 63. Elements 10 and 11 share clusters with the next track's
// first two, but elements 3 to 5, which the punches touch, have clusters of their own.
unsigned long RecordSource(int track, int m) { return (unsigned long)(20 + 10 * track + m); }

TEST_F(ImageTest, FourTracksPlayAndFourRecordByteExact)
{
    // The fixed seed gives the same ranges on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    // Tracks 0 to 3 play random ranges of random clusters.
    std::vector<unsigned char> timeline[4];
    long start[4] = {};
    for (int t = 0; t < 4; ++t) {
        std::vector<Playlist> list;
        for (int e = 0; e < 30; ++e) {
            // The range ends at 1999 + 2063 = 4062 at most, inside the 4096 samples of one
            // cluster, and is never shorter than a period.
            unsigned in = rng() % 2000, len = kN + rng() % 2000;
            ClusterID c(0, 1 + rng() % 150);
            Playlist entry(c, in, in + len);
            if (e == 2)
                start[t] = long(timeline[t].size()) / kB;
            // Element 0 is left out of the expected bytes, because play starts inside element 2.
            // The timeline therefore begins with element 1.
            for (unsigned long p = in; e >= 1 && p < in + len; ++p)
                AppendCounter(timeline[t], c.RawCluster(), p);
            list.push_back(entry);
        }
        engine->StartStream(t, list);
        unsigned offset = kN + rng() % unsigned(list[2].SampleCount() - kN);
        EXPECT_EQ(storage->Cue((unsigned char)t, 2, offset), err::NoError);
        // The first period lies kN before the cue point. If element 1 has 900 samples and the
        // offset is 500, comparison starts at 900 + 500 - 64 = 1336. An offset of at least kN
        // keeps that point inside element 2.
        start[t] += long(offset) - kN;
    }
    // Tracks 4 to 7 play whole clusters and record over them: 4 and 5 with
    // cluster-aligned punches, 6 and 7 in live-record mode.
    PhysicalChannelMask recordTracks;
    for (int t = 4; t < 8; ++t) {
        recordTracks.SetTrack(t);
        std::vector<Playlist> list;
        for (int m = 0; m < 12; ++m)
            list.emplace_back(ClusterID(0, RecordSource(t, m)), 0, kClusterSamples);
        engine->StartStream(t, list);
        EXPECT_EQ(storage->Cue((unsigned char)t, 2, kCueOffset), err::NoError);
    }
    EXPECT_EQ(storage->GroupTracks(1, recordTracks, 0), err::NoError);
    std::vector<ClusterID> free;
    // Clusters 200 to 327 lie within the image's 341 whole clusters and above those being played
    // (1 to 150, and 60 to 101 for tracks 4 to 7), so recording into them cannot disturb the
    // playback comparison.
    for (int i = 0; i < 128; ++i)
        free.emplace_back(0, unsigned(200 + i));
    engine->StartFreeClusters(1, free);
    engine->Poll();
    EXPECT_EQ(storage->SetSampleCount(SampleNumber(kCue), 0, 0), err::NoError);

    // Element 3 starts at 1003096 and element 5 at 1011288, so the punches fall at 1004596 and
    // 1013788. The take covers the end of element 3, all of element 4 and the first 2500 samples
    // of element 5.
    const long long punchIn = ElementStart(3) + 1500, punchOut = ElementStart(5) + 2500;
    PhysicalChannelMask aligned, live;
    aligned.SetTrack(4);
    aligned.SetTrack(5);
    live.SetTrack(6);
    live.SetTrack(7);
    long long position = kCue - kN;
    // Recording trails the play position, so the loop has to run on well past the punch-out for
    // the record window to reach it.
    for (int period = 0; position < punchOut + 3 * kClusterSamples; ++period, position += kN) {
        long long recordStart = position - Audio::RecordLagSamples() - 2 * kN;
        AudioEventList events;
        // The window is half-open and moves on by kN each period, so a punch on a boundary belongs
        // to one period only. The punches are 9192 samples apart, so a period carries two events
        // at most, one for each pair of tracks.
        for (long long punch : {punchIn, punchOut})
            if (punch >= recordStart && punch < recordStart + kN) {
                int kind = punch == punchIn ? AudioEventList::PunchIn : AudioEventList::PunchOut;
                events.events[events.count++] = {kind, punch, aligned};
                events.events[events.count++] = {kind | AudioEventList::LiveRecordMark, punch, live};
            }
        for (int t = 0; t < 8; ++t) {
            AudioBufferMap play;
            play.time = position;
            play.samples = kN;
            // The bytes the period carries are what is judged.
            (void)storage->GetPlaybackPointer(t, &play);
            if (t < 4) {
                long at = start[t] + long(period) * kN;
                // The last 3 * 2064 samples, at least three of the longest entries, are not
                // compared, as the list runs out there.
                if ((at + kN) * kB <= long(timeline[t].size()) - 3 * 2064 * kB) {
                    std::vector<unsigned char> want(timeline[t].begin() + at * kB,
                                                    timeline[t].begin() + (at + kN) * kB);
                    ASSERT_EQ(PeriodBytes(play), want) << "track " << t << " period " << period;
                }
                continue;
            }
            AudioBufferMap rec;
            rec.time = recordStart;
            rec.samples = kN;
            (void)storage->GetRecordPointer(t, &rec, events.count ? &events : nullptr);
            // A period may come in two parts. Each part's offset is its place in the period, so
            // the sample number stays right across the split; a null part is skipped.
            for (int part = 0; part < 2; ++part)
                for (int i = 0; rec.data[part] && i < rec.bytes[part] / kB; ++i) {
                    long long s = recordStart + rec.offset[part] + i;
                    unsigned char *d = rec.data[part] + i * kB;
                    // The first byte names the track and the other two hold the low 16 bits of the
                    // sample number: track 6 at 1004596 writes A6 34 54. The number repeats only
                    // after 65536 samples, far more than the three clusters of a take.
                    d[0] = (unsigned char)(0xA0 + t);
                    d[1] = (unsigned char)(s & 0xFF);
                    d[2] = (unsigned char)((s >> 8) & 0xFF);
                }
            storage->RecordAudioTransferred(t, 0);
        }
        // The loop is not paced by a clock, so waiting here keeps the result independent of how
        // fast the disk thread runs.
        ASSERT_TRUE(TransfersDone(*storage));
        engine->Poll();
    }
    EXPECT_EQ(engine->Count(71), 0);

    // The punch messages carry the punch sample, split at bit 24, and the
    // distance to the sample asked for.
    for (int t = 4; t < 8; ++t) {
        SCOPED_TRACE(t);
        bool isLive = t >= 6;
        auto in = engine->Of(68, t), out = engine->Of(69, t);
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(out.size(), 1u);
        // Aligned tracks start recording at the head of the cluster that holds the punch, 1003096,
        // and report the 1500 samples between. Live tracks start at the punch itself and report 0.
        long long inAt = isLive ? punchIn : ElementStart(3);
        EXPECT_EQ(in[0].half[1] & 0x8000, isLive ? 0 : 0x8000);
        EXPECT_EQ(in[0].word[0], uint32_t(inAt & 0xFFFFFF));
        EXPECT_EQ(in[0].word[1], uint32_t(inAt >> 24));
        EXPECT_EQ(in[0].word[2], uint32_t(punchIn - inAt));
        // On punch-out both kinds report the exact sample asked for, although the aligned tracks'
        // last cluster is recorded whole.
        EXPECT_EQ(out[0].word[0], uint32_t(punchOut & 0xFFFFFF));
        EXPECT_EQ(out[0].word[2], 0u);
    }
    // Three clusters a track, in order; live tracks carry the punch offsets
    // with bit 23 in the first in word and the last out word.
    std::ofstream expected(home.Path() + "/recorded.txt");
    for (int t = 4; t < 8; ++t) {
        SCOPED_TRACE(t);
        auto clusters = engine->Of(67, t);
        ASSERT_EQ(clusters.size(), 3u);
        bool isLive = t >= 6;
        for (int q = 0; q < 3; ++q) {
            const RTXMessage &m = clusters[size_t(q)];
            unsigned long in = q == 0 && isLive ? (1500 | 1u << 23) : 0;
            unsigned long out = q == 2 && isLive ? (2500 | 1u << 23) : kClusterSamples;
            EXPECT_EQ(m.word[1], in) << "cluster " << q;
            EXPECT_EQ(m.word[2], out) << "cluster " << q;
            // Each line gives the recorded cluster, the track, the sample it starts at, the
            // cluster that was playing there and the two punches.
            expected << ClusterID(uint32_t(m.word[0])).RawCluster() << ' ' << t << ' ' << ElementStart(3 + q) << ' '
                     << RecordSource(t, 3 + q) << ' ' << punchIn << ' ' << punchOut << '\n';
        }
    }
    // Closing flushes the list, so the script finds all of its lines.
    expected.close();
    morva::test::ChildProcess check({"/usr/bin/python3",
                                     std::string(MORVA_SOURCE_DIR) + "/tests/storage/scripts/check_recorded.py", image,
                                     home.Path() + "/recorded.txt"});
    EXPECT_EQ(check.Wait(20000), 0) << check.Output();
    // Four tracks with three clusters each make 12, so a short list cannot pass on the exit code
    // alone.
    EXPECT_NE(check.Output().find("OK 12"), std::string::npos) << check.Output();
}
}  // namespace
