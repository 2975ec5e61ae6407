// The whole host audio path on a stepped simulated card: the disk image
// (written by an independent script), the streaming engine and its storage
// thread, the audio thread with AudioPellucor's transfer, and the card's
// data plane. Playback must reach the card's output capture byte-exact;
// recording must land in the image where the reported clusters place it.
//
// Each step moves the card's clock by one period and waits until the audio
// thread is back in its interrupt wait and no cluster transfer is
// outstanding, so every period is run to the end before the next.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioPellucor.h"
#include "audio/PellucorAO.h"
#include "audio/PellucorPro.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "sim/Unit.h"
#include "storage/StreamTestSupport.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using morva::test::TestEngine;
using morva::test::TransfersDone;

namespace {

constexpr int kClusterBytes = 98304;
constexpr int kClusterSamples = kClusterBytes / 3;
constexpr int kImageMB = 24;
constexpr int kElements = 10;  // clusters in each track's play list
constexpr long long kCue = 5000000;
constexpr int kCueOffset = 10000;  // into element 2
const std::string kScript = std::string(MORVA_SOURCE_DIR) + "/tests/storage/scripts/host_audio_image.py";

// The image counter: sample n of the image holds n modulo 2^24.
void AppendCounter(std::vector<unsigned char> &out, long long n)
{
    out.push_back((unsigned char)(n & 0xFF));
    out.push_back((unsigned char)((n >> 8) & 0xFF));
    out.push_back((unsigned char)((n >> 16) & 0xFF));
}

// The play cluster of element m of track t.
unsigned PlayCluster(int t, int m) { return unsigned(1 + t * kElements + m); }

class HostAudioPath : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (audio) {
            Audio::ShutdownThread();
            delete audio;
        }
        engine.reset();
        storage.reset();
        for (int &fd : Tovel::tovelDriver) {
            if (fd >= 0)
                RTXDriver::Close(fd);
            fd = -1;
        }
        delete theTovel;
        sim::Unit::Remove();
        Tovel::imageFolder = "drivers";
    }

    // The unit with one card of `kind`, stepped, and one disk whose image
    // the script has written.
    void Build(const std::string &kind)
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        image = dir + "/a.img";
        morva::test::ChildProcess write({"/usr/bin/python3", kScript, "write", image, std::to_string(kImageMB)});
        ASSERT_EQ(write.Wait(60000), 0) << write.Output();
        std::ofstream(platform::UnitConfigPath())
            << "card_kind = " << kind << "\ncard_count = 1\ncard_clock = stepped\nsync_card = 0\n"
            << "host_bus = 1\ndisk_count = 1\ndisk0_image = a.img\ndisk0_size_mb = " << kImageMB
            << "\ndisk0_target = 0\n";
        ASSERT_GT(sim::Unit::Build([](const std::string &) {}), 0);
        Tovel::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
        cardCount = 1;
        ASSERT_NE(Tovel::Create(1), nullptr);
        ASSERT_EQ(theTovel->Initialize(0), 0);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw"), 0);
        storage->SetClusterSize(0, kClusterBytes / 512, 0, 1);
        storage->InitializeThread();
        engine = std::make_unique<TestEngine>(*storage, *theTovel);
        audio = new AudioPellucor();
        ASSERT_EQ(audio->Initialize(), 0);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Waiters() == 1; }));
    }
    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    std::shared_ptr<sim::ProCard> Pro()
    {
        return std::dynamic_pointer_cast<sim::ProCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/pellucorpro/1"));
    }
    int Waiters() { return Card() ? Card()->InterruptWaiters() : Pro()->InterruptWaiters(); }
    uint64_t Periods() { return Card() ? Card()->Periods() : Pro()->Periods(); }

    // Plays whole clusters on `tracks` from the cue; returns what each
    // track must put out from the cue on (`samples` of it).
    std::vector<std::vector<unsigned char>> StartPlay(int tracks, long long samples)
    {
        std::vector<std::vector<unsigned char>> want(static_cast<size_t>(tracks));
        for (int t = 0; t < tracks; ++t) {
            std::vector<Playlist> list;
            for (int m = 0; m < kElements; ++m)
                list.emplace_back(ClusterID(0, PlayCluster(t, m)), 0, kClusterSamples);
            engine->StartStream(t, list);
            storage->Cue((unsigned char)t, 2, kCueOffset);
            long long first = (long long)PlayCluster(t, 2) * kClusterSamples + kCueOffset;
            for (long long s = 0; s < samples; ++s)
                AppendCounter(want[size_t(t)], first + s);
        }
        engine->Poll();
        return want;
    }
    // The cue as the engine gives it: the streams, then the interface
    // (which primes the card and cues it).
    void Cue(long long at)
    {
        storage->SetSampleCount(SampleNumber(at), 0, 0);
        audio->SetSampleCount(SampleNumber(at), 0, 0);
    }
    // One period on the card's clock, run to the end.
    void Step(int samples)
    {
        uint64_t before = Periods();
        if (Card())
            ASSERT_TRUE(Card()->Step(samples));
        else
            ASSERT_TRUE(Pro()->Step(samples));
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Periods() > before; }));
        WaitForTheHost();
    }
    void WaitForTheHost()
    {
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Taken() == Periods() && Waiters() == 1; },
                                           std::chrono::seconds(20)))
            << Taken() << " taken of " << Periods() << ", waiters " << Waiters();
        ASSERT_TRUE(TransfersDone(*storage));
        engine->Poll();
    }
    uint64_t Taken() { return Card() ? Card()->RecordsTaken() : Pro()->RecordsTaken(); }

    morva::test::ScopedUnitHome home;
    std::string image;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<TestEngine> engine;
    AudioPellucor *audio = nullptr;
};

// Forward on the audio-only card (four buffers of 8192 samples) for 4 and
// all 24 tracks, and on the Pro card (two buffers of 64 samples).
TEST_F(HostAudioPath, PlaybackReachesTheOutputsByteExact)
{
    struct Case {
        const char *kind;
        int tracks;
        int periods;
    } cases[] = {{"ao", 4, 8}, {"ao", 24, 8}, {"pro", 24, 40}};
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.tracks));
        if (!first) {
            TearDown();
            audio = nullptr;
        }
        first = false;
        Build(c.kind);
        if (HasFatalFailure())
            return;
        const int s = Audio::BufferSamples();
        auto want = StartPlay(c.tracks, (long long)c.periods * s);
        if (Card())
            Card()->SetCapture(true);
        else
            Pro()->SetCapture(true);
        Cue(kCue);
        ASSERT_EQ(theTovel->Go((unsigned long)-1), 0);
        for (int p = 0; p < c.periods; ++p)
            Step(s);
        EXPECT_EQ(engine->Count(71), 0);
        EXPECT_EQ(Card() ? Card()->LateBuffers() : Pro()->LateBuffers(), 0u);
        for (int t = 0; t < 24; ++t) {
            std::vector<unsigned char> got = Card() ? Card()->Capture(t) : Pro()->Capture(t);
            const int tracks = c.tracks;
            if (t < tracks)
                EXPECT_TRUE(got == want[size_t(t)]) << "track " << t;
            else
                EXPECT_EQ(got, std::vector<unsigned char>(got.size(), 0)) << "track " << t;
        }
    }
}

}  // namespace
