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
#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "storage/SteppedCardUnit.h"
#include "storage/StreamTestSupport.h"
#include "support/Process.h"

using morva::test::TestEngine;
using morva::test::TransfersDone;

namespace {

constexpr int kClusterBytes = 98304;
constexpr int kClusterSamples = kClusterBytes / 3;
constexpr int kImageMB = 28;
constexpr int kElements = 10;    // clusters in each track's play list
constexpr int kFirstFree = 241;  // record clusters: 10 a track from here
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
// The project sample where element m of a play list starts.
long long ElementStart(int m) { return kCue - kCueOffset + (long long)(m - 2) * kClusterSamples; }
long long On64(long long s) { return s & ~63LL; }

class HostAudioPath : public steppedcard::SteppedCardUnit {
protected:
    void TearDown() override
    {
        StopAudio();
        engine.reset();
        SteppedCardUnit::TearDown();
    }

    // The unit with one card of `kind`, stepped, and one disk whose image
    // the script has written; without `thread` the test plays the audio
    // thread's part itself (ManualPeriod).
    void Build(const std::string &kind, bool thread = true)
    {
        morva::test::ChildProcess write({"/usr/bin/python3", kScript, "write", ImagePath(), std::to_string(kImageMB)});
        ASSERT_EQ(write.Wait(60000), 0) << write.Output();
        ASSERT_NO_FATAL_FAILURE(BuildUnit(kind, kImageMB));
        ASSERT_NO_FATAL_FAILURE(OpenDisk(kClusterBytes));
        engine = std::make_unique<TestEngine>(*storage, *theTovel);
        if (!thread) {
            audio = new AudioPellucor();
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartAudio());
    }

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
            EXPECT_EQ(storage->Cue((unsigned char)t, 2, kCueOffset), err::NoError);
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
        EXPECT_EQ(storage->SetSampleCount(SampleNumber(at), 0, 0), err::NoError);
        EXPECT_EQ(audio->SetSampleCount(SampleNumber(at), 0, 0), err::NoError);
    }
    // One period on the card's clock, run to the end.
    void Step(int samples)
    {
        ASSERT_TRUE(StepPeriod(samples));
        ASSERT_NO_FATAL_FAILURE(AfterThePeriod());
    }
    // The card's clock moves one period; nobody takes its record yet.
    void StepCard(int samples)
    {
        uint64_t before = Periods();
        ASSERT_TRUE(Card()->Step(samples));
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Periods() > before; }));
    }
    // What the audio thread does with a record it took, then the engine's
    // side of the period.
    void TransferTaken(const uint32_t *record)
    {
        AudioEventList events;
        PhysicalChannelMask armed;
        BuildAudioEventList(record, armed, &events);
        EXPECT_EQ(audio->TransferAudio(int(record[0]), &events), err::NoError);
        ASSERT_TRUE(TransfersDone(*storage));
        engine->Poll();
        unsigned short state = 0, load = 0;
        SampleNumber at;
        long levels[48];
        unsigned long w4 = 0, w5 = 0;
        PhysicalChannelMask recording;
        ASSERT_EQ(theTovel->GetStatus(&state, &at, &load, levels, &w4, &w5, &recording, 0), 0);
    }
    void ManualPeriod(int samples)
    {
        ASSERT_NO_FATAL_FAILURE(StepCard(samples));
        uint32_t record[Audio::kInterruptRecordWords] = {};
        ASSERT_EQ(audio->WaitForAudioInterrupt(record), 0);
        ASSERT_NO_FATAL_FAILURE(TransferTaken(record));
    }
    void WaitForTheHost()
    {
        ASSERT_TRUE(HostCaughtUp());
        ASSERT_NO_FATAL_FAILURE(AfterThePeriod());
    }
    // The streams' and the engine's share of a period: the stand-in polls
    // its streams, and the status poll lets the driver see the card start
    // and stop (a stop resets its slots).
    void AfterThePeriod()
    {
        engine->Poll();
        unsigned short state = 0, load = 0;
        SampleNumber at;
        long levels[48];
        unsigned long w4 = 0, w5 = 0;
        PhysicalChannelMask recording;
        ASSERT_EQ(theTovel->GetStatus(&state, &at, &load, levels, &w4, &w5, &recording, 0), 0);
    }

    std::unique_ptr<TestEngine> engine;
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
        if (!first)
            TearDown();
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
            ASSERT_NO_FATAL_FAILURE(Step(s));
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

// Tracks 0 to 3 record their inputs (a pattern naming track and sample)
// from a timed punch-in to a timed punch-out, with a timed pause and a
// resume inside a period between them. The reported clusters, placed by
// their in and out words, must hold exactly the input of [punch-in,
// punch-out); the rest of each cluster keeps what was read.
TEST_F(HostAudioPath, RecordingLandsWhereTheReportedClustersPlaceIt)
{
    Build("ao");
    if (HasFatalFailure())
        return;
    auto *card = dynamic_cast<PellucorAO *>(theTovel);
    ASSERT_NE(card, nullptr);
    const int s = Audio::BufferSamples();
    const int tracks = 4;
    StartPlay(tracks, 0);
    PhysicalChannelMask rec;
    for (int t = 0; t < tracks; ++t) {
        rec.SetTrack(t);
        PhysicalChannelMask one;
        one.SetTrack(t);
        EXPECT_EQ(storage->GroupTracks((unsigned char)t, one, 0), err::NoError);
        std::vector<ClusterID> free;
        for (int i = 0; i < 10; ++i)
            free.emplace_back(0, unsigned(kFirstFree + 10 * t + i));
        engine->StartFreeClusters(t, free);
        Card()->SetInput(t, {sim::ChannelInput::Pattern});
    }
    engine->Poll();
    const long long punchIn = On64(ElementStart(3) + 4000), pause = On64(ElementStart(4) + 4500),
                    punchOut = On64(ElementStart(5) + 20000);
    const PhysicalChannelMask all = PhysicalChannelMask::AllTracks(), none;
    // Live record: the punches reach the streams marked, and the clusters
    // carry the punch offsets in their in and out words.
    EXPECT_EQ(audio->SetPlaybackTracks(24, 1, all), err::NoError);
    Cue(kCue);
    ASSERT_EQ(card->Arm(SampleNumber(punchIn), rec, none, all), 0);
    ASSERT_EQ(card->Pause(SampleNumber(pause)), 0);
    ASSERT_EQ(card->SetCrossfade(PellucorAO::PauseSlot), 0);
    ASSERT_EQ(card->Go((unsigned long)-1), 0);
    while (Card()->Transport().rolling)
        ASSERT_NO_FATAL_FAILURE(Step(s));
    EXPECT_EQ(Card()->Transport().position, pause);
    // The resume: recording again at once, rolling, then the punch-out.
    ASSERT_EQ(card->Arm(SampleNumber::Immediate(), rec, none, all), 0);
    ASSERT_EQ(card->Go((unsigned long)-1), 0);
    ASSERT_TRUE(Card()->Transport().rolling);
    WaitForTheHost();
    ASSERT_EQ(card->Arm(SampleNumber(punchOut), none, none, all), 0);
    while (Card()->Transport().position < ElementStart(7) + s)
        ASSERT_NO_FATAL_FAILURE(Step(s));
    EXPECT_EQ(engine->Count(71), 0);
    EXPECT_EQ(Card()->LateBuffers(), 0u);

    // Per track: the punch-in cluster, the pause cluster as the pause
    // flushed it and again when the record left it (the resume is a punch
    // at the pause), and the punch-out cluster.
    struct Report {
        int element;
        unsigned long in, out;
        long long upto;  // a later report takes over from here (-1: none)
        bool keepsSource;
    };
    const unsigned long fade = 1ul << 23, whole = kClusterSamples;
    const Report want[] = {
        {3, (unsigned long)(punchIn - ElementStart(3)) | fade, whole, -1, true},
        {4, 0, whole, pause, true},
        {4, (unsigned long)(pause - ElementStart(4)) | fade, whole, -1, false},
        {5, 0, (unsigned long)(punchOut - ElementStart(5)) | fade, -1, true},
    };
    std::ofstream listing(home.Path() + "/recorded.txt");
    for (int t = 0; t < tracks; ++t) {
        SCOPED_TRACE(t);
        auto reports = engine->Of(67, t);
        ASSERT_EQ(reports.size(), std::size(want));
        for (size_t i = 0; i < reports.size(); ++i) {
            const Report &w = want[i];
            EXPECT_EQ(reports[i].word[1], w.in) << i;
            EXPECT_EQ(reports[i].word[2], w.out) << i;
            listing << ClusterID(uint32_t(reports[i].word[0])).RawCluster() << ' ' << t << ' '
                    << ElementStart(w.element) << ' ' << (w.in & ~fade) << ' ' << (w.out & ~fade) << ' '
                    << (w.keepsSource ? long(PlayCluster(t, w.element)) : -1L) << ' ' << w.upto << '\n';
        }
    }
    listing.close();
    morva::test::ChildProcess check({"/usr/bin/python3", kScript, "check", image, home.Path() + "/recorded.txt"});
    EXPECT_EQ(check.Wait(60000), 0) << check.Output();
    EXPECT_NE(check.Output().find("OK 16"), std::string::npos) << check.Output();
}

// A cue while the card rolls, the audio thread's part played by hand so
// the race is taken every time: the host has taken a period's record when
// the cue primes the card, and hands it to the transfer only after. That
// record belongs to the old position: it moves nothing, and from the cue
// on every track plays its stream with no period lost or played twice.
TEST_F(HostAudioPath, ARecordTakenBeforeACueMovesNothingAfterIt)
{
    Build("ao", false);
    if (HasFatalFailure())
        return;
    const int s = Audio::BufferSamples();
    const int tracks = 4, periods = 6;
    StartPlay(tracks, 0);
    Card()->SetCapture(true);
    Cue(kCue);
    ASSERT_EQ(theTovel->Go((unsigned long)-1), 0);
    for (int p = 0; p < 3; ++p)
        ASSERT_NO_FATAL_FAILURE(ManualPeriod(s));

    ASSERT_NO_FATAL_FAILURE(StepCard(s));
    uint32_t taken[Audio::kInterruptRecordWords] = {};
    ASSERT_EQ(audio->WaitForAudioInterrupt(taken), 0);
    const size_t before = Card()->Capture(0).size();
    auto want = StartPlay(tracks, (long long)periods * s);
    Cue(kCue);
    ASSERT_NO_FATAL_FAILURE(TransferTaken(taken));
    EXPECT_EQ(audio->StaleRecords(), 1);
    EXPECT_EQ((long long)audio->TransferPosition(), kCue + 2LL * s);

    for (int p = 0; p < periods; ++p)
        ASSERT_NO_FATAL_FAILURE(ManualPeriod(s));
    EXPECT_EQ(audio->StaleRecords(), 1);
    EXPECT_EQ(engine->Count(71), 0);
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    for (int t = 0; t < tracks; ++t) {
        std::vector<unsigned char> got = Card()->Capture(t);
        ASSERT_GE(got.size(), before);
        got.erase(got.begin(), got.begin() + long(before));
        EXPECT_TRUE(got == want[size_t(t)]) << "track " << t << ": " << got.size() << " bytes";
    }
}

}  // namespace
