// The hardware engine's transport without cards: the cue's wait for the
// first play-list requests and its time-out, the pause's wait and its
// time-out, the play-channel assignment of play-list batches, seamless
// cycling's end adjustment, the fake cue's guard and the play-channel
// reassignment a mute change makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/RealRI8B.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/VirtualClock.h"

namespace {

using enginetest::RateController;

class TestEngine : public RealRI8B {
public:
    TestEngine() { theRI8 = this; }
    ~TestEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void AudioTracks(PhysicalChannelMask m) { installedAudioTracks = m; }
    void Pausing(int mode) { pausingMode = mode; }
    void Status(unsigned short s) { cardStatus = s; }
    void Slips(int value)
    {
        pendingSlipSample = SampleNumber(value);
        for (int &s : trackSlip)
            s = value;
    }
    // The engine's own Slip stays reachable beside the test's reading.
    using RealRI8B::Slip;
    int Slip(int track) const { return trackSlip[track]; }
    SampleNumber PendingSlip() const { return pendingSlipSample; }
    void LiveRecord(int on) { liveRecordMode = on; }
    void Valid(long long first, long long last)
    {
        firstValidSample = first;
        lastValidSample = last;
    }
};

// Cards whose edit grid is 1000 samples, recording the starts and stops
// the engine asks for.
class GoAudio : public enginetest::CoarseAudio {
public:
    err::Code Go(unsigned long counter) override
    {
        goes.push_back(counter);
        return err::ToCode(goStatus);
    }
    err::Code Pause(SampleNumber sample) override
    {
        pauses.push_back((long long)sample);
        return err::ToCode(pauseStatus);
    }
    std::vector<unsigned long> goes;
    std::vector<long long> pauses;
    int goStatus = 0;
    int pauseStatus = 0;
};

// Cards recording every arm the engine sends; the tracks they record are
// set by the test.
class ArmAudio : public Audio {
public:
    struct Call {
        long long sample;
        PhysicalChannelMask arm, monitor, solo;
    };
    err::Code Arm(SampleNumber sample, PhysicalChannelMask arm, PhysicalChannelMask monitor,
                  PhysicalChannelMask solo) override
    {
        calls.push_back({(long long)sample, arm, monitor, solo});
        return err::NoError;
    }
    PhysicalChannelMask RecordTracks() const override { return recording; }
    std::vector<Call> calls;
    PhysicalChannelMask recording;
};

int CallsNamed(const Controller &c, const std::string &name)
{
    int n = 0;
    for (const auto &call : c.Calls())
        n += call.name == name ? 1 : 0;
    return n;
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override
    {
        M_PollWhileCueingFlag = 0;
        M_SeamlessCycleFlag = 0;
        RTXClock::DriverThread(RTXTask::ActiveID());
        engine.Initialize();
    }
    void TearDown() override
    {
        RTXClock::DriverThread(-1);
        M_SeamlessCycleFlag = 0;
    }

    morva::test::VirtualClock clock{50'000'000};
    RateController controller;
    TestEngine engine;
};

// No valid audio track: nothing to wait for; the cue completes at once,
// sets the engine's sample and clears every slip.
TEST_F(Transport, CueWithoutAudioTracksCompletesAndClearsSlips)
{
    engine.AudioTracks(PhysicalChannelMask());
    engine.Slips(7);
    morva::test::LogCapture log;
    const long long before = RTXClock::Now();
    EXPECT_EQ(engine.Cue(SampleNumber(123456)), 0);
    EXPECT_EQ(log.Count("CUEING TIMEOUT"), 0);
    EXPECT_EQ(log.Count("Cue complete"), 1);
    EXPECT_EQ((long long)engine.CurSample(), 123456);
    EXPECT_EQ((long long)engine.CueSample(), 123456);
    EXPECT_EQ(engine.CueFlag(), 0);
    EXPECT_EQ((long long)engine.PendingSlip(), 0);
    for (int t = 0; t < RI8::kTracks; ++t)
        ASSERT_EQ(engine.Slip(t), 0) << t;
    EXPECT_LT(RTXClock::Now() - before, 1'000'000);
}

// Cards that never ask for the play lists: the cue gives up after 11 s of
// the runtime clock with both masks in the log.
TEST_F(Transport, CueTimesOutWhenTheCardsNeverAskForPlayLists)
{
    engine.AudioTracks(PhysicalChannelMask(0x3, 0));
    morva::test::LogCapture log;
    const long long before = RTXClock::Now();
    EXPECT_EQ(engine.Cue(SampleNumber(0).Bias()), -1);
    EXPECT_EQ(log.Count("CUEING TIMEOUT: orgMask=00000003H 00000000H curMask=00000003H 00000000H"), 1);
    EXPECT_GT(RTXClock::Now() - before, 11'000'000);
    EXPECT_LT(RTXClock::Now() - before, 12'000'000);
    EXPECT_EQ(M_PollWhileCueingFlag, 0);
    EXPECT_EQ(engine.CueFlag(), 0);
}

// A stop the cards never complete: the wait ends after 11 s with -1, the
// pausing mode back to none and no pause event wanted.
TEST_F(Transport, PauseAndWaitTimesOutWhenTheCardsNeverStop)
{
    morva::test::LogCapture log;
    const long long before = RTXClock::Now();
    EXPECT_EQ(engine.PauseAndWait(SampleNumber::Immediate()), -1);
    EXPECT_EQ(log.Count("PAUSING TIMEOUT"), 1);
    EXPECT_EQ(engine.PausingMode(), RealRI8B::NoPausing);
    EXPECT_EQ(engine.PauseEventWanted(), 0);
    EXPECT_EQ(engine.DelayedGoFlag(), 0);
    EXPECT_LT(RTXClock::Now() - before, 12'000'000);
}

// Pause hands on what the cards refused or never finished rather than
// success; the engine's own books still follow the request.
TEST_F(Transport, PauseReportsTheCardsFailure)
{
    engine.State(RI8::Going);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(engine.Pause(SampleNumber::Immediate(), 1), err::Failed);
        EXPECT_EQ(log.Count("PAUSING TIMEOUT"), 1);
        EXPECT_EQ(engine.State(), RI8::Stopped);
    }
    GoAudio audio;
    audio.pauseStatus = err::SCSIError;
    EXPECT_EQ(engine.Pause(SampleNumber(5000), 0), err::SCSIError);
    EXPECT_EQ(audio.pauses, std::vector<long long>{5000});
    EXPECT_EQ((long long)engine.AutoPauseSample(), 5000);
}

// Only an audible entry among a batch's four gives the track a play
// channel, and only once.
TEST_F(Transport, OnlyAnAudibleBatchAssignsThePlayChannel)
{
    Playlist silent[4] = {Playlist(ClusterID(), 0, 100), Playlist(ClusterID(), 0, 100), Playlist(ClusterID(), 0, 100),
                          Playlist(ClusterID(), 0, 100)};
    EXPECT_EQ(engine.SendMorePlaylists(3, silent, 0), 0);
    EXPECT_TRUE(engine.PlayChannelsMask().IsZero());
    Playlist audible[4] = {Playlist(ClusterID(), 0, 100), Playlist(ClusterID(0, 12), 0, 100),
                           Playlist(ClusterID(), 0, 100), Playlist(ClusterID(), 0, 100)};
    EXPECT_EQ(engine.SendMorePlaylists(3, audible, 0), 0);
    EXPECT_EQ(engine.SendMorePlaylists(3, audible, 0), 0);
    EXPECT_EQ(engine.PlayChannelsMask(), PhysicalChannelMask(0x8, 0));
}

TEST_F(Transport, SeamlessCycleKeepsTheEndOnTheStartsPositionModulo64)
{
    morva::test::LogCapture log;
    EXPECT_EQ(engine.SeamlessCycle(SampleNumber(1000), SampleNumber(5000)), 0);
    EXPECT_EQ(M_SeamlessCycleFlag, 1);
    EXPECT_EQ(log.Count("***SeamlessCycle: Adjust end sample from 000001388 to 0000013a8"), 1);
    EXPECT_EQ(engine.SeamlessCycle(SampleNumber::Invalid(), SampleNumber::Invalid()), 0);
    EXPECT_EQ(M_SeamlessCycleFlag, 0);
}

// A fake cue moves the engine's sample only while the cards are not going
// and no stop is in progress.
TEST_F(Transport, FakeCueOnlyWhileStoppedAndNotPausing)
{
    (void)engine.FakeCue(SampleNumber(100), 0);
    EXPECT_EQ((long long)engine.CurSample(), 100);
    engine.Status(4);
    (void)engine.FakeCue(SampleNumber(200), 0);
    EXPECT_EQ((long long)engine.CurSample(), 100);
    engine.Status(0);
    engine.Pausing(RealRI8B::Wait4Done);
    (void)engine.FakeCue(SampleNumber(300), 0);
    EXPECT_EQ((long long)engine.CurSample(), 100);
}

// Two arms inside the least time between arms: the second sleeps the rest
// on the runtime clock before it reaches the cards.
TEST_F(Transport, ArmsInsideTheMinimumArmTimeSleepTheRest)
{
    const long long saved = engine.M_MinArmSysTime;
    engine.M_MinArmSysTime = 200'000;
    engine.AudioTracks(PhysicalChannelMask(0x3, 0));
    morva::test::LogCapture log;
    EXPECT_EQ(engine.Arm(PhysicalChannelMask(0x3, 0), PhysicalChannelMask(0x3, 0), SampleNumber::Immediate()), 0);
    const long long first = engine.M_LastArmSysTime;
    RTXClock::Advance(50'000);
    EXPECT_EQ(engine.Arm(PhysicalChannelMask(0x1, 0), PhysicalChannelMask(0x1, 0), SampleNumber::Immediate()), 0);
    EXPECT_EQ(log.Count("ArmSleep for 96H ms"), 1);
    EXPECT_GE(engine.M_LastArmSysTime - first, 200'000);
    engine.M_MinArmSysTime = saved;
}

// The start count of a start on a frame boundary at 29.97 drop-frame and
// 48 kHz: a frame delay of 2 adds two exact frames (as rational numbers
// count them); forward starts count from the frame before the start
// sample, reverse ones up to the next; a command count too far from the
// frame reference gives 1.
TEST_F(Transport, FrameBoundaryAddsExactFramesOfDelay)
{
    controller.SyncTimecodeRate(3);
    morva::test::ChildProcess python({"/usr/bin/python3", "-c",
                                      "from fractions import Fraction as F\n"
                                      "f = F(48000 * 1001, 30000)\n"
                                      "print(int(2 * f), int(f))\n"});
    ASSERT_EQ(python.Wait(), 0) << python.Output();
    long twoFrames = 0, oneFrame = 0;
    ASSERT_EQ(std::sscanf(python.Output().c_str(), "%ld %ld", &twoFrames, &oneFrame), 2) << python.Output();

    const SampleNumber start = SampleNumber(48000 * 10 + 100).Bias();
    unsigned long plain = 0, delayed = 0, reverse = 0;
    ASSERT_EQ(engine.GetFrameBoundary({.direction = 1,
                                       .startSample = start,
                                       .frameReference = 0x1000,
                                       .commandCount = 0xFFFFFFFFul,
                                       .frameDelay = 0},
                                      &plain),
              0);
    ASSERT_EQ(engine.GetFrameBoundary({.direction = 1,
                                       .startSample = start,
                                       .frameReference = 0x1000,
                                       .commandCount = 0xFFFFFFFFul,
                                       .frameDelay = 2},
                                      &delayed),
              0);
    EXPECT_EQ(long(delayed - plain), twoFrames);
    // 10 s of 29.97 drop-frame timecode: frame 299 starts at sample
    // 299 x 1601.6 (rounded); the start lies just past it.
    const long frameStart = long(std::llround(299 * 1601.6));
    EXPECT_EQ(long(plain) - 0x1000, 48000 * 10 + 100 - frameStart);
    ASSERT_EQ(engine.GetFrameBoundary({.direction = 0,
                                       .startSample = start,
                                       .frameReference = 0x1000,
                                       .commandCount = 0xFFFFFFFFul,
                                       .frameDelay = 0},
                                      &reverse),
              0);
    EXPECT_EQ(long(reverse) - 0x1000, long(std::llround(300 * 1601.6)) - (48000 * 10 + 100));

    morva::test::LogCapture log;
    unsigned long untouched = 77;
    EXPECT_EQ(engine.GetFrameBoundary({.direction = 1,
                                       .startSample = start,
                                       .frameReference = 0x1000,
                                       .commandCount = 0x1000 + 0x100000,
                                       .frameDelay = 0},
                                      &untouched),
              1);
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(log.Count("GetFrameBoundary: ERROR: latchDistance=00100000 too large"), 1);
    // A command count inside the limit re-aligns the reference to it: a
    // count a whole number of frames past the reference plus 10 samples
    // moves the reference by those 10.
    unsigned long aligned = 0;
    ASSERT_EQ(engine.GetFrameBoundary({.direction = 1,
                                       .startSample = start,
                                       .frameReference = 0x1000,
                                       .commandCount = (unsigned long)(0x1000 + 5 * oneFrame + 10),
                                       .frameDelay = 0},
                                      &aligned),
              0);
    EXPECT_EQ(log.Count("New frame reference="), 1);
}

// The limits of a go forward (margin 1000 samples on this grid): inside
// the margin before the last valid sample nothing starts, and the end is
// reported at once exactly at the last sample's cue boundary, else on the
// next heartbeat; elsewhere the stop is armed at the automatic pause sample
// or at the limit before the cards start. Cards that refuse the start
// leave the engine stopped.
TEST_F(Transport, GoArmsItsStopAndKeepsOutOfTheEndMargin)
{
    GoAudio audio;
    engine.Valid(0, 100000);

    engine.CurSample(SampleNumber(99500));
    EXPECT_EQ(engine.Go(1, 0xFFFFFFFFul), 0);
    EXPECT_TRUE(audio.goes.empty());
    EXPECT_TRUE(audio.pauses.empty());
    EXPECT_EQ(engine.EndOfTapeMode(), RealRI8B::Wait4Tick);
    EXPECT_EQ(CallsNamed(controller, "AsyncEndOfTape"), 0);
    (void)engine.Tick();
    EXPECT_EQ(CallsNamed(controller, "AsyncEndOfTape"), 1);
    EXPECT_EQ((long long)engine.CurSample(), 100000);
    EXPECT_EQ(engine.EndOfTapeMode(), RealRI8B::NoPausing);

    engine.State(RI8::Stopped);
    EXPECT_EQ(engine.Go(1, 0xFFFFFFFFul), 0);
    EXPECT_EQ(CallsNamed(controller, "AsyncReady"), 1);
    EXPECT_EQ(engine.EndOfTapeMode(), RealRI8B::NoPausing);
    EXPECT_TRUE(audio.goes.empty());

    engine.State(RI8::Stopped);
    engine.CurSample(SampleNumber(50000));
    EXPECT_EQ(engine.Go(1, 0xFFFFFFFFul), 0);
    EXPECT_EQ(audio.pauses, std::vector<long long>{99000});
    EXPECT_EQ(audio.goes, std::vector<unsigned long>{0xFFFFFFFFul});
    EXPECT_EQ(engine.DelayedGoFlag(), 1);

    // An automatic pause sample takes the limit's place.
    engine.State(RI8::Stopped);
    audio.pauses.clear();
    (void)engine.Pause(SampleNumber(70000), 0);
    EXPECT_EQ(engine.Go(1, 0xFFFFFFFFul), 0);
    EXPECT_EQ(audio.pauses, (std::vector<long long>{70000, 70000}));

    engine.State(RI8::Stopped);
    audio.goStatus = 5;
    EXPECT_EQ(engine.Go(1, 0xFFFFFFFFul), 5);
    EXPECT_EQ(engine.State(), RI8::Stopped);
}

// What the cards are told when tracks are armed, soloed and muted.
TEST_F(Transport, ArmSoloAndMuteReachTheCards)
{
    const long long saved = engine.M_MinArmSysTime;
    engine.M_MinArmSysTime = 0;
    ArmAudio audio;
    engine.AudioTracks(PhysicalChannelMask(0xFF, 0));
    const PhysicalChannelMask none, t1(0x1, 0), t2(0x2, 0), three(0x7, 0);

    // Monitoring muted while stopped: the cards get an empty monitor mask
    // until the transport plays.
    controller.Prefs()->MuteIOOnStopFlag(1);
    controller.State(Controller::Stopped, 0);
    ASSERT_EQ(engine.Arm(none, three, SampleNumber::Immediate()), 0);
    ASSERT_EQ(audio.calls.size(), 1u);
    EXPECT_EQ(audio.calls.back().monitor, none);
    controller.State(Controller::Playing, 0);
    ASSERT_EQ(engine.Arm(none, three, SampleNumber::Immediate()), 0);
    EXPECT_EQ(audio.calls.back().monitor, three);
    controller.Prefs()->MuteIOOnStopFlag(0);

    // Three tracks soloed, one monitored: muting sends the monitored one.
    ASSERT_EQ(engine.Arm(none, t2, SampleNumber::Immediate()), 0);
    (void)engine.SetTrackSolo(three);
    EXPECT_EQ(audio.calls.back().solo, three);
    (void)engine.MuteAudio(1);
    EXPECT_EQ(audio.calls.back().solo, t2);
    (void)engine.MuteAudio(0);
    EXPECT_EQ(audio.calls.back().solo, three);

    // Zoom solo without its preference: the masks change, the cards hear
    // nothing.
    controller.Prefs()->SoloZoomAudio(0);
    const size_t before = audio.calls.size();
    (void)engine.SetZoomTrackSolo(t1, 1);
    EXPECT_EQ(audio.calls.size(), before);
    EXPECT_EQ(engine.ZoomSoloMask(), t1);

    // Live record: a track that is still recording cannot be armed again
    // at once; the engine says so and arms nothing.
    engine.LiveRecord(1);
    audio.recording = t1;
    morva::test::LogCapture log;
    EXPECT_EQ(engine.Arm(t1, t1, SampleNumber::Immediate()), 0);
    EXPECT_EQ(log.Count("Arm: Can't repunch so quickly in live record mode!"), 1);
    EXPECT_EQ(audio.calls.size(), before);
    EXPECT_EQ(engine.ArmMask(), none);
    engine.M_MinArmSysTime = saved;
}

// A disk interface that keeps every play-channel assignment it is sent.
class AssignLog : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    err::Code AssignChannels(PhysicalChannelMask play, PhysicalChannelMask, int) override
    {
        assigned.push_back(play);
        return err::NoError;
    }
    std::vector<PhysicalChannelMask> assigned;
};

// A mute change takes the muted tracks out of the play channels; the same
// mask given again reassigns nothing, and unmuting gives them back once.
TEST_F(Transport, AnUnchangedMuteMaskReassignsNothing)
{
    ArmAudio audio;
    Storage storage(Storage::HostDrivesDisks);
    auto device = std::make_unique<AssignLog>(0);
    AssignLog *log = device.get();
    storage.SetDevice(0, std::move(device));
    const PhysicalChannelMask none, t3(0x8, 0), t5(0x20, 0);
    Playlist audible[4] = {Playlist(ClusterID(0, 12), 0, 100), Playlist(ClusterID(), 0, 100),
                           Playlist(ClusterID(), 0, 100), Playlist(ClusterID(), 0, 100)};
    ASSERT_EQ(engine.SendMorePlaylists(3, audible, 0), 0);
    ASSERT_EQ(engine.SendMorePlaylists(5, audible, 0), 0);
    ASSERT_EQ(engine.PlayChannelsMask(), t3 | t5);
    log->assigned.clear();

    engine.MuteTracksMask(t3);
    ASSERT_EQ(log->assigned.size(), 1u);
    EXPECT_EQ(log->assigned.back(), t5);
    engine.MuteTracksMask(t3);
    engine.MuteTracksMask(t3);
    EXPECT_EQ(log->assigned.size(), 1u);
    EXPECT_EQ(engine.MuteTracksMask(), t3);

    engine.MuteTracksMask(none);
    ASSERT_EQ(log->assigned.size(), 2u);
    EXPECT_EQ(log->assigned.back(), t3 | t5);
    engine.MuteTracksMask(none);
    EXPECT_EQ(log->assigned.size(), 2u);
}

}  // namespace
