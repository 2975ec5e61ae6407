// The hardware engine's slips against a card that records the calls, with
// the largest slip at 4800 samples (real-time limit 2400): the per-track
// account deciding real time or a cue, the position check of a slip of
// every track, a refused slip of every track, the re-cue while stopped, the
// slip-and-cue while rolling with its completion, and the error hold.
#include <gtest/gtest.h>

#include <string>

#include "WindTestSupport.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

namespace {

using windtest::OpenRealEngine;
using windtest::RecordingAudio;

const PhysicalChannelMask kFour(0xF, 0);

class Slips : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXClock::DriverThread(RTXTask::ActiveID());
        RTXClock::ClearDriverSleeps();
        engine.Valid(0, 10'000'000);
        engine.At(5'000'000);
        engine.StorageTracks(kFour);
        Rolling();
    }
    void TearDown() override { RTXClock::DriverThread(-1); }
    void Rolling()
    {
        engine.SetState(RI8::Going);
        engine.Card(4);
        engine.DelayedGo(1);
    }
    void Stopped()
    {
        engine.SetState(RI8::Stopped);
        engine.Card(0);
        engine.DelayedGo(0);
    }

    morva::test::VirtualClock clock{50'000'000};
    RecordingAudio audio;
    windtest::SlipController controller{4800};
    OpenRealEngine engine;
};

// Whether a slip of track 0 stays real time follows its account: the
// count and the new account must each stay within the limit; a track
// beyond it goes to the cue set with its account cleared.
TEST_F(Slips, TheAccountDecidesRealTimeOrCue)
{
    struct Case {
        const char *name;
        int account, count;
        bool realTime;
        int accountAfter;
    } cases[] = {
        {"2000 on an account of 1000", 1000, 2000, false, 0},
        {"exactly the limit", 0, 2400, true, 2400},
        {"one more than the limit", 0, 2401, false, 0},
        {"exactly the limit earlier", 0, -2400, true, -2400},
        {"one more earlier", 0, -2401, false, 0},
        {"a small slip on a full account", 2350, 100, false, 0},
        {"a small slip back from a full account", 2350, -100, true, 2250},
    };
    ASSERT_EQ(engine.SlipLimit(), 2400);
    const PhysicalChannelMask one(0x1, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rolling();
        engine.At(5'000'000);
        engine.Account(0, c.account);
        audio.calls.clear();
        morva::test::LogCapture log;
        EXPECT_EQ(engine.Slip(one, c.count), 0);
        EXPECT_EQ(engine.TrackSlip(0), c.accountAfter);
        EXPECT_EQ(log.Count("Audio::SlipNow( 000000 000001 )"), c.realTime ? 1 : 0);
        EXPECT_EQ(audio.CountPrefix("SlipAndCue 0:1 "), c.realTime ? 0 : 1);
        EXPECT_EQ(engine.DelayedSlipMask(), c.realTime ? PhysicalChannelMask() : one);
        EXPECT_EQ(engine.SlipErrorHold(), 3 * MORVA_timerFreq.load());
        (void)engine.Cue(engine.CurSample());  // clears every pending slip
    }
}

// While rolling, a slip beyond the limit is cued one fixed cue time plus a
// second ahead (the cue itself the delay chain further); the heartbeat
// completes it once the position reaches that sample.
TEST_F(Slips, SlipAndCueWhileRollingCompletesAtItsSample)
{
    const PhysicalChannelMask two(0x2, 0);
    morva::test::LogCapture log;
    EXPECT_EQ(engine.Slip(two, 3000), 0);
    // 1.1 s + 1 s at 48 kHz, on the cue grid of 10.
    const long long lead = 52800 + 48000;
    EXPECT_EQ((long long)engine.PendingSlipSample(), 5'000'000 + lead);
    EXPECT_EQ(audio.Count("SlipAndCue 0:2 " + std::to_string(5'000'000 + lead)), 1);
    EXPECT_EQ(log.Count("Audio::SlipAndCue( 000000 000002, cue=0004dd500H )"), 1);
    EXPECT_EQ(engine.DelayedSlipMask(), two);
    // The cards get a second (291 runtime ticks) before the cue.
    std::vector<long long> sleeps = RTXClock::DriverSleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 291 * RTXClock::kTickMicros);

    const int completes = controller.SlipCompletes();
    engine.At(5'000'000 + lead - 1);
    (void)engine.Tick();
    EXPECT_EQ(controller.SlipCompletes(), completes);
    engine.At(5'000'000 + lead);
    (void)engine.Tick();
    EXPECT_EQ(controller.SlipCompletes(), completes + 1);
    EXPECT_EQ((long long)engine.PendingSlipSample(), 0);
    EXPECT_TRUE(engine.DelayedSlipMask().IsZero());
}

// In reverse the slip sample lies behind the position.
TEST_F(Slips, SlipAndCueInReverseLiesBehind)
{
    engine.Direction(0);
    EXPECT_EQ(engine.Slip(PhysicalChannelMask(0x4, 0), -2500), 0);
    EXPECT_EQ((long long)engine.PendingSlipSample(), 5'000'000 - 100800);
}

// Stopped, a slip beyond the limit cues the tracks where the transport
// stands; nothing waits for a slip sample.
TEST_F(Slips, SlipWhileStoppedRecuesInPlace)
{
    Stopped();
    morva::test::LogCapture log;
    EXPECT_EQ(engine.Slip(PhysicalChannelMask(0x1, 0), 3000), 0);
    EXPECT_EQ(log.Count("Audio::SlipPausedRecue( 000000 000001, cur=0004c4b40H )"), 1);
    EXPECT_EQ(log.Count("Cue complete"), 1);
    EXPECT_EQ(audio.CountPrefix("SlipAndCue"), 0);
    EXPECT_EQ((long long)engine.PendingSlipSample(), 0);
    EXPECT_EQ((long long)engine.CurSample(), 5'000'000);
    // Seeking at speed 0 counts as standing.
    engine.SeekAt(0);
    engine.Card(4);
    EXPECT_EQ(engine.Slip(PhysicalChannelMask(0x1, 0), -3000), 0);
    EXPECT_EQ(log.Count("Audio::SlipPausedRecue("), 2);
    // Slipping while winding is a fault the engine reports.
    engine.SeekAt(20000);
    EXPECT_EQ(engine.Slip(PhysicalChannelMask(0x1, 0), 10), 0);
    EXPECT_EQ(log.Count("( state != SEEK ) || !seekSpeed"), 1);
}

// A slip of every track near the ends of the timeline, or a track whose
// account cannot take it, is reported; the room left each way is the
// least over the tracks.
TEST_F(Slips, CheckSlip)
{
    int fwd = 0, rev = 0;
    engine.At(10'000'000 - 1600 - 100);
    EXPECT_EQ(engine.CheckSlip(PhysicalChannelMask(), 200, &fwd, &rev), kFour);
    EXPECT_EQ(engine.CheckSlip(kFour, 200, &fwd, &rev), kFour);
    // A few tracks are not held to the ends.
    EXPECT_TRUE(engine.CheckSlip(PhysicalChannelMask(0x3, 0), 200, &fwd, &rev).IsZero());
    engine.At(1600 + 100);
    EXPECT_EQ(engine.CheckSlip(PhysicalChannelMask(), 200, &fwd, &rev), kFour);

    engine.At(5'000'000);
    engine.Account(1, 1000);
    engine.Account(2, -500);
    EXPECT_TRUE(engine.CheckSlip(PhysicalChannelMask(), 1400, &fwd, &rev).IsZero());
    EXPECT_EQ(fwd, 1400);
    EXPECT_EQ(rev, 1900);
    EXPECT_EQ(engine.CheckSlip(PhysicalChannelMask(), 1401, &fwd, &rev), PhysicalChannelMask(0x2, 0));
    EXPECT_EQ(engine.CheckSlip(PhysicalChannelMask(), -1901, &fwd, &rev), PhysicalChannelMask(0x4, 0));
    // No storage track at all: every track is refused.
    engine.StorageTracks(PhysicalChannelMask());
    EXPECT_EQ(engine.CheckSlip(PhysicalChannelMask(), 1, &fwd, &rev), PhysicalChannelMask::AllTracks());
}

// A slip of every track that one track cannot take slips nothing and
// answers 1; one that all can take moves every account, the position and
// the cards, turning the cards for it when they stand the other way.
TEST_F(Slips, SlipDelta)
{
    engine.Account(2, 2000);
    morva::test::LogCapture log;
    unsigned short word = 0;
    EXPECT_EQ(engine.SlipDelta(500, 1, &word), 1);
    EXPECT_EQ(log.Count("SlipDelta: CAN'T REALTIME SLIP THAT MUCH! sampleCount=500 fwd=400 rev=-2400"), 1);
    EXPECT_EQ(engine.TrackSlip(2), 2000);
    EXPECT_EQ(engine.TrackSlip(0), 0);
    EXPECT_EQ((long long)engine.CurSample(), 5'000'000);
    EXPECT_EQ(audio.CountPrefix("Slip"), 0);

    EXPECT_EQ(engine.SlipDelta(300, 1, &word), 0);
    EXPECT_EQ(engine.TrackSlip(2), 2300);
    EXPECT_EQ(engine.TrackSlip(0), 300);
    EXPECT_EQ(engine.TrackSlip(5), 0);  // not a storage track
    EXPECT_EQ((long long)engine.CurSample(), 5'000'300);
    EXPECT_EQ(audio.Count("Slip ffffff:ffffff 300"), 1);
    EXPECT_EQ(audio.CountPrefix("Direction"), 0);

    Stopped();
    audio.calls.clear();
    EXPECT_EQ(engine.SlipDelta(-300, 0, &word), 0);
    EXPECT_EQ(audio.calls.front(), "Direction 0");
    EXPECT_EQ(audio.Count("Slip ffffff:ffffff -300"), 1);
    EXPECT_EQ(audio.calls.back(), "Scrubbing 0:0");
    EXPECT_EQ(audio.Count("Direction 1"), 1);
    EXPECT_EQ(engine.GetDirection(), 1);
}

// Streaming errors reported within the hold after a slip count nothing;
// once the heartbeats have run the hold out they count again.
TEST_F(Slips, StreamingErrorsAfterASlipAreHeld)
{
    const int hold = 3 * MORVA_timerFreq.load();
    ASSERT_GT(hold, 0);
    EXPECT_EQ(engine.Slip(PhysicalChannelMask(0x1, 0), 10), 0);
    const int before = engine.ErrorTotal();
    (void)engine.Error(0x80);  // play too slow, track 0
    (void)engine.Error(0xC0);  // read too slow
    (void)engine.Error(50);    // host too slow
    EXPECT_EQ(engine.ErrorTotal(), before);
    for (int i = 0; i < hold; ++i)
        (void)engine.Tick();
    EXPECT_EQ(engine.SlipErrorHold(), 0);
    (void)engine.Error(0x80);
    EXPECT_GT(engine.ErrorTotal(), before);
}

}  // namespace
