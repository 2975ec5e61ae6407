// Slips on the heartbeat: the slip dialog's slips (NPESlip, NPEBatchSlip,
// DoResetSlips) handed to an engine double by SlipAudio, one call per
// distinct amount in ascending order, held back while the transport does
// not allow them, and set from a second thread while heartbeats run.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <map>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "control/HeartbeatFixture.h"
#include "control/SlipTestSupport.h"

namespace controltest {
namespace {

class SlipsTest : public SlipHeartbeatTest {};

// Tracks 1 and 2 by +100 and track 3 by -50 in one heartbeat: two engine
// calls, the smaller amount first; the song keeps the slips, the screen
// redraws the slipped tracks and the project is marked dirty.
TEST_F(SlipsTest, OneEngineCallPerAmountSmallestFirst)
{
    EXPECT_EQ(controller->NPESlip(Logical({0, 1}), 100), err::NoError);
    EXPECT_EQ(controller->NPESlip(Logical({2}), -50), err::NoError);
    EXPECT_EQ(controller->PendingSlipMask(), Tracks({0, 1, 2}));
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({2}), -50}, {Tracks({0, 1}), 100}}));
    EXPECT_TRUE(controller->PendingSlipMask().IsZero());
    for (int t : {0, 1, 2})
        EXPECT_EQ(controller->PendingSlip(t), 0) << t;
    EXPECT_EQ(controller->Song()->SlipSample(0), 100);
    EXPECT_EQ(controller->Song()->SlipSample(1), 100);
    EXPECT_EQ(controller->Song()->SlipSample(2), -50);
    EXPECT_EQ(controller->SlippedTracksMask(), Tracks({0, 1, 2}));
    EXPECT_NE(controller->DirtyMask(), 0);
    std::vector<LogicalChannelMask> told(screen.told.end() - 2, screen.told.end());
    EXPECT_EQ(told, (std::vector<LogicalChannelMask>{Logical({2}), Logical({0, 1})}));
}

// Amounts of opposite sign whose difference does not fit in 32 bits still
// go smallest first.
TEST_F(SlipsTest, FarApartAmountsKeepTheirOrder)
{
    EXPECT_EQ(controller->NPESlip(Logical({0}), 2'000'000'000), err::NoError);
    EXPECT_EQ(controller->NPESlip(Logical({1}), -2'000'000'000), err::NoError);
    EXPECT_EQ(controller->NPESlip(Logical({2}), INT_MIN), err::NoError);
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{
                                {Tracks({2}), INT_MIN}, {Tracks({1}), -2'000'000'000}, {Tracks({0}), 2'000'000'000}}));
}

// +100 then -100 before the heartbeat: no engine call, nothing pending,
// and the song's slip is back where it was.
TEST_F(SlipsTest, SlipsThatCancelMakeNoCall)
{
    controller->Song()->SlipSample(4, 25);
    EXPECT_EQ(controller->NPESlip(Logical({4}), 100), err::NoError);
    EXPECT_EQ(controller->NPESlip(Logical({4}), -100), err::NoError);
    Beats(1);
    EXPECT_TRUE(slips->slips.empty());
    EXPECT_TRUE(controller->PendingSlipMask().IsZero());
    EXPECT_EQ(controller->Song()->SlipSample(4), 25);
}

// A transport that does not allow slipping keeps the slip pending; it
// goes on the first heartbeat that allows it (the heartbeat's slip step
// alone, so no other step changes the chase state under test).
TEST_F(SlipsTest, TheTransportGatesHoldASlipPending)
{
    struct Case {
        const char *name;
        Controller::StateType state;
        bool delayedGo;
        long seekSpeed;
        int slaveChase, syncLock;
        bool goes;
    } cases[] = {
        {"recording", Controller::Recording, false, 0, 0, 0, false},
        {"stopped with a delayed go", Controller::Stopped, true, 0, 0, 0, false},
        {"stopped", Controller::Stopped, false, 0, 0, 0, true},
        {"winding", Controller::Winding, false, 0, 0, 0, true},
        {"shuttling at speed", Controller::Shuttling, false, 300, 0, 0, false},
        {"jogging at rest", Controller::Jogging, false, 0, 0, 0, true},
        {"chasing unlocked", Controller::Playing, false, 0, 1, 1, false},
        {"chasing locked", Controller::Playing, false, 0, 1, 2, true},
        {"chasing unlocked, jog at rest", Controller::Jogging, false, 0, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        slips->slips.clear();
        controller->ForceState(c.state);
        slips->DelayedGo(c.delayedGo ? 1 : 0, 0);
        slips->Seek(c.seekSpeed);
        controller->SlaveChase(c.slaveChase);
        controller->SyncLock(c.syncLock);
        EXPECT_EQ(controller->NPESlip(Logical({7}), 64), err::NoError);
        controller->SlipAudio();
        EXPECT_EQ(slips->slips.size(), c.goes ? 1u : 0u);
        EXPECT_EQ(controller->PendingSlipMask().IsZero(), c.goes);
        // The slip goes once the transport plays.
        controller->ForceState(Controller::Playing);
        slips->DelayedGo(0, 0);
        slips->Seek(0);
        controller->SlaveChase(0);
        controller->SlipAudio();
        EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({7}), 64}}));
    }
}

// At 96 kHz a logical track is two physical tracks: both slip.
TEST_F(SlipsTest, ALogicalSlipAtDoubleRateSlipsBothPhysicalTracks)
{
    InterleavingAudio audio;
    controller->Song()->SampleRate(96000);
    ASSERT_EQ(controller->PhysicalTracksPerLogicalTrack(0), 2);
    EXPECT_EQ(controller->NPESlip(Logical({1}), 300), err::NoError);
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({2, 3}), 300}}));
    EXPECT_EQ(controller->Song()->SlipSample(2), 300);
    EXPECT_EQ(controller->Song()->SlipSample(3), 300);
}

// Reset slips: nothing slipped, nothing happens; otherwise every slip is
// taken back through pending slips and the project is marked dirty.
TEST_F(SlipsTest, ResetSlipsTakesBackEverySlip)
{
    EXPECT_EQ(controller->DoResetSlips(), err::NoError);
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_TRUE(controller->PendingSlipMask().IsZero());

    controller->Song()->SlipSample(3, 480);
    controller->Song()->SlipSample(40, -7);
    morva::test::LogCapture log;
    EXPECT_EQ(controller->DoResetSlips(), err::NoError);
    EXPECT_EQ(log.Count("***Slip Set for Track 3 = 480"), 1) << log.Text();
    EXPECT_NE(controller->DirtyMask(), 0);
    EXPECT_EQ(controller->Song()->SlipSample(3), 0);
    EXPECT_EQ(controller->Song()->SlipSample(40), 0);
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({3}), -480}, {Tracks({40}), 7}}));
}

// The engine's stream of a track handed a new list plays it unslipped: the
// song's slips go to the engine again, whole, when the lists are handed
// over. A loaded project (every track handed) has its slips played from
// the next heartbeat on, and a slip still pending from before the load is
// replaced by the song's; an edit that hands one track again slips only
// that track again. The song's slips stay what they are.
TEST_F(SlipsTest, TracksHandedToTheEngineAgainGetTheSongsSlipsAgain)
{
    EXPECT_EQ(controller->NPESlip(Logical({5}), 64), err::NoError);
    // The song read back from the project: tracks 3 and 40 slipped, 5 not.
    controller->Song()->SlipSample(5, 0);
    controller->Song()->SlipSample(3, 480);
    controller->Song()->SlipSample(40, -7);
    controller->ReCue();
    EXPECT_EQ(controller->PendingSlipMask(), Tracks({3, 40}));
    EXPECT_EQ(controller->PendingSlip(5), 0);
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({40}), -7}, {Tracks({3}), 480}}));
    EXPECT_TRUE(controller->PendingSlipMask().IsZero());
    EXPECT_EQ(controller->Song()->SlipSample(3), 480);
    EXPECT_EQ(controller->Song()->SlipSample(40), -7);
    EXPECT_EQ(controller->Song()->SlipSample(5), 0);

    slips->slips.clear();
    controller->ChangeTrack(3);
    controller->DownloadChanges(controller->CurSample());
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({3}), 480}}));
    EXPECT_EQ(controller->Song()->SlipSample(3), 480);
}

// A batch slip takes one amount per physical track; a missing table is
// refused.
TEST_F(SlipsTest, BatchSlipTakesOneAmountPerTrack)
{
    int amounts[48] = {};
    amounts[0] = 5;
    amounts[47] = 5;
    amounts[20] = -9;
    EXPECT_EQ(controller->NPEBatchSlip(amounts), err::NoError);
    EXPECT_EQ(controller->NPEBatchSlip(nullptr), err::Failed);
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({20}), -9}, {Tracks({0, 47}), 5}}));
}

// The dialog slips a track again while the engine takes its earlier slip:
// the new slip stays pending for the next heartbeat instead of being lost.
TEST_F(SlipsTest, ASlipMadeDuringTheEngineCallStaysPending)
{
    bool once = true;
    slips->onSlip = [&] {
        if (once) {
            once = false;
            EXPECT_EQ(controller->NPESlip(Logical({0}), 11), err::NoError);
        }
    };
    EXPECT_EQ(controller->NPESlip(Logical({0}), 100), err::NoError);
    Beats(1);
    EXPECT_EQ(controller->PendingSlip(0), 11);
    EXPECT_EQ(controller->PendingSlipMask(), Tracks({0}));
    Beats(1);
    EXPECT_EQ(slips->slips, (std::vector<EngineSlip>{{Tracks({0}), 100}, {Tracks({0}), 11}}));
    EXPECT_EQ(controller->Song()->SlipSample(0), 111);
}

// The slip dialog's thread slips while the heartbeat hands slips to the
// engine: every slip reaches the engine exactly once and the song's slips
// are their sums.
TEST_F(SlipsTest, SlipsFromASecondThreadAddUpExactly)
{
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    std::thread dialog([&] {
        for (int i = 0; i < kRounds; ++i)
            EXPECT_EQ(controller->NPESlip(Logical({i % 4}), i % 3 == 0 ? -5 : 3), err::NoError);
        done = true;
    });
    while (!done.load())
        Beats(1);
    dialog.join();
    Beats(1);
    std::map<int, long long> applied;
    for (const EngineSlip &s : slips->slips)
        for (int t = 0; t < 48; ++t)
            if (s.tracks.Track(t))
                applied[t] += s.amount;
    for (int t = 0; t < 4; ++t) {
        long long want = 0;
        for (int i = t; i < kRounds; i += 4)
            want += i % 3 == 0 ? -5 : 3;
        EXPECT_EQ(applied[t], want) << t;
        EXPECT_EQ(controller->Song()->SlipSample(t), want) << t;
    }
    EXPECT_TRUE(controller->PendingSlipMask().IsZero());
}

}  // namespace
}  // namespace controltest
