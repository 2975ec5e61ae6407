// The engine's callbacks into the controller (through the call log of the
// placeholder transport operations), handing changed region lists to the
// engine, the link block's nesting and the asynchronous clip table.
#include <gtest/gtest.h>

#include <thread>

#include "control/ControllerFixture.h"
#include "control/HeartbeatFixture.h"
#include "model/Region.h"
#include "remote/LED.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"

namespace controltest {
namespace {

constexpr unsigned kArmKey = 284, kRecordKey = 51;

SampleNumber At(const uintptr_t *words, int i) { return *reinterpret_cast<const SampleNumber *>(words[i]); }

// ---- cue or go completed -------------------------------------------------------------

TEST_F(HeartbeatTest, AReadyStopsAsAnEngineEventExceptWhileJogging)
{
    SonyTransceiver nine(nullptr);
    nine.Enable(true);
    int pausedInStop = -1, nineInStop = -1, blockInStop = -1;
    controller->StubAction("Stop", [&](const uintptr_t *) {
        pausedInStop = controller->AsyncPausedFlag();
        nineInStop = SONY_CalledFromMachCtrl.load();
        blockInStop = RovazUrizBlock::InCommandFlag();
        return 0;
    });
    controller->AsyncReady();
    EXPECT_EQ(CallsNamed("Stop"), 1);
    EXPECT_EQ(pausedInStop, 1);
    EXPECT_EQ(nineInStop, 1);
    EXPECT_EQ(blockInStop, 1);
    EXPECT_EQ(controller->AsyncPausedFlag(), 0);
    EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 0);
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
    EXPECT_EQ(controller->ReportCount(Controller::Ready), 1);

    controller->ForceState(Controller::Jogging);
    controller->AsyncReady();
    EXPECT_EQ(CallsNamed("Stop"), 1) << "a cue completing in jog stops nothing";
}

TEST_F(HeartbeatTest, AReadyGoesOnCyclingWithTheStoredPoints)
{
    SampleNumber in, out;
    controller->StubAction("Cycle", [&](const uintptr_t *w) {
        in = At(w, 0);
        out = At(w, 1);
        return 0;
    });
    controller->Cycle(1, SampleNumber(kZero + 48000), SampleNumber(kZero + 96000));
    controller->AsyncReady();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"AsyncReady", "Stop", "Cycle"}));
    EXPECT_EQ(in.Sample(), kZero + 48000);
    EXPECT_EQ(out.Sample(), kZero + 96000);
}

TEST_F(HeartbeatTest, ABroadcastSlaveTakesTheTheatreJumpInsteadOfCycling)
{
    HeartLink slave(false, true);
    controller->Cycle(1, SampleNumber(kZero + 48000), SampleNumber(kZero + 96000));
    controller->Song()->TheatreModeAction(2);
    controller->MarkPoint(SampleNumber(kZero + 144000), 5, 0, "FIVE");
    SampleNumber to;
    controller->StubAction("GotoSample", [&](const uintptr_t *w) {
        to = At(w, 0);
        return 0;
    });
    morva::test::LogCapture log;
    controller->AsyncReady();
    EXPECT_EQ(CallsNamed("Cycle"), 0);
    EXPECT_EQ(CallsNamed("GotoSample"), 1);
    EXPECT_EQ(to.Sample(), kZero + 144000);
    EXPECT_EQ(log.Count("***Jumping to next locate: 004023280"), 1) << log.Text();
    // A cycle turn point pending: no jump.
    controller->TurnPoint(SampleNumber(kZero + 100));
    controller->AsyncReady();
    EXPECT_EQ(CallsNamed("GotoSample"), 1);
}

// ---- punch in and out ----------------------------------------------------------------

TEST_F(HeartbeatTest, APunchInWithNothingRecordingBlinksTheArmedTracks)
{
    controller->Armed(Tracks({2, 5}));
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
    controller->AsyncPunchIn();
    EXPECT_EQ(controller->BlinkRecordFlag(), 0);
    EXPECT_EQ(display.Led()->ButtonLight(kArmKey + 5), 1);
}

TEST_F(HeartbeatTest, PunchesSetTheRecordMarksFromTheAutoPunchRange)
{
    controller->MarkIn(SampleNumber(kZero + 1000));
    controller->MarkOut(SampleNumber(kZero + 5000));
    controller->MarkRecOut(SampleNumber(kZero + 9));
    controller->AsyncPunchIn();
    EXPECT_TRUE(controller->MarkRecIn().IsInvalid()) << "auto punch off";
    EXPECT_TRUE(controller->MarkRecOut().IsInvalid());
    controller->Prefs()->AutoPunchFlag(1);
    engine->EngineArm(Tracks({0}));
    controller->AsyncPunchIn();
    EXPECT_EQ(controller->MarkRecIn().Sample(), kZero + 1000);
    engine->EngineArm(PhysicalChannelMask());
    controller->AsyncPunchOut();
    EXPECT_EQ(controller->MarkRecOut().Sample(), kZero + 5000);
    EXPECT_EQ(display.Led()->ButtonLight(kRecordKey), 0);
}

TEST_F(ControllerTest, ACardCallbackFromAnotherThreadIsCountedNotFatal)
{
    Start();
    morva::test::LogCapture log;
    int before = engine->ErrorAssert();
    controller->AsyncPunchOut();  // the test thread is not the controller task
    EXPECT_EQ(engine->ErrorAssert(), before + 1);
    EXPECT_EQ(log.Count("ASSERT! [OnControllerTask()]"), 1) << log.Text();
    EXPECT_EQ(controller->ReportCount(Controller::PunchOut), 1);
}

// ---- end of material, disk full, new regions, chase locked ----------------------------

TEST_F(HeartbeatTest, EndOfMaterialWhileScrubbingLocatingAndChasing)
{
    controller->AsyncEndOfTape(0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"AsyncEndOfTape", "JogInit", "JogBrake", "ShuttleToSeekSpeed"}));
    EXPECT_EQ(engine->State(), RI8::Seeking);
    ASSERT_EQ(LastWords("ShuttleToSeekSpeed").size(), 5u);
    EXPECT_EQ(LastWords("ShuttleToSeekSpeed")[0], 0u);
    controller->ClearCalls();

    SampleNumber to;
    controller->StubAction("GotoSample", [&](const uintptr_t *w) {
        to = At(w, 0);
        return 0;
    });
    controller->CurSample(SampleNumber(kZero + 777));
    controller->AsyncEndOfTape(1);
    EXPECT_EQ(to.Sample(), kZero + 777);
    EXPECT_EQ(CallsNamed("SlaveChaseFlag"), 0);

    engine->ValidRange(SampleNumber(kZero), SampleNumber(kZero + 999999));
    controller->SlaveChase(1);
    engine->engineDirection = 0;
    controller->AsyncEndOfTape(1);
    EXPECT_EQ(to.Sample(), kZero + 999999) << "reverse: the last valid sample";
    ASSERT_EQ(LastWords("SlaveChaseFlag").size(), 5u);
    EXPECT_EQ(LastWords("SlaveChaseFlag")[0], 1u);
}

TEST_F(HeartbeatTest, DiskFullStopsMarksAndSaves)
{
    morva::test::LogCapture log;
    controller->DoDirtyState(1);
    controller->AsyncOutOfSpace();
    EXPECT_EQ(CallsNamed("Stop"), 1);
    EXPECT_EQ(controller->DiskFullPunchOutFlag(), 1);
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_EQ(log.Count("SaveState( dirtyMask=01H ) mode 0"), 1);
}

TEST_F(HeartbeatTest, NewRegionsTakeThePunchAndStartTheNextTake)
{
    controller->AsyncNewRegions();
    EXPECT_EQ(CallsNamed("NPEPunchIn"), 0) << "no new regions";
    controller->ClearCalls();
    Region take(SampleNumber(kZero), FileID(), SampleNumber(0), SampleNumber(4800));
    engine->AddNewRegion(&take, 3, 0);
    controller->Prefs()->NewProjectPerTakeFlag(1);
    controller->SlaveChase(1);
    controller->AsyncNewRegions();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"AsyncNewRegions", "NPEPunchIn", "AutoTakeProject",
                                                     "SlaveChaseFlag"}));
    controller->ClearCalls();
    controller->SlaveChase(0);
    controller->AbortRecord(1);
    controller->AsyncNewRegions();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"AsyncNewRegions", "NPEPunchIn"}));
    engine->ResetNewRegions();
}

TEST_F(HeartbeatTest, AChaseLockStartsAPendingRecordOnce)
{
    morva::test::LogCapture log;
    controller->AsyncGo();
    EXPECT_EQ(CallsNamed("Record"), 0);
    controller->RecordOnChasePending(1);
    controller->Prefs()->RecordOnChaseFlag(1);
    controller->AsyncGo();
    ASSERT_EQ(LastWords("Record").size(), 5u);
    EXPECT_EQ(LastWords("Record")[0], 0xFFFFFFFFu);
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
    SampleNumber to;
    controller->StubAction("GotoSample", [&](const uintptr_t *w) {
        EXPECT_EQ(engine->handed.size(), 3u) << "the lists go before the locate";
        to = At(w, 0);
        return 0;
    });
    controller->Direction(0);
    controller->ChangeTrack(30);
    controller->ChangeTrack(2);
    controller->ChangeTrack(7);
    controller->DownloadChanges(SampleNumber(kZero + 4242));
    EXPECT_EQ(engine->handed, (std::vector<int>{2, 7, 30}));
    EXPECT_EQ(engine->forced, (std::vector<int>{1}));
    EXPECT_EQ(controller->Direction(), 1);
    EXPECT_EQ(engine->RegionList(7), controller->Song()->RegionList(7));
    EXPECT_EQ(controller->SongEnd().Sample(), controller->Song()->SongEnd().Sample());
    EXPECT_EQ(to.Sample(), kZero + 4242);
    ASSERT_EQ(screen.told.size(), 1u);
    LogicalChannelMask changed;
    for (int t : {2, 7, 30})
        changed.SetTrack(t);
    EXPECT_TRUE(screen.told[0] == changed);
    EXPECT_TRUE(controller->ChangedTracks().IsZero());
    EXPECT_EQ(Grafix::SongSem()->Waiting(), 0);

    // Nothing changed: no list, but still a locate and an (empty) word to
    // the screen.
    engine->handed.clear();
    controller->StubAction("GotoSample", nullptr);
    controller->DownloadChanges(SampleNumber(kZero));
    EXPECT_TRUE(engine->handed.empty());
    EXPECT_EQ(CallsNamed("GotoSample"), 2);
    ASSERT_EQ(screen.told.size(), 2u);
    EXPECT_TRUE(screen.told[1].IsZero());
}

// ---- the link block and the clip table ------------------------------------------------------

TEST(RovazUrizBlockTest, NestedBlocksCountAndOverrideRestores)
{
    ASSERT_EQ(RovazUrizBlock::InCommandFlag(), 0);
    {
        RovazUrizBlock outer;
        RovazUrizBlock inner;
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 2);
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
    c.AddAsyncClip(47, 98, SampleNumber(kZero + 1), SampleNumber(kZero + 2));
    EXPECT_EQ(c.AsyncClipStart(47, 98).Sample(), kZero + 1);
    EXPECT_EQ(c.AsyncClipEnd(47, 98).Sample(), kZero + 2);
    const int bad[][2] = {{-1, 0}, {48, 0}, {0, -1}, {0, 99}, {1000, 1000}};
    for (const auto &b : bad) {
        c.AddAsyncClip(b[0], b[1], SampleNumber(5), SampleNumber(6));
        EXPECT_TRUE(c.AsyncClipStart(b[0], b[1]).IsInvalid());
    }
    EXPECT_EQ(log.Count("AddAsyncClip: track 48 clip 0 ignored"), 1) << log.Text();
    EXPECT_EQ(log.Count("ignored"), 5);
    EXPECT_EQ(c.AsyncClipStart(0, 0).Sample(), 0) << "untouched";
}

}  // namespace
}  // namespace controltest
