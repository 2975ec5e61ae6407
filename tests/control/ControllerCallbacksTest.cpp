// The engine's callbacks into the controller (through the transport
// operations the engine double receives and the controller's state),
// handing changed region lists to the engine, the link block's nesting and
// the asynchronous clip table.
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "control/ControllerFixture.h"
#include "control/HeartbeatFixture.h"
#include "model/Region.h"
#include "remote/LED.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"

namespace controltest {
namespace {

// Base indices into the button lights: the arm light of a track is kArmKey plus its number counted
// from 0, so track 5 is button 289.
constexpr unsigned kArmKey = 284, kRecordKey = 51;

using Ops = std::vector<std::string>;

// A position as the engine double writes it.
std::string Hex(long long offset) { return TestRI8::Position(SampleNumber(kZero + offset)); }

// ---- cue or go completed -------------------------------------------------------------

TEST_F(HeartbeatTest, AReadyStopsAsAnEngineEventExceptWhileJogging)
{
    SonyTransceiver nine(nullptr);
    nine.Enable(true);
    controller->ForceState(Controller::Playing);
    engine->rolling = 1;
    // -1 is a value none of the three probes is expected to read, so if the stop never reaches the
    // engine's pause, the checks below fail instead of passing on a default.
    int pausedInStop = -1, nineInStop = -1, blockInStop = -1;
    // The flags are raised only while the callback runs and are back to 0 when AsyncReady returns,
    // so they have to be sampled from inside the engine's pause. The checks after the call then
    // prove that they were lowered again.
    engine->onPause = [&] {
        pausedInStop = controller->AsyncPausedFlag();
        nineInStop = SONY_CalledFromMachCtrl.load();
        blockInStop = RovazUrizBlock::InCommandFlag();
    };
    controller->AsyncReady();
    EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1"}));
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(nine.LocalOverride(), 0) << "an engine event does not take the transport from the 9-pin master";
    EXPECT_EQ(pausedInStop, 1);
    EXPECT_EQ(nineInStop, 1);
    EXPECT_EQ(blockInStop, 2) << "the callback's link block around the stop's own";
    EXPECT_EQ(controller->AsyncPausedFlag(), 0);
    EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 0);
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
    EXPECT_EQ(controller->ReportCount(Controller::Ready), 1);

    controller->ForceState(Controller::Jogging);
    // The op list keeps growing over the whole test; without this the pause of the first part
    // would still be in it and the empty check would fail.
    engine->ClearOps();
    controller->AsyncReady();
    EXPECT_TRUE(engine->Ops().empty()) << "a cue completing in jog stops nothing";
    EXPECT_EQ(controller->State(), Controller::Jogging);
}

TEST_F(HeartbeatTest, AReadyGoesOnCyclingWithTheStoredPoints)
{
    controller->ForceState(Controller::Playing);
    engine->rolling = 1;
    // The points are stored before the callback and must outlive the stop that AsyncReady makes
    // first, because the new cycle is built from them: 48,000 becomes the locate and 96,000 the
    // pause.
    controller->Cycle(1, SampleNumber(kZero + 48000), SampleNumber(kZero + 96000));
    controller->AsyncReady();
    // The stop first, then the cycle over the stored range: locate to its
    // start, pause at its end, play.
    EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1", "Cue " + Hex(48000), "Pause " + Hex(96000) + " 0", "Go 1 now"}));
    EXPECT_EQ(controller->CycleFlag(), 1);
    EXPECT_EQ(controller->CycleIn().Sample(), kZero + 48000);
    EXPECT_EQ(controller->CycleOut().Sample(), kZero + 96000);
    EXPECT_EQ(controller->State(), Controller::Playing);
}

TEST_F(HeartbeatTest, ABroadcastSlaveTakesTheTheatreJumpInsteadOfCycling)
{
    HeartLink slave(false, true);
    // The cycle is armed with points of its own on purpose: a locate to 48,000 would show that the
    // cycle won over the jump to 144,000.
    controller->Cycle(1, SampleNumber(kZero + 48000), SampleNumber(kZero + 96000));
    controller->Song()->TheatreModeAction(2);
    controller->MarkPoint(SampleNumber(kZero + 144000), 5, 0, "FIVE");
    morva::test::LogCapture log;
    controller->AsyncReady();
    EXPECT_EQ(engine->Ops(), (Ops{"Cue " + Hex(144000)})) << "a locate to the point, no cycle";
    EXPECT_EQ(controller->CycleFlag(), 0);
    // 144,000 is 23280 in hex, which is the tail of the position in the message.
    EXPECT_EQ(log.Count("***Jumping to next locate: 004023280"), 1) << log.Text();
    // A turn point pending (a snippet's end): no jump, although the stop
    // clears the turn point.
    engine->ClearOps();
    controller->TurnPoint(SampleNumber(kZero + 100));
    controller->AsyncReady();
    EXPECT_TRUE(engine->OpsNamed("Cue").empty());
}

// ---- punch in and out ----------------------------------------------------------------

TEST_F(HeartbeatTest, APunchInWithNothingRecordingBlinksTheArmedTracks)
{
    // Track 3 stays unarmed as the control: its light must remain dark while track 2 blinks.
    controller->Armed(Tracks({2, 5}));
    // The flash flag is the blink's phase. The callback copies it to the armed tracks' lights, so
    // the test steps the phase by hand and calls again to see each half of the blink.
    controller->FlashFlag(1);
    controller->AsyncPunchIn();
    EXPECT_EQ(controller->BlinkRecordFlag(), 1);
    EXPECT_EQ(display.Led()->ButtonLight(kArmKey + 2), 1);
    EXPECT_EQ(display.Led()->ButtonLight(kArmKey + 3), 0);
    EXPECT_EQ(display.Led()->ButtonLight(kRecordKey), 1);
    controller->FlashFlag(0);
    controller->AsyncPunchIn();
    EXPECT_EQ(display.Led()->ButtonLight(kArmKey + 2), 0) << "the blink's dark phase";
    // Track 5 records now: its light stays on, the blink flag clears.
    engine->EngineArm(Tracks({5}));
    // The flash flag is still 0 here, so a lit track 5 can only come from its recording and not
    // from the bright phase of the blink.
    controller->AsyncPunchIn();
    EXPECT_EQ(controller->BlinkRecordFlag(), 0);
    EXPECT_EQ(display.Led()->ButtonLight(kArmKey + 5), 1);
}

TEST_F(HeartbeatTest, PunchesSetTheRecordMarksFromTheAutoPunchRange)
{
    controller->MarkIn(SampleNumber(kZero + 1000));
    controller->MarkOut(SampleNumber(kZero + 5000));
    // A leftover record-out mark, set so that the punch-in can be seen to clear it even with auto
    // punch off.
    controller->MarkRecOut(SampleNumber(kZero + 9));
    controller->AsyncPunchIn();
    EXPECT_TRUE(controller->MarkRecIn().IsInvalid()) << "auto punch off";
    EXPECT_TRUE(controller->MarkRecOut().IsInvalid());
    controller->Prefs()->AutoPunchFlag(1);
    // The engine's armed tracks tell the callbacks whether something records: one track is armed
    // for the punch-in, and the mask is emptied before the punch-out, as it would be once
    // recording has ended.
    engine->EngineArm(Tracks({0}));
    controller->AsyncPunchIn();
    EXPECT_EQ(controller->MarkRecIn().Sample(), kZero + 1000);
    engine->EngineArm(PhysicalChannelMask());
    controller->AsyncPunchOut();
    // The record marks are taken from the mark in and out points (1,000 and 5,000), not from the
    // position at which the callback arrives.
    EXPECT_EQ(controller->MarkRecOut().Sample(), kZero + 5000);
    EXPECT_EQ(display.Led()->ButtonLight(kRecordKey), 0);
}

TEST_F(ControllerTest, ACardCallbackFromAnotherThreadIsCountedNotFatal)
{
    Start();
    morva::test::LogCapture log;
    // The counter is compared with its value before the call, so assertions counted earlier do not
    // matter.
    int before = engine->ErrorAssert();
    controller->AsyncPunchOut();  // the test thread is not the controller task
    EXPECT_EQ(engine->ErrorAssert(), before + 1);
    EXPECT_EQ(log.Count("ASSERT! [OnControllerTask()]"), 1) << log.Text();
    // The callback carries on after the failed thread check: its report is still counted.
    EXPECT_EQ(controller->ReportCount(Controller::PunchOut), 1);
}

// ---- end of material, disk full, new regions, chase locked ----------------------------

TEST_F(HeartbeatTest, EndOfMaterialWhileScrubbingLocatingAndChasing)
{
    ASSERT_EQ(engine->SeekSpeed(30000, 0xFFFFFFFFul), err::NoError);
    // Each part sets a different current position (555, then 777), so the expected value shows
    // which call it was taken from.
    controller->CurSample(SampleNumber(kZero + 555));
    controller->AsyncEndOfTape(0);
    EXPECT_EQ(engine->State(), RI8::Seeking);
    EXPECT_EQ(engine->SeekSpeed(), 0) << "the scrub comes to rest";
    EXPECT_EQ(controller->GetShuttleSpeed(), 0);
    EXPECT_EQ(controller->Servo().brake, 1) << "the jog holds where it ended";
    EXPECT_EQ(controller->Servo().base.Sample(), kZero + 555);
    // The recorded calls are dropped here so that the zero count of chase calls below covers only
    // the next end of material.
    controller->ClearCalls();

    engine->ClearOps();
    controller->CurSample(SampleNumber(kZero + 777));
    controller->AsyncEndOfTape(1);
    EXPECT_EQ(engine->OpsNamed("Cue"), (Ops{"Cue " + Hex(777)}));
    EXPECT_EQ(CallsNamed("SlaveChaseFlag"), 0);

    engine->ClearOps();
    // While chasing, the locate goes to an end of the valid range instead of the current position.
    // That is still 777 here, so a cue to 999,999 cannot be mistaken for the earlier case.
    engine->ValidRange(SampleNumber(kZero), SampleNumber(kZero + 999999));
    controller->SlaveChase(1);
    engine->engineDirection = 0;
    controller->AsyncEndOfTape(1);
    EXPECT_EQ(engine->OpsNamed("Cue"), (Ops{"Cue " + Hex(999999)})) << "reverse: the last valid sample";
    // The size is asserted first because the next line indexes the words. The first word is the
    // switch itself: 1 turns chasing on.
    ASSERT_EQ(LastWords("SlaveChaseFlag").size(), 5u);
    EXPECT_EQ(LastWords("SlaveChaseFlag")[0], 1u);
}

TEST_F(HeartbeatTest, DiskFullStopsMarksAndSaves)
{
    morva::test::LogCapture log;
    // Makes the project dirty so that there is something to save: the mask of 1 appears as 01H in
    // the log and must be 0 afterwards.
    EXPECT_EQ(controller->DoDirtyState(1), err::NoError);
    // Rolling in play: a stop from record also waits out the crossfade,
    // a task sleep the test thread (no task) would never wake from.
    controller->ForceState(Controller::Playing);
    engine->rolling = 1;
    controller->AsyncOutOfSpace();
    ASSERT_FALSE(engine->Ops().empty());
    EXPECT_EQ(engine->Ops()[0], "Pause now 1");
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(controller->DiskFullPunchOutFlag(), 1);
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_EQ(log.Count("SaveState( dirtyMask=01H )"), 1);  // asked; no project loaded to write
}

TEST_F(HeartbeatTest, NewRegionsTakeThePunchAndStartTheNextTake)
{
    controller->AsyncNewRegions();
    EXPECT_EQ(CallsNamed("NPEPunchIn"), 0) << "no new regions";
    controller->ClearCalls();
    Region take(SampleNumber(kZero), FileID(), SampleNumber(0), SampleNumber(4800));
    engine->AddNewRegion(&take, 3, 0);
    // The per-take preference brings in the AutoTakeProject step, and chasing brings in the final
    // SlaveChaseFlag step.
    controller->Prefs()->NewProjectPerTakeFlag(1);
    controller->SlaveChase(1);
    controller->AsyncNewRegions();
    // The punch-in's own bookkeeping calls come between; these keep order
    // (the take's stops switch chasing off, each a chase call of its own).
    const std::vector<std::string> steps{"AsyncNewRegions", "NPEPunchIn", "AutoTakeProject", "SlaveChaseFlag"};
    // Reduces the recorded calls to the four steps and folds direct repeats into one, so several
    // chase calls in a row count once. A step that returns after a different one is kept, so a
    // wrong order still fails the comparison.
    auto stepsCalled = [&] {
        std::vector<std::string> seen;
        for (const auto &name : CallNames())
            if (std::find(steps.begin(), steps.end(), name) != steps.end() && (seen.empty() || seen.back() != name))
                seen.push_back(name);
        return seen;
    };
    EXPECT_EQ(stepsCalled(), steps);
    // Chasing is on again after the take.
    const auto calls = controller->Calls();
    const auto lastChase = std::find_if(calls.rbegin(), calls.rend(),
                                        [](const auto &call) { return std::string(call.name) == "SlaveChaseFlag"; });
    ASSERT_NE(lastChase, calls.rend());
    EXPECT_EQ(lastChase->words.at(0), 1u);
    controller->ClearCalls();
    controller->SlaveChase(0);
    // The per-take preference is still on from above, so the two steps missing from this round are
    // down to the aborted recording and the chase being off.
    controller->AbortRecord(1);
    engine->AddNewRegion(&take, 3, 0);
    controller->AsyncNewRegions();
    EXPECT_EQ(stepsCalled(), (std::vector<std::string>{"AsyncNewRegions", "NPEPunchIn"}));
    EXPECT_FALSE(engine->IsNewRegions()) << "an aborted recording's regions are discarded";
}

TEST_F(HeartbeatTest, AChaseLockStartsAPendingRecordOnce)
{
    morva::test::LogCapture log;
    // Chasing plays: the lock punches the armed track in at once.
    controller->ForceState(Controller::Playing);
    engine->rolling = 1;
    engine->Mounted(1);
    controller->Armed(Tracks({0}));
    controller->AsyncGo();
    EXPECT_EQ(controller->State(), Controller::Playing) << "no record pending";
    // The three lock callbacks differ in pending flag and preference: not pending does nothing,
    // pending with the preference on stays pending, pending with it off is cleared after one use.
    // Hence two "Achieved chase" messages and one "done once".
    controller->RecordOnChasePending(1);
    controller->Prefs()->RecordOnChaseFlag(1);
    controller->AsyncGo();
    EXPECT_EQ(controller->State(), Controller::Recording);
    EXPECT_EQ(engine->OpsNamed("Arm"), (Ops{"Arm 1 1 now"}));
    EXPECT_TRUE(engine->OpsNamed("Go").empty()) << "a punch-in, not a start";
    EXPECT_EQ(controller->RecordOnChasePendingFlag(), 1) << "the preference keeps it on";
    controller->Prefs()->RecordOnChaseFlag(0);
    controller->AsyncGo();
    EXPECT_EQ(controller->RecordOnChasePendingFlag(), 0);
    EXPECT_EQ(log.Count("Achieved chase, so punch in now!"), 2);
    EXPECT_EQ(log.Count("***Record-on-chase done once--turning off***"), 1);
}

// ---- handing changes to the engine -------------------------------------------------------

TEST_F(HeartbeatTest, ChangedListsGoToTheEngineInOrderThenTheTransportLocates)
{
    engine->onCue = [&] { EXPECT_EQ(engine->handed.size(), 3u) << "the lists go before the locate"; };
    // Set to reverse so that the forward direction expected below must come from the download.
    controller->Direction(0);
    // Marked out of order on purpose: the lists are handed over by ascending track number, not in
    // the order of the changes.
    controller->ChangeTrack(30);
    controller->ChangeTrack(2);
    controller->ChangeTrack(7);
    controller->DownloadChanges(SampleNumber(kZero + 4242));
    EXPECT_EQ(engine->handed, (std::vector<int>{2, 7, 30}));
    EXPECT_EQ(engine->forced, (std::vector<int>{1}));
    EXPECT_EQ(controller->Direction(), 1);
    EXPECT_EQ(engine->RegionList(7), controller->Song()->RegionList(7));
    EXPECT_EQ(controller->SongEnd().Sample(), controller->Song()->SongEnd().Sample());
    EXPECT_EQ(engine->OpsNamed("Cue"), (Ops{"Cue " + Hex(4242)}));
    // The locate's stop redraws every track; the changed ones follow.
    ASSERT_EQ(screen.told.size(), 2u);
    LogicalChannelMask changed;
    for (int t : {2, 7, 30})
        changed.SetTrack(t);
    EXPECT_TRUE(screen.told[0] == LogicalChannelMask::AllTracks());
    EXPECT_TRUE(screen.told[1] == changed);
    EXPECT_TRUE(controller->ChangedTracks().IsZero());
    EXPECT_EQ(Grafix::SongSem()->Waiting(), 0);

    // Nothing changed: no list, but still a locate and an (empty) word to
    // the screen.
    engine->handed.clear();
    // The hook expects three handed lists at each locate. The list was just emptied and stays
    // empty this time, so leaving the hook in place would fail the second cue.
    engine->onCue = nullptr;
    controller->DownloadChanges(SampleNumber(kZero));
    EXPECT_TRUE(engine->handed.empty());
    EXPECT_EQ(engine->OpsNamed("Cue"), (Ops{"Cue " + Hex(4242), "Cue " + Hex(0)}));
    // Each download tells the screen twice, so the second one's entries are 2 and 3, and entry 3
    // is its changed-track mask. The operations were not cleared either, which is why both cues
    // are listed above.
    ASSERT_EQ(screen.told.size(), 4u);
    EXPECT_TRUE(screen.told[3].IsZero());
}

// ---- the link block and the clip table ------------------------------------------------------

TEST(RovazUrizBlockTest, NestedBlocksCountAndOverrideRestores)
{
    // The count is static and shared by the whole process, so a block left open elsewhere would
    // shift every number below.
    ASSERT_EQ(RovazUrizBlock::InCommandFlag(), 0);
    {
        RovazUrizBlock outer;
        RovazUrizBlock inner;
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 2);
        // Override drops the count to 0 whatever the depth, and Restore brings back the full depth
        // of 2, not just one level. The inner scope then ends and both destructors count down to
        // 0.
        RovazUrizBlock::Override();
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
        RovazUrizBlock::Restore();
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 2);
    }
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
}

TEST(AsyncClipTable, StoresInRangeClipsAndIgnoresOthers)
{
    Controller c{Controller::Bare{}};
    morva::test::LogCapture log;
    // Tracks and clips count from 0 here, and 47 and 98 are the highest indices the table takes:
    // 48 tracks of 99 clips.
    c.AddAsyncClip(47, 98, SampleNumber(kZero + 1), SampleNumber(kZero + 2));
    EXPECT_EQ(c.AsyncClipStart(47, 98).Sample(), kZero + 1);
    EXPECT_EQ(c.AsyncClipEnd(47, 98).Sample(), kZero + 2);
    // The first four pairs each break one bound by a single step, and the last breaks both by far.
    // The getter checks the range too and answers with an invalid sample.
    const int bad[][2] = {{-1, 0}, {48, 0}, {0, -1}, {0, 99}, {1000, 1000}};
    for (const auto &b : bad) {
        c.AddAsyncClip(b[0], b[1], SampleNumber(5), SampleNumber(6));
        EXPECT_TRUE(c.AsyncClipStart(b[0], b[1]).IsInvalid());
    }
    EXPECT_EQ(log.Count("AddAsyncClip: track 48 clip 0 ignored"), 1) << log.Text();
    EXPECT_EQ(log.Count("ignored"), 5);
    // An entry in range that was never set reads as sample 0, not as invalid. The ignored calls
    // all passed 5 as the start, so a 5 here would mean that one of them had landed in this entry.
    EXPECT_EQ(c.AsyncClipStart(0, 0).Sample(), 0) << "untouched";
}

}  // namespace
}  // namespace controltest
