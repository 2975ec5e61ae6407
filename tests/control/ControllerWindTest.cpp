// Winding, shuttle, jog and the 9-pin shuttle following, on the heartbeat
// fixture: the controller's work methods and heartbeat steps run on the test
// thread, the engine double keeps what it is told, the clock is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "control/ControllerNinePin.h"
#include "control/HeartbeatFixture.h"
#include "panel/UserInterface.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace controltest {
namespace {

using Ops = std::vector<std::string>;
constexpr unsigned long kNowCounter = 0xFFFFFFFFul;
constexpr long long kBase = 48000LL * 8 + 333;        // wind preference 8 at 48 kHz
constexpr long long kDouble = 48000LL * 8 * 3 + 333;  // the same key again within half a second

// The engine double with the scrub limits a test sets, keeping every
// scrub speed it is given.
class WindRI8 : public HeartRI8 {
public:
    WindRI8() { ScrubLimits(1000, 50000); }
    void ScrubLimits(int least, int most)
    {
        minScrubRate.Store(least);
        maxScrubRate.Store(most);
    }
    using RI8::SeekSpeed;
    err::Code SeekSpeed(long speed, unsigned long counter) override
    {
        speeds.push_back(speed);
        return RI8::SeekSpeed(speed, counter);
    }
    std::vector<long> speeds;
};

// The cards' cue boundary: multiples of 10 samples, down or up.
class BoundaryAudio : public Audio {
public:
    SampleNumber CueBoundary(SampleNumber s, int up) const override
    {
        long long v = (long long)s;
        long long down = v / 10 * 10;
        return SampleNumber(up && down != v ? down + 10 : down);
    }
};

// A linked unit that keeps the wind positions and scrub messages it is given.
class WindLink : public HeartLink {
public:
    using HeartLink::HeartLink;
    int SynchronousWind(SampleNumber at, int direction) override
    {
        winds.push_back((long long)at);
        (void)direction;
        return 0;
    }
    int ScrubState(int jog) override
    {
        states.push_back(jog);
        return 0;
    }
    int ScrubSpeed(unsigned long speed, int, unsigned long *) override
    {
        speeds.push_back(long(speed));
        return 0;
    }
    std::vector<long long> winds;
    std::vector<int> states;
    std::vector<long> speeds;
};

class WindTest : public HeartbeatTest {
protected:
    void SetUp() override
    {
        HeartbeatTest::SetUp();
        engine.reset();
        controller.reset();
        wengine = new WindRI8;
        engine.reset(wengine);
        controller = std::make_unique<HeartController>();
        controller->Prefs()->WindRate(8);
        controller->Prefs()->MaxJogRateFlag(0);
        wengine->ValidRange(SampleNumber(kZero), SampleNumber(kZero + 100000000));
        controller->CurSample(SampleNumber(kZero + 480000));
        REMBUS_curWheel = 0;
        REMBUS_curWheelVelocity = 0;
        RTXClock::Advance(1000000);  // a clock well away from 0
        saved = {MORVA_mvlinkJogTick, int(MORVA_timerFreq.load())};
    }
    void TearDown() override
    {
        MORVA_mvlinkJogTick = saved[0];
        MORVA_timerFreq.store(saved[1]);
        theAudio = nullptr;
        REMBUS_curWheel = 0;
        REMBUS_curWheelVelocity = 0;
        HeartbeatTest::TearDown();
    }
    Ops Winds() const { return wengine->OpsNamed("FastWind"); }
    long long Cur() const { return controller->CurSample().Sample() - kZero; }
    // One jog servo step: the servo runs on every second heartbeat, the
    // steps 10 ms apart.
    void ServoStep()
    {
        controller->JogTick();
        RTXClock::Advance(10000);
        controller->JogTick();
        RTXClock::Advance(10000);
    }
    void Wheel(int count, int velocity)
    {
        REMBUS_curWheel = count;
        REMBUS_curWheelVelocity = velocity;
    }

    WindRI8 *wengine = nullptr;
    std::vector<int> saved;
};

// ---- rewind and fast forward ------------------------------------------------------

TEST_F(WindTest, WindRatesFollowThePressesAndTheirSpacing)
{
    struct Press {
        const char *name;
        long long after;  // microseconds since the press before
        bool forward;
        long long rate;
    };
    const Press presses[] = {
        {"first fast forward", 0, true, kBase},
        {"again within 499999 us", 499999, true, kDouble},
        {"again after exactly 500000 us", 500000, true, kBase},
        {"rewind while winding forward, quickly", 1000, false, kBase},
        {"rewind again quickly", 1000, false, kDouble},
        {"fast forward quickly after rewinding", 1000, true, kBase},
    };
    for (const Press &p : presses) {
        RTXClock::Advance(p.after);
        wengine->ClearOps();
        EXPECT_EQ(p.forward ? controller->DoFastForward() : controller->DoRewind(), err::NoError) << p.name;
        EXPECT_EQ(Winds(), (Ops{"FastWind " + std::to_string(p.rate) + (p.forward ? " 1" : " 0")})) << p.name;
        EXPECT_EQ(controller->State(), Controller::Winding) << p.name;
        EXPECT_EQ(controller->WindRate().Sample(), p.rate) << p.name;
        EXPECT_EQ(controller->Direction(), p.forward ? 1 : 0) << p.name;
    }
}

TEST_F(WindTest, EachHeartbeatStepsTheRateOverTheTimerRateOnTheCueBoundary)
{
    BoundaryAudio audio;
    theAudio = &audio;
    WindLink link(true, true);
    EXPECT_EQ(controller->DoFastForward(), err::NoError);
    SampleNumber expect = controller->CurSample();
    for (int beat = 0; beat < 6; ++beat) {
        EXPECT_EQ(controller->DoTick(), err::NoError);
        expect = audio.CueBoundary(SampleNumber(expect.Sample() + kBase / 47), 1);
        EXPECT_EQ(controller->CurSample().Sample(), expect.Sample()) << "beat " << beat;
    }
    EXPECT_EQ(link.winds.size(), 2u) << "the linked units hear every third step";
    // Rewinding steps back, onto the boundary below.
    EXPECT_EQ(controller->DoRewind(), err::NoError);
    expect = audio.CueBoundary(SampleNumber(expect.Sample() - kBase / 47), 0);
    EXPECT_EQ(controller->DoTick(), err::NoError);
    EXPECT_EQ(controller->CurSample().Sample(), expect.Sample());
}

TEST_F(WindTest, AStopFromWindCuesTheEngineAtTheWoundPosition)
{
    BoundaryAudio audio;
    theAudio = &audio;
    EXPECT_EQ(controller->DoRewind(), err::NoError);
    Beats(3);
    const SampleNumber wound = controller->CurSample();
    EXPECT_EQ(wound.Sample(), audio.CueBoundary(wound, 0).Sample()) << "the wind keeps to the cue boundary";
    EXPECT_LT(wound.Sample(), kZero + 480000);
    wengine->ClearOps();
    EXPECT_EQ(controller->DoStop(0), err::NoError);
    EXPECT_EQ(wengine->OpsNamed("Cue"), (Ops{"Cue " + TestRI8::Position(wound)}));
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(controller->CurSample().Sample(), wound.Sample());
}

TEST_F(WindTest, AStepPastTheEndLocatesExactlyThereOnBehalfOfThe9PinPort)
{
    SonyTransceiver sony(nullptr);
    sony.Enable(true);
    const long long last = 480000 + 3 * (kBase / 47) + 500;
    wengine->ValidRange(SampleNumber(kZero), SampleNumber(kZero + last));
    int countDuringCue = -1;
    wengine->onCue = [&] { countDuringCue = SONY_CalledFromMachCtrl.load(); };
    EXPECT_EQ(controller->DoFastForward(), err::NoError);
    EXPECT_EQ(sony.LocalOverride(), 1) << "the wind key itself takes over from the 9-pin master";
    sony.LocalOverride(0);
    Beats(3);
    EXPECT_EQ(Cur(), 480000 + 3 * (kBase / 47));
    wengine->ClearOps();
    Beats(1);
    EXPECT_EQ(wengine->OpsNamed("Cue"), (Ops{"Cue " + TestRI8::Position(SampleNumber(kZero + last))}));
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(countDuringCue, 1);
    EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 0);
    EXPECT_EQ(sony.LocalOverride(), 0) << "the end of the audio does not override the 9-pin master";
}

TEST_F(WindTest, AnUnsoloedLinkSlaveDoesNotStep)
{
    WindLink slave(false, true, false);
    controller->LinkMode(1);
    EXPECT_EQ(controller->DoFastForward(), err::NoError);
    const long long at = Cur();
    Beats(4);
    EXPECT_EQ(Cur(), at);
}

TEST_F(WindTest, WindAndScrubAreRefusedWhileAClipPlays)
{
    controller->Song()->AsynchronousPlayback(1);
    controller->ClipMask(Tracks({3}));
    morva::test::LogCapture log;
    EXPECT_EQ(controller->DoFastForward(), err::CommandRefused);
    EXPECT_EQ(controller->DoRewind(), err::CommandRefused);
    EXPECT_EQ(controller->DoScrub(0), err::CommandRefused);
    EXPECT_EQ(controller->DoScrub(1), err::CommandRefused);
    EXPECT_EQ(log.Count("CAN'T WIND while asynchronous clip is playing\n"), 2) << log.Text();
    EXPECT_EQ(log.Count("CAN'T SCRUB while asynchronous clip is playing\n"), 2) << log.Text();
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_TRUE(Winds().empty());
}

// ---- shuttle --------------------------------------------------------------------------

TEST_F(WindTest, ShuttleAndJogFlagsExcludeEachOtherAndLightTheirKeys)
{
    auto light = [&](unsigned key) { return display.Led()->ButtonLight(key); };
    controller->ShuttleFlag(1);
    EXPECT_EQ(light(150), 1);
    controller->ClearCalls();
    controller->ShuttleFlag(1);
    EXPECT_EQ(CallsNamed("ButtonLight"), 0) << "no change does nothing";
    REMBUS_curWheel = 77;
    controller->JogFlag(1);
    EXPECT_EQ(controller->ShuttleFlag(), 0);
    EXPECT_EQ(light(150), 0);
    EXPECT_EQ(light(151), 1);
    EXPECT_EQ(controller->Servo().referenceWheel, 77) << "jog on starts the servo at the wheel";
    controller->ShuttleFlag(1);
    EXPECT_EQ(controller->JogFlag(), 0);
    EXPECT_EQ(light(151), 0);
    EXPECT_EQ(light(150), 1);
    controller->ShuttleFlag(0);
    EXPECT_EQ(light(150), 0);
}

TEST_F(WindTest, ShuttleStartsAtTheLeastRateAndNeverTurnsInOneStep)
{
    WindLink link(true, true);
    EXPECT_EQ(controller->DoScrub(0), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(controller->ShuttleFlag(), 1);
    EXPECT_EQ(link.states, (std::vector<int>{0}));
    EXPECT_EQ(wengine->State(), RI8::Seeking);
    EXPECT_EQ(controller->DoShuttle(1, 0), err::NoError);
    EXPECT_EQ(wengine->SeekSpeed(), 1000) << "+1 from rest starts at the least scrub rate";
    // Each step adds Map::WheelLong over +-48000 / 20 (2400 for 33); a step
    // that would turn the running speed round stops at 0 instead, and the
    // next one starts at the least rate the other way.
    struct Step {
        int movement;
        long speed;
    };
    const Step steps[] = {{-33, 0}, {-33, -1000}, {33, 0}, {33, 1000}, {33, 3400}, {10, 4127}, {33, 6527}};
    long previous = 1000;
    for (const Step &step : steps) {
        EXPECT_EQ(controller->DoShuttle(step.movement, 0), err::NoError);
        const long now = wengine->SeekSpeed();
        EXPECT_EQ(now, step.speed) << "after " << step.movement;
        EXPECT_GE((long long)now * previous, 0) << "a sign change passes through 0";
        previous = now;
    }
    EXPECT_EQ(controller->GetShuttleSpeed(), 6527);
    EXPECT_EQ(link.speeds.back(), 6527) << "the linked units get each speed";
}

TEST_F(WindTest, ABroadcastingLinkPassesEveryFifthWheelEventAndKeepsTheRest)
{
    WindLink link(true, true);
    controller->LinkMode(1);
    EXPECT_EQ(controller->DoScrub(0), err::NoError);
    wengine->speeds.clear();
    for (int event = 0; event < 11; ++event)
        EXPECT_EQ(controller->DoShuttle(1, 0), err::NoError);
    // Events 1, 6 and 11 reach the engine; 6 carries the four held back.
    const long step5 = -2400 + (5 + 33) * 4800 / 66;
    EXPECT_EQ(wengine->speeds, (std::vector<long>{1000, 1000 + step5, 1000 + 2 * step5}));
}

TEST_F(WindTest, AMachineControlSpeedBeyondTheScrubRangeWinds)
{
    EXPECT_EQ(controller->DoShuttleSpeed(160000, 0), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Winding);
    EXPECT_EQ(controller->WindRate().Sample(), 160000);
    EXPECT_EQ(controller->GetShuttleSpeed(), 160000);
    EXPECT_TRUE(Winds().empty()) << "the heartbeat winds, the engine is not told";
    EXPECT_TRUE(wengine->speeds.empty());
    const long long at = Cur();
    Beats(1);
    EXPECT_EQ(Cur(), at + 160000 / 47);
    // Within the range: shuttle at that speed, through 0 when it turns.
    EXPECT_EQ(controller->DoShuttleSpeed(-30000, 0), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(wengine->SeekSpeed(), -30000);
    wengine->speeds.clear();
    EXPECT_EQ(controller->DoShuttleSpeed(20000, 0), err::NoError);
    EXPECT_EQ(wengine->speeds, (std::vector<long>{0, 20000}));
    EXPECT_EQ(controller->Direction(), 1);
}

TEST_F(WindTest, ScrubWhileChasingIsRefusedWithItsFlag)
{
    controller->SyncLock(4);
    EXPECT_EQ(controller->DoScrub(0), err::NoError);
    EXPECT_EQ(controller->CantScrubFlag(), 1);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(controller->ShuttleFlag(), 0);
}

// ---- the jog servo -----------------------------------------------------------------

class JogTest : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        EXPECT_EQ(controller->DoScrub(1), err::NoError);
        EXPECT_EQ(controller->State(), Controller::Jogging);
        start = Cur();
    }
    long long start = 0;
};

TEST_F(JogTest, ASteadyErrorInTheFineGearAddsItsProportionalGainPerStep)
{
    Wheel(0, 1);
    ServoStep();  // from rest: a reversal, the servo holds
    EXPECT_EQ(controller->GetShuttleSpeed(), 0);
    controller->CurSample(SampleNumber(kZero + start - 40));
    Wheel(12, 1);  // 12 counts of 80 samples: the target 1000 ahead
    ServoStep();
    EXPECT_EQ(controller->Servo().gear, 0);
    long speed = controller->GetShuttleSpeed();
    EXPECT_EQ(speed, 2500 + 12000) << "proportional and derivative parts of the first error";
    for (int step = 0; step < 3; ++step) {
        ServoStep();
        EXPECT_EQ(controller->GetShuttleSpeed(), speed + 2500) << "step " << step;
        speed = controller->GetShuttleSpeed();
    }
    EXPECT_EQ(wengine->SeekSpeed(), speed);
}

TEST_F(JogTest, StepsCloserThanFiveMillisecondsAreLoggedAndSkipped)
{
    Wheel(0, 1);
    ServoStep();
    morva::test::LogCapture log;
    controller->JogTick();  // due: runs
    RTXClock::Advance(2000);
    controller->JogTick();  // every second heartbeat only
    controller->JogTick();  // due, but 2 ms after the last step
    EXPECT_EQ(log.Count("***Jog Tick Period = 2000\n"), 1) << log.Text();
}

TEST_F(JogTest, TheCoarseGearNeedsMoreThan200CountsFromRestAndAReversalStops)
{
    struct Case {
        int moved;
        int gear;
    };
    for (const Case c : {Case{200, 0}, Case{201, 1}}) {
        SCOPED_TRACE(c.moved);
        Wheel(0, 0);
        EXPECT_EQ(controller->DoShuttleToSeekSpeed(0, kNowCounter), err::NoError);
        controller->JogInit();
        Wheel(0, 2);
        ServoStep();  // from rest: holds, the wheel's rest is count 0
        Wheel(5, 2);
        ServoStep();  // moving in the fine gear
        ASSERT_NE(controller->GetShuttleSpeed(), 0);
        Wheel(c.moved, 2);
        ServoStep();
        EXPECT_EQ(controller->Servo().gear, c.gear);
    }
    // In the coarse gear: the wheel turns back.
    Wheel(150, -2);
    ServoStep();
    EXPECT_EQ(controller->Servo().gear, 0);
    EXPECT_EQ(controller->GetShuttleSpeed(), 0);
    EXPECT_EQ(wengine->SeekSpeed(), 0);
}

TEST_F(JogTest, ANudgeMovesTheTarget112SamplesEitherWay)
{
    for (int nudge : {1, 0, 7}) {
        SCOPED_TRACE(nudge);
        const long long at = Cur();
        controller->NudgeScrub(nudge);
        ServoStep();
        EXPECT_EQ(controller->NudgeScrub(), -1);
        EXPECT_EQ(controller->Servo().target.Sample() - kZero, at + (nudge == 1 ? 112 : -112));
    }
}

TEST_F(JogTest, AWheelTheTopDialogKeepsForItselfStopsTheJog)
{
    struct KeepsWheel : UserInterface {
        int QueueEvent(const MorvaEvent &, int) override { return 0; }
        void Message(const char *, const char *, int) override {}
        bool RootDialogOnTop() const override { return false; }
    } ui;
    Wheel(0, 1);
    ServoStep();
    Wheel(20, 1);
    ServoStep();
    ASSERT_NE(controller->GetShuttleSpeed(), 0);
    theUserInterface = &ui;
    Wheel(40, 1);
    ServoStep();
    theUserInterface = nullptr;
    EXPECT_EQ(controller->GetShuttleSpeed(), 0);
    EXPECT_EQ(controller->Servo().referenceWheel, 40) << "the servo starts again from the wheel";
}

// ---- the 9-pin master's shuttle --------------------------------------------------------

TEST_F(WindTest, NinePinShuttleSpeedsWindOrSyncJogUntilTheMasterGivesNone)
{
    SonyTransport sony;
    controller->ForceState(Controller::Playing);
    sony.ShuttleSpeed(160000);
    controller->SyncShuttleTick();
    EXPECT_EQ(CallsNamed("AbortSyncJog"), 1);
    EXPECT_EQ(wengine->OpsNamed("Pause").size(), 1u) << "play stops first";
    EXPECT_EQ(controller->State(), Controller::Winding);
    EXPECT_EQ(controller->WindRate().Sample(), 160000);
    EXPECT_EQ(controller->SyncShuttleFlag(), 1);

    controller->ForceState(Controller::Playing);
    sony.ShuttleSpeed(100000);
    controller->SyncShuttleTick();
    EXPECT_EQ(LastWords("SyncJog"), (std::vector<uintptr_t>{1, 48000, kNowCounter, 0, 0}));
    EXPECT_EQ(controller->GetShuttleSpeed(), 48000);

    sony.ShuttleSpeed(-1);
    controller->SyncShuttleTick();
    EXPECT_EQ(controller->SyncShuttleFlag(), 0);
}

TEST_F(WindTest, AStopEndsTheFollowingAndForgetsTheMastersSpeed)
{
    SonyTransport sony;
    sony.ShuttleSpeed(-100000);
    controller->SyncShuttleTick();
    EXPECT_EQ(LastWords("SyncJog"), (std::vector<uintptr_t>{1, 0, kNowCounter, 0, 0})) << "from rest at 0";
    EXPECT_EQ(controller->SyncShuttleFlag(), 1);
    controller->SyncShuttleFlag(0);  // as a stop clears it
    controller->SyncShuttleTick();
    EXPECT_EQ(sony.TickShuttleSpeed(), SonyTransport::kNoShuttleSpeed);
    EXPECT_EQ(controller->SyncShuttleFlag(), 0);
}

// The 9-pin target as the application installs it, except for its moves:
// a sync jog's end runs the controller's operation at once on the test
// thread, which stands in for the controller task; the moves the test does
// not expect are counted and do nothing (sent to the controller's queue,
// which no task serves here, they would wait for ever).
class InlineNinePin : public ControllerNinePin {
public:
    explicit InlineNinePin(HeartController &c) : c(c) {}
    int SyncJog(int speed) override { return int(c.DoSyncJog(0, speed, kNowCounter)); }
    int AbortSyncJog() override { return int(c.DoAbortSyncJog()); }
    int Stop() override { return Unexpected(); }
    int Play(int) override { return Unexpected(); }
    int MuteAudio(int) override { return Unexpected(); }
    int SyncPlay(int, unsigned long, SampleNumber *, int, SampleNumber *) override { return Unexpected(); }
    int unexpected = 0;

private:
    int Unexpected() { return ++unexpected, 0; }
    HeartController &c;
};

// A 9-pin master's shuttle, from its line bytes through the receiver and
// the transport task to the controller's heartbeat: the sync jog it starts
// runs in the shuttle state, follows the master's speed beat by beat
// without being stopped and entered again, and a var-speed from the
// master then leaves it for play.
TEST_F(WindTest, NinePinSyncJogRunsInTheShuttleStateAndFollowsTheMaster)
{
    InlineNinePin target(*controller);
    ninepin::Target(&target);
    SonyTransceiver rx(nullptr);
    rx.SendHook([](const unsigned char *, int) {});
    SonyTransport tx;
    rx.Enable(1);
    auto send = [&](std::vector<unsigned char> frame) {
        unsigned char sum = 0;
        for (unsigned char b : frame)
            sum = (unsigned char)(sum + b);
        frame.push_back(sum);
        for (unsigned char b : frame)
            rx.ReceiveWord(0x0100 | b);
        while (tx.RunOnce()) {
        }
    };
    auto syncJogs = [&] { return CallsNamed("SyncJog"); };

    send({0x21, 0x13, 0x40});  // shuttle forward at normal speed
    Beats(1);
    EXPECT_EQ(LastWords("SyncJog"), (std::vector<uintptr_t>{1, 0, kNowCounter, 0, 0})) << "from rest at 0";
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(controller->SyncJogFlag(), 1);
    EXPECT_EQ(controller->SyncShuttleFlag(), 1);

    // The master's speed builds up over the averaging window; each beat
    // steers the running sync jog.
    wengine->speeds.clear();
    wengine->ClearOps();
    Beats(12);
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(syncJogs(), 1) << "entered once";
    EXPECT_TRUE(wengine->OpsNamed("Pause").empty()) << "never stopped while it runs";
    ASSERT_FALSE(wengine->speeds.empty());
    EXPECT_TRUE(std::is_sorted(wengine->speeds.begin(), wengine->speeds.end()));
    EXPECT_GT(wengine->speeds.front(), 0);
    EXPECT_EQ(wengine->speeds.back(), 48000);
    EXPECT_EQ(controller->GetShuttleSpeed(), 48000);

    // A reversal: the speed comes to rest once the average turns, then
    // follows the master backwards, still the same sync jog.
    wengine->speeds.clear();
    send({0x21, 0x23, 0x40});
    Beats(12);
    EXPECT_NE(std::find(wengine->speeds.begin(), wengine->speeds.end(), 0), wengine->speeds.end());
    EXPECT_EQ(wengine->speeds.back(), -48000);
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(syncJogs(), 1);
    EXPECT_TRUE(wengine->OpsNamed("Pause").empty());

    // The master's var-speed in the jog's direction during the sync jog
    // ends it into play, with nothing else to do.
    send({0x21, 0x22, 0x40});
    std::vector<uintptr_t> left;
    for (const auto &call : controller->Calls())
        if (call.name == "SyncJog" && call.words[0] == 0)
            left = call.words;
    EXPECT_EQ(left, (std::vector<uintptr_t>{0, uintptr_t(intptr_t(-48000)), kNowCounter, 0, 0}));
    EXPECT_EQ(controller->SyncJogFlag(), 0);
    EXPECT_EQ(controller->State(), Controller::Playing);
    EXPECT_EQ(controller->Direction(), 0);
    Beats(1);
    EXPECT_EQ(controller->SyncShuttleFlag(), 0) << "following ended";
    EXPECT_EQ(controller->State(), Controller::Playing);
    EXPECT_EQ(target.unexpected, 0);
    ninepin::Target(nullptr);
}

// ---- bad tuning values -------------------------------------------------------------

TEST_F(WindTest, ZeroTuningValuesCountAsOne)
{
    MORVA_mvlinkJogTick = 0;
    MORVA_timerFreq.store(0);
    WindLink link(true, true);
    controller->LinkMode(1);
    SonyTransport sony;
    sony.ShuttleSpeed(20000);
    controller->SyncShuttleTick();
    EXPECT_EQ(controller->SyncShuttleFlag(), 1) << "every tick follows";
    sony.ShuttleSpeed(SonyTransport::kNoShuttleSpeed);
    controller->SyncShuttleTick();
    EXPECT_EQ(controller->DoFastForward(), err::NoError);
    const long long at = Cur();
    controller->WindSample();
    EXPECT_EQ(Cur(), at + kBase) << "a heartbeat rate of 0 steps the whole rate";
    EXPECT_EQ(controller->DoScrub(0), err::NoError);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(controller->DoShuttle(1, 0), err::NoError);
    EXPECT_EQ(wengine->speeds.back(), 1000 + (-2400 + 35 * 4800 / 66)) << "every second wheel event passes";
    EXPECT_EQ(controller->DoScrub(1), err::NoError);
    for (int count : {3, 10}) {
        Wheel(count, 1);
        controller->JogTick();
        RTXClock::Advance(10000);
    }
    EXPECT_EQ(controller->Servo().referenceWheel, 0);
    EXPECT_NE(controller->GetShuttleSpeed(), 0) << "the servo steps on every heartbeat";
}

}  // namespace
}  // namespace controltest
