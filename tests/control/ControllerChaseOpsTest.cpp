// Lock reporting, sync play with its slip-and-go and cue-and-go, slips, sync
// jog and the locate with slip, on the sync engine double.
#include <gtest/gtest.h>

#include <algorithm>

#include "control/SyncFlagsFixture.h"
#include "model/LocatePoint.h"

using controltest::SyncFlagsTest;
using morva::test::LogCapture;
using Ops = std::vector<std::string>;

namespace {

// Positions here are written as offsets from the biased zero. At() adds the bias back, so
// At(96000) lies 96000 samples after zero whatever the bias is.
constexpr long long kZero = SampleNumber::ZeroBias();
SampleNumber At(long long offset) { return SampleNumber(kZero + offset); }
// Expected positions and counters go through the TestRI8 formatters, so the comparisons with
// logged operations don't depend on how a value is spelled.
std::string Hex(long long offset) { return controltest::TestRI8::Position(At(offset)); }
std::string Counter(unsigned long c) { return controltest::TestRI8::Counter(c); }

// Adds two readers to the fixture: one filters the engine double's operation log, the other counts
// the marks left by a loss of sync.
class ChaseOpsTest : public SyncFlagsTest {
protected:
    // The operations of the given kinds, in order.
    Ops OpsOf(std::initializer_list<const char *> kinds) const
    {
        // A kind matches as a prefix, so "Go" takes any operation beginning with it and "Arm "
        // needs its trailing blank. The result keeps the engine's order, not the order of the
        // kinds. The inner loop doesn't stop at a match, so kinds that are prefixes of one another
        // would list an operation twice.
        Ops out;
        for (const auto &op : engine->Ops())
            for (const char *kind : kinds)
                if (op.rfind(kind, 0) == 0)
                    out.push_back(op);
        return out;
    }
    int LostSyncPoints() const
    {
        // Null entries are skipped, and only points named exactly "LostSync" count, so user points
        // named "P" don't disturb the result.
        int n = 0;
        for (int i = 0; i < controller->Song()->NumPoints(); ++i)
            if (const LocatePoint *p = controller->Song()->Index2Point(i); p && std::string(p->Name()) == "LostSync")
                ++n;
        return n;
    }
};

}  // namespace

// ---- lock reporting -------------------------------------------------------------------------

TEST_F(ChaseOpsTest, TheLightsFollowTheLockWord)
{
    // An external synchronizer has to be selected first, because on synchronizer 0 the clock bits
    // are ignored and light 98 would not change.
    engine->Synchronizer(4);
    controller->AsyncLockFlag(2);
    EXPECT_EQ(Light(98), 1);
    EXPECT_EQ(Light(94), 0);
    EXPECT_NE(controller->LockTime(), 0);
    // Bit 8 adds light 94 to the light that bit 2 already holds. The report of 4 then carries
    // neither bit, so both go out and the lock time returns to 0.
    controller->AsyncLockFlag(2 | 8);
    EXPECT_EQ(Light(94), 1);
    controller->AsyncLockFlag(4);
    EXPECT_EQ(Light(98), 0);
    EXPECT_EQ(Light(94), 0);
    EXPECT_EQ(controller->LockTime(), 0);
    // Rechasing on word clock shows on the varispeed light.
    P()->RechaseFlag(2);
    controller->AsyncLockFlag(8);
    EXPECT_EQ(Light(68), 1);
}

TEST_F(ChaseOpsTest, EveryLockReportCountsButTheCallLogKeepsOnlyChanges)
{
    // The heartbeat reports the lock every time: a run of equal reports is
    // one entry in the call log, each change another, and a cleared log
    // takes the next report whatever it is.
    engine->Synchronizer(4);
    controller->ClearCalls();
    // The count is compared as a difference, so reports made before this point don't matter.
    const int before = controller->ReportCount(Controller::LockFlag);
    const int reports[] = {2, 2, 2, 2 | 8, 2 | 8, 4, 2, 2};
    for (int lock : reports)
        controller->AsyncLockFlag(lock);
    EXPECT_EQ(controller->ReportCount(Controller::LockFlag) - before, 8);
    // The eight reports form the runs 2 2 2, 10 10, 4 and 2 2, which leave four entries. The last
    // 2 is entered again because the 4 came between.
    EXPECT_EQ(CallsOf("AsyncLockFlag"), (std::vector<uintptr_t>{2, 2 | 8, 4, 2}));
    EXPECT_EQ(controller->SyncLockFlag(), 2);
    // The last report was a 2, so without the clear another 2 would only continue that run. After
    // it, the first 2 is entered and the second is absorbed.
    controller->ClearCalls();
    controller->AsyncLockFlag(2);
    controller->AsyncLockFlag(2);
    EXPECT_EQ(CallsOf("AsyncLockFlag"), (std::vector<uintptr_t>{2}));
}

TEST_F(ChaseOpsTest, OnAReferenceAnUnsureClockStopsAndMutesAndItsLockRearms)
{
    engine->Synchronizer(4);
    // Locking first makes the later report of 1 a loss of an established clock.
    controller->AsyncLockFlag(2);
    PhysicalChannelMask armed;
    // Track 2 is bit 2 of the mask, which is the 4 in the "Arm 0 4 now" expected after the lock
    // returns.
    armed.SetTrack(2);
    controller->ArmMask(armed);
    controller->State(Controller::Playing, 0);
    engine->rolling = 1;
    Clear();
    LogCapture log;
    controller->AsyncLockFlag(1);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(log.Count("DoStop was called in AsyncLockflag"), 1);
    ASSERT_FALSE(OpsOf({"MonitorMute"}).empty());
    // Checking the last operation, not just its presence, fixes the order: no engine operation may
    // follow the mute.
    EXPECT_EQ(engine->Ops().back(), "MonitorMute 0") << "muted once stopped";

    engine->ClearOps();
    // A second capture is opened so that the counts below cover the return of the lock and not the
    // stop before it.
    LogCapture locked;
    controller->AsyncLockFlag(2);
    EXPECT_EQ(locked.Count("DEBUGGING CLICKS: BEFORE ARM call DigitalAssign"), 1);
    EXPECT_EQ(OpsOf({"Arm "}), (Ops{"Arm 0 4 now"})) << "the armed track monitors again";
    // This text is not contained in the "BEFORE ARM" message, so the two counts are independent
    // and a second assignment would show here.
    EXPECT_EQ(locked.Count("DEBUGGING CLICKS: call DigitalAssign"), 0) << "assigned once";
}

TEST_F(ChaseOpsTest, ChaseLockStartsTheRecordWaitingForIt)
{
    engine->Synchronizer(1);
    // The report of 4 sets a state without chase lock, so the 8 below is a change. The go comes
    // from that change, which is why repeating 8 adds none.
    controller->AsyncLockFlag(4);
    controller->RecordOnChasePendingFlag(1);
    Clear();
    controller->AsyncLockFlag(8);
    EXPECT_EQ(CallsOf("AsyncGo").size(), 1u);
    // Chase lock reported again: no second go.
    controller->AsyncLockFlag(8);
    EXPECT_EQ(CallsOf("AsyncGo").size(), 1u);
}

TEST_F(ChaseOpsTest, SyncLostWhileRecordingKeepsRecordingOnTheInternalClock)
{
    // With no user points the loss is marked by one "LostSync" point. With 999 no point is added,
    // yet recording must go on in the same way.
    for (int userPoints : {0, 999}) {
        SCOPED_TRACE(userPoints);
        for (int id = 1; id <= userPoints; ++id)
            controller->MarkPoint(At(id * 100), id, 0, "P");
        ASSERT_EQ(controller->Song()->NumUserPoints(), userPoints);
        engine->Synchronizer(4);
        P()->LostSyncRecordFlag(1);
        // Clears the lock word so that each round starts alike and the following 2 is a fresh
        // lock.
        controller->SyncLockFlag(0);
        controller->AsyncLockFlag(2);
        controller->CurSample(At(480000 + 7));
        controller->State(Controller::Recording, 0);
        Clear();
        LogCapture log;
        controller->AsyncLockFlag(1);
        EXPECT_EQ(controller->State(), Controller::Recording);
        EXPECT_EQ(log.Count("Lost sync while recording!  Keep going on Internal..."), 1);
        // The fall back to the internal clock shows as a switch to synchronizer 0, the value that
        // selects it in the other tests too.
        EXPECT_EQ(OpsOf({"SetSynchronizer"}), (Ops{"SetSynchronizer 0"}));
        EXPECT_EQ(controller->LostSyncFlag(), 1);
        EXPECT_EQ(controller->LostSyncRecordingFlag(), 1);
        EXPECT_EQ(controller->SlaveSyncFlag(), 0);
        EXPECT_EQ(LostSyncPoints(), userPoints == 0 ? 1 : 0);
        // The internal clock settles: recording goes on and the flag clears.
        controller->AsyncLockFlag(0);
        EXPECT_EQ(log.Count("Locked on Internal sync"), 1);
        EXPECT_EQ(controller->LostSyncRecordingFlag(), 0);
        EXPECT_EQ(controller->State(), Controller::Recording);
        // The next round marks points again and expects an exact count, so this one must leave the
        // transport stopped and the song without points.
        controller->State(Controller::Stopped, 0);
        controller->Song()->RemoveAllPoints();
    }
}

TEST_F(ChaseOpsTest, OnTheInternalClockTheClockBitsAreIgnored)
{
    engine->Synchronizer(0);
    controller->AsyncLockFlag(2);
    controller->AsyncLockFlag(1);
    EXPECT_EQ(controller->SyncLockFlag(), 0);
    // The value -1 is neither the 1 nor the 0 that a lock change gives this light, so the reports
    // did not drive it.
    EXPECT_EQ(Light(98), -1);
    EXPECT_TRUE(OpsOf({"MonitorMute"}).empty());
}

// ---- cue and go, slip and go --------------------------------------------------------------------

TEST_F(ChaseOpsTest, ALateCueAndGoCuesByTheLatenessAndPastTheEndCuesWithoutAGo)
{
    // The engine needs one second (48000 samples) to cue.
    engine->counterNow = 0x1000;
    // The earliest possible go is 4096 + 48000 = 52096. The go asked for is 500 counts sooner, at
    // 51596, so the go moves to 52096 and the cue moves on by 500 to 96500. Playback then lines up
    // with the time line that was asked for.
    const unsigned long newGo = 0x1000 + 48000;
    const long late = 500;
    EXPECT_EQ(controller->CueAndGo(1, At(96000), newGo - late), err::NoError);
    EXPECT_EQ(OpsOf({"Go", "Cue"}), (Ops{"Go 1 " + Counter(newGo), "Cue " + Hex(96000 + late)}));

    engine->ClearOps();
    // The cue asked for lies 100 samples before the end, and 500 of lateness would carry it 400
    // past. The cue is held at the last valid sample and no go is set, since nothing is left to
    // play.
    const long long last = (long long)engine->LastValidSample().Unbias();
    EXPECT_EQ(controller->CueAndGo(1, At(last - 100), newGo - late), err::NoError);
    EXPECT_EQ(OpsOf({"Go", "Cue"}), (Ops{"Cue " + Hex(last)}));

    // Reverse: the cue moves earlier.
    engine->ClearOps();
    // Playing backwards, 500 counts of lateness mean 500 samples already passed downwards, so the
    // cue becomes 95500.
    EXPECT_EQ(controller->CueAndGo(0, At(96000), newGo - late), err::NoError);
    EXPECT_EQ(OpsOf({"Go", "Cue"}), (Ops{"Go 0 " + Counter(newGo), "Cue " + Hex(96000 - late)}));
}

TEST_F(ChaseOpsTest, ASyncPlayBeyondTheMaximumSlipSlipsTheMaximumAndGoesLater)
{
    controller->MaxSlipSamples(8000);
    engine->counterNow = 0x2000;
    engine->CurSample(At(100000));
    controller->CurSample(At(100000));
    // The go the master asks for is the one a slip-and-go would give.
    engine->frameCounter = 0x2000 + 2000;
    // The target is 20000 samples back. The slip covers 8000 of them, and the remaining 12000 are
    // made up by waiting: the go moves from 2000 to 14000 counts after 0x2000.
    SampleNumber from = At(100000 - 20000);
    LogCapture log;
    EXPECT_EQ(controller->SyncPlay(1, 0x1000, &from, 0, nullptr), err::NoError);
    EXPECT_EQ(log.Count("SlipAndGo: *** Limit Slip distance"), 1);
    // Slipped by the maximum, going later by the 12000 samples left.
    EXPECT_EQ(OpsOf({"SlipDelta", "Go", "Cue"}), (Ops{"SlipDelta -8000 1", "Go 1 " + Counter(0x2000 + 14000)}));
}

TEST_F(ChaseOpsTest, AReverseSyncPlayWithAnEarlyGoMovesTheSlipTargetLater)
{
    controller->MaxSlipSamples(8000);
    engine->counterNow = 0x2000;
    engine->CurSample(At(100000));
    controller->CurSample(At(100000));
    // The master's go lies 300 samples after the one a slip-and-go gives.
    engine->frameCounter = 0x2000 + 2000 + 300;
    // The target equals the current position, so the whole slip of 300 comes from the difference
    // in go times. Starting backwards from 100300 at count 2000 reaches 100000 at count 2300, just
    // where the master would be.
    SampleNumber from = At(100000);
    EXPECT_EQ(controller->SyncPlay(0, 0x1000, &from, 0, nullptr), err::NoError);
    EXPECT_EQ(OpsOf({"SlipDelta", "Go"}), (Ops{"SlipDelta 300 0", "Go 0 " + Counter(0x2000 + 2000)}));
}

TEST_F(ChaseOpsTest, ASlipAndGoTooFarCuesAndGoesInstead)
{
    controller->MaxSlipSamples(8000);
    engine->counterNow = 0x2000;
    engine->CurSample(At(100000));
    controller->CurSample(At(100000));
    engine->frameCounter = 0x2000 + 2000;
    // The distance is 300000 samples against a maximum slip of 8000. Unlike the 20000 of the
    // limited slip above, this is too far to make up by a later go.
    SampleNumber from = At(400000);
    EXPECT_EQ(controller->SyncPlay(1, 0x1000, &from, 0, nullptr), err::NoError);
    const Ops ops = OpsOf({"SlipDelta", "Go", "Cue"});
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].rfind("Cue ", 0), 0u) << "cued, not slipped";
}

TEST_F(ChaseOpsTest, AfterALateSyncPlayTheTimeRunsOnFromTheCuePointWithoutAJump)
{
    // A play whose go the cards have already passed cannot slip (no slip
    // allowed): it cues ahead by the lateness and goes after the cue time.
    // Stepping the counter a quarter frame at a time from the command, the
    // position read is the play's own time line, cue point + counts since
    // the master's go, held at the cue point before it: no jump ahead to
    // the parked cue, no standing there, no step back.
    engine->cardsDelayTheGo = true;
    // A fixed cue time of half a second is far longer than the 100 counts to the master's go,
    // which forces the late path.
    engine->fixedCueMicros = 500000;
    const unsigned long command = 0x2000;
    const unsigned long masterGo = command + 100;
    const SampleNumber cuePoint = At(48000 * 3600);
    engine->counterNow = command;
    engine->lastCounter = command;
    engine->frameCounter = masterGo;
    engine->CurSample(cuePoint);
    // Engine and controller must agree on the starting position, or the first reading would
    // already be off the expected line.
    controller->CurSample(cuePoint);
    controller->State(Controller::Stopped, 0);
    SampleNumber from = cuePoint;
    EXPECT_EQ(controller->SyncPlay(1, command, &from, 1, nullptr), err::NoError);
    const Ops ops = OpsOf({"Go", "Cue"});
    ASSERT_EQ(ops.size(), 2u);
    ASSERT_EQ(ops[1].rfind("Cue ", 0), 0u) << "the late play cues ahead";
    ASSERT_TRUE(engine->CueAndGoFlag() && engine->DelayedGoFlag());
    // Passing through 32 bits keeps a count with its top bit set from being widened with its sign,
    // which would ruin the comparisons with c.
    const unsigned long go = (unsigned long)(uint32_t)engine->DelayedGoCount();
    const long long parked = engine->CueSample().Sample();
    ASSERT_GT(parked - cuePoint.Sample(), 1600) << "parked more than a frame ahead";

    long long previous = cuePoint.Sample();
    // Steps of 400 counts are a quarter of a 1600-sample frame. The loop runs eight frames past
    // the go, so it covers the wait, the change to playing and the steady roll.
    for (unsigned long c = command; c < go + 8 * 1600; c += 400) {
        engine->lastCounter = c;
        if (c >= go && controller->State() != Controller::Playing) {
            controller->State(Controller::Playing, 0);  // the go fired
        }
        if (controller->State() == Controller::Playing) {
            // From the go on, the hardware rolls from the parked cue. The reading stays continuous
            // only if the cue was moved ahead by exactly the counts between the master's go and
            // the real one.
            const SampleNumber rolled(parked + (long long)(c - go));
            engine->hardwareSample = rolled;
            engine->hardwareCounter = c;
            controller->CurSample(rolled);
        }
        SampleNumber s;
        ASSERT_EQ(controller->GetCurSample(&s, nullptr, nullptr), err::NoError);
        // At the first step c is 100 before the master's go, so the maximum holds the cue point.
        // At the next, c is 300 past it and the position must be 300 samples on, although the
        // cards have not started.
        const long long want = std::max(cuePoint.Sample(), cuePoint.Sample() + (long long)(c - masterGo));
        ASSERT_EQ(s.Sample(), want) << "counter " << std::hex << c;
        ASSERT_GE(s.Sample(), previous);
        ASSERT_LE(s.Sample() - previous, 1600) << "counter " << std::hex << c;
        previous = s.Sample();
    }
}

// ---- slips ----------------------------------------------------------------------------------

TEST_F(ChaseOpsTest, SlipRefusalsAndTheStatesThatAllowASlip)
{
    unsigned short wait = 0;
    LogCapture log;
    // A slip of 0 succeeds, while the refusals below answer code 1. The caller can thus tell
    // nothing to do from not allowed.
    EXPECT_EQ(controller->SlipDelta(0, 1, &wait), err::NoError);
    EXPECT_TRUE(OpsOf({"SlipDelta"}).empty()) << "a slip of 0 does nothing";

    controller->State(Controller::Recording, 0);
    EXPECT_EQ(controller->SlipDelta(480, 1, &wait), err::ToCode(1));
    EXPECT_EQ(log.Count("DoSlipDelta: Record abort slip"), 1);

    controller->State(Controller::Jogging, 0);
    // Jogging alone doesn't forbid a slip; a speed other than 0 does. The same slip passes once
    // the speed is back at 0.
    engine->Seek(100);
    EXPECT_EQ(controller->SlipDelta(480, 1, &wait), err::ToCode(1));
    EXPECT_EQ(log.Count("DoSlipDelta: Non-zero speed jog/shuttle abort slip"), 1);
    engine->Seek(0);
    EXPECT_EQ(controller->SlipDelta(480, 1, &wait), err::NoError);
    EXPECT_EQ(OpsOf({"SlipDelta"}), (Ops{"SlipDelta 480 1"}));

    controller->State(Controller::Stopped, 0);
    engine->DelayedGo(1);
    EXPECT_EQ(controller->SlipDelta(480, 1, &wait), err::ToCode(1));
    EXPECT_EQ(log.Count("DoSlipDelta: Delayed go pending. Abort slip."), 1);
    // The pending go must be cleared first, otherwise its refusal would hide the one for the track
    // that can't slip.
    engine->DelayedGo(0);
    // One track that can't slip is enough to refuse the whole slip, so tracks never move apart.
    engine->cantSlip.SetTrack(7);
    EXPECT_EQ(controller->SlipDelta(480, 1, &wait), err::ToCode(1));
    EXPECT_EQ(log.Count("DoSlipDelta: Can't realtime slip this far"), 1);
    // Still the one slip accepted at jog speed 0: a refusal must come before the engine is
    // touched.
    EXPECT_EQ(OpsOf({"SlipDelta"}).size(), 1u);
}

TEST_F(ChaseOpsTest, ABroadcastingMasterSlipsItsEngineByWhatTheSlavesApply)
{
    // The slaves slip in whole sixteenths; the master's engine must slip by
    // the same amount or the units drift apart by the remainder.
    link->Master();
    RTXClock::Advance(10'000'000);  // well past the last delayed go
    struct Case {
        int asked;
        // Amounts are cut towards zero to a multiple of 16: -17 gives -16 and not -32, 33 gives
        // 32, and 15 gives 0, which is not sent at all.
        const char *engineOp;  // nullptr: nothing reaches the engine
    } cases[] = {{-17, "SlipDelta -16 1"}, {33, "SlipDelta 32 1"}, {15, nullptr}, {480, "SlipDelta 480 1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        Clear();
        unsigned short wait = 0;
        // The work method is called directly, so the case tests the rounding without the command
        // queue in between.
        EXPECT_EQ(controller->DoSlipDelta(c.asked, 1, &wait), err::NoError);
        if (c.engineOp)
            EXPECT_EQ(OpsOf({"SlipDelta"}), (Ops{c.engineOp}));
        else
            EXPECT_TRUE(OpsOf({"SlipDelta"}).empty());
    }
}

TEST_F(ChaseOpsTest, AnEngineWaitAgainstThePlayDirectionSleepsUntilTheSlipHasPassed)
{
    controller->State(Controller::Playing, 0);
    controller->Direction(1);
    engine->Playing(48000);
    // The double's hook asks for the wait. With forward play and a negative slip, the work method
    // must then sleep before it returns.
    engine->onSlip = [](int, int, unsigned short *wait) {
        *wait = 1;
        return err::NoError;
    };
    RTXClock::ClearDriverSleeps();
    unsigned short wait = 0;
    // 4800 samples back at 48 kHz: a tenth of a second, 29 ticks.
    EXPECT_EQ(controller->DoSlipDelta(-4800, 1, &wait), err::NoError);
    EXPECT_EQ(wait, 1);
    const auto sleeps = RTXClock::DriverSleeps();
    ASSERT_EQ(sleeps.size(), 1u);
    // A tenth of a second at 291 ticks a second is 29.1, cut to 29 ticks or about 99656
    // microseconds. One tick is about 3436, so a tolerance of 300 still tells 29 from 28 or 30.
    EXPECT_NEAR(double(sleeps[0]), 29 * 1000000.0 / 291, 300.0) << "29 ticks";
    // A play speed of 0 counts as the rate instead of dividing by zero.
    engine->Playing(0);
    EXPECT_EQ(controller->DoSlipDelta(-4800, 1, &wait), err::NoError);
    // The sleeps were not cleared in between, so 2 means the second slip slept once as well.
    EXPECT_EQ(RTXClock::DriverSleeps().size(), 2u);
}

TEST_F(ChaseOpsTest, ALocateWithSlipWhileParkedSlipsInsteadOfLocating)
{
    controller->CurSample(At(48000));
    engine->CurSample(At(48000));
    Clear();
    SampleNumber target = At(48000 + 960);
    EXPECT_EQ(controller->GotoSampleWithSlip(&target), err::NoError);
    // "Cue" is among the kinds so that a locate, which would cue the engine, fails the comparison.
    EXPECT_EQ(OpsOf({"SlipDelta", "Cue"}), (Ops{"SlipDelta 960 1"}));
    EXPECT_TRUE(CallsOf("QuickSlaveChaseFlag").empty());
}

// ---- sync jog -------------------------------------------------------------------------------

TEST_F(ChaseOpsTest, SyncJogEntersOnceAndAnAbortWithoutOneDoesNothing)
{
    // An abort with no sync jog running succeeds and must not pause or stop anything.
    EXPECT_EQ(controller->AbortSyncJog(), err::NoError);
    EXPECT_TRUE(OpsOf({"AbortSyncJog", "Pause"}).empty());

    controller->State(Controller::Playing, 0);
    EXPECT_EQ(controller->SyncJog(1, 1, 0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(controller->SyncJog(1, 1, 0xFFFFFFFFul), err::NoError);
    // The second request finds the jog running and adds no engine operation. The 48000 is not an
    // argument of the call; the controller supplies the rate, to the engine and to the link.
    EXPECT_EQ(OpsOf({"SyncJog"}), (Ops{"SyncJog 1 48000"}));
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(controller->SyncJogFlag(), 1);
    EXPECT_TRUE(link->Saw("SyncJog 1 1 48000 4294967295"));

    EXPECT_EQ(controller->AbortSyncJog(), err::NoError);
    EXPECT_EQ(controller->SyncJogFlag(), 0);
    // The jog began from playing, but its abort ends in stopped and does not resume the play.
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(OpsOf({"AbortSyncJog"}).size(), 1u);
    EXPECT_TRUE(link->Saw("AbortSyncJog"));
}

// ---- the link's alignment and PLL lock -----------------------------------------------------

TEST_F(ChaseOpsTest, AlignmentDataHandsTheWholeSyncTimeAndTheBiasToTheLink)
{
    // The counter is 24 bits wide. From 0xFFFFF0 it takes 0x10 counts to wrap and 0x10 more to
    // reach the master's 0x000010, which gives the bias of 0x20 instead of a large negative
    // number.
    engine->syncCounter = 0xFFFFF0;
    // The value needs 33 bits, so a sample cut to 32 bits on its way to the link would come out as
    // 0x23456789.
    engine->syncSample = SampleNumber(0x123456789LL);
    SampleNumber master = SampleNumber(0x123456000LL);
    // The request is raised by hand, and handing over the data must take it down again.
    link->RealignFlag(1);
    EXPECT_EQ(controller->AlignmentData(&master, 0x000010), err::NoError);
    EXPECT_EQ(link->RealignFlag(), 0);
    EXPECT_EQ((unsigned long)link->RealignCounter(), 0xFFFFF0ul);
    EXPECT_EQ(link->RealignSample().Sample(), 0x123456789LL) << "above 32 bits";
    EXPECT_EQ(link->RealignBias(), 0x20) << "across the counter's wrap";
}

TEST_F(ChaseOpsTest, ShowPllLockLogsAndReachesTheEngine)
{
    LogCapture log;
    EXPECT_EQ(controller->ShowPllLock(1), err::NoError);
    EXPECT_EQ(log.Count("ShowPLLLock( lockFlag=1 )"), 1);
    EXPECT_EQ(controller->AlignmentCheck(), err::NoError);
}
