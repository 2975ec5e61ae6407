// Locate, cycle play, snippets and the foot switches through the
// controller's senders, judged by what the engine double and the linked
// unit are told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "model/LocatePoint.h"
#include "support/LogCapture.h"

namespace controltest {
namespace {

using morva::test::LogCapture;

// ---- locate --------------------------------------------------------------------------

TEST_F(TransportKeysTest, LocateCloseAheadWhileRollingPlaysOnAndStopsShortOfThePoint)
{
    // Times are in samples, so kRate is one second. Playing on takes two conditions. The point
    // must lie within the fixed cue time: one second fits in 1500000 microseconds but not in
    // 900000. The way to the stop must also be longer than both headrooms together: at 48000
    // samples a second it is 48000 - 224 = 47776, so 47775 passes, while 47776, or 47000 + 776,
    // makes it cue.
    struct Case {
        const char *name;
        int direction;
        long long cur, target;
        long long fixedCueMicros;
        unsigned long engineHeadroom, linkHeadroom;
        Ops ops;
    };
    const Case cases[] = {
        {"forward, 1 s ahead", 1, kRate, 2 * kRate, 1500000, 47775, 0, {"Pause " + Hex(2 * kRate - 224) + " 1"}},
        {"reverse, 1 s behind", 0, 3 * kRate, 2 * kRate, 1500000, 0, 0, {"Pause " + Hex(2 * kRate + 224) + " 1"}},
        // Beyond the fixed cue time, or inside the headroom, it cues.
        {"fixed cue too short", 1, kRate, 2 * kRate, 900000, 0, 0, {"Pause now 1", "Cue " + Hex(2 * kRate)}},
        {"headroom too large", 1, kRate, 2 * kRate, 1500000, 47776, 0, {"Pause now 1", "Cue " + Hex(2 * kRate)}},
        {"link headroom counts", 1, kRate, 2 * kRate, 1500000, 47000, 776, {"Pause now 1", "Cue " + Hex(2 * kRate)}},
    };
    for (const Case &c : cases) {
        // The stop is set 224 samples before the point as seen from the direction of travel: below
        // the target when playing forward, above it in reverse.
        Enter(Controller::Playing, c.direction);
        controller->CurSample(At(c.cur));
        engine->hardwareSample = At(c.cur);
        engine->fixedCueMicros = c.fixedCueMicros;
        engine->counterHeadroom = c.engineHeadroom;
        link->minHeadroom = c.linkHeadroom;
        SampleNumber target = At(c.target);
        EXPECT_EQ(controller->GotoSample(&target, 0), err::NoError) << c.name;
        EXPECT_EQ(engine->Ops(), c.ops) << c.name;
        EXPECT_EQ(controller->State(), Controller::Stopped) << c.name;
        EXPECT_EQ(link->Log().back(), "WaitForSlaves 6") << c.name;
    }
}

TEST_F(TransportKeysTest, LocateWhileStoppedCuesTheLinkAndTheEngineAndWaits)
{
    Enter(Controller::Stopped);
    SampleNumber target = At(5 * kRate);
    EXPECT_EQ(controller->GotoSample(&target, 1), err::NoError);
    EXPECT_EQ(engine->Ops(), (Ops{"Cue " + Hex(5 * kRate)}));
    // The link is stopped and waited for before it gets the cue, and is waited for again
    // afterwards. The engine was already stopped, so it sees the cue alone.
    EXPECT_EQ(link->Log(), (Ops{"SynchronousStop", "WaitForSlaves 120", "Cue " + Hex(5 * kRate), "WaitForSlaves 6"}));
    // With auto play the locate plays on.
    P()->AutoPlayFlag(1);
    engine->ClearOps();
    EXPECT_EQ(controller->GotoSample(&target, 1), err::NoError);
    EXPECT_EQ(engine->Ops(), (Ops{"Cue " + Hex(5 * kRate), "Go 1 now"}));
    EXPECT_EQ(controller->State(), Controller::Playing);
}

TEST_F(TransportKeysTest, LocateWithSlipHoldsChasingOffMeanwhile)
{
    controller->SlaveChaseFlagValue(1);
    Enter(Controller::Stopped);
    // A delayed go is pending: the parked transport cannot be slipped, so it locates.
    engine->DelayedGo(1);
    SampleNumber target = At(7 * kRate);
    EXPECT_EQ(controller->GotoSampleWithSlip(&target), err::NoError);
    EXPECT_EQ(engine->Ops().back(), "Cue " + Hex(7 * kRate));
    std::vector<uintptr_t> chase;
    for (const auto &call : controller->Calls())
        if (call.name == "QuickSlaveChaseFlag")
            chase.push_back(call.words[0]);
    // front() and back() on an empty vector are undefined, so the test must end here if no call
    // was recorded. Just the two ends are checked: chasing goes off first and is on again last.
    ASSERT_FALSE(chase.empty());
    EXPECT_EQ(chase.front(), 0u);
    EXPECT_EQ(chase.back(), 1u);
}

// ---- cycle ---------------------------------------------------------------------------

TEST_F(TransportKeysTest, ACycleOfTwoSecondsPausesAtItsTurn)
{
    MORVA_seamlessCycle = 1;
    Enter(Controller::Stopped);
    LogCapture log;
    // From 1 s to 3 s is two seconds, which is too short for the engine's own loop even with the
    // option on. The cycle is then made of a cue to the start, a pause set at the end and a go;
    // the cycle flag is up, the seamless one is not.
    SampleNumber in = At(kRate), out = At(3 * kRate);
    EXPECT_EQ(controller->Cycle(&in, &out), err::NoError);
    EXPECT_EQ(log.Count("Cycle: Too short to be seamless"), 1);
    EXPECT_EQ(engine->Ops(), (Ops{"Cue " + Hex(kRate), "Pause " + Hex(3 * kRate) + " 0", "Go 1 now"}));
    EXPECT_EQ(controller->CycleFlag(), 1);
    EXPECT_EQ(controller->UseSeamlessCycle(), 0);
    EXPECT_EQ(controller->CycleIn().Sample(), in.Sample());
    EXPECT_EQ(controller->CycleOut().Sample(), out.Sample());
    // The engine's ready report after the pause runs the same cycle again.
    engine->ClearOps();
    in = controller->CycleIn();
    out = controller->CycleOut();
    EXPECT_EQ(controller->Cycle(&in, &out), err::NoError);
    // The transport is playing by now, so this run starts with a pause that the first one, begun
    // from stop, did not need.
    EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1", "Cue " + Hex(kRate), "Pause " + Hex(3 * kRate) + " 0", "Go 1 now"}));
}

TEST_F(TransportKeysTest, ALongerCycleLoopsInTheEngineWithPreAndPostRoll)
{
    MORVA_seamlessCycle = 1;
    S()->PreRollFlag(1);
    S()->PreRoll(1);
    S()->PostRoll(1);
    Enter(Controller::Stopped);
    // Three seconds between the points, widened by a second of roll at each end: 2 - 1 = 1 s and 5
    // + 1 = 6 s. The engine turns round by itself, so no pause is set at the end.
    SampleNumber in = At(2 * kRate), out = At(5 * kRate);
    EXPECT_EQ(controller->Cycle(&in, &out), err::NoError);
    EXPECT_EQ(engine->Ops(),
              (Ops{"SeamlessCycle " + Hex(kRate) + " " + Hex(6 * kRate), "Cue " + Hex(kRate), "Go 1 now"}));
    EXPECT_EQ(controller->UseSeamlessCycle(), 1);
    EXPECT_EQ(controller->CycleFlag(), 1);
    // Record ends the loop before its turn, short of the post-rolled end.
    engine->ClearOps();
    EXPECT_EQ(controller->Record(0xFFFFFFFFul), err::NoError);
    Ops ops = engine->Ops();
    ASSERT_EQ(ops.size(), 2u);
    // The pause must come before the loop's end at 6 s by the controller's margin, since at the
    // end itself the engine would jump back to the start.
    EXPECT_EQ(ops[1], "Pause " + Hex(6 * kRate - controller->CycleEndMargin()) + " 0");
    // A stop clears the engine's loop.
    engine->ClearOps();
    EXPECT_EQ(controller->Stop(0), err::NoError);
    // The loop is cleared by sending the engine a range with neither end set, which the log prints
    // as "now now". It has to be the first thing a stop does.
    EXPECT_EQ(engine->Ops().front(), "SeamlessCycle now now");
    EXPECT_EQ(controller->CycleFlag(), 0);
    EXPECT_EQ(controller->UseSeamlessCycle(), 0);
    // Without the option even a long cycle relocates.
    MORVA_seamlessCycle = 0;
    engine->ClearOps();
    EXPECT_EQ(controller->Cycle(&in, &out), err::NoError);
    EXPECT_EQ(engine->Ops(), (Ops{"Cue " + Hex(kRate), "Pause " + Hex(6 * kRate) + " 0", "Go 1 now"}));
    // An empty range does nothing after the stop.
    engine->ClearOps();
    // With the ends swapped the range runs from 5 s to 2 s. The rolls make that 4 s to 3 s, which
    // is still empty, so the running cycle is stopped and no new one starts.
    EXPECT_EQ(controller->Cycle(&out, &in), err::NoError);
    EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1"}));
    EXPECT_EQ(controller->State(), Controller::Stopped);
}

// ---- snippets ------------------------------------------------------------------------

struct SnippetRow {
    const char *name;
    // Passed to PlaySnippet: 0 plays the range, 1 up to mark in, 2 on from mark out, 3 the range
    // with its rolls, 4 rehearses the punch and 5 records it.
    int kind;
    int preRoll;  // seconds; 0: switch off
    Controller::StateType to;
    Ops ops;
};

// GoogleTest finds this by argument lookup, so it has to stay in the row's namespace. Failures
// then give the row's name instead of a dump of its bytes.
void PrintTo(const SnippetRow &row, std::ostream *os) { *os << row.name; }

constexpr long long kIn = 10 * kRate, kOut = 12 * kRate;

// Marks are at 10 s and 12 s. Without pre-roll, playing up to mark in leaves nothing to play, so
// the row ends stopped after the cue. Kinds 3 to 5 then still start 100 samples early, while a
// roll of one second gives 9 s to 13 s. Rehearse and record switch at the same two points; they
// differ in the first number of the Arm at mark in, 0 against 1.
const SnippetRow kSnippets[] = {
    {"Range", 0, 0, Controller::Playing, {"Cue " + Hex(kIn), "Pause " + Hex(kOut) + " 0", "Go 1 now"}},
    {"UpToMarkInWithoutPreRollIsEmpty", 1, 0, Controller::Stopped, {"Cue " + Hex(kIn)}},
    {"UpToMarkIn", 1, 2, Controller::Playing, {"Cue " + Hex(kIn - 2 * kRate), "Pause " + Hex(kIn) + " 0", "Go 1 now"}},
    {"FromMarkOut",
     2,
     2,
     Controller::Playing,
     {"Cue " + Hex(kOut), "Pause " + Hex(kOut + 2 * kRate) + " 0", "Go 1 now"}},
    {"RangeWithRollsLeadsIn100Samples",
     3,
     0,
     Controller::Playing,
     {"Cue " + Hex(kIn - 100), "Pause " + Hex(kOut) + " 0", "Go 1 now"}},
    {"RangeWithRolls",
     3,
     1,
     Controller::Playing,
     {"Cue " + Hex(kIn - kRate), "Pause " + Hex(kOut + kRate) + " 0", "Go 1 now"}},
    {"Rehearse",
     4,
     0,
     Controller::Playing,
     {"Cue " + Hex(kIn - 100), "Pause " + Hex(kOut) + " 0", "Arm 0 1 " + Hex(kIn), "Arm 0 0 " + Hex(kOut), "Go 1 now"}},
    {"Record",
     5,
     0,
     Controller::Recording,
     {"Cue " + Hex(kIn - 100), "Pause " + Hex(kOut) + " 0", "Arm 1 1 " + Hex(kIn), "Arm 0 0 " + Hex(kOut), "Go 1 now"}},
};

// The parameter comes in through WithParamInterface because the fixture already derives from
// GoogleTest's Test; TestWithParam would bring in a second copy of it.
class Snippets : public TransportKeysTest, public ::testing::WithParamInterface<SnippetRow> {};

TEST_P(Snippets, PlayOrRecordAroundTheMarks)
{
    const SnippetRow &row = GetParam();
    S()->PreRollFlag(row.preRoll ? 1 : 0);
    // One column of the table sets both rolls, so a row with 1 gets a second before the range and
    // a second after it.
    S()->PreRoll(row.preRoll);
    S()->PostRoll(row.preRoll);
    controller->MarkPoint(At(kIn), Controller::kMarkIn, 0, nullptr);
    controller->MarkPoint(At(kOut), Controller::kMarkOut, 0, nullptr);
    Enter(Controller::Stopped);
    EXPECT_EQ(controller->PlaySnippet(row.kind), err::NoError);
    EXPECT_EQ(engine->Ops(), row.ops);
    EXPECT_EQ(controller->State(), row.to);
    EXPECT_EQ(controller->BlinkRecordFlag(), row.kind == 5 ? 1 : 0);
}

// The rows' names become part of the test names, so they must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transport, Snippets, ::testing::ValuesIn(kSnippets),
                         [](const ::testing::TestParamInfo<SnippetRow> &info) { return std::string(info.param.name); });

TEST_F(TransportKeysTest, ASnippetWithoutMarksOnlyStops)
{
    Enter(Controller::Playing);
    EXPECT_EQ(controller->PlaySnippet(0), err::NoError);
    EXPECT_EQ(engine->Ops(), (Ops{"Pause now 1"}));
    EXPECT_EQ(controller->State(), Controller::Stopped);
}

// ---- foot switches ---------------------------------------------------------------------

enum class Foot { LastLoc, Punch, Play };

struct FootRow {
    const char *name;
    Foot foot;
    Controller::StateType from;
    bool armed;
    bool chasing;
    // Whether the last located point still exists. The test makes a point with ID 7 and sets the
    // last ID to 7 or to 8, which names none.
    bool point;
    Controller::StateType to;
    Ops ops;
};

void PrintTo(const FootRow &row, std::ostream *os) { *os << row.name; }

// Must stay above the table. Both are filled at program start in the order they are defined, and a
// row that read this string earlier would read an object not yet built.
const std::string kFootCur = Hex(kRate);

// The point is at 4 s and the pre-roll is 1 s, so the locate cues 3 s. The play switch stops a
// playing transport but only punches out of a recording one, with the same operations as the punch
// switch. From winding it cues the current position before it goes, and from jogging it pauses
// first.
const FootRow kFootRows[] = {
    {"LastLocGoesToThePointWithPreRoll",
     Foot::LastLoc,
     Controller::Stopped,
     true,
     false,
     true,
     Controller::Stopped,
     {"Cue " + Hex(3 * kRate)}},
    {"LastLocIdleWhileChasing", Foot::LastLoc, Controller::Stopped, true, true, true, Controller::Stopped, {}},
    {"LastLocAfterThePointWentAway", Foot::LastLoc, Controller::Stopped, true, false, false, Controller::Stopped, {}},
    {"PunchInFromPlay", Foot::Punch, Controller::Playing, true, false, false, Controller::Recording, {"Arm 1 1 now"}},
    {"PunchInWithNothingArmed", Foot::Punch, Controller::Playing, false, false, false, Controller::Playing, {}},
    {"PunchOutFromRecord",
     Foot::Punch,
     Controller::Recording,
     true,
     false,
     false,
     Controller::Playing,
     {"CancelAutoPunch", "Arm 0 1 now"}},
    {"PunchWhileStopped", Foot::Punch, Controller::Stopped, true, false, false, Controller::Stopped, {}},
    {"PlayKeyStopsPlay", Foot::Play, Controller::Playing, true, false, false, Controller::Stopped, {"Pause now 1"}},
    {"PlayKeyWhileRecordingPlays",
     Foot::Play,
     Controller::Recording,
     true,
     false,
     false,
     Controller::Playing,
     {"CancelAutoPunch", "Arm 0 1 now"}},
    {"PlayKeyWhileWinding",
     Foot::Play,
     Controller::Winding,
     true,
     false,
     false,
     Controller::Playing,
     {"Cue " + kFootCur, "Go 1 now"}},
    {"PlayKeyWhileJogging",
     Foot::Play,
     Controller::Jogging,
     true,
     false,
     false,
     Controller::Playing,
     {"Pause now 1", "Arm 0 1 now", "Go 1 now"}},
    {"PlayKeyWhileStopped", Foot::Play, Controller::Stopped, true, false, false, Controller::Playing, {"Go 1 now"}},
};

class FootSwitch : public TransportKeysTest, public ::testing::WithParamInterface<FootRow> {};

TEST_P(FootSwitch, ActsOnTheTransport)
{
    const FootRow &row = GetParam();
    S()->PreRollFlag(1);
    S()->PreRoll(1);
    // With auto play on, a locate goes on to play, and the LastLoc rows would not end stopped as
    // the table has them.
    P()->AutoPlayFlag(0);
    controller->MarkPoint(At(4 * kRate), 7, 0, "VERSE");
    controller->LastLocateID(row.point ? 7 : 8);
    if (row.chasing)
        controller->SlaveChaseFlagValue(1);
    Enter(row.from, 1, row.armed);
    switch (row.foot) {
    case Foot::LastLoc: EXPECT_EQ(controller->FootLastLoc(), err::NoError); break;
    case Foot::Punch: EXPECT_EQ(controller->FootTogglePunch(), err::NoError); break;
    case Foot::Play: EXPECT_EQ(controller->FootTogglePlay(), err::NoError); break;
    }
    EXPECT_EQ(engine->Ops(), row.ops);
    EXPECT_EQ(controller->State(), row.to);
}

INSTANTIATE_TEST_SUITE_P(Transport, FootSwitch, ::testing::ValuesIn(kFootRows),
                         [](const ::testing::TestParamInfo<FootRow> &info) { return std::string(info.param.name); });

TEST_F(TransportKeysTest, TheEmptyCommandOnlyWritesItsLines)
{
    LogCapture log;
    controller->ClearCalls();
    engine->ClearOps();  // the start-up's own
    // The command must succeed and write each of its three lines once while the engine is sent
    // nothing, so a test can use it without disturbing the transport.
    EXPECT_EQ(controller->Nothing(), err::NoError);
    EXPECT_EQ(log.Count("What are you doing here?"), 1);
    EXPECT_EQ(log.Count("Nothing.  What are YOU doing here?"), 1);
    EXPECT_EQ(log.Count("Uh...also nothing."), 1);
    EXPECT_TRUE(engine->Ops().empty());
}

}  // namespace
}  // namespace controltest
