// The heartbeat: the automatic save over manual heartbeats, the 9-pin slip
// speed step on the virtual clock, the sync-mark trigger, the chase-lost
// and audio-mute steps, and the heartbeat reaching the engine's tick on the
// running controller.
#include <gtest/gtest.h>

#include <string>

#include "control/ControllerFixture.h"
#include "control/HeartbeatFixture.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "panel/BlinkOpBlock.h"
#include "remote/sony/SonyTransport.h"
#include "support/WaitUntil.h"

namespace controltest {
namespace {

// ---- the automatic save ---------------------------------------------------------

class AutoSaveTest : public HeartbeatTest {
protected:
    void SetUp() override
    {
        HeartbeatTest::SetUp();
        controller->Prefs()->SaveStateDelay(kDelay);
        // A heartbeat in play first: the latch is set, the count-down 0.
        controller->ForceState(Controller::Playing);
        EXPECT_EQ(controller->DoTick(), err::NoError);
        controller->ForceState(Controller::Stopped);
        EXPECT_EQ(controller->DoDirtyState(1), err::NoError);
    }
    static constexpr int kDelay = 2;
    const int full = kDelay * 47;
};

TEST_F(AutoSaveTest, SavesOnTheHeartbeatAfterTheDelayHasRunOut)
{
    morva::test::LogCapture log;
    int blinks = BlinkOpBlock::Shown();
    EXPECT_EQ(controller->DoTick(), err::NoError);  // the first idle heartbeat loads the delay
    EXPECT_EQ(controller->IdleCountDown(), full);
    Beats(full);
    EXPECT_EQ(controller->IdleCountDown(), 0);
    EXPECT_NE(controller->DirtyMask(), 0) << "not saved before the heartbeat after the count-down";
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_EQ(log.Count("SaveState( dirtyMask=01H )"), 1) << log.Text();
    EXPECT_EQ(BlinkOpBlock::Shown(), blinks + 1);
    EXPECT_EQ(controller->IdleCountDown(), full) << "the delay loads again after a save";
}

TEST_F(AutoSaveTest, UserActivityAndAPlayHeartbeatRestartTheWait)
{
    EXPECT_EQ(controller->DoTick(), err::NoError);
    Beats(full - 5);
    controller->ResetIdle();  // a key press
    EXPECT_EQ(controller->IdleCountDown(), full);
    Beats(full);
    EXPECT_NE(controller->DirtyMask(), 0);
    // One heartbeat in play clears the count-down; the next idle one loads
    // the full delay again.
    controller->ForceState(Controller::Playing);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->IdleCountDown(), 0);
    controller->ResetIdle();  // a count-down of 0 stays 0
    EXPECT_EQ(controller->IdleCountDown(), 0);
    controller->ForceState(Controller::Stopped);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->IdleCountDown(), full);
    Beats(full + 1);
    EXPECT_EQ(controller->DirtyMask(), 0);
}

TEST_F(AutoSaveTest, AnOpenDialogOrADelayedGoBlocksTheSave)
{
    DialogManager dialogs;
    // Stand-in dialogs: the save's blink block asks the top one for its
    // cursor.
    Dialog root(0, 0, 0), menu(0, 0, 0);
    dialogs.MainDialog(&root);
    dialogs.CurDialog(&menu);
    Beats(full + 5);
    EXPECT_EQ(controller->IdleCountDown(), 0);
    EXPECT_EQ(controller->SaveBlockedLatch(), 1);
    dialogs.CurDialog(&root);
    engine->DelayedGo(1, 0);
    Beats(3);
    EXPECT_EQ(controller->IdleCountDown(), 0);
    engine->DelayedGo(0, 0);
    Beats(full + 2);
    EXPECT_EQ(controller->DirtyMask(), 0);
    // The stand-in dialogs are not the manager's to delete.
    dialogs.CurDialog(nullptr);
    dialogs.MainDialog(nullptr);
}

TEST_F(AutoSaveTest, AnUnsoloedLinkSlaveNeverSavesASoloedOneDoes)
{
    {
        HeartLink slave(false, true, false);
        Beats(3 * full);
        EXPECT_NE(controller->DirtyMask(), 0);
        EXPECT_EQ(slave.saves, 0);
    }
    HeartLink soloed(false, true, true);
    Beats(full + 1);
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_EQ(soloed.saves, 1);
    EXPECT_EQ(soloed.waits, 1);
}

TEST_F(AutoSaveTest, TheKeyLogIsAppendedWhileCountingDownAndMacrosAtTheSave)
{
    morva::test::LogCapture log;
    KeylogManager keys;
    MacroManager macros;
    keys.Active(true);
    const char *problem = "Controller::AppendKeylog:Problem appending Keylog!";
    EXPECT_EQ(controller->DoTick(), err::NoError);
    Beats(3);
    EXPECT_EQ(log.Count(problem), 0) << "no keys waiting";
    keys.Dirty(true);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    // There is no operating-system volume: the append fails and switches
    // logging off.
    EXPECT_EQ(log.Count(problem), 1) << log.Text();
    EXPECT_FALSE(keys.Active());
    EXPECT_EQ(controller->IdleCountDown(), full - 4) << "a failed append still counts down";
    keys.Active(true);
    keys.Dirty(false);
    macros.Dirty(true);
    Beats(full - 4);
    EXPECT_EQ(log.Count(problem), 1) << "nothing waits while counting down";
    EXPECT_EQ(controller->DoTick(), err::NoError);  // the save
    EXPECT_EQ(log.Count(problem), 2) << "the save appends an active key log";
    // The macro save runs (and fails here: there is no operating-system
    // volume); the macros stay marked, to be saved later.
    EXPECT_EQ(log.Count("Controller::SaveMacros:Problem saving macros!"), 1) << log.Text();
    EXPECT_TRUE(macros.Dirty());
    EXPECT_EQ(controller->IdleCountDown(), full);
}

TEST_F(AutoSaveTest, ChasingAndTheNinePinOverrideSurviveTheSave)
{
    SonyTransport nine;
    controller->SlaveChase(1);
    controller->SyncLock(8);
    engine->reportLock = 8;
    nine.Override(0);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    Beats(full + 1);
    EXPECT_EQ(controller->DirtyMask(), 0);
    ASSERT_EQ(LastWords("SlaveChaseFlag").size(), 5u);
    EXPECT_EQ(LastWords("SlaveChaseFlag")[0], 1u);
    EXPECT_EQ(nine.Override(), 0);
}

// ---- the 9-pin slip speed ---------------------------------------------------------

class SlipSpeedTest : public HeartbeatTest {
protected:
    void SetUp() override
    {
        HeartbeatTest::SetUp();
        controller->Song()->SampleRate(48000);
        controller->Song()->SmpteRate(1);  // 25 frames: 1920 samples a frame
    }
    // The slip the step handed to the engine (none: no call).
    bool Slipped(int *slip)
    {
        std::vector<uintptr_t> w = LastWords("SlipDelta");
        size_t before = calls;
        calls = size_t(CallsNamed("SlipDelta"));
        if (calls == before || w.empty())
            return false;
        *slip = int(int32_t(uint32_t(w[0])));
        return true;
    }
    size_t calls = 0;
};

TEST_F(SlipSpeedTest, TheFrameStepFollowsTheSpeedTable)
{
    struct Row {
        const char *name;
        int speed;
        int slip;
    };
    // 48 kHz: 1.2 x is 57600, 1.33 x 63840, 1.5 x 72000, 0.8 x 38400,
    // 0.66 x 31680, 0.5 x 24000.
    const Row rows[] = {
        {"exactly the rate", 48000, 0},
        {"just above the rate", 48001, 1920},
        {"exactly 1.2 x", 57600, 1920},
        {"just above 1.2 x", 57601, 3840},
        {"1.34 x", 64320, 5760},
        {"1.6 x", 76800, 7680},
        {"just below the rate", 47999, -1920},
        {"0.7 x", 33600, -3840},
        {"0.6 x", 28800, -5760},
        {"0.4 x", 19200, -7680},
        {"exactly 0.5 x", 24000, -5760},
        {"reverse 1.6 x", -76800, -7680},
        {"reverse 0.4 x", -19200, 7680},
    };
    for (const Row &row : rows) {
        RTXClock::Advance(300000);
        EXPECT_EQ(controller->SlipSpeedTick(row.speed, 0), 0) << row.name;
        int slip = 12345;
        ASSERT_TRUE(Slipped(&slip)) << row.name;
        EXPECT_EQ(slip, row.slip) << row.name;
    }
}

TEST_F(SlipSpeedTest, StepsKeep250msApartAndARefusedSlipIsRetried)
{
    int slip = 0;
    RTXClock::Advance(1000000);
    EXPECT_EQ(controller->SlipSpeedTick(57601, 1), err::NoError);
    ASSERT_TRUE(Slipped(&slip));
    // The step mutes the audio half a second around it.
    EXPECT_EQ(engine->MuteAudio(), 1);
    EXPECT_EQ(controller->AudioMuteEndTime(), RTXSystem::Time() + 500000);
    RTXClock::Advance(250000);
    EXPECT_EQ(controller->SlipSpeedTick(57601, 0), err::NoError);
    EXPECT_FALSE(Slipped(&slip)) << "exactly 250 ms is not more than 250 ms";
    RTXClock::Advance(1);
    engine->onSlip = [](int, int, unsigned short *) { return err::ToCode(7); };
    EXPECT_EQ(controller->SlipSpeedTick(57601, 0), 7);
    EXPECT_TRUE(Slipped(&slip));
    // Refused: the next heartbeat tries again at once.
    RTXClock::Advance(13700);
    engine->onSlip = nullptr;
    EXPECT_EQ(controller->SlipSpeedTick(57601, 0), 0);
    EXPECT_TRUE(Slipped(&slip));
    RTXClock::Advance(13700);
    EXPECT_EQ(controller->SlipSpeedTick(57601, 0), err::NoError);
    EXPECT_FALSE(Slipped(&slip));
}

TEST_F(SlipSpeedTest, ChasingAlignsTheStepToTheFrame)
{
    controller->SlaveChase(1);
    controller->SyncLock(8);
    struct Row {
        long long offset;  // unbiased samples into a frame (19.2 a subframe)
        int slip;
    };
    // Subframe 0 leaves the frame; 30 takes 30 hundredths of a frame off
    // (576 samples); 60 adds the 40 hundredths to the next frame (768).
    const Row rows[] = {{1920 * 10, 1920}, {1920 * 10 + 577, 1920 - 576}, {1920 * 10 + 1153, 1920 + 768}};
    for (const Row &row : rows) {
        RTXClock::Advance(300000);
        engine->syncTime = SampleNumber(kZero + row.offset);
        EXPECT_EQ(controller->SlipSpeedTick(57600, 0), err::NoError);
        int slip = 0;
        ASSERT_TRUE(Slipped(&slip)) << row.offset;
        EXPECT_EQ(slip, row.slip) << row.offset;
    }
    // Right after a delayed go nothing is slipped while chasing.
    RTXClock::Advance(300000);
    engine->DelayedGo(0, RTXSystem::Time() - 50000);
    EXPECT_EQ(controller->SlipSpeedTick(57600, 0), err::NoError);
    int slip = 0;
    EXPECT_FALSE(Slipped(&slip));
}

TEST_F(SlipSpeedTest, TheHeartbeatStepsOnlyInPlayAndABroadcastSlaveNever)
{
    SonyTransport nine;
    nine.SlipSpeed(60000);
    RTXClock::Advance(300000);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    int slip = 0;
    EXPECT_FALSE(Slipped(&slip)) << "stopped";
    controller->ForceState(Controller::Playing);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_TRUE(Slipped(&slip));
    EXPECT_EQ(slip, 3840);
    HeartLink slave(false, true);
    controller->LinkMode(1);
    RTXClock::Advance(300000);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_FALSE(Slipped(&slip));
}

// ---- the sync-mark trigger --------------------------------------------------------

TEST_F(HeartbeatTest, TheTriggerPollsEveryTenthWaitingHeartbeatAndTakesTheEarliest)
{
    morva::test::LogCapture log;
    controller->Song()->SmpteRate(5);  // 30 frames
    controller->Prefs()->SyncMarkTriggerAllTracksFlag(1);
    engine->InstalledStorage(Tracks({3, 5, 9}));
    controller->SyncMarkTriggerWaitingFlag(0);  // arm it
    ASSERT_EQ(controller->SyncMarkTriggerWaitingFlag(), 1);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(engine->thresholdReads, 3);
    Beats(9);
    EXPECT_EQ(engine->thresholdReads, 3) << "heartbeats 2 to 10 do not poll";
    // Crossings beyond 2^31 (biased), the earliest on track 9.
    engine->threshold[3] = SampleNumber(0x90000000LL);
    engine->threshold[9] = SampleNumber(0x88000000LL);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(engine->thresholdReads, 6);
    EXPECT_EQ(controller->SyncMarkTriggerWaitingFlag(), 0);
    EXPECT_EQ(controller->ThresholdSample().Sample(), 0x88000000LL);
    EXPECT_EQ(controller->MarkRef().Sample(), 0x88000000LL);
    EXPECT_EQ(controller->LastLocateID(), Controller::kMarkRef);
    EXPECT_EQ(controller->DirtyMask() & 1, 1);
    EXPECT_EQ(screen.views.page.Count("ChangePoints()"), 1);
    // 0x88000000 - 0x4000000 samples at 48 kHz and 30 frames: 12:48:57:10.32
    EXPECT_EQ(log.Count("Trigger Time=12:48:57:10.32 Sample=088000000"), 1) << log.Text();
    EXPECT_EQ(display.ClapperTimeCode(0), 12);
    EXPECT_EQ(display.ClapperTimeCode(3), 10);
    EXPECT_EQ(display.ClapperTimeCode(4), 32);
    Beats(10);
    EXPECT_EQ(engine->thresholdReads, 6) << "the wait has ended";
}

TEST_F(HeartbeatTest, ANewTriggerWaitResumesTheCountAndReadsThePreferredTracks)
{
    controller->Prefs()->SyncMarkTriggerAllTracksFlag(0);
    LogicalChannelMask pref;
    pref.SetTrack(1);
    controller->Prefs()->SyncMarkTriggerTracksPref(pref);
    controller->SyncMarkTriggerWaitingFlag(0);
    Beats(4);  // polls on the first
    EXPECT_EQ(engine->thresholdReads, 1);
    controller->SyncMarkTriggerWaitingFlag(0);  // off
    Beats(3);
    controller->SyncMarkTriggerWaitingFlag(0);  // on again: the count is at 4
    Beats(6);
    EXPECT_EQ(engine->thresholdReads, 1);
    EXPECT_EQ(controller->DoTick(), err::NoError);  // the tenth waiting heartbeat
    EXPECT_EQ(engine->thresholdReads, 2);
}

// ---- the other steps ----------------------------------------------------------------

TEST_F(HeartbeatTest, ChaseLostAudioMuteWindAndJogSteps)
{
    controller->SlaveChase(1);
    controller->SyncLock(4);
    engine->reportLock = 4;
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->SlaveChaseFlag(), 1);
    controller->SyncLock(2);
    engine->reportLock = 2;
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->SlaveChaseFlag(), 0) << "locked clock, no chase";

    EXPECT_EQ(controller->DoMuteAudio(1, 2000000), err::NoError);
    RTXClock::Advance(1000000);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(engine->MuteAudio(), 1) << "the mute holds until its end";
    RTXClock::Advance(1000001);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(engine->MuteAudio(), 0) << "the heartbeat lifts it once the end has passed";

    engine->ValidRange(SampleNumber(kZero), SampleNumber(kZero + 10000000));
    controller->CurSample(SampleNumber(kZero));
    controller->ForceState(Controller::Winding);
    Beats(4);
    EXPECT_EQ(controller->CurSample().Sample(), kZero + 4 * (48000 / 47)) << "one wind step per heartbeat";
    EXPECT_EQ(controller->WindTickCounter(), 1) << "counts 0 to 2 and round";
    controller->ForceState(Controller::Stopped);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->WindTickCounter(), 0);

    controller->Jog(1);
    controller->NudgeScrub(1);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->NudgeScrub(), -1) << "the jog servo ran and took the nudge";
}

TEST_F(HeartbeatTest, SlippedTracksAndTheScreen)
{
    controller->Song()->SlipSample(4, 100);
    controller->Song()->SlipSample(40, -7);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->SlippedTracksMask(), Tracks({4, 40}));
    EXPECT_EQ(engine->ticks, 1);
    // An unchanged idle unit leaves the saver alone; a moved position or a
    // busy archiver resets it.
    int resets = screen.views.splash.SaverResets();
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(screen.views.splash.SaverResets(), resets);
    controller->CurSample(SampleNumber(kZero + 100));
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(screen.views.splash.SaverResets(), resets + 1);
    int archiving = 3;
    Controller::IdlePeers peers;
    peers.archiverState = [&] { return archiving; };
    Controller::Peers(peers);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(screen.views.page.SystemDialogShown(), 1);
    archiving = 0;
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(screen.views.page.SystemDialogShown(), 0);
    EXPECT_EQ(screen.views.splash.SaverResets(), resets + 3) << "busy, then the heartbeat after busy";
    Controller::Peers({});
}

// ---- the running controller ---------------------------------------------------------

TEST_F(ControllerTest, TheQueueTimersHeartbeatRunsTheEnginesTick)
{
    Start();
    int before = controller->ReportCount(Controller::LockFlag);
    ASSERT_TRUE(tick->Advance(4));
    ASSERT_TRUE(morva::test::WaitUntil([&] { return controller->TickCount() >= 1; }));
    EXPECT_EQ(controller->Nothing(), err::NoError);
    // The engine's tick hands the lock status over on each heartbeat.
    EXPECT_EQ(controller->ReportCount(Controller::LockFlag), before + controller->TickCount());
}

}  // namespace
}  // namespace controltest
