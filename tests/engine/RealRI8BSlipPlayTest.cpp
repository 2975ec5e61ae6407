// A real-time slip played through the whole host audio path: a disk image
// whose samples count up (written by an independent script), the streaming
// engine with its storage thread, the audio thread and the stepped
// audio-only card capturing every output. The hardware engine slips one
// track while the others play on; what each track put out must count on
// without a break except for that track, which jumps by the slip once, on a
// period boundary after the slip.
//
// The play lists come from the streams' stand-in of the storage tests (the
// engine's own play streams are not bound here); the slip goes through
// RealRI8B::Slip to the streaming engine as it does in the program.
//
// A slip while the cards roll may come while the audio thread is in the
// middle of a period: the streaming engine then only posts it, and the
// audio thread makes it before the track's next period.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WindTestSupport.h"
#include "audio/AudioPellucor.h"
#include "audio/PellucorAO.h"
#include "sim/DspCard.h"
#include "storage/SteppedCardUnit.h"
#include "storage/StreamTestSupport.h"
#include "support/Process.h"

namespace {

constexpr int kClusterBytes = 98304;
constexpr int kClusterSamples = kClusterBytes / 3;
constexpr int kImageMB = 28;
constexpr int kElements = 10;
constexpr long long kCue = 5000000;
constexpr int kCueOffset = 10000;
const std::string kScript = std::string(MORVA_SOURCE_DIR) + "/tests/storage/scripts/host_audio_image.py";

unsigned PlayCluster(int t, int m) { return unsigned(1 + t * kElements + m); }

// The 24-bit little-endian samples a capture holds.
std::vector<long long> Samples(const std::vector<unsigned char> &bytes)
{
    std::vector<long long> out;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16));
    return out;
}

// The storage's streams, with the audio thread held once before it serves
// one track of a period, until the test lets it go. The hand-over is made
// of relaxed atomics only: nothing but the streams' own synchronisation
// orders a slip made while the thread is held against the thread's work
// on the rings, so a thread checker sees any ring field the two share.
class HoldingStreams : public AudioStreams {
public:
    HoldingStreams(AudioStreams &inner, int track) : inner(inner), holdTrack(track) { AudioStreams::Install(this); }
    ~HoldingStreams() override
    {
        Release();
        AudioStreams::Install(&inner);
    }
    void Arm() { armed.store(true, std::memory_order_relaxed); }
    bool Held() const { return held.load(std::memory_order_relaxed); }
    void Release() { released.store(true, std::memory_order_relaxed); }

    err::Code GetPlaybackPointer(int track, AudioBufferMap *map) override
    {
        if (track == holdTrack && armed.exchange(false, std::memory_order_relaxed)) {
            held.store(true, std::memory_order_relaxed);
            while (!released.load(std::memory_order_relaxed))
                std::this_thread::yield();
        }
        return inner.GetPlaybackPointer(track, map);
    }
    void PlaybackAudioTransferred(int track) override { inner.PlaybackAudioTransferred(track); }
    err::Code GetRecordPointer(int track, AudioBufferMap *map, AudioEventList *events) override
    {
        return inner.GetRecordPointer(track, map, events);
    }
    void RecordAudioTransferred(int track, SampleNumber time) override { inner.RecordAudioTransferred(track, time); }
    void WaitForLoads() override { inner.WaitForLoads(); }

private:
    AudioStreams &inner;
    const int holdTrack;
    std::atomic<bool> armed{false}, held{false}, released{false};
};

class SlipPlay : public steppedcard::SteppedCardUnit {
protected:
    void TearDown() override
    {
        engine.reset();
        StopAudio();
        streams.reset();
        SteppedCardUnit::TearDown();
    }
    void Build()
    {
        morva::test::ChildProcess write({"/usr/bin/python3", kScript, "write", ImagePath(), std::to_string(kImageMB)});
        ASSERT_EQ(write.Wait(60000), 0) << write.Output();
        ASSERT_NO_FATAL_FAILURE(BuildUnit("ao", kImageMB));
        ASSERT_NO_FATAL_FAILURE(OpenDisk(kClusterBytes));
        streams = std::make_unique<morva::test::TestEngine>(*storage, *theTovel);
        ASSERT_NO_FATAL_FAILURE(StartAudio());
        engine = std::make_unique<windtest::OpenRealEngine>();
    }
    // One period on the card's clock, run to the end, and the host's
    // answers to it.
    void Step(int samples)
    {
        ASSERT_TRUE(StepPeriod(samples));
        streams->Poll();
    }

    // The first `tracks` tracks' play lists, cued at element 2 sample
    // kCueOffset, and the card primed at kCue with its outputs captured.
    void CueTracks(int tracks)
    {
        PhysicalChannelMask mask;
        for (int t = 0; t < tracks; ++t)
            mask.SetTrack(t);
        engine->StorageTracks(mask);
        for (int t = 0; t < tracks; ++t) {
            std::vector<Playlist> list;
            for (int m = 0; m < kElements; ++m)
                list.emplace_back(ClusterID(0, PlayCluster(t, m)), 0, kClusterSamples);
            streams->StartStream(t, list);
            EXPECT_EQ(storage->Cue((unsigned char)t, 2, kCueOffset), err::NoError);
        }
        streams->Poll();
        Card()->SetCapture(true);
        EXPECT_EQ(storage->SetSampleCount(SampleNumber(kCue), 0, 0), err::NoError);
        EXPECT_EQ(audio->SetSampleCount(SampleNumber(kCue), 0, 0), err::NoError);
    }

    std::unique_ptr<morva::test::TestEngine> streams;
    windtest::SlipController controller{4800};
    std::unique_ptr<windtest::OpenRealEngine> engine;
};

TEST_F(SlipPlay, ARealTimeSlipShiftsOnlyItsTrackFromAPeriodOn)
{
    Build();
    if (HasFatalFailure())
        return;
    const int tracks = 3;
    const int s = Audio::BufferSamples();
    CueTracks(tracks);
    ASSERT_EQ(audio->Go((unsigned long)-1), 0);

    // Track 0 slips 1000 samples after four periods, track 1 600 back
    // after seven; track 2 plays on.
    struct Slipped {
        int track;
        int count;
        int afterPeriods;
    } slips[] = {{0, 1000, 4}, {1, -600, 7}};
    const int periods = 11;
    for (int p = 0; p < periods; ++p) {
        for (const Slipped &sl : slips)
            if (sl.afterPeriods == p) {
                PhysicalChannelMask one;
                one.SetTrack(sl.track);
                ASSERT_EQ(engine->Slip(one, sl.count), 0);
                EXPECT_EQ(engine->TrackSlip(sl.track), sl.count);
            }
        ASSERT_NO_FATAL_FAILURE(Step(s));
    }
    EXPECT_EQ(streams->Count(71), 0);
    EXPECT_EQ(Card()->LateBuffers(), 0u);

    for (int t = 0; t < tracks; ++t) {
        SCOPED_TRACE(t);
        std::vector<long long> got = Samples(Card()->Capture(t));
        ASSERT_EQ(got.size(), size_t(periods) * size_t(s));
        const long long first = (long long)PlayCluster(t, 2) * kClusterSamples + kCueOffset;
        EXPECT_EQ(got[0], first);
        int shift = 0, jumps = 0;
        size_t at = 0;
        for (size_t i = 1; i < got.size(); ++i)
            if (got[i] != got[i - 1] + 1) {
                ++jumps;
                shift = int(got[i] - got[i - 1] - 1);
                at = i;
            }
        if (t == 2) {
            EXPECT_EQ(jumps, 0);
            continue;
        }
        const Slipped &sl = slips[t];
        ASSERT_EQ(jumps, 1);
        EXPECT_EQ(shift, sl.count);
        // From a period on, and not before the slip was made.
        EXPECT_EQ(at % size_t(s), 0u) << at;
        EXPECT_GE(at, size_t(sl.afterPeriods) * size_t(s));
        EXPECT_EQ(got.back(), first + (long long)got.size() - 1 + sl.count);
    }
}

// Slips made while the audio thread is held in the middle of a period,
// before it serves track 1: track 0 (served already) and track 2 (not yet)
// are slipped, track 2 twice. Each track's output, sample for sample, is
// the disk's counting pattern with its slips from the track's next period
// the host hands over on: track 0's from the period after, track 2's from
// this one, the two slips of track 2 added up; track 1 plays on.
TEST_F(SlipPlay, ASlipMidPeriodLandsOnTheTracksNextPeriod)
{
    Build();
    if (HasFatalFailure())
        return;
    const int tracks = 3, s = Audio::BufferSamples();
    CueTracks(tracks);
    ASSERT_EQ(audio->Go((unsigned long)-1), 0);
    EXPECT_TRUE(audio->CardsRolling());

    struct Slipped {
        int track;
        std::vector<int> counts;
        int jumpPeriod;  // the first period the card plays slipped
    };
    // What the host hands over in a period the card plays two periods on.
    const int heldPeriod = 4, periods = 10, ahead = 2;
    const Slipped slips[] = {{0, {1000}, heldPeriod + 1 + ahead}, {2, {-600, 250}, heldPeriod + ahead}};
    HoldingStreams holding(*storage, 1);
    for (int p = 0; p < periods; ++p) {
        if (p != heldPeriod) {
            ASSERT_NO_FATAL_FAILURE(Step(s));
            continue;
        }
        holding.Arm();
        const uint64_t before = Periods();
        ASSERT_TRUE(Card()->Step(s));
        ASSERT_TRUE(morva::test::WaitUntil([&] { return holding.Held(); }));
        for (const Slipped &sl : slips)
            for (int count : sl.counts) {
                PhysicalChannelMask one;
                one.SetTrack(sl.track);
                EXPECT_EQ(engine->Slip(one, count), 0);
            }
        holding.Release();
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Periods() > before; }));
        ASSERT_TRUE(HostCaughtUp());
        streams->Poll();
    }
    EXPECT_EQ(streams->Count(71), 0);
    EXPECT_EQ(Card()->LateBuffers(), 0u);

    for (int t = 0; t < tracks; ++t) {
        SCOPED_TRACE(t);
        int shift = 0;
        size_t jumpAt = size_t(periods) * size_t(s);
        for (const Slipped &sl : slips)
            if (sl.track == t) {
                for (int count : sl.counts)
                    shift += count;
                jumpAt = size_t(sl.jumpPeriod) * size_t(s);
            }
        const long long first = (long long)PlayCluster(t, 2) * kClusterSamples + kCueOffset;
        std::vector<long long> want;
        for (size_t i = 0; i < size_t(periods) * size_t(s); ++i)
            want.push_back(first + (long long)i + (i >= jumpAt ? shift : 0));
        const std::vector<long long> got = Samples(Card()->Capture(t));
        ASSERT_EQ(got.size(), want.size());
        size_t differ = 0;
        while (differ < got.size() && got[differ] == want[differ])
            ++differ;
        EXPECT_EQ(differ, got.size()) << "sample " << differ << ": " << got[differ] << " for " << want[differ];
    }
}

}  // namespace
