// Track arming and input monitoring through the real command queue, with
// an engine double that logs the arm, punch and cancel calls it gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ControllerFixture.h"
#include "control/LoggingRI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"

namespace controltest {
namespace {

// Sample numbers carry a bias, so tests give plain offsets and At adds it: At(96000) is kZero +
// 96000. The engine log prints the plain offset, as in "@96000".
constexpr long long kZero = SampleNumber::ZeroBias();
SampleNumber At(long long offset) { return SampleNumber(kZero + offset); }

PhysicalChannelMask Tracks(const std::vector<int> &tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}
// The same track numbers as a logical mask. Arming sends this form and compares the controller's
// mask with Tracks of the same list, so the tests rely on both numberings agreeing for the tracks
// they use.
LogicalChannelMask Logical(const std::vector<int> &tracks)
{
    LogicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}
// Expected log lines are built with the engine double's own Hex, so they match its text whatever
// form that takes.
std::string H(const std::vector<int> &tracks) { return LoggingRI8::Hex(Tracks(tracks)); }

// A controller whose blinking record (set by the record key) a test can
// set directly.
class BlinkController : public Controller {
public:
    // Sets the flag alone: no command is queued and no engine call is logged.
    void Blink(int on) { blinkRecordFlag = on; }
};

// A link unit that keeps the arm keys it is offered and can stand in for
// slave 1's masks.
class ArmLink : public RovazUriz {
public:
    ArmLink() { Role(true, false, true); }
    int TrackArm(int track, int *handled) override
    {
        // Noted before the decision, so a track that the link hands back is in the list too.
        offered.push_back(track);
        *handled = track >= slaveFrom ? 1 : 0;
        return 0;
    }
    // Fills in word 1 of the arm and record masks and leaves the other masks alone. Bit 0 of that
    // word is track 24 counted from 0, so slaveArmed = 3 stands for tracks 24 and 25.
    void UpdateTrackMasks(PhysicalChannelMask *arm, PhysicalChannelMask *record, PhysicalChannelMask *,
                          PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *,
                          PhysicalChannelMask *, PhysicalChannelMask *) override
    {
        if (!slaveActive)
            return;
        arm->Mask(1, slaveArmed);
        record->Mask(1, slaveRecording);
    }
    std::vector<int> offered;  // read while the controller task is idle
    // The first track that the link claims as its own. Tracks run from 0 to 47, so at 48 it claims
    // none of them.
    int slaveFrom = 48;
    bool slaveActive = false;
    unsigned long slaveArmed = 0, slaveRecording = 0;
};

// Swaps the engine and controller of the base fixture for the logging double and the blink
// controller. Tests set a starting point with Arming, send one command, then compare the engine's
// log, the masks and the transport state.
class ArmingTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The order matters: the old controller goes before the engine it was made with, and the
        // new engine exists before the new controller is built.
        controller.reset();
        engine.reset();
        engine = std::make_unique<LoggingRI8>();
        controller = std::make_unique<BlinkController>();
        // This takes a raw pointer, and the controller that the base SetUp made was destroyed
        // above, so the new one has to be named here.
        RTXClock::Driver(controller.get());
        grafix = Grafix::Create(0);
        // Started last, when the engine, the clock driver and the graphics are all in place.
        Start();
    }
    void TearDown() override
    {
        Grafix::Quit();
        ControllerTest::TearDown();
    }
    // The cast holds because SetUp put a LoggingRI8 in the engine pointer; a test that replaces
    // the engine must keep to that type.
    LoggingRI8 *Engine() { return static_cast<LoggingRI8 *>(engine.get()); }
    BlinkController *C() { return static_cast<BlinkController *>(controller.get()); }
    const RI8 *E() { return engine.get(); }

    // The arm mask and the engine's masks as a test wants them, with no
    // engine call logged for the set-up.
    void Arming(const std::vector<int> &armed, const std::vector<int> &recording, const std::vector<int> &monitored)
    {
        // Writes the double's record and monitor masks directly, so a test can begin with tracks
        // already recording without having to punch them in.
        Engine()->Masks(Tracks(recording), Tracks(monitored));
        LogicalChannelMask a = Logical(armed);
        // Arms through the real command, which may call the engine, hence the cleared log at the
        // end. Anything a test does to the engine after Arming counts in its expected log.
        ASSERT_EQ(controller->MultiTrackMonitor(&a, 0), err::NoError);
        ASSERT_EQ(controller->ArmMask(), Tracks(armed));
        Engine()->ClearLog();
    }
    int LastLight(unsigned key)
    {
        // Stays -1 when the key's light was never switched, so an expected 0 proves that it was
        // really turned off. With several calls the last one wins.
        int on = -1;
        for (const auto &c : controller->Calls())
            if (c.name == "ButtonLight" && c.words[0] == key)
                on = int(c.words[1]);
        return on;
    }
    // Not owned through this pointer: Grafix::Quit in TearDown ends it.
    Grafix *grafix = nullptr;
    morva::test::RecordingScreen views;
};

// ---- the arm key ---------------------------------------------------------------

constexpr int kKey = 2;    // the track whose key is pressed
constexpr int kOther = 7;  // another armed track
// The punch range. kInside lies between the two marks (96000 < 120000 < 192000), and kBeforeIn is
// ahead of both.
constexpr long long kIn = 96000, kOut = 192000;
constexpr long long kBeforeIn = 0, kInside = 120000;

// One press of the arm key on track kKey per row. In play it punches in when the mode is record,
// the tape runs forward and, with auto punch on, the position is inside the range; otherwise it
// just toggles the arm.
TEST_F(ArmingTest, ArmKeyTable)
{
    using S = Controller::StateType;
    struct Row {
        const char *what;
        S state;
        // armMode is 1 for record mode and 0 for ready mode; direction is 1 for forward and 0 for
        // reverse; the other three are plain on/off flags.
        int armMode, direction, autoPunch, autoInput, blink;
        long long position;
        // The state before the press. The row's monitored tracks are what the engine is given, not
        // what is expected afterwards.
        std::vector<int> armed, recording, monitored;
        // The whole expected log, in order. "Arm" is followed by the recording mask and then the
        // monitoring mask, so an empty first mask means monitoring without recording. "PunchIn"
        // and "PunchOut" give a mask and the sample offset it is scheduled for.
        std::vector<std::string> engine;
        S stateAfter;
        // Punching in keeps an armed track armed, so this can be 1 although the key was pressed on
        // an armed track.
        int keyArmedAfter;
    };
    const std::string none = H({});
    const std::vector<Row> rows = {
        {"play fwd, record mode: armed, not recording, punches in",
         S::Playing,
         1,
         1,
         0,
         0,
         0,
         kInside,
         {kKey},
         {},
         {kKey},
         {"Arm " + H({kKey}) + " " + H({kKey}) + " now"},
         S::Recording,
         1},
        {"record fwd, record mode: a recording track is disarmed",
         S::Recording,
         1,
         1,
         0,
         0,
         0,
         kInside,
         {kKey, kOther},
         {kKey, kOther},
         {kKey, kOther},
         {"Arm " + H({kOther}) + " " + H({kOther}) + " now"},
         S::Recording,
         0},
        {"record: disarming the last recording track ends the recording",
         S::Recording,
         1,
         1,
         0,
         0,
         0,
         kInside,
         {kKey},
         {kKey},
         {kKey},
         {"Arm " + none + " " + none + " now", "CancelAutoPunch"},
         S::Playing,
         0},
        {"play reverse, record mode: armed only toggles",
         S::Playing,
         1,
         0,
         0,
         0,
         0,
         kInside,
         {kKey},
         {},
         {kKey},
         {"Arm " + none + " " + none + " now"},
         S::Playing,
         0},
        {"play reverse, record mode: unarmed only toggles",
         S::Playing,
         1,
         0,
         0,
         0,
         0,
         kInside,
         {},
         {},
         {},
         {"Arm " + none + " " + H({kKey}) + " now"},
         S::Playing,
         1},
        {"play fwd, ready mode: armed only toggles",
         S::Playing,
         0,
         1,
         0,
         0,
         0,
         kInside,
         {kKey},
         {},
         {kKey},
         {"Arm " + none + " " + none + " now"},
         S::Playing,
         0},
        {"play fwd, ready mode: unarmed only toggles",
         S::Playing,
         0,
         1,
         0,
         0,
         0,
         kInside,
         {},
         {},
         {},
         {"Arm " + none + " " + H({kKey}) + " now"},
         S::Playing,
         1},
        {"play fwd, record mode: unarmed drops into record",
         S::Playing,
         1,
         1,
         0,
         0,
         0,
         kInside,
         {},
         {},
         {},
         {"Arm " + H({kKey}) + " " + H({kKey}) + " now"},
         S::Recording,
         1},
        {"auto punch before mark-in: arming sends only the arm command",
         S::Playing,
         1,
         1,
         1,
         0,
         0,
         kBeforeIn,
         {},
         {},
         {},
         {"Arm " + none + " " + H({kKey}) + " now"},
         S::Playing,
         1},
        {"auto punch before mark-in: armed is disarmed",
         S::Playing,
         1,
         1,
         1,
         0,
         0,
         kBeforeIn,
         {kKey},
         {},
         {kKey},
         {"Arm " + none + " " + none + " now"},
         S::Playing,
         0},
        {"auto punch inside the range: drops in and schedules the punch-out",
         S::Playing,
         1,
         1,
         1,
         0,
         0,
         kInside,
         {},
         {},
         {},
         {"Arm " + H({kKey}) + " " + H({kKey}) + " now", "PunchOut " + H({kKey}) + " @192000"},
         S::Recording,
         1},
        {"auto punch inside the range with auto input: punch-out leaves nothing monitoring",
         S::Playing,
         1,
         1,
         1,
         1,
         0,
         kInside,
         {},
         {},
         {},
         {"Arm " + H({kKey}) + " " + H({kKey}) + " now", "PunchOut " + none + " @192000"},
         S::Recording,
         1},
        {"blinking record before mark-in schedules the punch of the armed tracks",
         S::Recording,
         0,
         1,
         1,
         0,
         1,
         kBeforeIn,
         {kOther},
         {},
         {kOther},
         {"Arm " + none + " " + H({kOther}) + " now", "PunchIn " + H({kKey, kOther}) + " @96000",
          "PunchOut " + H({kKey, kOther}) + " @192000"},
         S::Recording,
         1},
        {"record, ready mode: the new track monitors while the others record",
         S::Recording,
         0,
         1,
         0,
         0,
         0,
         kInside,
         {kOther},
         {kOther},
         {kOther},
         {"Arm " + H({kOther}) + " " + H({kKey, kOther}) + " now"},
         S::Recording,
         1},
        {"record, ready mode, auto input, not blinking: armed only",
         S::Recording,
         0,
         1,
         0,
         1,
         0,
         kInside,
         {kOther},
         {kOther},
         {kOther},
         {},
         S::Recording,
         1},
        {"stopped: arming monitors the track",
         S::Stopped,
         1,
         1,
         0,
         0,
         0,
         kInside,
         {},
         {},
         {},
         {"Arm " + none + " " + H({kKey}) + " now"},
         S::Stopped,
         1},
    };
    for (const Row &r : rows) {
        // All rows share one controller, so every preference is written for every row, zeros
        // included; otherwise a flag from an earlier row would carry over.
        Prefs *prefs = controller->Prefs();
        prefs->ArmMode(r.armMode);
        prefs->AutoPunchFlag(r.autoPunch);
        prefs->AutoInputFlag(r.autoInput);
        Engine()->engineDirection = r.direction;
        // Stopped first, so the marks, position and arming below are set with no transport state
        // left from the row before.
        controller->State(Controller::Stopped, 0);
        controller->MarkIn(SampleNumber::Invalid());
        controller->MarkOut(SampleNumber::Invalid());
        // A row that ends a recording sets this mark. Clearing it keeps that value from passing
        // for the result of a later row.
        controller->MarkRecOut(SampleNumber::Invalid());
        controller->MarkIn(At(kIn));
        controller->MarkOut(At(kOut));
        controller->CurSample(At(r.position));
        // The engine's position is moved along with the controller's, so both tell the same place
        // whichever is asked.
        Engine()->hardwareSample = At(r.position);
        (void)Engine()->CancelAutoPunch();
        C()->Blink(r.blink);
        // Comes after the cancel above and clears the log, so that call does not show up in the
        // row's expected lines.
        Arming(r.armed, r.recording, r.monitored);
        // Set last, so the arming above ran while stopped and could not itself punch in or end a
        // recording.
        controller->State(r.state, 0);

        EXPECT_EQ(controller->TrackArm(kKey), err::NoError) << r.what;
        // Compares the full list, so an extra call or a changed order fails as well as a missing
        // one.
        EXPECT_EQ(Engine()->Log(), r.engine) << r.what;
        EXPECT_EQ(controller->State(), r.stateAfter) << r.what;
        EXPECT_EQ(controller->Arm(kKey), r.keyArmedAfter) << r.what;
        // Picks out the case where disarming the last recording track ended the recording. With
        // the position at 120000 the mark must be kZero + 120000.
        if (r.state == S::Recording && r.stateAfter == S::Playing) {
            // The automatic mark-out at the position, and the punch-out
            // of the play state.
            EXPECT_EQ(controller->MarkRecOut().Sample(), kZero + r.position) << r.what;
            EXPECT_EQ(controller->BlinkRecordFlag(), 0) << r.what;
        }
    }
}

TEST_F(ArmingTest, ArmKeyIsRefusedForRecordSafeLinkedOfflineAndAbsentTracks)
{
    // The test never hands this object to the controller, yet expects keys to reach it: a link
    // unit takes part just by existing, until it goes out of scope.
    ArmLink link;
    link.slaveFrom = 40;
    // Track 4 is installed but offline and track 20 is online but not installed, so each refused
    // case has a single reason.
    Engine()->InstalledAudio(Tracks({0, 1, 2, 3, 4, 5}));
    controller->OfflineMask(Tracks({4}));
    struct Case {
        const char *what;
        int track;
        // All four cases are offered to the link, refused ones too: the link is asked before the
        // offline and hardware checks decide.
        bool offeredToLink, arms;
    } cases[] = {
        {"a track of this unit", 1, true, true},
        {"a linked slave's track", 41, true, false},
        {"an offline track", 4, true, false},
        {"a track not in the hardware", 20, true, false},
    };
    for (const auto &c : cases) {
        link.offered.clear();
        Engine()->ClearLog();
        // A refusal is not an error: the call still returns NoError, and it shows in the arm mask
        // and the empty engine log instead.
        EXPECT_EQ(controller->TrackArm(c.track), err::NoError) << c.what;
        EXPECT_EQ(!link.offered.empty(), c.offeredToLink) << c.what;
        EXPECT_EQ(controller->Arm(c.track), c.arms ? 1 : 0) << c.what;
        EXPECT_EQ(Engine()->Log().empty(), !c.arms) << c.what;
    }
    // The input key is the arm key.
    EXPECT_EQ(controller->TrackInput(1), err::NoError);
    // The first case left track 1 armed, so one press of the input key turns it off.
    EXPECT_EQ(controller->Arm(1), 0);
}

// ---- arm all, record safe, clear ------------------------------------------------

TEST_F(ArmingTest, ArmAllArmsTheAvailableTracksAndAgainDisarmsThemAll)
{
    Engine()->InstalledAudio(Tracks({0, 1, 2, 3}));
    controller->OfflineMask(Tracks({3}));
    Engine()->ClearLog();  // the start-up's recalls
    EXPECT_EQ(controller->ArmAll(), err::NoError);
    // Track 3 is installed but offline, so it is left out.
    EXPECT_EQ(controller->ArmMask(), Tracks({0, 1, 2}));
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({}) + " " + H({0, 1, 2}) + " now"});
    Engine()->ClearLog();
    // The same call again: with every available track armed already, it disarms them.
    EXPECT_EQ(controller->ArmAll(), err::NoError);
    EXPECT_TRUE(controller->ArmMask().IsZero());
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({}) + " " + H({}) + " now"});

    // In record, disarming them all ends the recording: the auto punch is
    // cancelled, the transport plays on and the mark-out is set.
    controller->CurSample(At(4800));
    Arming({0, 1, 2}, {0, 1, 2}, {0, 1, 2});
    C()->Blink(1);
    controller->State(Controller::Recording, 0);
    EXPECT_EQ(controller->ArmAll(), err::NoError);
    EXPECT_TRUE(controller->ArmMask().IsZero());
    EXPECT_EQ(controller->State(), Controller::Playing);
    EXPECT_EQ(controller->BlinkRecordFlag(), 0);
    EXPECT_EQ(controller->MarkRecOut().Sample(), kZero + 4800);
    // Here the cancel comes before the arm command, while the arm key sends them the other way
    // round. The comparison keeps the order, so the two paths must not be swapped.
    EXPECT_EQ(Engine()->Log(), (std::vector<std::string>{"CancelAutoPunch", "Arm " + H({}) + " " + H({}) + " now"}));

    // Rolling forward in play with the record arm mode, every track drops
    // into record.
    controller->Prefs()->ArmMode(1);
    Engine()->ClearLog();
    // The transport still plays from the step above and nothing is armed, so this press both arms
    // and punches in.
    EXPECT_EQ(controller->ArmAll(), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Recording);
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({0, 1, 2}) + " " + H({0, 1, 2}) + " now"});
}

TEST_F(ArmingTest, RecordSafeSavesAndRestoresTheArmMaskAndWhileRecordingOnlyTheFlag)
{
    RovazUriz link;
    // Tracks 1 and 4 are the mask that record safe must put aside now and bring back unchanged
    // later.
    Arming({1, 4}, {}, {1, 4});
    EXPECT_EQ(controller->RecSafeFlag(1), err::NoError);
    EXPECT_EQ(controller->RecSafeFlag(), 1);
    EXPECT_TRUE(controller->ArmMask().IsZero());
    EXPECT_EQ(LastLight(82), 1);
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({}) + " " + H({}) + " now"});
    auto sent = link.Parameters();
    // A fatal check, because the next lines index the list and would read past its end if fewer
    // were sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].number, 16);
    EXPECT_EQ(sent[1].number, 17);

    // Safe: the arm key, multi-track arm and arm all do nothing, and the
    // log says why once, not for every key.
    Engine()->ClearLog();
    LogicalChannelMask some = Logical({5, 6});
    {
        // Lives just for this block, so the count covers these four refused calls and nothing
        // before or after them.
        morva::test::LogCapture log;
        EXPECT_EQ(controller->TrackArm(2), err::NoError);
        EXPECT_EQ(controller->MultiTrackArm(&some, 2), err::NoError);
        EXPECT_EQ(controller->ArmAll(), err::NoError);
        EXPECT_EQ(controller->TrackArm(3), err::NoError);
        EXPECT_EQ(log.Count("Record safe is on"), 1) << log.Text();
    }
    EXPECT_TRUE(controller->ArmMask().IsZero());
    EXPECT_TRUE(Engine()->Log().empty());

    // Off restores exactly the old mask and re-arms the engine.
    EXPECT_EQ(controller->RecSafeFlag(0), err::NoError);
    EXPECT_EQ(controller->ArmMask(), Tracks({1, 4}));
    // The transport is stopped, so the restored tracks come back as monitored and not as
    // recording.
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({}) + " " + H({1, 4}) + " now"});
    EXPECT_EQ(LastLight(82), 0);

    // On while recording: the recording and the arm mask stay.
    Arming({1}, {1}, {1});
    controller->State(Controller::Recording, 0);
    EXPECT_EQ(controller->RecSafeFlag(1), err::NoError);
    EXPECT_EQ(controller->RecSafeFlag(), 1);
    EXPECT_EQ(controller->ArmMask(), Tracks({1}));
    EXPECT_EQ(controller->State(), Controller::Recording);
    // An empty log shows that the engine was not told to disarm, so track 1 goes on recording
    // under the new flag.
    EXPECT_TRUE(Engine()->Log().empty());
    EXPECT_EQ(LastLight(82), 1);
}

TEST_F(ArmingTest, TrackArmRecallFollowsTheSongAndClearAlwaysDoes)
{
    // Track 9 is never armed in this test, so finding it later proves that the song's mask was not
    // written.
    controller->Song()->ArmedTrackMask(Logical({9}));
    EXPECT_EQ(controller->TrackArm(3), err::NoError);
    EXPECT_EQ(controller->Song()->ArmedTrackMask(), Logical({9})) << "no recall: the song keeps its mask";
    EXPECT_EQ(controller->DirtyMask(), 0);

    controller->Prefs()->TrackArmRecallFlag(1);
    EXPECT_EQ(controller->TrackArm(5), err::NoError);
    // The song takes the whole arm mask, not just the key pressed: track 3 is still armed from
    // before, and track 9 is gone.
    EXPECT_EQ(controller->Song()->ArmedTrackMask(), Logical({3, 5}));
    EXPECT_EQ(controller->DirtyMask() & 1, 1);

    // With the recall off an arm key would leave the song alone, so the emptied mask below shows
    // that RecClear does not ask for this flag.
    controller->Prefs()->TrackArmRecallFlag(0);
    EXPECT_EQ(controller->SaveState(0), err::NoError);
    EXPECT_EQ(controller->RecClear(), err::NoError);
    EXPECT_TRUE(controller->ArmMask().IsZero());
    EXPECT_TRUE(controller->Song()->ArmedTrackMask().IsZero());
    EXPECT_EQ(controller->DirtyMask() & 1, 1);
}

// ---- many tracks and monitoring ----------------------------------------------------

TEST_F(ArmingTest, MultiTrackArmDropsOfflineTracksAndResetsOnlyNewPeaks)
{
    Arming({1}, {}, {1});
    // Every track gets a peak first, so a reset to 0 can be told from a level that was never set.
    for (int t = 0; t < 6; ++t)
        grafix->UpdatePeakLevel(t, 1000);
    controller->OfflineMask(Tracks({3}));
    LogicalChannelMask want = Logical({1, 2, 3});
    EXPECT_EQ(controller->MultiTrackArm(&want, 3), err::NoError);
    // The offline track is dropped from {1, 2, 3} without failing the call, and the rest are
    // armed.
    EXPECT_EQ(controller->ArmMask(), Tracks({1, 2}));
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({}) + " " + H({1, 2}) + " now"});
    EXPECT_EQ(views.page.PeakLevel(1), 1000) << "armed before";
    EXPECT_EQ(views.page.PeakLevel(2), 0) << "newly armed";
    EXPECT_EQ(views.page.PeakLevel(3), 1000) << "offline, left unarmed";

    // In record without a blinking record the wanted tracks punch in at once.
    Arming({1}, {1}, {1});
    controller->State(Controller::Recording, 0);
    want = Logical({2});
    EXPECT_EQ(controller->MultiTrackArm(&want, 1), err::NoError);
    // The wanted mask replaces the old one: track 1 was recording and is missing from both masks,
    // so it drops out as track 2 punches in.
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({2}) + " " + H({2}) + " now"});
}

TEST_F(ArmingTest, MonitorInputsAndAutoInput)
{
    Engine()->InstalledAudio(Tracks({0, 1, 2}));
    Engine()->ClearLog();  // the start-up's recalls
    // Armed tracks asked for, none armed: 1 and nothing commanded.
    EXPECT_EQ(controller->MonitorInputsFlag(1, 0), err::CommandRefused);
    EXPECT_TRUE(Engine()->Log().empty());
    // With 1 as the second argument the call does not depend on armed tracks, so it succeeds where
    // the one above was refused.
    EXPECT_EQ(controller->MonitorInputsFlag(1, 1), err::NoError);
    // The engine is told that nothing is monitored although track 2 is armed, so switching the
    // inputs on has something to send.
    Arming({2}, {}, {});
    EXPECT_EQ(controller->MonitorInputsFlag(1, 0), err::NoError);
    EXPECT_EQ(controller->MonitorInputsFlag(0, 0), err::NoError);
    std::vector<std::string> expect = {"Arm " + H({}) + " " + H({2}) + " now"};
    EXPECT_EQ(Engine()->Log(), expect);  // the normal monitoring was already in place

    // Auto input: the light and the preference; in record only the
    // recording tracks monitor.
    RovazUriz link;
    Arming({1, 2}, {1}, {1, 2});
    controller->State(Controller::Recording, 0);
    EXPECT_EQ(controller->AutoInputFlag(1), err::NoError);
    EXPECT_EQ(controller->Prefs()->AutoInputFlag(), 1);
    EXPECT_EQ(LastLight(65), 1);
    // Uses at, which throws when nothing was sent, so a missing parameter fails the test instead
    // of reading past the end.
    EXPECT_EQ(link.Parameters().at(0).number, 12);
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({1}) + " " + H({1}) + " now"});
    Engine()->ClearLog();
    EXPECT_EQ(controller->AutoInputFlag(0), err::NoError);
    // Tracks 1 and 2 are armed and track 1 records. Auto input narrowed the monitoring to {1};
    // turning it off brings track 2 back while the recording mask stays {1}.
    EXPECT_EQ(Engine()->Log(), std::vector<std::string>{"Arm " + H({1}) + " " + H({1, 2}) + " now"});

    EXPECT_EQ(controller->SuperReclaimFlag(1), err::NoError);
    EXPECT_EQ(controller->Prefs()->SuperReclaimFlag(), 1);
}

TEST_F(ArmingTest, ArmStatusTakesTheUpperMonitorTracksFromTheArmCopyWithoutAutoInput)
{
    ArmLink link;
    link.slaveActive = true;
    link.slaveArmed = 0x000003;      // slave tracks 1 and 2 armed: tracks 25, 26
    link.slaveRecording = 0x000001;  // slave track 1 records: track 25
    controller->Prefs()->AutoInputFlag(0);
    Arming({0}, {}, {0});
    LogicalChannelMask armed, monitored;
    controller->GetArmStatus(&armed, &monitored);
    // These masks count from 0, so the tracks called 25 and 26 above are 24 and 25 here; track 0
    // is this unit's own.
    EXPECT_EQ(armed, Logical({0, 24, 25}));
    EXPECT_EQ(monitored, Logical({0, 24, 25}));
    controller->Prefs()->AutoInputFlag(1);
    controller->GetArmStatus(&armed, &monitored);
    // With auto input on, the slave's part comes from its recording mask, which has bit 0 alone,
    // so track 25 drops out. Track 0 is not recording and still stays, since it belongs to this
    // unit.
    EXPECT_EQ(monitored, Logical({0, 24}));
}

// ---- bad track numbers ------------------------------------------------------------

TEST_F(ArmingTest, BadTrackNumbersThroughEveryTrackSenderChangeNothing)
{
    ArmLink link;
    struct Sender {
        const char *name;
        // The senders take different arguments, so each is wrapped to take just the track.
        std::function<int(int)> send;
        // SetTrackSolo hands back 32767 for a bad track and the others 0, so callers cannot test
        // for one common refusal value.
        int result;  // as the sender hands it back
    } senders[] = {
        {"TrackArm", [&](int t) { return controller->TrackArm(t); }, 0},
        {"TrackInput", [&](int t) { return controller->TrackInput(t); }, 0},
        {"SetTrackSolo", [&](int t) { return controller->SetTrackSolo(t, 1); }, 32767},
        {"SetZoomTrackSolo", [&](int t) { return controller->SetZoomTrackSolo(t, 1); }, 0},
        {"SetTrackEdit", [&](int t) { return controller->SetTrackEdit(t); }, 0},
    };
    // The values are one below the range, the first past its end, one far outside, and the largest
    // int, where adding 1 for a track counted from 1 would overflow.
    for (const auto &s : senders)
        for (int track : {-1, 48, 1000, 0x7fffffff}) {
            Engine()->ClearLog();
            // Both logs are emptied on each pass, so a call made for one track number is not
            // blamed on the next.
            controller->ClearCalls();
            EXPECT_EQ(s.send(track), s.result) << s.name << " " << track;
            EXPECT_TRUE(controller->ArmMask().IsZero()) << s.name << " " << track;
            EXPECT_TRUE(controller->SoloMask().IsZero()) << s.name << " " << track;
            EXPECT_TRUE(controller->ZoomSoloMask().IsZero()) << s.name << " " << track;
            EXPECT_TRUE(controller->PhysEditMask().IsZero()) << s.name << " " << track;
            EXPECT_TRUE(Engine()->Log().empty()) << s.name << " " << track;
            // Unlike an offline or absent track, a number out of range is not even offered to the
            // link, so the range is checked first.
            EXPECT_TRUE(link.offered.empty()) << s.name << " " << track;
            EXPECT_EQ(controller->Calls().size(), 0u) << s.name << " " << track;
            // The getters are asked with the same bad number: they must cope with it too and give
            // 0.
            EXPECT_EQ(controller->Arm(track) + controller->Solo(track) + controller->ZoomSolo(track) +
                          controller->Offline(track),
                      0);
        }
}

}  // namespace
}  // namespace controltest
