// Asynchronous clips at 48 kHz with the default cue time (9,600 samples):
// the slips a clip start and stop pend, entries that name no clip or lie
// out of range, the transport while clips play (a stop holds the
// synchronous tracks offline, a play slips them back in, the last stop
// recues the engine), the clip ends the heartbeat stops and the chase of
// the synchronous tracks across the counter's wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "audio/Olfin.h"
#include "control/SlipTestSupport.h"
#include "engine/AsyncClipArray.h"
#include "settings/Options.h"
#include "sync/Synchronize.h"

namespace controltest {
namespace {

constexpr long long kCur = kZero + 1'000'000;
constexpr int kCue = 9600;

PhysicalChannelMask Logical2Physical(int first, int last)
{
    PhysicalChannelMask m;
    for (int t = first; t <= last; ++t)
        m.SetTrack(t);
    return m;
}

class AsyncClipsTest : public SlipHeartbeatTest {
protected:
    void SetUp() override
    {
        SlipHeartbeatTest::SetUp();
        controller->Song()->SampleRate(48000);
        controller->Song()->AsynchronousPlayback(1);
        slips->ValidRange(SampleNumber(kZero), SampleNumber(kZero + 100'000'000));
        slips->At(kCur);
        controller->ForceState(Controller::Playing);
    }
    // Entries of (logical track, clip), both from 1.
    static AsyncClipArray Clips(std::initializer_list<std::pair<int, int>> entries)
    {
        AsyncClipArray a;
        int slot = 0;
        for (auto [track, clip] : entries) {
            a.Track(slot, track);
            a.Clip(slot++, clip);
        }
        return a;
    }
    err::Code Start(std::initializer_list<std::pair<int, int>> entries)
    {
        AsyncClipArray a = Clips(entries);
        return controller->DoStartAsynchronousClip(&a);
    }
    err::Code StopClips(std::initializer_list<int> tracks)
    {
        PhysicalChannelMask m = Tracks(tracks);
        return controller->DoStopAsynchronousClip(&m);
    }
    ClipAudio audio;
};

// A clip 1 s ahead slips its track by 48,000 - 9,600 samples; a second
// clip slips only the difference, so the track's total is what the new
// clip needs; stopping the clip takes the whole slip back.
TEST_F(AsyncClipsTest, ClipsSlipTheirTrackByExactlyWhatTheyNeed)
{
    controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 148000));
    controller->AddAsyncClip(0, 1, SampleNumber(kCur + 96000), SampleNumber(kCur + 196000));
    EXPECT_EQ(Start({{1, 1}}), err::NoError);
    EXPECT_EQ(controller->PendingSlip(0), 38400);
    EXPECT_EQ(controller->AsyncSlipSamples(0), 38400);
    EXPECT_EQ(controller->Song()->SlipSample(0), 38400);
    EXPECT_EQ(controller->PendingSlip(1), 0);
    EXPECT_EQ(controller->AsyncClip(0), 1);
    EXPECT_EQ(controller->AsyncClip(1), 0);
    EXPECT_EQ(controller->AsyncClipPlaying(0), 148000 - 38400);

    EXPECT_EQ(Start({{1, 2}}), err::NoError);
    EXPECT_EQ(controller->AsyncSlipSamples(0), 96000 - kCue);
    EXPECT_EQ(controller->PendingSlip(0), 96000 - kCue);
    EXPECT_EQ(controller->AsyncClipPlaying(0), 196000 - (96000 - kCue));

    EXPECT_EQ(StopClips({0}), err::NoError);
    EXPECT_EQ(controller->AsyncSlipSamples(0), 0);
    EXPECT_EQ(controller->PendingSlip(0), 0);
    EXPECT_EQ(controller->Song()->SlipSample(0), 0);
    EXPECT_EQ(controller->AsyncClip(0), 0);
    EXPECT_EQ(controller->AsyncClipPlaying(0), 0);
    Beats(1);
    EXPECT_TRUE(slips->slips.empty()) << "the start and the stop cancel out";
}

// The pending slips of a clip reach the engine on the next heartbeat.
TEST_F(AsyncClipsTest, AClipSlipReachesTheEngineOnTheHeartbeat)
{
    controller->AddAsyncClip(5, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 148000));
    EXPECT_EQ(Start({{6, 1}}), err::NoError);
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({5}), 38400}}));
}

// An entry without a table entry is skipped; the others start. A clip
// without end plays on (1).
TEST_F(AsyncClipsTest, AMissingClipIsSkippedAndTheOthersStart)
{
    controller->AddAsyncClip(1, 0, SampleNumber(kCur + 48000), SampleNumber::Invalid());
    morva::test::LogCapture log;
    EXPECT_EQ(Start({{1, 5}, {2, 1}}), err::NoError);
    EXPECT_EQ(log.Count("   No such clip on this track!"), 1) << log.Text();
    EXPECT_EQ(controller->AsyncClip(0), 0);
    EXPECT_EQ(controller->PendingSlip(0), 0);
    EXPECT_EQ(controller->PendingSlip(1), 38400);
    EXPECT_EQ(controller->AsyncClipPlaying(1), 1);
}

// Entries from outside with a track or clip out of range index nothing;
// the list ends at the first negative entry.
TEST_F(AsyncClipsTest, EntriesOutOfRangeAreSkipped)
{
    controller->AddAsyncClip(1, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 96000));
    controller->AddAsyncClip(2, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 96000));
    morva::test::LogCapture log;
    EXPECT_EQ(Start({{0, 1}, {49, 1}, {1, 0}, {1, 100}, {2, 1}, {-1, 1}, {3, 1}}), err::NoError);
    EXPECT_EQ(log.Count("out of range"), 4) << log.Text();
    EXPECT_EQ(controller->AsyncClipMask(), Tracks({1}));
    EXPECT_EQ(controller->PendingSlip(2), 0) << "after the end of the list";
    AsyncClipArray none;
    EXPECT_EQ(controller->DoStartAsynchronousClip(&none), err::NoError);
    EXPECT_EQ(controller->DoStartAsynchronousClip(nullptr), err::Failed);
    EXPECT_EQ(controller->DoStopAsynchronousClip(nullptr), err::Failed);
}

// Clips start only while stopped or playing.
TEST_F(AsyncClipsTest, StartingClipsWhileWindingIsRefused)
{
    controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 96000));
    for (Controller::StateType s :
         {Controller::Winding, Controller::Recording, Controller::Shuttling, Controller::Jogging}) {
        SCOPED_TRACE(int(s));
        controller->ForceState(s);
        morva::test::LogCapture log;
        EXPECT_EQ(Start({{1, 1}}), err::Failed);
        EXPECT_EQ(log.Count("AsyncPlayback: State is not PAUSE or PLAY--can't play clip!"), 1);
        EXPECT_TRUE(controller->AsyncClipMask().IsZero());
        EXPECT_TRUE(controller->PendingSlipMask().IsZero());
    }
}

// A clip started while stopped: the synchronous tracks stay where the
// engine stands, offline, and the transport starts forward for the clip.
TEST_F(AsyncClipsTest, AClipStartedWhileStoppedStartsTheTransport)
{
    controller->ForceState(Controller::Stopped);
    controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 96000));
    slips->ClearOps();
    EXPECT_EQ(Start({{1, 1}}), err::NoError);
    EXPECT_EQ(controller->SyncStopSample().Sample(), kCur);
    EXPECT_EQ(slips->OpsNamed("Go"), std::vector<std::string>{"Go 1 now"});
    EXPECT_EQ(controller->OfflineMask(), PhysicalChannelMask::AllTracks() & ~Tracks({0}));
    ASSERT_FALSE(audio.held.empty());
    EXPECT_EQ(audio.held.back(), PhysicalChannelMask::AllTracks() & ~Tracks({0}));
    // The play did not slip the synchronous tracks back in.
    EXPECT_EQ(controller->PendingSlip(1), 0);
}

// While a clip plays: a stop keeps the transport running and holds the
// synchronous tracks offline, a second stop keeps the first position, a
// play slips only the synchronous tracks back in and sets the direction;
// the last clip stopped and a stop recue the engine at the position plus
// the cumulative slip and undo every asynchronous slip.
TEST_F(AsyncClipsTest, TheTransportWhileClipsPlay)
{
    controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 10'000'000));
    ASSERT_EQ(Start({{1, 1}}), err::NoError);
    slips->ClearOps();

    EXPECT_EQ(controller->DoStop(0), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Playing);
    EXPECT_TRUE(slips->OpsNamed("Pause").empty());
    EXPECT_EQ(controller->SyncStopSample().Sample(), kCur);
    EXPECT_EQ(controller->OfflineMask(), PhysicalChannelMask::AllTracks() & ~Tracks({0}));
    slips->At(kCur + 48000);
    EXPECT_EQ(controller->DoStop(0), err::NoError);
    EXPECT_EQ(controller->SyncStopSample().Sample(), kCur) << "a second stop keeps the first position";

    controller->Direction(0);
    EXPECT_EQ(controller->DoPlay(1, 0xFFFFFFFF), err::NoError);
    const int back = -48000 - kCue;
    EXPECT_TRUE(slips->OpsNamed("Go").empty());
    EXPECT_EQ(controller->Direction(), 1);
    EXPECT_TRUE(controller->SyncStopSample().IsInvalid());
    EXPECT_EQ(controller->SyncSlipSamples().Sample(), back);
    EXPECT_EQ(controller->PendingSlip(0), 38400) << "the clip's track is not slipped";
    for (int t : {1, 23, 47}) {
        EXPECT_EQ(controller->PendingSlip(t), back) << t;
        EXPECT_EQ(controller->AsyncSlipSamples(t), back) << t;
    }
    // They stay offline until the engine reports their slip complete.
    EXPECT_EQ(controller->OfflineMask(), PhysicalChannelMask::AllTracks() & ~Tracks({0}));
    controller->SlipComplete();
    controller->SlipAudio();
    EXPECT_TRUE(controller->OfflineMask().IsZero());
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Logical2Physical(1, 47), back}, {Tracks({0}), 38400}}));

    EXPECT_EQ(StopClips({0}), err::NoError);
    slips->At(kCur + 100000);
    EXPECT_EQ(controller->DoStop(0), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    const std::vector<std::string> cues = slips->OpsNamed("Cue");
    ASSERT_FALSE(cues.empty());
    char want[32];
    std::snprintf(want, sizeof want, "Cue %llx", kCur + 100000 + back - kZero);
    EXPECT_EQ(cues.back(), want);
    EXPECT_EQ(slips->streamSlips.size(), 47u);
    EXPECT_EQ(slips->streamSlips.front(), std::make_pair(1, -back));
    for (int t = 0; t < 48; ++t) {
        EXPECT_EQ(controller->AsyncSlipSamples(t), 0) << t;
        EXPECT_EQ(controller->Song()->SlipSample(t), 0) << t;
    }
    EXPECT_EQ(controller->SyncSlipSamples().Sample(), 0);
    EXPECT_TRUE(controller->SyncStopSample().IsInvalid());
}

// The heartbeat stops the clips whose end the engine has passed; a
// completed delayed slip then ends the playback of the stopped
// synchronous tracks.
TEST_F(AsyncClipsTest, TheHeartbeatEndsClipsAndPlayback)
{
    controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 96000));
    ASSERT_EQ(Start({{1, 1}}), err::NoError);
    EXPECT_EQ(controller->DoStop(0), err::NoError);
    ASSERT_FALSE(controller->SyncStopSample().IsInvalid());
    slips->At(kCur + 96000 - 38400 - 1);
    Beats(1);
    EXPECT_EQ(controller->AsyncClip(0), 1) << "not yet at its end";
    slips->At(kCur + 96000 - 38400 + 1);
    morva::test::LogCapture log;
    Beats(1);
    EXPECT_EQ(controller->AsyncClip(0), 0);
    EXPECT_EQ(log.Count("AsyncPlayback: Stop Track 1"), 1) << log.Text();
    EXPECT_EQ(controller->State(), Controller::Playing) << "until the engine's slip completes";

    slips->ClearOps();
    controller->SlipComplete();
    Beats(1);
    EXPECT_EQ(log.Count("   Synchronous/asynchronous tracks stopped"), 1) << log.Text();
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_FALSE(slips->OpsNamed("Pause").empty());
    EXPECT_TRUE(controller->SyncStopSample().IsInvalid());
    EXPECT_EQ(controller->SlipCompleteFlag(), 0);
}

// A stop while clips play on a chasing unit: the synchronous tracks stop,
// and the chase goes off through the quick switch, straight to the engine
// (the plain switch would stop the transport the clips still play on); a
// stop while winding becomes play. Without a chase the switch is left
// alone.
TEST_F(AsyncClipsTest, AStopWhileChasingTurnsTheChaseOffWithTheQuickSwitch)
{
    Synchronize::Create(0);
    struct Destroy {
        ~Destroy() { Synchronize::Destroy(); }
    } destroy;
    theOlfin->syncProcessorKind = 1;  // the unit can chase
    struct Case {
        const char *what;
        Controller::StateType state;
        int chasing;
    } cases[] = {
        {"playing, chasing", Controller::Playing, 1},
        {"winding, chasing", Controller::Winding, 1},
        {"playing, not chasing", Controller::Playing, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 10'000'000));
        controller->ForceState(Controller::Playing);
        ASSERT_EQ(Start({{1, 1}}), err::NoError);
        controller->ForceState(c.state);
        controller->SlaveChase(c.chasing);
        controller->ClearCalls();
        morva::test::LogCapture log;
        EXPECT_EQ(controller->DoStop(0), err::NoError);
        EXPECT_EQ(controller->State(), Controller::Playing) << "the clips keep the transport rolling";
        EXPECT_FALSE(controller->SyncStopSample().IsInvalid());
        EXPECT_EQ(CallsNamed("QuickSlaveChaseFlag"), c.chasing);
        if (c.chasing) {
            EXPECT_EQ(LastWords("QuickSlaveChaseFlag").at(0), 0u) << "switched off";
        }
        EXPECT_EQ(CallsNamed("SlaveChaseFlag"), 0);
        EXPECT_EQ(controller->SlaveChaseFlag(), 0);
        EXPECT_EQ(log.Count("Chase: 0"), c.chasing) << log.Text();
        EXPECT_EQ(log.Count("***STOP: Async playing, state is FASTWIND -> Set State to PLAY"),
                  c.state == Controller::Winding ? 1 : 0);
        // The last stop of this case: the clip ends, the transport stops.
        EXPECT_EQ(StopClips({0}), err::NoError);
        EXPECT_EQ(controller->DoStop(0), err::NoError);
    }
}

// The sync slave cues and goes while a clip plays: the synchronous tracks
// slip to the master's present position, which the signed 24-bit counter
// difference gives, across the counter's wrap both ways.
TEST_F(AsyncClipsTest, ChasingTheSynchronousTracksAcrossTheCounterWrap)
{
    const SampleNumber cue(kCur + 500000);
    EXPECT_FALSE(controller->ChaseSynchronousTracks(1, 0, cue)) << "no clip plays";
    controller->AddAsyncClip(0, 0, SampleNumber(kCur + 48000), SampleNumber(kCur + 10'000'000));
    ASSERT_EQ(Start({{1, 1}}), err::NoError);
    EXPECT_FALSE(controller->ChaseSynchronousTracks(1, 0, SampleNumber::Invalid()));
    struct Case {
        unsigned long start, counter;
        long long masterFromCue;
    } cases[] = {
        {0x000010, 0xFFFFF0, -0x20},  // the start lies after the wrap
        {0xFFFFF0, 0x000010, +0x20},  // the start was before it
    };
    long long total = 0;
    for (const Case &c : cases) {
        slips->hardwareCounter = c.counter;
        ASSERT_TRUE(controller->ChaseSynchronousTracks(1, c.start, cue));
        const long long slip = cue.Sample() + c.masterFromCue - total - kCur;
        total += slip;
        EXPECT_EQ(controller->SyncSlipSamples().Sample(), total);
        EXPECT_EQ(controller->AsyncSlipSamples(3), total);
        EXPECT_TRUE(controller->SyncStopSample().IsInvalid());
    }
    EXPECT_EQ(controller->AsyncSlipSamples(0), 38400) << "the clip's track keeps its slip";
}

// The stress test and seamless tracks settings: stored, the engine's
// channels recomputed and the position reloaded.
TEST_F(AsyncClipsTest, StressTestAndSeamlessTracksReloadThePosition)
{
    const int stress = MORVA_stressFlag, seamless = MORVA_seemlessTracks;
    controller->ForceState(Controller::Stopped);
    slips->ClearOps();
    EXPECT_EQ(controller->DoStressTest(1), err::NoError);
    EXPECT_EQ(MORVA_stressFlag, 1);
    EXPECT_EQ(controller->DoSeamlessTracks(16), err::NoError);
    EXPECT_EQ(MORVA_seemlessTracks, 16);
    EXPECT_EQ(slips->channelRecalcs, 2);
    EXPECT_EQ(slips->OpsNamed("Cue").size(), 2u);
    MORVA_stressFlag = stress;
    MORVA_seemlessTracks = seamless;
}

}  // namespace
}  // namespace controltest
