// Stop, play and record through the controller's senders: the transport
// state each key leaves and what the engine and the linked units are told,
// the arm command, the auto-punch refusals, video-frame starts, record
// recovery, and the refusal of a record that has no room.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/HostVolume.h"
#include "grafix/WaveFormCache.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace controltest {
namespace {

using morva::test::LogCapture;

// A save volume that counts the record-recovery opens and closes.
class RecoveryVolume : public HostVolume {
public:
    RecoveryVolume() : HostVolume(14, 5) {}
    // The two overrides only count, so no disk is touched and a test can tell a second open from
    // the first.
    void OpenForCFT() override { ++opens; }
    void CloseForCFT() override { ++closes; }
    int opens = 0, closes = 0;
};

// ---- the state table ---------------------------------------------------------------

enum class Key { Stop, StopAt, Play, PlayReverse, PlayAt, Record };

// One key press: the state, direction and arming to start from, the key, and what must be left.
// The ops are compared whole and in order, so an extra engine call fails a row as much as a
// missing one.
struct Row {
    const char *name;
    Controller::StateType from;
    int engineDirection;
    bool delayedGo;
    bool armed;
    Key key;
    Controller::StateType to;
    Ops ops;
};

// Found by gtest through the namespace of the type. Without it a failing row would be printed as
// raw bytes.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// The rows that relocate all cue here, so this has to stay the position at which the transport
// stands when the key is pressed.
const std::string kCur = TestRI8::Position(At(kRate));

// In the ops, Go gives the direction and then the start, Pause the place first, and Arm the
// recording mask, the monitoring mask and the time. Two rows that differ only in delayedGo show
// that a stop while stopped pauses the engine only to cancel a pending start. A play at a counter
// leaves the state Stopped, not Playing, from a stop and from a wind alike.
const Row kRows[] = {
    {"StopFromPlay", Controller::Playing, 1, false, true, Key::Stop, Controller::Stopped, {"Pause now 1"}},
    {"StopAtFromPlay", Controller::Playing, 1, false, true, Key::StopAt, Controller::Stopped, {"Pause 20000 1"}},
    // The punch-out ends the take before the cards stop (the armed tracks
    // stay monitored), then the relocation a record asks for.
    {"StopFromRecord",
     Controller::Recording,
     1,
     false,
     true,
     Key::Stop,
     Controller::Stopped,
     {"Arm 0 1 now", "Pause now 1", "Cue " + kCur}},
    {"StopFromWindCuesWithoutPause",
     Controller::Winding,
     1,
     false,
     true,
     Key::Stop,
     Controller::Stopped,
     {"Cue " + kCur}},
    {"StopFromShuttle",
     Controller::Shuttling,
     1,
     false,
     true,
     Key::Stop,
     Controller::Stopped,
     {"Pause now 1", "Arm 0 1 now"}},
    {"StopCancelsADelayedGo", Controller::Stopped, 1, true, true, Key::Stop, Controller::Stopped, {"Pause now 1"}},
    {"StopWhileStopped", Controller::Stopped, 1, false, true, Key::Stop, Controller::Stopped, {}},
    {"PlayFromStop", Controller::Stopped, 1, false, true, Key::Play, Controller::Playing, {"Go 1 now"}},
    {"PlayFromWind", Controller::Winding, 1, false, true, Key::Play, Controller::Playing, {"Cue " + kCur, "Go 1 now"}},
    {"PlayFromJog",
     Controller::Jogging,
     1,
     false,
     true,
     Key::Play,
     Controller::Playing,
     {"Pause now 1", "Arm 0 1 now", "Go 1 now"}},
    {"PlayAtACounterFromStop", Controller::Stopped, 1, false, true, Key::PlayAt, Controller::Stopped, {"Go 1 2000"}},
    {"PlayAtACounterFromWind", Controller::Winding, 1, false, true, Key::PlayAt, Controller::Stopped, {"Go 1 2000"}},
    {"PlaySameDirection", Controller::Playing, 1, false, true, Key::Play, Controller::Playing, {}},
    {"PlayOtherDirection",
     Controller::Playing,
     1,
     false,
     true,
     Key::PlayReverse,
     Controller::Playing,
     {"Pause now 1", "Go 0 now"}},
    {"PlayFromRecordPunchesOut",
     Controller::Recording,
     1,
     false,
     true,
     Key::Play,
     Controller::Playing,
     {"CancelAutoPunch", "Arm 0 1 now"}},
    {"RecordFromStop",
     Controller::Stopped,
     1,
     false,
     true,
     Key::Record,
     Controller::Recording,
     {"Arm 1 1 now", "Go 1 now"}},
    {"RecordFromWind",
     Controller::Winding,
     1,
     false,
     true,
     Key::Record,
     Controller::Recording,
     {"Cue " + kCur, "Arm 1 1 now", "Go 1 now"}},
    {"RecordWithNothingArmedPlays",
     Controller::Stopped,
     1,
     false,
     false,
     Key::Record,
     Controller::Playing,
     {"Go 1 now"}},
    {"RecordFromPlayPunchesIn",
     Controller::Playing,
     1,
     false,
     true,
     Key::Record,
     Controller::Recording,
     {"Arm 1 1 now"}},
    {"RecordInReversePlayDoesNothing", Controller::Playing, 0, false, true, Key::Record, Controller::Playing, {}},
    {"RecordWhileRecording", Controller::Recording, 1, false, true, Key::Record, Controller::Recording, {}},
};

class StateTable : public TransportKeysTest, public ::testing::WithParamInterface<Row> {};

TEST_P(StateTable, EachKeyLeavesItsStateAndTellsTheEngine)
{
    const Row &row = GetParam();
    engine->DelayedGo(row.delayedGo ? 1 : 0);
    Enter(row.from, row.engineDirection, row.armed);
    // No key answers -1, so a row whose key the switch does not handle fails on the result.
    int result = -1;
    // The engine double logs positions in hex, which is why this sample shows up as 20000 in the
    // StopAt row.
    SampleNumber at = At(0x20000);
    switch (row.key) {
    case Key::Stop: result = controller->Stop(0); break;
    case Key::StopAt: result = controller->StopAt(&at); break;
    // The counter 0xFFFFFFFF stands for at once and is logged as now, whereas 0x2000 in the PlayAt
    // case is a real counter value and is logged as 2000.
    case Key::Play: result = controller->Play(1, 0xFFFFFFFFul); break;
    case Key::PlayReverse: result = controller->Play(0, 0xFFFFFFFFul); break;
    case Key::PlayAt: result = controller->Play(1, 0x2000); break;
    case Key::Record: result = controller->Record(0xFFFFFFFFul); break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(controller->State(), row.to);
    EXPECT_EQ(engine->Ops(), row.ops);
    // Every key reaches the linked units first.
    const char *linkCall = row.key == Key::Record                           ? "SynchronousRecord"
                           : row.key == Key::Stop || row.key == Key::StopAt ? "SynchronousStop"
                                                                            : nullptr;
    // The play keys have a null name here and are not checked against the link by this table.
    if (linkCall) {
        EXPECT_TRUE(link->Saw(linkCall)) << ::testing::PrintToString(link->Log());
    }
    EXPECT_EQ(calledFromStop.load(), 0);
    // No row schedules an auto punch. Recording at once must leave the light steady, unlike the
    // punch ahead of mark-in tested further down, which finds the flag at 1.
    EXPECT_EQ(controller->BlinkRecordFlag(), 0);
}

// The row's name becomes part of the test's name, so gtest needs it to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Transport, StateTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// ---- stop ------------------------------------------------------------------------------

TEST_F(TransportKeysTest, StopWhileStoppedStillStopsTheLinkAndClearsTheModes)
{
    controller->CycleFlag(1, nullptr);
    controller->JogFlag(1);
    controller->ShuttleFlag(1);
    Enter(Controller::Stopped);
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_TRUE(engine->Ops().empty());
    // The engine is already at rest and gets nothing, yet the linked units are stopped and waited
    // for, since they may not be in the state this unit is in.
    EXPECT_EQ(link->Log(), (Ops{"SynchronousStop", "WaitForSlaves 120"}));
    EXPECT_EQ(controller->CycleFlag(), 0);
    EXPECT_EQ(controller->JogFlag(), 0);
    EXPECT_EQ(controller->ShuttleFlag(), 0);
}

// A broadcast master whose engine heard its own timed stop after the stop
// sample had passed rests where the pause would have left it, where its
// slaves rest; one on time, and a unit that is no master, stay put.
TEST_F(TransportKeysTest, ABroadcastMasterWhoseOwnStopCameLateGoesBackToIt)
{
    struct Case {
        const char *what;
        bool master;
        // The stop is asked for at 0x20000. An engine found at 0x30000 has run 0x10000 samples
        // past it, while one at exactly 0x20000 is on time and must not be cued.
        long long engineAt;
        bool back;
    } cases[] = {{"late master", true, 0x30000, true},
                 {"master in time", true, 0x20000, false},
                 {"late standalone", false, 0x30000, false}};
    for (const Case &c : cases) {
        // The role is set in each pass because the link object is shared by the cases: the
        // standalone one would otherwise still be the master of the case before.
        if (c.master)
            link->Master(true);
        else
            link->Standalone();
        Enter(Controller::Playing);
        // The hardware's position and the controller's own are set to the same sample, after
        // Enter, so that both sides agree on how late the stop came.
        engine->hardwareSample = At(c.engineAt);
        controller->CurSample(At(c.engineAt));
        LogCapture log;
        SampleNumber at = At(0x20000);
        EXPECT_EQ(controller->StopAt(&at), err::NoError) << c.what;
        EXPECT_EQ(log.Count("MLNK: Own stop came late") > 0, c.back) << c.what;
        // The engine is cued back to the stop sample.
        bool cued = false;
        // The ops are searched rather than compared whole, because the stop logs others too and
        // only the cue back matters here.
        for (const auto &op : engine->Ops())
            cued |= op == "Cue " + Hex(0x20000);
        EXPECT_EQ(cued, c.back) << c.what << ": " << ::testing::PrintToString(engine->Ops());
    }
}

TEST_F(TransportKeysTest, AStopAfterRecordRelocatesAndSendsTheParkedMark)
{
    Enter(Controller::Recording);
    // A mark that was parked during the take: it waits in the link with its sample and point
    // number until the stop sends it and clears the pending flag.
    link->AutoMarkInOutPendingFlag(1);
    link->AutoMarkInOutSampleCount(At(777));
    link->AutoMarkInOutLocatePointID(-2);
    link->ClearParameters();
    EXPECT_EQ(controller->Stop(0), err::NoError);
    // The relocation cues the engine and the linked units where it stopped.
    EXPECT_TRUE(link->Saw("Cue " + kCur));
    EXPECT_EQ(engine->Ops().back(), "Cue " + kCur);
    // The value travels with the sample bias, kZero + 777, and the point number -2 as an unsigned
    // long, so the expected number is cast the same way. Other parameters may go out during the
    // stop, hence the search.
    bool sent = false;
    for (const auto &p : link->Parameters())
        sent |= p.number == 22 && p.value == kZero + 777 && p.extra1 == (unsigned long)-2;
    EXPECT_TRUE(sent);
    EXPECT_EQ(link->AutoMarkInOutPendingFlag(), 0);
    EXPECT_EQ(link->AutoMarkInOutBlockFlag(), 0);
}

TEST_F(TransportKeysTest, AStopInsideAStopIsRefusedWithItsLogLine)
{
    Enter(Controller::Playing);
    // Stays -1 if the hook is never run, so the check for 0 below also proves that the inner call
    // took place.
    int inner = -1;
    link->onStop = [&] {
        // The hook runs while the outer stop is still under way and calls the handler directly.
        // The refusal answers 0 like a success, so it shows only in the log line and in the single
        // Pause that reaches the engine.
        SampleNumber now = SampleNumber::Immediate();
        inner = controller->DoPauseRI8(&now, 1);
    };
    LogCapture log;
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(log.Count("***DoPauseRI8: Already stopped!"), 1);
    EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1"}));
}

// ---- play ------------------------------------------------------------------------------

TEST_F(TransportKeysTest, PlayEndsACycleShortOfTheLastValidSample)
{
    struct Case {
        int xfadeMs;
        // Samples between the pause and the last valid one. A shorter crossfade allows a later
        // pause, but not in proportion: going from 10 ms to 1 ms takes only 320 samples off the
        // margin.
        long long margin;
    };
    Enter(Controller::Playing);
    engine->LastValidSample(At(10 * kRate));
    for (const Case &c : {Case{10, 1680}, Case{1, 1360}}) {
        controller->System()->NPE()->PlayXfadeTime(c.xfadeMs);
        // Set again for each crossfade, because the play ends the cycle and clears the flag.
        controller->CycleFlag(1, nullptr);
        engine->ClearOps();
        EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
        // No Go is expected, since the transport already runs forward. The pause is only scheduled
        // ahead, so the state stays Playing after it.
        EXPECT_EQ(engine->Ops(), (Ops{"Pause " + Hex(10 * kRate - c.margin) + " 0"})) << c.xfadeMs;
        EXPECT_EQ(controller->CycleFlag(), 0);
        EXPECT_EQ(controller->State(), Controller::Playing);
    }
}

TEST_F(TransportKeysTest, TheatreModePausesAtTheNextPointPlusPostRoll)
{
    S()->TheatreModeAction(1);
    S()->PreRollFlag(1);
    S()->PostRoll(2);
    controller->MarkPoint(At(3 * kRate), 1, 0, "A");
    Enter(Controller::Stopped);
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
    // The point lies at 3 s and the post-roll is 2 s, so the pause is set for 5 s. It is placed
    // before the transport starts.
    EXPECT_EQ(engine->Ops(), (Ops{"Pause " + Hex(5 * kRate) + " 0", "Go 1 now"}));
    // With no further point it plays on.
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(controller->RemovePoint(1, 0), err::NoError);
    engine->ClearOps();
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(engine->Ops(), (Ops{"Go 1 now"}));
}

TEST_F(TransportKeysTest, VideoSyncStartsOnAFrameSomeFramesAhead)
{
    struct Case {
        const char *name;
        bool master;
        bool record;
        bool autoPunch;
        int frames;
    };
    // A standalone unit asks for 5 frames whatever it does, even with auto punch on. A master asks
    // for 6, and for 8 only when it records with auto punch.
    const Case cases[] = {
        {"play", false, false, false, 5},
        {"record", false, true, true, 5},
        {"master play", true, false, false, 6},
        {"master record", true, true, false, 6},
        {"master record with auto punch", true, true, true, 8},
    };
    engine->Synchronizer(3);
    Enter(Controller::Stopped);
    for (const Case &c : cases) {
        // The link is never put back to standalone, so the standalone cases have to stay ahead of
        // the master ones in the table.
        if (c.master)
            link->Master(true);
        P()->AutoPunchFlag(c.autoPunch ? 1 : 0);
        engine->ClearOps();
        EXPECT_EQ(c.record ? controller->Record(0xFFFFFFFFul) : controller->Play(1, 0xFFFFFFFFul), 0) << c.name;
        Ops ops = engine->Ops();
        ASSERT_FALSE(ops.empty()) << c.name;
        // The boundary is asked for before anything else, from the current position, and the start
        // that ends the list is then a timed one instead of now.
        EXPECT_EQ(ops.front(), "GetFrameBoundary 1 " + kCur + " " + std::to_string(c.frames)) << c.name;
        EXPECT_EQ(ops.back(), "Go 1 1000") << c.name;
        EXPECT_EQ(controller->Stop(0), err::NoError);
    }
    // A failed request ends the play before the linked units hear of it.
    engine->frameResult = 17;
    // The master plays above have already reached the link, so its log is emptied before checking
    // that this one does not. The engine's own error number, 17, comes back to the caller
    // unchanged.
    link->Clear();
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), 17);
    EXPECT_FALSE(link->Saw("SynchronousPlay 1"));
}

// ---- record ----------------------------------------------------------------------------

struct PunchCase {
    const char *name;
    bool master;
    Controller::StateType state;
    // The test turns these into samples at 48 to the millisecond, so a mark-out of 2150 is set at
    // sample 103200.
    long long cur, in, out;  // milliseconds
    int result;
    int warning;
};

void PrintTo(const PunchCase &c, std::ostream *os) { *os << c.name; }

// A range of 150 ms is refused everywhere, and one of 300 ms only on a master. The last two rows
// have ranges long enough to pass and fail on distance: mark-in only 100 ms ahead of the
// transport, or mark-in already passed and mark-out only 100 ms ahead. A mark-in that is too close
// is refused without a range warning.
const PunchCase kPunchCases[] = {
    {"Range150Standalone", false, Controller::Stopped, 0, 2000, 2150, 1, 30},
    {"Range150OnAMaster", true, Controller::Stopped, 0, 2000, 2150, 1, 30},
    {"Range300Standalone", false, Controller::Stopped, 0, 2000, 2300, 0, 0},
    {"Range300OnAMaster", true, Controller::Stopped, 0, 2000, 2300, 1, 30},
    {"MarkOutNotAfterMarkInIsNotChecked", false, Controller::Stopped, 0, 2100, 2000, 0, 0},
    {"MarkInTooClose", false, Controller::Playing, 0, 100, 2000, 1, 0},
    {"MarkOutTooClose", false, Controller::Playing, 1000, 500, 1100, 1, 30},
};

class AutoPunch : public TransportKeysTest, public ::testing::WithParamInterface<PunchCase> {};

TEST_P(AutoPunch, RangesAndDistancesAreChecked)
{
    const PunchCase &c = GetParam();
    if (c.master)
        link->Master(false);
    P()->AutoPunchFlag(1);
    controller->MarkPoint(At(c.in * 48), Controller::kMarkIn, 0, nullptr);
    controller->MarkPoint(At(c.out * 48), Controller::kMarkOut, 0, nullptr);
    Enter(c.state);
    // Placed after Enter so that the case's own position is the one in force when the distances to
    // the marks are measured.
    controller->CurSample(At(c.cur * 48));
    engine->hardwareSample = At(c.cur * 48);
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), c.result);
    EXPECT_EQ(controller->AutopunchRangeWarning(), c.warning);
    EXPECT_EQ(link->Saw("SynchronousRecord"), c.result == 0);
    // A refusal has to come before any command goes out, so neither the linked units nor the
    // engine may have heard of the record.
    if (c.result != 0) {
        EXPECT_TRUE(engine->Ops().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Record, AutoPunch, ::testing::ValuesIn(kPunchCases),
                         [](const ::testing::TestParamInfo<PunchCase> &info) { return std::string(info.param.name); });

// The overview follows the record: a punch scheduled before mark-in tells
// the cache its range, which moves every track's overview index to the
// punch-in; a record that starts at once moves it to the current sample.
TEST_F(TransportKeysTest, RecordMovesTheOverviewIndexToWhereTheTakeStarts)
{
    WaveFormCache cache(48);
    RTXMemory::InstalledMemory(uint64_t(128) << 20);
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    // The global points at a local cache until it is put back at the end. A fatal assertion in
    // between would return early and leave it dangling, so the one ASSERT stands before the swap
    // and only EXPECTs follow it.
    WaveFormCache *saved = waveFormCache;
    waveFormCache = &cache;
    P()->AutoPunchFlag(1);
    // One overview index covers 512 samples, so a mark-in at 512 * 700 has to move the index to
    // exactly 700.
    controller->MarkPoint(At(512 * 700), Controller::kMarkIn, 0, nullptr);
    controller->MarkPoint(At(512 * 900), Controller::kMarkOut, 0, nullptr);
    Enter(Controller::Playing);
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(cache.AutoPunchInOut(), 1);
    // First, middle and last of the 48 tracks stand for all of them.
    for (int t : {0, 5, 47})
        EXPECT_EQ(cache.LastWrittenIndex(t), 700) << t;
    EXPECT_EQ(controller->Stop(0), err::NoError);
    // Both the cache's punch range and the preference are taken back, so that the second record
    // starts at once and the index follows the current sample instead of the mark.
    cache.AutoPunchInOut(0);
    P()->AutoPunchFlag(0);
    Enter(Controller::Playing);
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(cache.AutoPunchInOut(), 0);
    // The division drops the remainder: the index is that of the block which holds the current
    // sample, even when the sample lies inside it.
    for (int t : {0, 5, 47})
        EXPECT_EQ(cache.LastWrittenIndex(t), int(kRate / 512)) << t;
    EXPECT_EQ(controller->Stop(0), err::NoError);
    waveFormCache = saved;
    RTXMemory::InstalledMemory(0);
}

TEST_F(TransportKeysTest, RecordWithAutoPunchBeforeMarkInSchedulesThePunch)
{
    P()->AutoPunchFlag(1);
    controller->MarkPoint(At(3 * kRate), Controller::kMarkIn, 0, nullptr);
    controller->MarkPoint(At(5 * kRate), Controller::kMarkOut, 0, nullptr);
    Enter(Controller::Playing);
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    // No Arm goes out, as the scheduled pair does the punching. The state is Recording from the
    // moment the key is pressed although mark-in is still ahead, and the blinking flag tells the
    // two apart.
    EXPECT_EQ(engine->Ops(), (Ops{"PunchIn 1 " + Hex(3 * kRate), "PunchOut 1 " + Hex(5 * kRate)}));
    EXPECT_EQ(controller->State(), Controller::Recording);
    EXPECT_EQ(controller->BlinkRecordFlag(), 1);
    // With auto input on, no track keeps monitoring after the punch-out.
    EXPECT_EQ(controller->Stop(0), err::NoError);
    P()->AutoInputFlag(1);
    engine->ClearOps();
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
    engine->ClearOps();
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    // The first number of PunchOut is the mask that keeps monitoring after the punch. It was 1 for
    // the armed track above and is 0 with auto input on, while both times stay the same.
    EXPECT_EQ(engine->Ops(), (Ops{"PunchIn 1 " + Hex(3 * kRate), "PunchOut 0 " + Hex(5 * kRate)}));
    // A stop clears the blinking.
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(controller->BlinkRecordFlag(), 0);
}

TEST_F(TransportKeysTest, RecordWhileChasingBeforeLockWaitsAndAStopClearsIt)
{
    controller->SlaveChaseFlagValue(1);
    controller->SyncLockFlag(4);
    Enter(Controller::Stopped);
    // The caller gets success although nothing starts: the record is only remembered in the
    // pending flag, and neither the engine nor the link is told.
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(controller->RecordOnChasePendingFlag(), 1);
    EXPECT_TRUE(engine->Ops().empty());
    EXPECT_FALSE(link->Saw("SynchronousRecord"));
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(controller->RecordOnChasePendingFlag(), 0);
}

TEST_F(TransportKeysTest, AnUnlockedReferenceStopsPlayAndRecordAndOnlyMutes)
{
    engine->Synchronizer(4);
    controller->SyncLockFlag(1);
    for (bool record : {false, true}) {
        // The first pass leaves the transport stopped, so the second puts the playing state back
        // before it presses record.
        if (!record)
            Enter(Controller::Playing);
        else
            controller->State(Controller::Playing, 0);
        engine->ClearOps();
        // Neither key reports an error, so the state and the ops have to show that the transport
        // was stopped instead of started.
        EXPECT_EQ(record ? controller->Record(0xFFFFFFFFul) : controller->Play(1, 0xFFFFFFFFul), 0);
        EXPECT_EQ(controller->State(), Controller::Stopped);
        EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1", "MonitorMute 0"}));
    }
}

TEST_F(TransportKeysTest, ARecordWithoutRoomIsRefusedBeforeTheLinkHearsOfIt)
{
    PhysicalChannelMask one;
    one.SetTrack(0);
    // The group that holds track 0 has no room at all, which alone makes the record fail. Later it
    // gets 1 << 30, so that the disk check passes and the memory check is reached.
    engine->Group(0, one, 0);
    Enter(Controller::Stopped);
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::DiskFull);
    EXPECT_FALSE(link->Saw("SynchronousRecord"));
    EXPECT_TRUE(engine->Ops().empty());
    EXPECT_EQ(controller->State(), Controller::Stopped);

    engine->Group(0, one, 1 << 30);
    // With the limit at the largest int the memory check fails. It is a global, so it is set back
    // to 0 before the last record, which has to succeed on the same setup.
    MORVA_lowMemLimit = 0x7fffffff;
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoMemory);
    EXPECT_FALSE(link->Saw("SynchronousRecord"));
    MORVA_lowMemLimit = 0;
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_TRUE(link->Saw("SynchronousRecord"));
    EXPECT_EQ(controller->State(), Controller::Recording);
}

// Armed tracks but no mounted recording volume: the transport plays, and
// the log says why; with nothing armed a record is a plain play.
TEST_F(TransportKeysTest, ARecordWithoutARecordingVolumePlaysAndSaysWhy)
{
    struct Case {
        const char *name;
        bool armed, mounted;
        int lines;
    } cases[] = {
        {"armed, no volume", true, false, 1},
        {"nothing armed, no volume", false, false, 0},
        {"armed, volume mounted", true, true, 0},
    };
    for (const Case &c : cases) {
        // Arming is part of Enter and mounting follows it, so each case sets both anew and none
        // depends on the one before.
        Enter(Controller::Stopped, 1, c.armed);
        engine->Mounted(c.mounted ? 1 : 0);
        LogCapture log;
        // Falling back to play is not an error: the result is 0 in all three cases, and only the
        // state and the log line tell them apart.
        EXPECT_EQ(controller->Record(0xFFFFFFFFul), 0) << c.name;
        EXPECT_EQ(controller->State(), c.armed && c.mounted ? Controller::Recording : Controller::Playing) << c.name;
        EXPECT_EQ(log.Count("CAN'T RECORD: no recording volume is mounted"), c.lines) << c.name << "\n" << log.Text();
    }
}

// ---- the arm command ---------------------------------------------------------------------

TEST_F(TransportKeysTest, TheArmCommandFollowsTheStateAndAutoInput)
{
    struct Case {
        Controller::StateType state;
        int autoInput;
        // The recording mask, then the monitoring mask, in hex. With tracks 0 and 2 armed the mask
        // is 1 + 4 = 5, so "0 5" monitors both without recording them.
        const char *masks;
    };
    // Auto input takes the monitoring away during play only; stopped and winding keep it.
    // Shuttling and jogging silence the armed tracks even with auto input off, and recording sends
    // both masks in full either way.
    const Case cases[] = {
        {Controller::Stopped, 0, "0 5"}, {Controller::Stopped, 1, "0 5"},   {Controller::Playing, 0, "0 5"},
        {Controller::Playing, 1, "0 0"}, {Controller::Recording, 0, "5 5"}, {Controller::Recording, 1, "5 5"},
        {Controller::Winding, 1, "0 5"}, {Controller::Shuttling, 0, "0 0"}, {Controller::Jogging, 0, "0 0"},
    };
    PhysicalChannelMask armed;
    armed.SetTrack(0);
    armed.SetTrack(2);
    controller->ArmMask(armed);
    for (const Case &c : cases) {
        P()->AutoInputFlag(c.autoInput);
        controller->State(c.state, 0);
        engine->ClearOps();
        EXPECT_EQ(controller->SendArmCommand(1), err::NoError);
        EXPECT_EQ(engine->Ops(), (Ops{std::string("Arm ") + c.masks + " now"})) << c.state << " " << c.autoInput;
        // Nothing changed: nothing is sent unless forced.
        engine->ClearOps();
        // Relies on the forced call just before it, which sent the same masks; after any change of
        // state or arming this call would send them.
        EXPECT_EQ(controller->SendArmCommand(0), err::NoError);
        EXPECT_TRUE(engine->Ops().empty());
    }
    // The mute-on-stop preference forces it.
    P()->MuteIOOnStopFlag(1);
    engine->ClearOps();
    EXPECT_EQ(controller->SendArmCommand(0), err::NoError);
    EXPECT_EQ(engine->Ops().size(), 1u);
    // Without a reference lock only the monitors are muted, except for the
    // selections that never wait for one.
    P()->MuteIOOnStopFlag(0);
    controller->SyncLockFlag(1);
    for (int selection : {0, 3, 1, 2, 8}) {
        engine->Synchronizer(selection);
        engine->ClearOps();
        EXPECT_EQ(controller->SendArmCommand(1), err::NoError);
        // The state is still Jogging from the last row of the table, so the arm command that the
        // other selections send has both masks at 0. Selections 0 and 3 get the monitor mute in
        // its place.
        bool waits = selection == 0 || selection == 3;
        EXPECT_EQ(engine->Ops(), (Ops{waits ? "MonitorMute 0" : "Arm 0 0 now"})) << selection;
    }
}

// ---- record recovery -----------------------------------------------------------------------

TEST_F(TransportKeysTest, TheFirstPlayOpensTheSaveVolumeAndACleanStopClosesIt)
{
    RecoveryVolume save;
    // The engine keeps a pointer to this local volume, so the disks are set back to null before
    // the test ends.
    engine->Disks(&save, nullptr);
    MORVA_useCFTFlag = 1;
    Enter(Controller::Stopped);
    LogCapture log;
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(save.opens, 1);
    EXPECT_TRUE(controller->DoPlayOpenVol());
    EXPECT_EQ(log.Count("CFT: DoPlay opening the volume"), 1);
    // A further record does not open it again.
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(save.opens, 1);
    // A stop with unsaved changes keeps it open; the next clean one closes.
    EXPECT_EQ(controller->DirtyState(1), err::NoError);
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(save.closes, 0);
    EXPECT_TRUE(controller->DoPlayOpenVol());
    EXPECT_EQ(controller->SaveState(0), err::NoError);
    // The transport is already stopped here. The volume is closed by the stop command itself once
    // the project is clean, not by a change of the transport's state.
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(save.closes, 1);
    EXPECT_FALSE(controller->DoPlayOpenVol());
    EXPECT_EQ(log.Count("CFT: DoStop closing the volume"), 1);
    // Record opens it too.
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(save.opens, 2);
    EXPECT_EQ(log.Count("CFT: DoRecord opening the volume"), 1);
    EXPECT_EQ(controller->Stop(0), err::NoError);
    engine->Disks(nullptr, nullptr);
}

// The recovery task, fed the controller's flag as start-up feeds it, mirrors
// only between the play that opens the save volume and the stop that closes
// it: a tick asks for the volumes to mirror and a header copy is counted
// only then.
std::atomic<int> volumesAskedByTick{0};
// Counts the question and offers no volume, so a tick can be seen to mirror without anything being
// written.
FileVolume *NoVolume(int)
{
    ++volumesAskedByTick;
    return nullptr;
}

TEST_F(TransportKeysTest, TheRecoveryTaskMirrorsOnlyWhileTheSaveVolumeIsOpen)
{
    RecoveryVolume save;
    engine->Disks(&save, nullptr);
    MORVA_useCFTFlag = 1;
    CFTManager recovery;
    // Both hooks are static and outlive the recovery object, so the end of the test sets them back
    // to null. The controller is tested for null because the hook reads a global.
    CFTManager::PlayOpen([] { return theController && theController->DoPlayOpenVol(); });
    CFTManager::VolumeLookup(&NoVolume);
    // One tick and one header copy; whether the task mirrored them.
    auto mirrors = [&recovery] {
        volumesAskedByTick = 0;
        const int headers = recovery.HeaderCount();
        RTXMessage tick;
        tick.half[1] = CFTManager::CFT_Tick;
        recovery.Handle(tick);
        RTXMessage header;
        header.half[1] = CFTManager::CFT_AddBwavHeader;
        header.word[0] = uintptr_t(new BwavHeaderInfo(1, 2, 0, 0, 0, 48000, 3, 1, "PROJ001", 0));
        header.word[1] = 0;
        recovery.Handle(header);
        // A mirroring tick asks once for each of the kVolumes volumes, so a partial round counts
        // as not mirrored. The header copy passes the same gate, and its count must rise by one
        // exactly when the tick went through.
        const bool ticked = volumesAskedByTick.load() == CFTManager::kVolumes;
        EXPECT_EQ(ticked, recovery.HeaderCount() == headers + 1) << "tick and header copy disagree";
        return ticked;
    };
    Enter(Controller::Stopped);
    EXPECT_FALSE(mirrors()) << "before the first play";
    ASSERT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
    EXPECT_TRUE(mirrors()) << "while playing";
    EXPECT_EQ(controller->DirtyState(1), err::NoError);
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_TRUE(mirrors()) << "after a stop that left the volume open";
    EXPECT_EQ(controller->SaveState(0), err::NoError);
    // A second stop on a transport at rest, needed because saving alone does not close the volume.
    EXPECT_EQ(controller->Stop(0), err::NoError);
    EXPECT_EQ(save.closes, 1);
    EXPECT_FALSE(mirrors()) << "after the clean stop";
    ASSERT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    EXPECT_TRUE(mirrors()) << "while recording";
    EXPECT_EQ(controller->Stop(0), err::NoError);
    // Nothing marked the project dirty this time, so the first stop after the record already
    // closes the volume.
    EXPECT_FALSE(mirrors()) << "after the stop of the record";
    CFTManager::PlayOpen(nullptr);
    CFTManager::VolumeLookup(nullptr);
    engine->Disks(nullptr, nullptr);
}

TEST_F(TransportKeysTest, TheDiskMirrorRefusesTransportAbove96kHz)
{
    S()->SampleRate(192000);
    FileSystem::MirrorActive(1);
    Enter(Controller::Stopped);
    LogCapture log;
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::CommandRefused);
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::CommandRefused);
    // The direct start must refuse like the two keys, or it would be a way round the limit.
    EXPECT_EQ(controller->StartRI8(1, 0xFFFFFFFFul), err::CommandRefused);
    // Three refusals leave one log line between them.
    EXPECT_EQ(log.Count("CAN'T PLAY at this sample rate"), 1);
    EXPECT_TRUE(engine->Ops().empty());
    // The sample rate stays at 192000, so the play that now succeeds shows that the active mirror
    // was the cause and not the rate by itself.
    FileSystem::MirrorActive(0);
    EXPECT_EQ(controller->Play(1, 0xFFFFFFFFul), err::NoError);
}

}  // namespace
}  // namespace controltest
