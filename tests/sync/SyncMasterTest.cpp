// The sync master base: the timecode settings chosen at the start of a
// chase, the trigger and claim time-outs, the sync error, the PLL status and
// its change log, the validity gap of the timecode readers (longitudinal
// timecode from the simulated sync card, MIDI time code through the MIDI
// receiver), and the questions passed on to the sync slave.
#include <gtest/gtest.h>

#include <vector>

#include "SyncUnit.h"
#include "audio/SMPTE.h"
#include "remote/midi/MIDIReceiver.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"
#include "support/LtcScript.h"
#include "support/LtcSource.h"
#include "sync/SyncSlave.h"

namespace {

using morva::test::LtcScript;
using morva::test::LtcSource;
using synctest::SyncUnit;

using SyncMasterBase = SyncUnit;

TEST_F(SyncMasterBase, StartingAChaseSetsTheTimecodeUnits)
{
    const struct {
        const char *name;
        int source, rateCode;
        unsigned long sampleRate;
        long long window;
        int frameSamples, unit;
    } rows[] = {
        {"LTC at 30 frames", 1, 5, 48000, 66666, 1600, 16},
        {"LTC at 29.97", 1, 2, 48000, 66733, 1601, 16},
        {"LTC at 23.976, 44.1 kHz", 1, 6, 44100, 83416, 1839, 16},
        {"MTC at 25 frames, 96 kHz", 2, 1, 96000, 160000, 0, 96},
        // Biphase keeps the frame length it had.
        {"biphase at 25 frames", 3, 1, 48000, 160000, 1234, 240},
        // No timecode: nothing changes.
        {"none", 0, 1, 48000, SyncMaster::kDefaultTriggerWindow, 1234, SyncMaster::kDefaultThresholdUnit},
        {"an unknown rate code runs at 30", 1, 9, 48000, 66666, 1600, 16},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sync->SetTimecodeSource(row.source);
        sync->SetSmpteRate(row.rateCode);
        sync->SetSampleRate(row.sampleRate);
        SyncMaster master(*sync);
        master.frameSamples = 1234;
        master.StartChasing();
        EXPECT_EQ(master.triggerWindow, row.window);
        EXPECT_EQ(master.frameSamples, row.frameSamples);
        EXPECT_EQ(master.thresholdUnit, row.unit);
    }
}

TEST_F(SyncMasterBase, TriggerAndClaimTimeOuts)
{
    const long long t = 7'000'000;
    SyncMaster master(*sync);
    master.triggerWindow = 66666;
    // One and a half windows: 99999 (the halving truncates).
    EXPECT_FALSE(master.DidTriggerFail(t + 99999, t));
    EXPECT_TRUE(master.DidTriggerFail(t + 100000, t));
    // The freewheel time is added on top.
    sync->SetMaxFreewheelMicroSecs(250000);
    EXPECT_FALSE(master.DidTriggerFail(t + 349999, t));
    EXPECT_TRUE(master.DidTriggerFail(t + 350000, t));
    EXPECT_FALSE(master.DidClaimFail(t + 1000000, t));
    EXPECT_TRUE(master.DidClaimFail(t + 1000001, t));
}

TEST_F(SyncMasterBase, SyncErrorIsTheLowWordOfTheDifference)
{
    SyncMaster master(*sync);
    const struct {
        long long first, second;
        int error;
    } rows[] = {
        {(1LL << 32) + 5, 3, 2},
        {3, 5, -2},
        {(1LL << 31) + 10, 0, int(0x8000000A)},  // past the signed range it wraps
        {-5, (1LL << 32) - 5, 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(master.GetSyncError(row.first, row.second), row.error) << row.first << " - " << row.second;
}

TEST_F(SyncMasterBase, WithoutAChipNothingIsReadOrLocked)
{
    ASSERT_EQ(theOlfin, nullptr);
    sync->SetTimecodeSource(1);
    SyncMaster master(*sync);
    EXPECT_EQ(master.GetPLLStatus(), 0);
    EXPECT_EQ(master.WatchdogActive(), 0);
    EXPECT_TRUE(master.ChaseRefIsValid());
    EXPECT_EQ(master.GetCurrentVelocity(), 0);
    master.SetTrigger();
    EXPECT_FALSE(master.DidTriggerHit());
    master.StopSyncing();
    EXPECT_EQ(master.syncing, 0);
}

// The PLL status of the simulated chip: unlocked while the PLL settles,
// then locked; each flag's change is logged once, whichever master reads.
TEST_F(SyncMasterBase, PLLChangesAreLoggedOnce)
{
    Bring();
    SyncMaster first(*sync), second(*sync);
    ASSERT_EQ(theOlfin->SelectVCOFreq(44100, 1), err::NoError);
    morva::test::LogCapture log;
    EXPECT_EQ(first.GetPLLStatus(), 0);
    EXPECT_EQ(second.GetPLLStatus(), 0);
    EXPECT_EQ(log.Count("PLL is not locked!\n"), 1);
    EXPECT_EQ(log.Count("PLL reference is valid!\n"), 1);
    int status = 0;
    for (int i = 0; i < 20 && !status; ++i)
        status = (i % 2 ? first : second).GetPLLStatus();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(first.GetPLLStatus(), 1);
    EXPECT_EQ(log.Count("PLL is  locked!\n"), 1);
    // A dropped-out reference: locked, but the status is 0.
    Dsp()->SetReferenceDropout(true);
    for (int i = 0; i < 3; ++i)
        status = first.GetPLLStatus();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.Count("PLL reference is dropped-out!\n"), 1);
    EXPECT_EQ(log.Count("PLL is not locked!\n"), 1);
    // A reset program-wide log reports the present state again.
    SyncMaster::ResetPLLLog();
    second.GetPLLStatus();
    EXPECT_EQ(log.Count("PLL reference is dropped-out!\n"), 2);
}

// Longitudinal timecode is valid for two frames after the last frame read
// (83333 µs at 24 frames), and only while the reader says so.
TEST_F(SyncMasterBase, TimecodeGoesInvalidTwoFramesAfterTheLastFrame)
{
    Bring();
    sync->SetTimecodeSource(1);
    sync->SetSmpteRate(0);
    SyncMaster master(*sync);
    master.StartChasing();
    LtcSource src(LtcSource::Fps24, 1, 0, 0, 0);
    LtcScript script(*Tb7(), src);
    script.Run(30);
    ASSERT_TRUE(theOlfin->SMPTEInIsValid());
    const long long last = theOlfin->GetSMPTEInSysTimeStamp();
    RTXClock::Set(last + 83333);
    EXPECT_TRUE(master.ChaseRefIsValid());
    EXPECT_TRUE(master.ReferenceIsValid());
    RTXClock::Set(last + 83334);
    EXPECT_FALSE(master.ChaseRefIsValid());
    EXPECT_FALSE(master.ReferenceIsValid());
    // Without a timecode source the clock reference alone counts.
    sync->SetTimecodeSource(0);
    EXPECT_TRUE(master.ReferenceIsValid());
}

// MIDI time code frames through the MIDI receiver: valid while the last
// frame is recent and the last two lie within two frames of each other.
MIDIReceiver *gReceiver = nullptr;

MTCReceiverFunctions ReceiverFunctions()
{
    MTCReceiverFunctions rx;
    rx.getTime = [](SMPTE *t) { gReceiver->GetMTCInTime(t); };
    rx.getLatchedTime = [](SMPTE *t) { gReceiver->GetLatchedMTCInTime(t); };
    rx.isForward = [] { return gReceiver->IsMTCInForward(); };
    rx.isPlaying = [] { return gReceiver->IsMTCInPlaying(); };
    rx.setTriggerState = [](unsigned char s) { gReceiver->SetMTCTriggerState(s); };
    rx.setTriggerHit = [](unsigned char h) { gReceiver->SetMTCTriggerHit(h); };
    rx.getTriggerHit = [] { return gReceiver->GetMTCTriggerHit(); };
    rx.sysTimeStamp = [] { return gReceiver->GetMTCInSysTimeStamp(); };
    rx.previousSysTimeStamp = [] { return gReceiver->GetMTCInPreviousSysTimeStamp(); };
    return rx;
}

TEST_F(SyncMasterBase, MIDITimeCodeValidityAndPosition)
{
    Bring();
    MIDIReceiver receiver(nullptr);
    gReceiver = &receiver;
    theOlfin->InstallCallbackFunctionsRX(ReceiverFunctions());
    sync->SetTimecodeSource(2);
    sync->SetSmpteRate(1);  // 25 frames: the gap is 80000 µs
    SyncMaster master(*sync);
    master.StartChasing();
    const long long now = RTXSystem::Time();
    receiver.TakeFrame(SMPTE(1, 0, 0, 0, 0, 1), 1, now - 40000);
    receiver.TakeFrame(SMPTE(1, 0, 0, 1, 0, 1), 1, now);
    EXPECT_TRUE(master.ChaseRefIsValid());
    EXPECT_TRUE(master.IsPlaying());
    EXPECT_TRUE(master.IsForward());
    // MIDI time code adds no frame: the position is the frame's own.
    EXPECT_EQ(master.GetCurrentTime(), SMPTE(1, 0, 0, 1, 0, 1).GetSample(48000));
    EXPECT_EQ(master.GetCurrentVelocity(), 1);
    // The last frame is fresh but came 80001 µs after the one before.
    receiver.TakeFrame(SMPTE(1, 0, 0, 2, 0, 1), 1, now + 80001);
    RTXClock::Set(now + 80001);
    EXPECT_FALSE(master.ChaseRefIsValid());
    receiver.TakeFrame(SMPTE(1, 0, 0, 3, 0, 1), 1, now + 120001);
    RTXClock::Set(now + 200001);
    EXPECT_TRUE(master.ChaseRefIsValid());
    RTXClock::Set(now + 200002);
    EXPECT_FALSE(master.ChaseRefIsValid());
    // The trigger goes to the receiver; its latch is the position.
    master.SetTrigger();
    EXPECT_FALSE(master.DidTriggerHit());
    EXPECT_EQ(master.GetLatchedTime(), SampleNumber(-1));
    receiver.LatchTime();
    receiver.SetMTCTriggerHit(1);
    EXPECT_TRUE(master.DidTriggerHit());
    EXPECT_EQ(master.GetLatchedTime(), SMPTE(1, 0, 0, 3, 0, 1).GetSample(48000));
    master.ClearTrigger();
    EXPECT_FALSE(master.DidTriggerHit());
    theOlfin->InstallCallbackFunctionsRX(MTCReceiverFunctions());
    gReceiver = nullptr;
}

// With timecode source 0 (none) or 3 (biphase) the base reads no timecode,
// even while longitudinal timecode runs and the chip's own trigger has hit.
TEST_F(SyncMasterBase, WithoutAReadableTimecodeSourceNothingIsRead)
{
    Bring();
    LtcSource src(LtcSource::Fps25, 2, 0, 0, 0);
    LtcScript script(*Tb7(), src);
    script.Run(5);
    theOlfin->SetSMPTETrigger();
    script.Run(3);
    ASSERT_EQ(theOlfin->DidSMPTETriggerHit(), 1);
    for (int source : {0, 3}) {
        SCOPED_TRACE(source);
        sync->SetTimecodeSource(source);
        sync->SetSmpteRate(1);
        SyncMaster master(*sync);
        master.frameSamples = 1920;
        EXPECT_FALSE(master.IsPlaying());
        EXPECT_FALSE(master.IsForward());
        EXPECT_FALSE(master.DidTriggerHit());
        EXPECT_TRUE(master.ChaseRefIsValid());
        EXPECT_EQ(master.GetLatchedTime(), SampleNumber(0));
        EXPECT_EQ(master.GetCurrentTime(), SampleNumber(0));
        EXPECT_EQ(master.GetCurrentVelocity(), 0);
        master.ClearTrigger();
        EXPECT_EQ(theOlfin->DidSMPTETriggerHit(), 1) << "the chip's trigger was left alone";
    }
    theOlfin->ClearSMPTETrigger();
    sync->SetTimecodeSource(0);
    SyncMaster master(*sync);
    master.SetTrigger();
    script.Run(3);
    EXPECT_EQ(theOlfin->DidSMPTETriggerHit(), 0) << "no trigger was set";
}

// A latch that cannot be read (no trigger hit yet) gives -1; a reference
// standing still (the reader sees the same frame again) gives 0.
TEST_F(SyncMasterBase, LatchedPositionWhenTheLatchFailsOrTheReferenceStands)
{
    Bring();
    sync->SetTimecodeSource(1);
    sync->SetSmpteRate(1);
    SyncMaster master(*sync);
    master.StartChasing();
    LtcSource src(LtcSource::Fps25, 3, 0, 0, 0);
    LtcScript script(*Tb7(), src);
    script.Run(10);
    EXPECT_EQ(master.GetLatchedTime(), SampleNumber(-1));
    master.SetTrigger();
    script.Run(3);
    ASSERT_TRUE(master.DidTriggerHit());
    EXPECT_GT(master.GetLatchedTime(), SampleNumber(0));
    const SMPTETimecode at = script.Time();
    script.Locate(at.hours, at.mins, at.secs, at.frame).Run(1);
    ASSERT_FALSE(master.IsPlaying());
    EXPECT_EQ(master.GetLatchedTime(), SampleNumber(0));
    EXPECT_EQ(master.GetCurrentVelocity(), 0);
}

// A slave that records what it is asked.
class RecordingSlave : public SyncSlave {
public:
    void CueAndGo(SampleNumber p, int d, unsigned long delay) override
    {
        calls.push_back("cue-and-go " + std::to_string(p) + " " + std::to_string(d) + " " + std::to_string(delay));
    }
    int IsGoing() override { return going; }
    SampleNumber GetLatchedTime() override { return SampleNumber(latched); }
    int ClaimTrigger() override
    {
        calls.push_back("claim");
        return claimAnswer;
    }
    void ReleaseTrigger() override { calls.push_back("release"); }
    void LocalLockedFlag(int on) override { calls.push_back("locked " + std::to_string(on)); }

    int going = 0, claimAnswer = 1;
    long long latched = 0;
    std::vector<std::string> calls;
};

TEST_F(SyncMasterBase, TheSlaveIsAskedAndTheChipTakesTheChaseInterrupt)
{
    Bring();
    SyncMaster master(*sync);
    RecordingSlave slave;
    slave.going = 1;
    slave.latched = 123456789012LL;
    EXPECT_EQ(master.IsSlaveGoing(&slave), 1);
    EXPECT_EQ(master.GetSlaveLatchedTime(&slave), SampleNumber(123456789012LL));
    master.CueSlaveAndGo(&slave, SampleNumber(96000), -1, 0xFFFFFFFF);
    // On video the default interrupt source is the video line, the chase
    // source the timecode frame.
    theOlfin->SelectNMISource(Olfin::SourceVideo);
    ASSERT_EQ(theOlfin->GetNMISource(0), Olfin::NMIVideo);
    slave.claimAnswer = 0;
    EXPECT_EQ(master.ClaimTrigger(&slave), 0);
    EXPECT_EQ(theOlfin->GetNMISource(0), Olfin::NMIVideo) << "a refused claim leaves the source";
    slave.claimAnswer = 1;
    EXPECT_EQ(master.ClaimTrigger(&slave), 1);
    EXPECT_EQ(theOlfin->GetNMISource(0), Olfin::NMIDefault);
    master.ReleaseTrigger(&slave);
    EXPECT_EQ(theOlfin->GetNMISource(0), Olfin::NMIVideo);
    const struct {
        int pll, watchdog, flag;
    } rows[] = {{1, 0, 1}, {0, 0, 0}, {1, 2, 0}, {5, 0, 1}};
    for (const auto &row : rows)
        master.LocalLockedStatus(&slave, row.pll, row.watchdog);
    EXPECT_EQ(slave.calls, (std::vector<std::string>{"cue-and-go 96000 -1 4294967295", "claim", "claim", "release",
                                                     "locked 1", "locked 0", "locked 0", "locked 1"}));
    // Null slaves are asked nothing.
    EXPECT_EQ(master.ClaimTrigger(nullptr), 0);
    EXPECT_EQ(master.IsSlaveGoing(nullptr), 0);
}

}  // namespace
