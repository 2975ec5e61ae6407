// The hardware engine's winding, scrubbing, sync jog and direction against a
// card that records the calls: the jog rate's limits, the stop armed when a
// wind starts, the turn without passing 0, the timecode stop, the sync
// jog's switch between play and seeking and its headroom sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "WindTestSupport.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

namespace {

using windtest::OpenRealEngine;
using windtest::RecordingAudio;

class Wind : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXClock::DriverThread(RTXTask::ActiveID());
        RTXClock::ClearDriverSleeps();
        engine.Valid(0, 10'000'000);
        engine.At(5'000'000);
    }
    void TearDown() override
    {
        RTXClock::DriverThread(-1);
        SYNC_quorvaneDebugFlag = 0;
        calledFromStop = 0;
    }
    std::vector<std::string> Calls()
    {
        auto c = audio.calls;
        audio.calls.clear();
        return c;
    }

    morva::test::VirtualClock clock{50'000'000};
    RecordingAudio audio;
    enginetest::RateController controller;
    OpenRealEngine engine;
};

// The jog rate: the seek speed within the scrub limits as a fraction of
// play speed, held below the cards' largest jog factor.
TEST_F(Wind, SetVCOClampsTheJogRate)
{
    struct Case {
        const char *name;
        long speed;
        int jogFactor;
        unsigned long rate;
    } cases[] = {
        {"below the least scrub rate: raised to it", 12000, 1, 1ul << 23},
        {"in reverse, the magnitude counts", -36000, 1, 3ul << 22},
        {"above the most: lowered to it", 90000, 4, 50000ul * (1ul << 24) / 48000},
        {"beyond the card's jog factor: held below it", 50000, 1, (1ul << 24) - 16},
        {"standing still", 0, 1, 0},
    };
    engine.ScrubLimits(24000, 50000);
    engine.Play(48000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        audio.jogFactor = c.jogFactor;
        engine.SeekAt(c.speed);
        (void)engine.SetVCO(0xFFFFFFFF);
        EXPECT_EQ(engine.JogRate(), c.rate);
        EXPECT_EQ(Calls(), std::vector<std::string>{"Jog " + RecordingAudio::Hex(c.rate) + " ffffffff"});
    }
    // Outside the seek state the rate stays and the cards hear nothing.
    engine.Jog(0x123456);
    engine.SetState(RI8::Going);
    (void)engine.SetVCO(0xFFFFFFFF);
    EXPECT_EQ(engine.JogRate(), 0x123456ul);
    EXPECT_TRUE(Calls().empty());
}

// A wind from standstill arms the stop at the limit, unless the position is
// already within 5/4 of the margin (320 samples) of it: then the speed
// falls to 0 and nothing is armed.
TEST_F(Wind, SeekSpeedArmsTheLimitOrStandsStillNearIt)
{
    struct Case {
        const char *name;
        long long at;
        long speed;
        long speedAfter;
        const char *pause;  // the stop armed, or null
    } cases[] = {
        {"forward, 401 before the end", 10'000'000 - 401, 30000, 30000, "Pause 9999680"},
        {"forward, 399 before the end", 10'000'000 - 399, 30000, 0, nullptr},
        {"reverse, 401 after the start", 401, -30000, -30000, "Pause 320"},
        {"reverse, 399 after the start", 399, -30000, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.Direction(1);
        engine.At(c.at);
        engine.SeekAt(0);
        Calls();
        EXPECT_EQ(engine.SeekSpeed(c.speed, 0xFFFFFFFF), 0);
        EXPECT_EQ(engine.SeekSpeed(), c.speedAfter);
        auto calls = Calls();
        int pauses = 0;
        for (const auto &call : calls)
            pauses += call.rfind("Pause", 0) == 0 ? 1 : 0;
        if (c.pause) {
            EXPECT_EQ(pauses, 1);
            EXPECT_NE(std::find(calls.begin(), calls.end(), c.pause), calls.end());
        } else {
            EXPECT_EQ(pauses, 0);
            EXPECT_EQ(calls.back(), "Jog 0 ffffffff");
        }
        EXPECT_EQ(engine.GetDirection(), c.speed > 0 ? 1 : 0);
    }
}

// Forward to reverse without passing 0 is a fault the engine reports (and,
// with chase debugging, logs with both directions); falling to 0 stops the
// timecode output; outside the seek state the call is reported too.
TEST_F(Wind, SeekSpeedTurnAndStop)
{
    engine.Direction(1);
    engine.SeekAt(0);
    ASSERT_EQ(engine.SeekSpeed(30000, 0xFFFFFFFF), 0);
    SYNC_quorvaneDebugFlag = 1;
    {
        morva::test::LogCapture log;
        const int asserts = engine.ErrorAssert();
        (void)engine.SeekSpeed(-30000, 0xFFFFFFFF);
        EXPECT_EQ(log.Count("ASSERT!"), 1);
        EXPECT_EQ(engine.ErrorAssert(), asserts + 1);
        EXPECT_EQ(log.Count("SeekSpeed: oldRate=00007530H[FOR] newRate=ffff8ad0H[REV]"), 1);
    }
    Calls();
    {
        morva::test::LogCapture log;
        (void)engine.SeekSpeed(0, 0xFFFFFFFF);
        EXPECT_EQ(log.Count("ASSERT!"), 0);
        EXPECT_EQ(audio.CountPrefix("SMPTEOut"), 1);  // the stop, in the form the preferences ask
        EXPECT_EQ(engine.JogRate(), 0ul);
    }
    engine.SetState(RI8::Stopped);
    morva::test::LogCapture log;
    (void)engine.SeekSpeed(1000, 0xFFFFFFFF);
    EXPECT_EQ(log.Count("state == SEEK"), 1);
}

// Seek enters the seek state at speed 0 and starts the cards in jog mode.
TEST_F(Wind, SeekStartsTheCardsInJogMode)
{
    engine.SetState(RI8::Stopped);
    EXPECT_EQ(engine.Seek(), 0);
    EXPECT_EQ(engine.State(), RI8::Seeking);
    EXPECT_EQ(engine.SeekSpeed(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Jog 0 ffffffff", "Go fffffffe"}));
}

// A sync jog with the cards stopped only seeks; with them going it switches
// compensation off and follows the velocity; its end plays on at the count
// with compensation on and a delayed go.
TEST_F(Wind, SyncJogSwitchesBetweenPlayAndSeeking)
{
    engine.ScrubLimits(24000, 50000);
    engine.Card(0);
    EXPECT_EQ(engine.SyncJog(1, 30000, 0xFFFFFFFF), 0);
    EXPECT_EQ(engine.State(), RI8::Seeking);
    EXPECT_EQ(engine.SeekSpeed(), 0);
    EXPECT_EQ(audio.CountPrefix("Compensation"), 0);
    EXPECT_EQ(audio.Count("Go fffffffe"), 1);
    EXPECT_EQ(engine.DelayedGoFlag(), 0);

    Calls();
    engine.SetState(RI8::Going);
    engine.Card(4);
    engine.DelayedGo(1);
    EXPECT_EQ(engine.SyncJog(1, 30000, 0xFFFFFFFF), 0);
    EXPECT_EQ(engine.State(), RI8::Seeking);
    EXPECT_EQ(engine.SeekSpeed(), 30000);
    EXPECT_EQ(engine.DelayedGoFlag(), 0);
    auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Compensation 0");
    EXPECT_EQ(calls.back(), "Jog a00000 ffffffff");
    EXPECT_EQ(audio.Count("Go fffffffe"), 0);

    // A velocity against the running speed starts from 0.
    (void)engine.SyncJog(1, -30000, 0xFFFFFFFF);
    EXPECT_EQ(engine.SeekSpeed(), -30000);
    EXPECT_EQ(engine.GetDirection(), 0);

    Calls();
    SYNC_quorvaneDebugFlag = 1;
    morva::test::LogCapture log;
    audio.counter = 0x1000;
    EXPECT_EQ(engine.SyncJog(0, 0, 0x2000), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Compensation 1", "Jog ffffffff 2000"}));
    EXPECT_EQ(engine.State(), RI8::Going);
    EXPECT_EQ(engine.DelayedGoFlag(), 1);
    EXPECT_EQ(log.Count("RealRI8B::SyncJog: Disabling with last rate of ffff8ad0H"), 1);
    EXPECT_EQ(log.Count("SyncJog: flag=0 velocity=00000000H changeCount=00002000H"), 1);

    // Aborting stops the engine without a word to the cards.
    (void)engine.AbortSyncJog(0);
    EXPECT_EQ(engine.State(), RI8::Stopped);
    EXPECT_TRUE(Calls().empty());
}

// The sync jog sleeps headroom x 291 / 18000 + 1 runtime ticks when the
// change count lies ahead of the cards' counter.
TEST_F(Wind, SyncJogSleepsForItsHeadroom)
{
    engine.Card(0);
    audio.counter = 0x10000;
    RTXClock::ClearDriverSleeps();
    (void)engine.SyncJog(0, 0, 0x10000 + 36000);
    std::vector<long long> sleeps = RTXClock::DriverSleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.back(), (36000LL * 291 / 18000 + 1) * RTXClock::kTickMicros);
    // A change count of now has no headroom and sleeps nothing.
    RTXClock::ClearDriverSleeps();
    (void)engine.SyncJog(0, 0, 0xFFFFFFFF);
    EXPECT_TRUE(RTXClock::DriverSleeps().empty());
}

// A turn restarts the cards and the streaming engine in the new direction;
// the play turn marks every track as scrubbing, the jog turn none.
TEST_F(Wind, DirectionChanges)
{
    EXPECT_EQ(engine.SetDirection(0), 0);
    EXPECT_EQ(engine.GetDirection(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Direction 0", "Scrubbing ffffff:ffffff"}));
    EXPECT_EQ(engine.SetJogDirection(1), 0);
    EXPECT_EQ(engine.GetDirection(), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Direction 1", "Scrubbing 0:0"}));
    EXPECT_EQ(engine.ForceDirection(0), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Direction 0"});
}

}  // namespace
