// The LCD, the key lights and the meters: the blink counters, the LCD's
// line priorities and warning phases, the transport, track, meter-bridge
// and macro lights, and the re-phasing of the blink to a link master.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "control/Animator.h"
#include "control/ControllerFixture.h"
#include "control/MacroManager.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTimer.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "support/RecordingPageView.h"

namespace controltest {
namespace {

// Sample values carry this bias, so a position 1000 samples past zero has to be built as
// SampleNumber(kZero + 1000).
constexpr long long kZero = SampleNumber::ZeroBias();

// Key codes the tests look at.
constexpr unsigned kPlay = 49, kRevPlay = 50, kRecord = 51, kStop = 52, kRewind = 53, kFastFwd = 54, kPlayFP = 55,
                   kRewindFP = 59, kTrackSolo = 84, kSync = 98, kChase = 94, kJog = 151;
// First key code of each block; a zero-based track index is added to it, so the arm key of track
// index 5 is 284 + 5 = 289. The input, solo, arm and edit blocks start 48 codes apart.
constexpr unsigned kTrackKey = 1, kInputKey = 188, kSoloKey = 236, kArmKey = 284, kEditKey = 332, kMacroKey = 395;

// The controller with the state other operations keep set by hand.
class PanelController : public Controller {
public:
    using Controller::Controller;
    // This setter and the ones below write the base class's field and nothing else. No light
    // changes until the test calls one of the update methods or a tick.
    void Armed(PhysicalChannelMask m) { armMask.store(m); }
    void Soloed(PhysicalChannelMask m) { soloMask.store(m); }
    void ZoomSoloed(PhysicalChannelMask m) { zoomSoloMask.store(m); }
    void TrackSoloMode(int on) { trackSoloFlag = on; }
    void ZoomSoloMode(int on) { zoomTrackSoloFlag = on; }
    void EditMode(int flag) { editFlag = flag; }
    void BlinkRecord(int on) { blinkRecordFlag = on; }
    void SyncLock(int word) { syncLockFlag = word; }
    void RecordOnChasePending(int on) { recordOnChasePendingFlag = on; }
    void SlaveChase(int on) { slaveChaseFlag = on; }
    void ChasedMotion(int m) { fakeCueMotion = m; }
    void Shuttle(int speed) { shuttleSpeed = speed; }
    // The controller is handed the bare pointer. A test that passes a song from its own stack must
    // set this back to null before the song goes out of scope.
    void UseSong(::Song *s) { song = s; }
    // Blink flags set directly (the counters stay as they are).
    void Flags(int flash, int fast, int pulse)
    {
        FlashFlag(flash);
        fastFlag.store(fast);
        pulseFlag.store(pulse);
    }
};

// A link unit whose role and slaves a test gives it.
class TestLink : public RovazUriz {
public:
    TestLink(bool master, bool broadcast) { Role(true, !master, broadcast); }
    bool CombinedSlaveBlinkRecordFlag() const override { return slaveBlinks; }
    // Slave 1 counts as active just while slaveArmed is valid, and -1 means there is none. A test
    // takes the slave away by invalidating that mask, without touching the role.
    int ActiveSlave(int n) const override { return n == 1 && slaveArmed.IsValid() ? 1 : -1; }
    void GetSlaveTrackMasks(PhysicalChannelMask *, PhysicalChannelMask *slave, bool) override
    {
        // The masks are reset first so that none keeps what the caller's array held. After that
        // the armed and audible entries are the two that get a value.
        for (int i = 0; i < kSlaveMasks; ++i)
            slave[i] = PhysicalChannelMask();
        slave[kArmed] = slaveArmed;
        slave[kAudible] = PhysicalChannelMask::AllTracks();
    }
    bool slaveBlinks = false;
    PhysicalChannelMask slaveArmed;
};

// A display facade made for the test (not through Create), with a
// recording page view that keeps what the screen shows.
class TestScreen : public Grafix {
public:
    morva::test::RecordingScreen views;
};

// Builds a mask from zero-based track indexes: Tracks({0, 3}) means the first and the fourth
// track, which the messages below call tracks 1 and 4.
PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

// Option globals a test changes, put back afterwards.
struct SavedOptions {
    // The member initializers take the copies when the object is built and the destructor writes
    // them back. A test that leaves early through a failed ASSERT therefore still restores the
    // globals.
    int error = MORVA_errorFlag, stress = MORVA_stressFlag, vero = MORVA_veroZadirFlag;
    int32_t init = MORVA_initStatus.load();
    ~SavedOptions()
    {
        MORVA_errorFlag = error;
        MORVA_stressFlag = stress;
        MORVA_veroZadirFlag = vero;
        MORVA_initStatus.store(init);
    }
};

// Gives each test a fresh engine double, controller, display and screen. The tests step the blink
// by hand through AnimationTimer and AnimationTick; the two re-phasing tests at the end are the
// ones that call Schedule.
class LightsTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        // The engine is built before the controller and released after it in TearDown, so the
        // controller has an engine for its whole life.
        engine = std::make_unique<TestRI8>();
        controller = std::make_unique<PanelController>();
        RTXClock::Driver(controller.get());
        theGrafix = &screen;
        // With a disk mounted, line two stays free of NO DISKS MOUNTED, which would otherwise
        // cover the locate text in three of the four warning phases.
        engine->Mounted(1);
    }
    void TearDown() override
    {
        // The tasks first: the animator reads the screen until it stops.
        controller.reset();
        theGrafix = nullptr;
        engine.reset();
        morva::test::TickTest::TearDown();
    }
    std::string Line(int line) { return display.Lcd()->Line(line); }
    int Light(unsigned code) { return display.Led()->ButtonLight(code); }
    // Steps the blink until the warning phase is `phase`, through the
    // animator's refresh as it runs.
    void ToPhase(int phase)
    {
        // A phase lasts 12 steps and there are four of them, so any phase comes round within 48
        // steps. The bound of 200 turns a stuck phase into a failure instead of an endless loop.
        // If the phase already matches, no step is taken and nothing is redrawn.
        for (int i = 0; i < 200 && controller->WarningPhase() != phase; ++i) {
            controller->AnimationTimer();
            controller->AnimationTick();
        }
        // An ASSERT inside a helper returns from the helper alone; the calling test records the
        // failure but carries on.
        ASSERT_EQ(controller->WarningPhase(), phase);
    }
    void Step()
    {
        // The timer call moves the counters and sets the flags, and the tick draws from those
        // flags. In the other order each drawing would show the blink one step late.
        controller->AnimationTimer();
        controller->AnimationTick();
    }
    // The time line as the counter writes it.
    std::string TimeLine()
    {
        // Swaps in a scratch display while UpdateSMPTE writes, then puts the old one back. The
        // expected text thus comes from the controller's own formatting, and the LCD under test
        // stays as it was.
        Display other(nullptr);
        Display *mine = theDisplay;
        theDisplay = &other;
        controller->UpdateSMPTE();
        theDisplay = mine;
        return other.Lcd()->Line(0);
    }

    // Declared first, so it is destroyed last: the option globals are put back after the
    // controller, the engine and the displays are gone.
    SavedOptions options;
    morva::test::VirtualClock clock;
    Display display{nullptr};
    TestScreen screen;
    std::unique_ptr<TestRI8> engine;
    std::unique_ptr<PanelController> controller;
};

// ---- blinking -------------------------------------------------------------------

TEST(ControllerBlink, CountersGiveTheSlowPulseAndFastRhythms)
{
    // Built with the Bare tag and outside the fixture, since the counters need no engine, screen
    // or display to run.
    PanelController c{Controller::Bare{}};
    std::string slow, pulse, fast;
    for (int step = 0; step < 42; ++step) {
        c.AnimationTimer();
        slow += char('0' + c.FlashFlag());
        pulse += char('0' + c.PulseFlag());
        fast += char('0' + c.FastFlag());
    }
    // Slow is six steps on and six off, pulse five on and two off, fast two on and two off. The 42
    // steps cover three and a half slow periods, six pulse periods and ten and a half fast ones.
    // All three rhythms begin with an on step.
    EXPECT_EQ(slow, "111111000000111111000000111111000000111111");
    EXPECT_EQ(pulse, "111110011111001111100111110011111001111100");
    EXPECT_EQ(fast, "110011001100110011001100110011001100110011");
    EXPECT_EQ(c.AnimationTimerCount(), 42);
}

TEST_F(LightsTest, TheWarningPhaseAdvancesOnEachRisingEdgeOfTheSlowBlink)
{
    std::string phases;
    for (int step = 0; step < 48; ++step) {
        controller->AnimationTimer();
        controller->AnimationTick();
        // One sample for each half period of the slow blink. Steps 0 and 6 read phase 1, steps 12
        // and 18 phase 2, steps 24 and 30 phase 3, and at step 36 the phase wraps to 0.
        if (step % 6 == 0)
            phases += char('0' + controller->WarningPhase());
    }
    // Rising edges at steps 0, 12, 24 and 36.
    EXPECT_EQ(phases, "11223300");
    // The page must hold the flags of the last tick, and after 48 steps the LCD cursor and the
    // meters must both stand at 48 pulses.
    auto flags = screen.views.page.FlashFlags();
    EXPECT_EQ(flags.slow, controller->FlashFlag());
    EXPECT_EQ(flags.fast, controller->FastFlag());
    EXPECT_EQ(flags.pulse, controller->PulseFlag());
    EXPECT_EQ(display.Lcd()->CursorPulses(), 48);
    EXPECT_EQ(display.Meters()->LastPulseCount(), 48);
}

TEST_F(LightsTest, SyncAndChaseLightsBlinkWhileLockingAndChasing)
{
    // With 1 and 4 set, both lights copy the slow flag on each tick. Twelve steps are one full
    // slow period, so the lit half and the dark half are both checked.
    controller->SyncLock(1 | 4);
    for (int step = 0; step < 12; ++step) {
        controller->AnimationTimer();
        controller->AnimationTick();
        EXPECT_EQ(Light(kSync), controller->FlashFlag()) << step;
        EXPECT_EQ(Light(kChase), controller->FlashFlag()) << step;
    }
    // Locked: the lights are left to the sync operations.
    controller->SyncLock(2 | 8);
    // Lit by hand so that a stray write would show: over the next twelve steps the slow flag is 0
    // for six, and a tick that still copied it would darken the key.
    display.Led()->ButtonLight(kSync, 1);
    for (int step = 0; step < 12; ++step) {
        controller->AnimationTimer();
        controller->AnimationTick();
        EXPECT_EQ(Light(kSync), 1) << step;
    }
}

// ---- the LCD --------------------------------------------------------------------

TEST_F(LightsTest, TheLcdShowsTimeAndNearestPointWithoutWarnings)
{
    Song song(SampleNumber(0), 0, "");
    song.AddPoint(new LocatePoint(SampleNumber(kZero + 1000), 4, "VERSE", 0));
    song.AddPoint(new LocatePoint(SampleNumber(kZero + 90000), 5, "CHORUS", 0));
    controller->UseSong(&song);
    // The position is 1000 samples from CHORUS and 90000 from VERSE, so point 5 is shown, with its
    // number padded to three digits and the text filled up to the 16 columns.
    controller->CurSample(SampleNumber(kZero + 91000));
    controller->UpdateLCD();
    EXPECT_EQ(Line(0), TimeLine());
    EXPECT_EQ(Line(1), "LOC:005 CHORUS  ");
    EXPECT_EQ(controller->ShowWarningFlag(), 0);
    // The song lives on this test's stack and ends before the fixture does, so the controller must
    // let go of it here.
    controller->UseSong(nullptr);
}

TEST_F(LightsTest, TheErrorMarkFollowsTheSlowBlinkWithTheErrorOption)
{
    // The engine reports an error in all three cases, which leaves the option and the slow flag to
    // decide. The mark takes the last five columns when both are 1; with either at 0 the plain
    // locate line is drawn.
    engine->CriticalErrors(1);
    struct Case {
        int option, flash;
        const char *want;
    } cases[] = {{1, 1, "LOC:       !ERR!"}, {1, 0, "LOC:            "}, {0, 1, "LOC:            "}};
    for (const auto &c : cases) {
        MORVA_errorFlag = c.option;
        controller->FlashFlag(c.flash);
        controller->UpdateLCD();
        EXPECT_EQ(Line(1), c.want) << c.option << c.flash;
    }
}

TEST_F(LightsTest, LowDiskWhileRecordingShowsSecondsThenMinutes)
{
    // Find the free space that leaves 60 and 61 seconds on one armed track.
    PhysicalChannelMask armed = Tracks({0});
    engine->EngineArm(armed);
    // Searches for the free space instead of working it out, so the test needs no knowledge of how
    // many KB a second of audio takes. It returns the smallest value that gives exactly the wanted
    // seconds, or -1 if none below 100000 does, which the ASSERT_GT below catches.
    auto kbFor = [&](unsigned long seconds) {
        for (long kb = 1; kb < 100000; ++kb) {
            engine->Group(0, PhysicalChannelMask::AllTracks(), kb);
            if (engine->LeastRecSeconds(armed) == seconds)
                return kb;
        }
        return -1L;
    };
    // A threshold of two minutes puts both 60 and 61 seconds below it. Setting it to 0 further
    // down makes the same 61 seconds enough.
    controller->Prefs()->DiskLowMinutes(2);
    controller->State(Controller::Recording, 0);
    struct Case {
        unsigned long seconds;
        // Sixty seconds are still written as seconds. From 61 on the text changes to whole
        // minutes, and 61 / 60 gives 01.
        const char *want;
    } cases[] = {{60, "60 SEC REMAINING"}, {61, "01 MIN REMAINING"}};
    for (const auto &c : cases) {
        long kb = kbFor(c.seconds);
        ASSERT_GT(kb, 0);
        engine->Group(0, PhysicalChannelMask::AllTracks(), kb);
        ToPhase(0);
        Step();  // the check runs in phase 0
        EXPECT_EQ(controller->LowDiskFlag(), 1);
        EXPECT_EQ(Line(0), "*LOW DISK SPACE*");
        EXPECT_EQ(Line(1), c.want);
        EXPECT_EQ(controller->ShowWarningFlag(), 1);
    }
    // Outside phase 0 the flag drops, so the other warnings get their turn.
    ToPhase(1);
    Step();
    EXPECT_EQ(controller->LowDiskFlag(), 0);
    // Above the threshold: no warning.
    controller->Prefs()->DiskLowMinutes(0);
    ToPhase(0);
    Step();
    EXPECT_EQ(controller->LowDiskFlag(), 0);
}

TEST_F(LightsTest, WarningsTakeLineTwoByPhase)
{
    struct Case {
        const char *name;
        int mounted, initStatus, lostSync, slowDisk;
        // Indexed by phase number, so the first text belongs to phase 0. The hardware message
        // needs a nonzero value in the low 16 bits of the status: 0x10003 leaves 3 and shows it,
        // while 0x10000 leaves 0 and shows the plain locate line.
        const char *phase[4];
    } cases[] = {
        {"no disk", 0, 0, 0, 0, {"LOC:            ", "NO DISKS MOUNTED", "NO DISKS MOUNTED", "NO DISKS MOUNTED"}},
        {"hardware failed",
         0,
         0x10000 | 3,
         0,
         0,
         {"*HW INIT FAILED*", "NO DISKS MOUNTED", "NO DISKS MOUNTED", "NO DISKS MOUNTED"}},
        {"init status beyond 16 bits",
         0,
         0x10000,
         0,
         0,
         {"LOC:            ", "NO DISKS MOUNTED", "NO DISKS MOUNTED", "NO DISKS MOUNTED"}},
        {"lost sync", 1, 0, 1, 0, {"LOC:            ", "LOC:            ", "*  LOST  SYNC  *", "LOC:            "}},
        {"slow disk", 1, 0, 0, 1, {"LOC:            ", "*  SLOW  DISK  *", "LOC:            ", "LOC:            "}},
    };
    for (const auto &c : cases) {
        engine->Mounted(c.mounted);
        MORVA_initStatus.store(c.initStatus);
        controller->LostSyncFlag(c.lostSync);
        controller->SlowDiskFlag(c.slowDisk);
        // Phase 0 comes last on purpose. Each case ends in phase 0, so the next one has to step to
        // reach phase 1 and is redrawn with its new flags. Starting with phase 0, ToPhase would
        // return at once and the line would still show the case before.
        for (int phase : {1, 2, 3, 0}) {
            ToPhase(phase);
            EXPECT_EQ(Line(1), c.phase[phase]) << c.name << " phase " << phase;
        }
    }
}

TEST_F(LightsTest, TheAutopunchRangeWarningCountsDownOnBothLines)
{
    // The value counts ticks. The first tick takes it from 2 to 1 and draws the warning, the
    // second brings it to 0 and draws the normal lines again. The warning flag is already up
    // before any tick.
    controller->AutopunchRangeWarning(2);
    EXPECT_EQ(controller->ShowWarningFlag(), 1);
    controller->AnimationTick();
    EXPECT_EQ(Line(0), "AUTOPUNCH RANGE ");
    EXPECT_EQ(Line(1), "LESS THAN 6 FRMS");
    controller->AnimationTick();
    EXPECT_EQ(controller->AutopunchRangeWarning(), 0);
    EXPECT_EQ(Line(0), TimeLine());
    EXPECT_EQ(Line(1), "LOC:            ");
}

TEST_F(LightsTest, TheExternalTimecodeLineAndTheStressTestText)
{
    controller->SyncDisplay(128);
    controller->UpdateLCD();
    std::string external = Line(1);
    // Drawing the external timecode directly must give the text that UpdateLCD chose for line two,
    // and that text must not be the locate line.
    controller->ShowExtSMPTE();
    EXPECT_EQ(Line(1), external);
    EXPECT_NE(external.substr(0, 4), "LOC:");
    // The sync display is still at 128 here, so the stress text also shows that it goes before the
    // external timecode.
    MORVA_stressFlag = 1;
    controller->UpdateLCD();
    EXPECT_EQ(Line(1), "* STRESS TEST! *");
}

TEST_F(LightsTest, ClearedLineBitsLeaveTheLinesToTheDialog)
{
    display.Lcd()->WriteString(0, 0, "DIALOG LINE ONE ", 1);
    display.Lcd()->WriteString(0, 1, "DIALOG LINE TWO ", 1);
    // A second argument of 0 clears the named bits. While they are clear UpdateLCD skips both
    // lines, so the dialog's text outlives the draw; with the bits set again the next draw takes
    // the lines back.
    controller->UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
    controller->UpdateLCD();
    EXPECT_EQ(Line(0), "DIALOG LINE ONE ");
    EXPECT_EQ(Line(1), "DIALOG LINE TWO ");
    controller->UpdateMask(Controller::kUpdateAll);
    controller->UpdateLCD();
    EXPECT_EQ(Line(1), "LOC:            ");
}

// A dialog taking the display clears both line bits and then draws its
// lines while the animator keeps drawing: a locate-line draw that read its
// bit before the clear must never land on the dialog's second line (the
// menu's entry read "PREFEREN" with the rest blanked).
TEST_F(LightsTest, ADrawUnderWayNeverLandsOnTheLinesOfADialogThatTookThem)
{
    std::atomic<bool> done{false};
    std::atomic<unsigned long> draws{0};
    std::thread animator([&] {
        while (!done.load()) {
            controller->UpdateLCD();
            draws.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Waits until `n` more draws have ended: one under way at the call is
    // then over.
    const auto drawsEnd = [&](unsigned long n) {
        const unsigned long from = draws.load();
        while (draws.load() < from + n)
            std::this_thread::yield();
    };
    // Bad rounds are counted and judged once after the join. An ASSERT in the loop could leave the
    // test with the thread still joinable, and destroying a joinable std::thread ends the program.
    int drawnOver = 0;
    for (int round = 0; round < 1000; ++round) {
        // Each round has to start with the animator drawing the locate line again, because the
        // case under test is a draw that has seen the bit set when the clear arrives.
        controller->UpdateMask(Controller::kUpdateAll);
        drawsEnd(1);
        controller->UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
        display.Lcd()->WriteString(0, 1, "DIALOG LINE TWO ", 1);
        // Two draws, because the first to end may have begun before the dialog's text was written.
        // The second begins after that, so once both are over no write from an old draw can still
        // be on its way.
        drawsEnd(2);
        drawnOver += Line(1) != "DIALOG LINE TWO ";
    }
    done = true;
    animator.join();
    EXPECT_EQ(drawnOver, 0);
}

// ---- transport lights -------------------------------------------------------------

TEST_F(LightsTest, TransportLightsByStateDirectionAndSpeed)
{
    struct Case {
        Controller::StateType state;
        // Direction 1 is forward and 0 is reverse. It decides for playing and winding, but
        // shuttling and jogging go by the sign of the speed: shuttling at -3 lights rewind
        // although the direction is 1, and jogging at 5 lights fast forward although it is 0.
        // Shuttling at speed 0 shows as stop.
        int speed, direction;
        // rewind, fast forward, reverse play, play, stop, record, play (FP), rewind (FP)
        const char *want;
    } cases[] = {
        {Controller::Playing, 0, 1, "00010010"},   {Controller::Playing, 0, 0, "10110011"},
        {Controller::Recording, 0, 1, "00010100"}, {Controller::Winding, 0, 0, "10000000"},
        {Controller::Winding, 0, 1, "01000000"},   {Controller::Shuttling, -3, 1, "10000000"},
        {Controller::Shuttling, 0, 1, "00001000"}, {Controller::Jogging, 5, 0, "01000000"},
        {Controller::Stopped, 0, 1, "00001000"},
    };
    const unsigned keys[] = {kRewind, kFastFwd, kRevPlay, kPlay, kStop, kRecord, kPlayFP, kRewindFP};
    for (const auto &c : cases) {
        controller->UpdateTransport(c.state, c.speed, c.direction);
        std::string got;
        for (unsigned k : keys)
            got += char('0' + Light(k));
        EXPECT_EQ(got, c.want) << c.state << "/" << c.speed << "/" << c.direction;
        // The page gets the same five lights as the panel in each case; reverse play and the two
        // FP keys are checked on the panel alone.
        auto shown = screen.views.page.Transport();
        EXPECT_EQ(shown.rewind, Light(kRewind));
        EXPECT_EQ(shown.fastForward, Light(kFastFwd));
        EXPECT_EQ(shown.play, Light(kPlay));
        EXPECT_EQ(shown.stop, Light(kStop));
        EXPECT_EQ(shown.record, Light(kRecord));
    }
}

TEST_F(LightsTest, EnteringAStateRefreshesTheTransportAndArmLights)
{
    controller->Armed(Tracks({4}));
    controller->Direction(1);
    // No update call follows, so the lights checked below were written by entering the state.
    controller->State(Controller::Playing, 0);
    EXPECT_EQ(Light(kPlay), 1);
    EXPECT_EQ(Light(kStop), 0);
    EXPECT_EQ(Light(kArmKey + 4), 1);
    controller->State(Controller::Stopped, 0);
    EXPECT_EQ(Light(kPlay), 0);
    EXPECT_EQ(Light(kStop), 1);
    EXPECT_EQ(screen.views.page.Transport().stop, 1);
    // A dialog holding the transport lights keeps them.
    controller->UpdateMask(Controller::kUpdateTransport, 0);
    controller->State(Controller::Playing, 0);
    // Play is still dark from the stop before, which shows that State() changed the controller
    // without writing the light.
    EXPECT_EQ(Light(kPlay), 0);
}

TEST_F(LightsTest, RecordLightBlinksForABlinkingSlaveAndAPendingChaseRecord)
{
    TestLink link(true, true);
    struct Case {
        Controller::StateType state;
        // While recording, the light follows the slow flag only if the controller's blink flag and
        // the slave's are both 1; with just one of them it is steady, as the rows with flash 0 and
        // want 1 show. While stopped, a pending chase record makes it follow the slow flag, and
        // without one it stays dark.
        int blinkRecord, slaveBlinks, pending, flash;
        int want;
    } cases[] = {
        {Controller::Recording, 1, 1, 0, 0, 0}, {Controller::Recording, 1, 1, 0, 1, 1},
        {Controller::Recording, 1, 0, 0, 0, 1}, {Controller::Recording, 0, 1, 0, 0, 1},
        {Controller::Stopped, 0, 0, 1, 1, 1},   {Controller::Stopped, 0, 0, 1, 0, 0},
        {Controller::Stopped, 0, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        controller->BlinkRecord(c.blinkRecord);
        link.slaveBlinks = c.slaveBlinks;
        controller->RecordOnChasePending(c.pending);
        controller->FlashFlag(c.flash);
        controller->UpdateTransport(c.state, 0, 1);
        EXPECT_EQ(Light(kRecord), c.want) << c.state << c.blinkRecord << c.slaveBlinks << c.pending << c.flash;
    }
}

TEST_F(LightsTest, ChasingBiphaseTheLightsFollowTheChasedMachine)
{
    engine->Synchronizer(8);
    controller->SlaveChase(1);
    struct Case {
        // The sign gives the direction and the size the kind of motion: 0 is stopped, 1 and -1
        // play, 2 and -2 wind. Playing backwards lights rewind, reverse play and play together, as
        // it does for the controller's own reverse play.
        int motion;
        const char *want;  // rewind, fast forward, reverse play, play, stop
    } cases[] = {{0, "00001"}, {1, "00010"}, {-1, "10110"}, {2, "01000"}, {-2, "10000"}};
    for (const auto &c : cases) {
        controller->ChasedMotion(c.motion);
        controller->UpdateTransport();
        std::string got;
        for (unsigned k : {kRewind, kFastFwd, kRevPlay, kPlay, kStop})
            got += char('0' + Light(k));
        EXPECT_EQ(got, c.want) << c.motion;
    }
    // Not chasing: the controller's own state.
    controller->SlaveChase(0);
    // The chased motion is still -2 from the last case, so a lit stop key shows that it no longer
    // counts.
    controller->UpdateTransport();
    EXPECT_EQ(Light(kStop), 1);
    EXPECT_EQ(Light(kPlay), 0);
}

TEST_F(LightsTest, TheJogLightOfTheRemoteVariant)
{
    MORVA_veroZadirFlag = 1;
    controller->FlashFlag(1);
    controller->UpdateTransport(Controller::Shuttling, 0, 1);
    EXPECT_EQ(Light(kJog), 1);
    // The slow flag stays 0 from here on. Shuttling at speed 0 follows it and goes dark, while
    // jogging lights the key all the same and so must be steady.
    controller->FlashFlag(0);
    controller->UpdateTransport(Controller::Shuttling, 0, 1);
    EXPECT_EQ(Light(kJog), 0);
    controller->UpdateTransport(Controller::Jogging, 0, 1);
    EXPECT_EQ(Light(kJog), 1);
    controller->UpdateTransport(Controller::Playing, 0, 1);
    EXPECT_EQ(Light(kJog), 0);
}

// ---- track lights ---------------------------------------------------------------

TEST_F(LightsTest, ArmedTracksBlinkUntilTheEngineRecordsThem)
{
    controller->Armed(Tracks({2, 5}));
    controller->State(Controller::Playing, 0);
    for (int flash : {0, 1}) {
        controller->Flags(flash, 0, 0);
        controller->UpdateTrackAndMeterBridgeLights();
        EXPECT_EQ(Light(kTrackKey + 2), flash);
        EXPECT_EQ(Light(kArmKey + 5), flash);
    }
    // Recording track 2 only: steady there, still blinking on track 5.
    engine->EngineArm(Tracks({2}));
    controller->State(Controller::Recording, 0);
    // With all flags at 0 a blinking key is dark and a steady one is lit, so one update is enough
    // to tell recording track 2 from waiting track 5.
    controller->Flags(0, 0, 0);
    controller->UpdateTrackAndMeterBridgeLights();
    EXPECT_EQ(Light(kTrackKey + 2), 1);
    EXPECT_EQ(Light(kTrackKey + 5), 0);
    EXPECT_EQ(Light(kArmKey + 2), 1);
    // The screen gets the two groups apart: a track being recorded moves out of the armed mask
    // instead of standing in both.
    auto status = screen.views.page.TrackStatusShown();
    EXPECT_TRUE(status.recording.Track(2));
    EXPECT_FALSE(status.recording.Track(5));
    EXPECT_TRUE(status.armed.Track(5));
    EXPECT_FALSE(status.armed.Track(2));
    EXPECT_FALSE(status.select.IsValid()) << "the keys show the tracks, the screen gets no selection";
}

TEST_F(LightsTest, EditAndSoloModesTakeTheTrackKeys)
{
    MORVA_veroZadirFlag = 0;  // the zoom solo mode shows on "TRACK SOLO"
    controller->Armed(Tracks({1}));
    controller->Soloed(Tracks({3}));
    controller->ZoomSoloed(Tracks({4}));
    // Tracks 1, 3 and 4 each stand in just one mask, so the three digits of the wanted text tell
    // which mask reached the keys: armed, soloed or zoom soloed.
    controller->Flags(1, 1, 1);
    struct Case {
        const char *name;
        int edit, trackSolo, zoomSolo;
        // The slow flag is 1 in all rows. Track solo blinks with the fast flag and zoom solo with
        // the pulse flag, so switching off just that one flag darkens the soloed key.
        int fast, pulse;
        const char *want;  // track keys 2, 4, 5
    } cases[] = {
        {"armed", 0, 0, 0, 1, 1, "100"},      {"edit flag 2 darkens", 2, 0, 0, 1, 1, "000"},
        {"track solo", 0, 1, 0, 1, 1, "010"}, {"track solo fast off", 0, 1, 0, 0, 1, "000"},
        {"zoom solo", 0, 0, 1, 1, 1, "001"},  {"zoom solo pulse off", 0, 0, 1, 1, 0, "000"},
    };
    for (const auto &c : cases) {
        controller->EditMode(c.edit);
        controller->TrackSoloMode(c.trackSolo);
        controller->ZoomSoloMode(c.zoomSolo);
        controller->Flags(1, c.fast, c.pulse);
        controller->UpdateTrackAndMeterBridgeLights();
        std::string got;
        for (unsigned t : {1u, 3u, 4u})
            got += char('0' + Light(kTrackKey + t));
        EXPECT_EQ(got, c.want) << c.name;
        if (c.trackSolo) {
            EXPECT_EQ(Light(kTrackSolo), c.fast) << c.name;
        }
        if (c.zoomSolo) {
            EXPECT_EQ(Light(kTrackSolo), c.pulse) << c.name;
        }
    }
    // The remote variant shows zoom solo on its own key.
    MORVA_veroZadirFlag = 1;
    controller->TrackSoloMode(0);
    controller->ZoomSoloMode(1);
    // Fast is 0 and pulse is 1, so the lit key on code 427 follows the pulse flag, and TRACK SOLO
    // has to stay dark.
    controller->Flags(1, 0, 1);
    controller->UpdateTrackAndMeterBridgeLights();
    EXPECT_EQ(Light(427), 1);
    EXPECT_EQ(Light(kTrackSolo), 0);
}

TEST_F(LightsTest, MeterBridgeShowsMutedSoloInputAndEditKeys)
{
    engine->Muted(Tracks({6}));
    engine->Monitor(Tracks({7, 6}));
    // Only the fast flag is on, so a lit solo key on track 6 can come from no other rhythm. Track
    // 6 is also set to monitor, which shows that muting wins over it on the input keys.
    controller->Flags(0, 1, 0);
    controller->UpdateTrackAndMeterBridgeLights();
    EXPECT_EQ(Light(kSoloKey + 6), 1) << "a muted track's solo key blinks fast";
    EXPECT_EQ(Light(kInputKey + 7), 1);
    EXPECT_EQ(Light(kInputKey + 6), 0) << "a muted track does not monitor";
    EXPECT_EQ(Light(kEditKey + 7), 0);
}

TEST_F(LightsTest, ALinkMasterShowsSlaveOnesArmedTracksOnTheUpperKeys)
{
    TestLink link(true, true);
    // Slave track n goes on track key n + 24, above this unit's own 24 tracks: indexes 0 and 3
    // land on 24 and 27. Index 25 stays dark because slave track 1 is not armed, though this
    // unit's own track 1 is.
    link.slaveArmed = Tracks({0, 3});
    controller->RovazUrizFlag(1);
    engine->Tracks(24);
    engine->InstalledAudio(PhysicalChannelMask(0xFFFFFF, 0));
    ASSERT_NE(controller->RequestedTrackCount(), 0);
    controller->Armed(Tracks({1}));
    controller->Flags(1, 0, 0);
    controller->UpdateTrackAndMeterBridgeLights();
    EXPECT_EQ(Light(kTrackKey + 1), 1);
    EXPECT_EQ(Light(kTrackKey + 24), 1) << "slave track 1 on key 25";
    EXPECT_EQ(Light(kTrackKey + 27), 1) << "slave track 4 on key 28";
    EXPECT_EQ(Light(kTrackKey + 25), 0);
    // Without an active slave, nothing on the upper keys.
    link.slaveArmed.MakeInvalid();
    controller->UpdateTrackAndMeterBridgeLights();
    EXPECT_EQ(Light(kTrackKey + 24), 0);
    controller->RovazUrizFlag(0);
}

TEST_F(LightsTest, ClearingTheTrackBitDarkensTheKeysOnlyOnce)
{
    LED *led = display.Led();
    led->ButtonLight(kTrackKey + 3, 1);
    led->ButtonLight(kEditKey + 3, 1);
    controller->UpdateMask(Controller::kUpdateTrackLights, 0);
    EXPECT_EQ(Light(kTrackKey + 3), 0);
    EXPECT_EQ(Light(kEditKey + 3), 0);
    // A dialog lights a key; clearing the bit again changes nothing.
    led->ButtonLight(kTrackKey + 3, 1);
    // The write count also catches a write that leaves the value the same, which reading the light
    // back would miss.
    long writes = led->Writes();
    controller->UpdateMask(Controller::kUpdateTrackLights, 0);
    EXPECT_EQ(Light(kTrackKey + 3), 1);
    EXPECT_EQ(led->Writes(), writes);
    // Nor do the updates touch the track keys while the bit is clear.
    controller->UpdateTrackAndMeterBridgeLights();
    EXPECT_EQ(Light(kTrackKey + 3), 1);
    EXPECT_EQ(screen.views.page.TrackStatusShown().select, controller->TrackSelectMask())
        << "the screen shows the selection instead";
    // Setting the bit again must bring the mask back to kUpdateAll, so clearing it has taken no
    // other bit along.
    controller->UpdateMask(Controller::kUpdateTrackLights, 1);
    EXPECT_EQ(controller->UpdateMask(), Controller::kUpdateAll);
}

TEST_F(LightsTest, SlaveTrackNamingOwnsTheTrackAndEditKeys)
{
    controller->Armed(Tracks({0}));
    controller->Flags(1, 1, 1);
    // The argument runs opposite to the name: false enters the naming mode and raises the flag,
    // true leaves it.
    controller->SlaveTrackNameMode(false);
    EXPECT_EQ(controller->NamingTrackFlag(), 1);
    controller->SlaveTrackNameButtonLight(9);
    controller->UpdateTrackAndMeterBridgeLights();
    // Clearing this bit normally darkens the track and edit keys. While naming is on, key 9 has to
    // survive that as well as the update before it.
    controller->UpdateMask(Controller::kUpdateTrackLights, 0);
    EXPECT_EQ(Light(kTrackKey + 0), 0) << "the armed track's key stays dark";
    EXPECT_EQ(Light(kTrackKey + 9), 1);
    EXPECT_EQ(Light(kEditKey + 9), 1);
    controller->SlaveTrackNameMode(true);
    EXPECT_EQ(controller->NamingTrackFlag(), 0);
}

TEST_F(LightsTest, ArmAndSoloLightsFollowTheirMasks)
{
    controller->Armed(Tracks({10}));
    controller->UpdateArmLights();
    EXPECT_EQ(Light(kTrackKey + 10), 1);
    EXPECT_EQ(Light(kArmKey + 10), 1);
    // In a solo mode the arm lights leave the keys to the solo lights.
    controller->TrackSoloMode(1);
    controller->Soloed(Tracks({11}));
    controller->UpdateArmLights();
    controller->UpdateSoloLights();
    EXPECT_EQ(Light(kTrackKey + 10), 0);
    EXPECT_EQ(Light(kTrackKey + 11), 1);
    EXPECT_EQ(Light(kSoloKey + 11), 1);
}

TEST_F(LightsTest, MacroLightsShowPlayingAndRecordingMacros)
{
    MacroManager macros;
    MORVA_veroZadirFlag = 1;
    macros.MacroPlaying(1, true);
    macros.MacroPlaying(2, true);
    macros.MacroRecording(2, true);
    // With all flags at 0, playing macro 1 is lit and so must be steady. Macro 2 both plays and
    // records, and it follows the fast flag, which the second update turns on.
    controller->Flags(0, 0, 0);
    controller->UpdateMacroLights();
    EXPECT_EQ(Light(kMacroKey + 1), 1);
    EXPECT_EQ(Light(kMacroKey + 2), 0) << "recording takes precedence: the fast flag";
    controller->Flags(0, 1, 0);
    controller->UpdateMacroLights();
    EXPECT_EQ(Light(kMacroKey + 2), 1);
    EXPECT_EQ(Light(kMacroKey + 0), 0);
}

// ---- meters, peaks and the project light ---------------------------------------------

TEST_F(LightsTest, PeaksResetHereOnTheScreenAndOnTheLink)
{
    RovazUriz link;
    // Gives the meters and the screen a peak above zero first, so the zeros below come from the
    // reset. The two hold times differ, so a swap on the way to the screen would show.
    display.Meters()->Level(3, 100, 200);
    screen.UpdatePeakLevel(3, 77);
    controller->Prefs()->PeakHoldTime(4);
    controller->Prefs()->ClipHoldTime(9);
    controller->ResetPeaks();
    EXPECT_EQ(display.Meters()->Peak(3), 0);
    EXPECT_EQ(screen.views.page.PeakLevel(3), 0);
    EXPECT_EQ(screen.views.page.PeakHoldTimeShown(), 4);
    EXPECT_EQ(screen.views.page.ClipHoldTimeShown(), 9);
    EXPECT_EQ(link.PeakResets(), 1);
}

TEST_F(LightsTest, ANewProjectPerTakeBlinksTheProjectNumber)
{
    controller->Prefs()->CurProject(42);
    controller->Prefs()->NewProjectPerTakeFlag(1);
    // Only AnimationTick is called in this test. AnimationTimer would work out the flags anew and
    // undo the ones set by hand.
    controller->Flags(1, 0, 0);
    controller->AnimationTick();
    EXPECT_EQ(display.Led()->DigitLight(), 42);
    controller->Flags(0, 0, 0);
    controller->AnimationTick();
    EXPECT_EQ(display.Led()->DigitLight(), LED::kDigitBlank);
    // Per take switched off while dark: shown steadily once.
    controller->Prefs()->NewProjectPerTakeFlag(0);
    controller->AnimationTick();
    EXPECT_EQ(display.Led()->DigitLight(), 42);
}

// ---- re-phasing to the link master -------------------------------------------------------

TEST_F(LightsTest, SynkenBlinkenRephasesTheAnimatorToTheMastersStamp)
{
    ASSERT_EQ(controller->Schedule(), 0);
    ASSERT_EQ(controller->Nothing(), err::NoError);
    // The stamp is applied to the tick timer of the animator's task, so the test first waits until
    // that timer exists.
    ASSERT_TRUE(morva::test::WaitUntil([&] { return controller->AnimatorTask()->TickTimer() != nullptr; }));
    // From a fresh start, five steps leave the slow, pulse and fast flags all at 1, so the zeros
    // checked below come from the re-phasing.
    for (int i = 0; i < 5; ++i)
        controller->AnimationTimer();
    // A stamp 48,000 counts old at 48 kHz, across the counter's wrap.
    engine->counterNow = 0x00BB00;
    // The counter has 24 bits. It stands at 0xBB00 = 47872, and 48000 earlier is -128, which wraps
    // to 0xFFFF80. The age therefore has to be taken modulo 2^24; a plain difference would be far
    // off.
    unsigned long stamp = (0x00BB00 + 0x1000000 - 48000) & 0xFFFFFF;
    long long now = RTXSystem::Time();
    EXPECT_EQ(controller->SynkenBlinken(stamp), err::NoError);
    // 48000 counts at 48 kHz are one second, or 1000000 microseconds. The exact comparison holds
    // because the fixture's clock is virtual and does not run on between reading the time and the
    // call.
    EXPECT_EQ(controller->AnimatorTask()->TickTimer()->SyncTime(), now - 1000000);
    EXPECT_EQ(controller->FlashFlag(), 0);
    EXPECT_EQ(controller->PulseFlag(), 0);
    EXPECT_EQ(controller->FastFlag(), 0);
    // The blink starts over: the first step turns the slow flag on.
    controller->AnimationTimer();
    EXPECT_EQ(controller->FlashFlag(), 1);
}

// The timer thread, the animator and a link receiver calling SynkenBlinken
// while commands run (for the thread sanitizer).
TEST_F(LightsTest, BlinkRephasingRacesNothingWhileCommandsRun)
{
    ASSERT_EQ(controller->Schedule(), 0);
    ASSERT_EQ(controller->Nothing(), err::NoError);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return controller->AnimatorTask()->TickTimer() != nullptr; }));
    std::atomic<bool> done{false};
    std::thread link([&] {
        unsigned long stamp = 0;
        while (!done.load()) {
            EXPECT_EQ(controller->SynkenBlinken(stamp), err::NoError);
            // Moves the stamp on by 4800 counts, a tenth of a second at 48 kHz, and keeps it
            // within the 24 bits of the counter.
            stamp = (stamp + 4800) & 0xFFFFFF;
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(tick->Advance(15));
        EXPECT_EQ(controller->Nothing(), err::NoError);
        // Even rounds stop and odd rounds play, so the state and its lights change on this thread
        // while the other one re-phases the blink.
        controller->State(round % 2 ? Controller::Playing : Controller::Stopped, 0);
        controller->Update();
    }
    ASSERT_TRUE(morva::test::WaitUntil([&] { return controller->AnimationTickCount() >= 1; }));
    done = true;
    link.join();
    // One timer step is asked for per round. Re-phasing restarts the rhythm but must leave this
    // count alone, or it could not add up to 20. Of the draws just one is required, as their
    // number depends on how the tasks are scheduled.
    EXPECT_GE(controller->AnimationTimerCount(), 20);
}

}  // namespace
}  // namespace controltest
