// The chase machine heartbeat by heartbeat against a scripted reference and
// engine: the lock waits by kind, the trigger's consecutive-frame rule, the
// cue time-out, the sync threshold and its resync count, lock-and-drop,
// which kinds nudge, and freewheeling over a lost reference.
#include <gtest/gtest.h>

#include "ScriptedSync.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "rtx/RTXTask.h"

namespace {

using synctest::ScriptedChase;
using S = Synchronize;

TEST_F(ScriptedChase, TheLockWordBeforeChasingAndChasingWithoutTimecode)
{
    // A clock master locked, no chase: "locked". A timecode master's lock is
    // its chase's, so nothing before chasing.
    sync->SelectSyncMaster(S::WordClock);
    EXPECT_EQ(sync->HandleSync(), S::LockLocked);
    Master().pll = 0;
    EXPECT_EQ(sync->HandleSync(), S::LockLocking);
    sync->SelectSyncMaster(S::Smpte);
    Master().pll = 1;
    EXPECT_EQ(sync->HandleSync(), 0);
    ASSERT_EQ(sync->StartChasing(), 1);
    EXPECT_EQ(sync->HandleSync(), S::LockLocking | S::ChaseChasing);

    // No timecode source: nothing to chase, nothing to stop.
    sync->SetTimecodeSource(0);
    EXPECT_EQ(sync->StopChasing(), 0);
    EXPECT_EQ(sync->StartChasing(), 0);
    EXPECT_EQ(sync->State(), S::NotTryingToChase);
    EXPECT_EQ(sync->StopChasing(), 0);
    EXPECT_EQ(sync->HandleSync(), 0);
}

TEST_F(ScriptedChase, StateTwoWaitsFourHeartbeatsForATimecodeMasterOnly)
{
    const struct {
        int code;
        int pll;
        int beatsInLock;   // heartbeats spent in state 2 before the claim
        int stateAfterIt;  // the state the claim leads to
    } rows[] = {
        {S::Smpte, 1, 5, S::WaitingForTrigger},  // four counted down, the fifth claims
        {S::Mtc, 1, 5, S::WaitingForTrigger},
        {S::WordClock, 1, 0, S::WaitingForTrigger},  // straight through, same heartbeat
        {S::Video, 1, 0, S::WaitingForTrigger},
        {S::WordClock, 0, 5, S::WaitingForLock},  // unlocked: waits, then waits for the PLL
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        Master().pll = row.pll;
        Chase(row.code);
        Master().playing = true;
        Beat();  // the reference moves: state 2 is entered
        int beats = 0;
        while (sync->State() == S::WaitingForLock && beats < 5) {
            Beat();
            ++beats;
        }
        EXPECT_EQ(beats, row.beatsInLock);
        EXPECT_EQ(sync->State(), row.stateAfterIt);
        Master().playing = false;
        EXPECT_EQ(sync->StopChasing(), 1);
    }
}

TEST_F(ScriptedChase, OneConsecutiveFrameReArmsTheTriggerTwoCueTheEngine)
{
    Chase(S::WordClock);
    Master().playing = true;
    Master().latched = 480000;
    ASSERT_LT(BeatUntil(S::WaitingForTrigger), 10);
    const int armed = Master().triggersSet;

    Master().frames = 1;
    Master().hit = true;
    Beat();
    EXPECT_EQ(sync->State(), S::WaitingForTrigger);
    EXPECT_EQ(Master().triggersSet, armed + 1) << "set again";
    EXPECT_TRUE(slave.cueAndGos.empty());

    Master().frames = 2;
    Master().hit = true;
    Beat();
    EXPECT_EQ(sync->State(), S::WaitingForCue);
    ASSERT_EQ(slave.cueAndGos.size(), 1u);
    EXPECT_EQ(slave.cueAndGos[0].at, 480000);
    EXPECT_EQ(slave.cueAndGos[0].direction, 1);
    Beat();
    EXPECT_EQ(sync->State(), S::Playing);
    EXPECT_EQ(sync->HandleSync() & S::ChaseLocked, 0) << "chasing, not yet within the threshold";
}

TEST_F(ScriptedChase, ACueThatDoesNotGoWithinTwoFixedCueTimesIsAborted)
{
    slave.startsOnCue = false;
    slave.fixedCue = 500000;
    Chase(S::WordClock);
    Master().playing = true;
    ASSERT_LT(BeatUntil(S::WaitingForTrigger), 10);
    Master().hit = true;
    Master().frames = 2;
    Beat();
    ASSERT_EQ(sync->State(), S::WaitingForCue);
    const long long cued = RTXSystem::Time();
    while (RTXSystem::Time() + kHeartbeat < cued + 1000000) {
        Beat();
        ASSERT_EQ(sync->State(), S::WaitingForCue) << RTXSystem::Time() - cued;
    }
    Beat();  // past the two cue times
    EXPECT_EQ(sync->State(), S::WaitingForAChange);
    EXPECT_EQ(slave.aborts, 1);
    EXPECT_EQ(sync->ReSyncCount(), 0) << "a failed cue is no resync";
}

TEST_F(ScriptedChase, TheThresholdIsEightUnitsAndTheThirteenthMissResyncs)
{
    // Longitudinal timecode: 16 samples a unit, so 128 samples with
    // nudging off.
    Chase(S::Smpte);
    ASSERT_NO_FATAL_FAILURE(ToPlaying());
    ASSERT_EQ(Master().thresholdUnit, 16);
    const struct {
        int error;
        bool within;
    } rows[] = {{0, true}, {128, true}, {-128, true}, {129, false}, {-129, false}, {5000, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.error);
        Measure(0);  // back within: the count starts afresh
        Measure(row.error);
        EXPECT_EQ(sync->SyncDrift(), row.error);
        EXPECT_EQ(sync->OutOfThresholdCount(), row.within ? 0 : 1);
    }
    Measure(0);
    EXPECT_EQ(sync->HandleSync() & S::ChaseLocked, S::ChaseLocked);

    for (int i = 1; i <= 12; ++i)
        Measure(129);
    EXPECT_EQ(sync->State(), S::Playing) << "twelve misses are borne";
    EXPECT_EQ(slave.stops, 0);
    EXPECT_EQ(sync->ReSyncCount(), 0);
    Measure(129);
    EXPECT_EQ(sync->State(), S::WaitingForAChange);
    EXPECT_EQ(slave.stops, 1);
    EXPECT_EQ(sync->ReSyncCount(), 1);
}

TEST_F(ScriptedChase, LockAndDropLeavesAClockReferenceButNeverTimecode)
{
    const struct {
        int code;
        bool drops;
    } rows[] = {{S::WordClock, true}, {S::Video, true}, {S::Smpte, false}, {S::Mtc, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        slave.stops = 0;
        sync->RechaseMode(S::LockAndDrop);
        Chase(row.code);
        ASSERT_NO_FATAL_FAILURE(ToPlaying());
        if (row.code == S::Video) {
            // The video master waits for the timecode output; it has started.
            Beat();
            Beat();
        }
        Measure(129);
        EXPECT_EQ(sync->State(), S::Playing) << "beyond the threshold: no drop";
        Measure(3);
        if (row.drops) {
            EXPECT_EQ(sync->State(), S::NotTryingToChase);
            EXPECT_EQ(sync->ChaseStatus(), 0);
            EXPECT_EQ(slave.stops, 0) << "the engine plays on";
        } else {
            EXPECT_EQ(sync->State(), S::Playing);
            EXPECT_EQ(sync->ChaseStatus(), S::ChaseLocked);
        }
        Master().playing = false;
        (void)sync->StopChasing();
    }
}

TEST_F(ScriptedChase, WhichKindsNudgeInWhichChaseMode)
{
    // An error beyond band 0 of both tables: a nudging chase moves a band
    // up at the third measurement, and its limit is twenty units.
    const struct {
        int code;
        int canNudge;  // as the kind is marked
        int mode;
        bool nudges;
    } rows[] = {
        {S::Mtc, 1, S::LockAndDrop, true},    {S::Mtc, 1, S::Rechase, true},
        {S::Mtc, 1, S::NudgeMode, true},      {S::Smpte, 0, S::LockAndDrop, false},
        {S::Smpte, 0, S::Rechase, false},     {S::Smpte, 0, S::NudgeMode, false},
        {S::WordClock, 1, S::Rechase, false}, {S::WordClock, 1, S::NudgeMode, true},
        {S::Internal, 1, S::NudgeMode, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.code << " mode " << row.mode);
        Master().canNudge = row.canNudge;
        Master().offsets.clear();
        sync->RechaseMode(row.mode);
        Chase(row.code);
        ASSERT_NO_FATAL_FAILURE(ToPlaying());
        for (int i = 0; i < 3; ++i)
            Measure(300);
        if (row.nudges) {
            // 300 is within twenty units of 16 (320): no miss counted.
            EXPECT_EQ(sync->OutOfThresholdCount(), 0);
            ASSERT_EQ(Master().offsets.size(), 1u);
            EXPECT_EQ(Master().offsets[0], row.code == S::Mtc ? 50 : 10) << "one band up";
            EXPECT_EQ(sync->NudgeFreq(), 48000 + Master().offsets[0]);
        } else {
            EXPECT_EQ(sync->OutOfThresholdCount(), 3);
            EXPECT_TRUE(Master().offsets.empty());
        }
        Master().playing = false;
        (void)sync->StopChasing();
    }
}

// Freewheeling needs an interface chip that can: a card-less one serves.
class ChaseWithChip : public ScriptedChase {
protected:
    void SetUp() override
    {
        // The chip's settle sleeps pass on the virtual clock this thread drives.
        RTXClock::DriverThread(RTXTask::ActiveID());
        Olfin::Create();
        (void)theOlfin->Initialize(0);  // no card answers
        ScriptedChase::SetUp();
    }
    void TearDown() override
    {
        ScriptedChase::TearDown();
        theOlfin->Shutdown();
        delete theOlfin;
    }
};

TEST_F(ChaseWithChip, ALostReferenceFreewheelsUntilTheTriggerFails)
{
    ASSERT_TRUE(theOlfin->CanSMPTEFreewheel());
    for (long long freewheel : {1000000LL, 0LL}) {
        SCOPED_TRACE(freewheel);
        Master().valid = true;
        Master().pll = 1;
        const int resyncs = sync->ReSyncCount();
        sync->SetMaxFreewheelMicroSecs(freewheel);
        Chase(S::Smpte);
        ASSERT_NO_FATAL_FAILURE(ToPlaying());
        Measure(0);
        const long long armed = RTXSystem::Time();  // the trigger set at the claim
        const int stops = slave.stops;
        Master().playing = false;
        Master().valid = false;
        Master().pll = 0;
        if (freewheel == 0) {
            Beat();
            EXPECT_EQ(sync->State(), S::WaitingForAChange) << "resynced at once";
            EXPECT_EQ(slave.stops, stops + 1);
            EXPECT_EQ(sync->ReSyncCount(), resyncs + 1);
            continue;
        }
        // 1 s plus one and a half trigger windows after the trigger was set.
        const long long fails = armed + freewheel + 3 * Master().triggerWindow / 2;
        while (RTXSystem::Time() + kHeartbeat <= fails) {
            Beat();
            ASSERT_EQ(sync->State(), S::Playing) << RTXSystem::Time() - armed;
        }
        EXPECT_EQ(slave.stops, stops) << "the engine played on";
        Beat();
        EXPECT_EQ(sync->State(), S::WaitingForAChange);
        EXPECT_EQ(slave.stops, stops + 1);
        EXPECT_EQ(sync->ReSyncCount(), resyncs + 1);
    }
}

}  // namespace
