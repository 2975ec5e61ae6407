// The macro recorder and player against a port double: how a page's text
// is classified, what a recording stores (the first "CANCEL" dropped, a
// page's text placed before its key, a value page's text in place of the
// typed keys), and how playback returns to the root page, searches menus,
// arms tracks and gives up on a jammed dialog queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/KeylogManager.h"
#include "control/MacroEvent.h"
#include "control/MacroManager.h"
#include "control/MacroPortDouble.h"
#include "control/MacroReplay.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "support/LogCapture.h"

namespace {

using macrotest::PortDouble;

// Button numbers as they travel in events. The tests feed them in through HandleEvent, and the
// same numbers come back in port.Presses() when the manager or the replay sends keys.
constexpr unsigned kCancel = 102, kEnter = 99, kMenuPrev = 97, kUp = 62, kDown = 63, kRight = 101;
constexpr unsigned kPlay = 49, kTrack3 = 3;
// Keys count macros from 1, MacroAt and IsMacroRecording from 0, so Macro 2 is index 1 in the
// checks below.
constexpr unsigned kMacro2 = 396, kRecordMacro2 = 404;

// A plain copy of one macro event, so that a whole recording can be compared with a literal list
// through the defaulted ==.
struct Stored {
    unsigned key;
    int type;
    std::string text;
    bool operator==(const Stored &) const = default;
};

// An event without a text gives a null pointer, which std::string must not be built from. It
// becomes "", so a missing text and an empty one compare equal here.
std::vector<Stored> StoredOf(const Macro &m)
{
    std::vector<Stored> out;
    for (const MacroEvent &e : m.Events())
        out.push_back({e.Key(), e.Type(), e.Text() ? e.Text() : ""});
    return out;
}

// The port is plugged in through a static call and belongs to the fixture, so TearDown unplugs it
// before the members are destroyed. Event type 1 is a press, 2 a release and 6 a page's text,
// which carries key 0.
class MacroTest : public ::testing::Test {
protected:
    void SetUp() override { MacroManager::Port(&port); }
    void TearDown() override { MacroManager::Port(nullptr); }
    void Press(unsigned key) { macros.HandleEvent(MorvaEvent(1, key, 0, 0)); }
    void Release(unsigned key) { macros.HandleEvent(MorvaEvent(2, key, 0, 0)); }
    void Tap(unsigned key)
    {
        Press(key);
        Release(key);
    }
    void Page(const char *text) { macros.HandleEvent(MorvaEvent(6, 0, 0, 0, text)); }

    PortDouble port;
    MacroManager macros;
    morva::test::LogCapture log;
};

TEST(MacroEvent, TextsAreClassifiedByTheFirstTestThatMatches)
{
    struct Case {
        const char *text;
        int type;
    } cases[] = {
        {"TrackMask:@AB.:", MacroEvent::kTrackArm},  // also holds ":" and "."
        {"LOCATE 1\n00:01:02.03", MacroEvent::kTime},
        {"TEMPO 120 BPM  4/4", MacroEvent::kTempoMap},
        {"OFFSET\nFrames-+12", MacroEvent::kFrames},
        {"DISK COPY\n  COPY ID:1 2", MacroEvent::kCopyDisk},
        {"LEVELS\nAUDIO OUT:-10", MacroEvent::kAudioLevel},
        {"DEBUG\nBUF:4 SZ 8", MacroEvent::kConfigureDebug},
        {"RECORD MODE\nARM TK:SAFE", MacroEvent::kRecordMode},
        {"SETUP\nPREFERENCES", MacroEvent::kMenuPath},
        {"", MacroEvent::kMenuPath},
    };
    // Both ways to a type must agree: the static classifier and the constructor that takes a text.
    // An event made from a text has key 0.
    for (const Case &c : cases) {
        EXPECT_EQ(MacroEvent::StringType(c.text), c.type) << c.text;
        EXPECT_EQ(MacroEvent(c.text, 0).Type(), c.type) << c.text;
        EXPECT_EQ(MacroEvent(c.text, 0).Key(), 0u);
    }
    // Holds the marks of both kinds, which pins the order of the tests: time is tried before
    // tempo.
    EXPECT_EQ(MacroEvent::StringType("TEMPO 1:2.3 BPM  4/4"), MacroEvent::kTime) << "a time with a tempo is a time";
    EXPECT_STREQ(Buttons::Name(0), "NULL");
    EXPECT_EQ(Buttons::ButtonValue("NULL"), 0u);
    // An unknown name gives 0, the same value as "NULL", so a caller can't tell the two apart by
    // the result.
    EXPECT_EQ(Buttons::ButtonValue("NO SUCH KEY"), 0u);
}

TEST_F(MacroTest, ARecordingStoresKeysWithThePagePathBeforeItsKey)
{
    Tap(kRecordMacro2);
    ASSERT_TRUE(macros.IsMacroRecording(1));
    EXPECT_EQ(port.Presses(), (std::vector<unsigned>{kCancel, kCancel})) << "two CANCELs reach the root first";
    EXPECT_EQ(log.Count("MacroManager::Recording Macro 2\n"), 1);
    Tap(kCancel);  // the first CANCEL of a recording is not stored
    Tap(kMenuPrev);
    Page("SETUP\nPREFERENCES");  // the list opened: reported before MENU/PREV's release
    Press(kEnter);
    Page("PREFERENCES\nAUTO SAVE");
    Release(kEnter);
    Tap(kCancel);  // a later CANCEL is stored
    EXPECT_FALSE(macros.Dirty());
    // The macro's own key ends the recording and is not stored. The macro turns dirty here, not
    // while keys come in.
    Tap(kMacro2);
    EXPECT_FALSE(macros.IsMacroRecording(1));
    EXPECT_TRUE(macros.Dirty());
    // A text goes in just ahead of the last stored event. The first arrives after MENU/PREV's
    // release was stored, so it lands between press and release. The second arrives when ENTER has
    // only its press stored, so it lands ahead of both.
    const std::vector<Stored> want = {
        {kMenuPrev, 1, ""}, {0, 3, "SETUP\nPREFERENCES"},
        {kMenuPrev, 2, ""}, {0, 3, "PREFERENCES\nAUTO SAVE"},
        {kEnter, 1, ""},    {kEnter, 2, ""},
        {kCancel, 1, ""},   {kCancel, 2, ""},
    };
    EXPECT_EQ(StoredOf(*macros.MacroAt(1)), want);
}

TEST_F(MacroTest, ATypedValueIsStoredAsOneTextAndARestartEmptiesTheMacro)
{
    Tap(kRecordMacro2);
    Tap(kEnter);  // opens the time page
    for (unsigned digit : {110u, 111u, 112u})
        Tap(digit);
    Press(kEnter);
    Page("LOCATE 1\n00:01:02.03");  // the page closes on ENTER with its value
    Release(kEnter);
    // None of the six digit presses and releases is left. The time text stands in their place,
    // ahead of the ENTER that closed the page.
    const std::vector<Stored> want = {
        {kEnter, 1, ""}, {kEnter, 2, ""}, {0, MacroEvent::kTime, "LOCATE 1\n00:01:02.03"},
        {kEnter, 1, ""}, {kEnter, 2, ""},
    };
    EXPECT_EQ(StoredOf(*macros.MacroAt(1)), want);

    // A text with one event stored: the text, then that key.
    Tap(kRecordMacro2);
    EXPECT_EQ(macros.MacroAt(1)->Count(), 0) << "RECORD MACRO again restarts from empty";
    Press(kMenuPrev);
    Page("SETUP\nPREFERENCES");
    // With a single event stored, the text becomes the first entry and the press moves to second
    // place.
    EXPECT_EQ(StoredOf(*macros.MacroAt(1)), (std::vector<Stored>{{0, 3, "SETUP\nPREFERENCES"}, {kMenuPrev, 1, ""}}));

    // A text as the first event is refused.
    Tap(kRecordMacro2);
    Page("SETUP\nPREFERENCES");
    EXPECT_EQ(log.Count("Macro::AddStringCommand:Not allowed as first MacroEvent!!\n"), 1);
    // The refused text leaves the macro empty, so a recording can't begin with a text that has no
    // key to stand before.
    EXPECT_EQ(macros.MacroAt(1)->Count(), 0);
}

TEST_F(MacroTest, NoRecordingStartsAndNoPlaybackRunsAwayFromTheRoot)
{
    port.root = false;  // a question that ignores CANCEL stays on top
    Tap(kRecordMacro2);
    EXPECT_FALSE(macros.IsMacroRecording(1));
    EXPECT_EQ(log.Count("Macro::StartRecordingMacro:Not at root menu... aborting macro record!\n"), 1);

    port.root = true;
    // Records a macro that holds just PLAY, for the two playbacks that follow.
    Tap(kRecordMacro2);
    Tap(kPlay);
    Tap(kMacro2);
    // Drops the CANCELs sent when the recording started, so Presses() shows the playback alone.
    port.sent.clear();
    port.root = false;
    Tap(kMacro2);
    EXPECT_EQ(port.Presses(), (std::vector<unsigned>{kCancel, kCancel})) << "nothing after the two CANCELs";
    EXPECT_EQ(log.Count("Macro::PlayMacro:Not at root menu... aborting macro play!\n"), 1);
    EXPECT_EQ(log.Count("MacroManager::ButtonPress:Playing Macro 2\n"), 1);

    port.sent.clear();
    port.root = true;
    Tap(kMacro2);
    // The playback runs inside the key's event, so all its presses are there when Tap returns.
    EXPECT_EQ(port.Presses(), (std::vector<unsigned>{kCancel, kCancel, kPlay}));
    EXPECT_FALSE(macros.IsMacroPlaying(1));
}

TEST_F(MacroTest, AJammedDialogQueueEndsThePlaybackAfterTenWaits)
{
    Tap(kRecordMacro2);
    Tap(kPlay);
    Tap(kMacro2);
    // The two CANCELs go through; then the queue stays full.
    port.onSend = [this](const MorvaEvent &) {
        // PortDouble stores the event before it calls onSend, so the count includes the press
        // being sent: one at the first CANCEL, two at the second, and from then on the queue is
        // full.
        port.full = port.Presses().size() >= 2;
        return true;
    };
    // Without this the recording's two CANCELs would count too, and the queue would fill at the
    // playback's first key.
    port.sent.clear();
    Tap(kMacro2);
    EXPECT_EQ(log.Count("MacroManager waiting for DialogManager queue to open up\n"), 10);
    EXPECT_EQ(port.controllerWaits, 10) << "each round asks the controller";
    EXPECT_EQ(log.Count("PLAY press jammed... aborting button press!\n"), 1);
    EXPECT_EQ(port.Presses(), (std::vector<unsigned>{kCancel, kCancel}));
    EXPECT_EQ(log.Count("Macro::PlayMacro:Macro failed to play MacroEvent!\n"), 1);
}

// A menu list of five entries the port walks on UP and DOWN presses (no
// wrap at either end).
struct ListPort : PortDouble {
    // start is the index of the entry shown first. Both hooks capture this, so a ListPort must not
    // be copied or moved: the copy's hooks would still work on the old object.
    explicit ListPort(int start) : at(start)
    {
        onSend = [this](const MorvaEvent &e) {
            if (e.Type() == 1 && e.Button() == kUp && at > 0)
                --at;
            if (e.Type() == 1 && e.Button() == kDown && at < 4)
                ++at;
            return true;
        };
        published = [this] { return Top{false, entries[at]}; };
    }
    const char *entries[5] = {"MENU\nA", "MENU\nB", "MENU\nC", "MENU\nD", "MENU\nE"};
    int at;
};

TEST(MacroReplay, SearchMenuFindsEntriesAboveAndBelowAndNamesWhatItFound)
{
    struct Case {
        int start;
        const char *want;
        bool found;
    } cases[] = {{3, "MENU\nA", true}, {1, "MENU\nE", true}, {2, "MENU\nC", true}, {2, "MENU\nX", false}};
    for (const Case &c : cases) {
        // A new capture for each case, so the counts of 1 below can't include lines from an
        // earlier search.
        morva::test::LogCapture log;
        ListPort port(c.start);
        MacroReplay replay(&port);
        EXPECT_EQ(replay.SearchMenu(c.want) == err::NoError, c.found) << c.want;
        // A failed search leaves the list on its last entry: looking for X from index 2 ends on E,
        // which the log then names.
        EXPECT_EQ(port.Published().path, c.found ? c.want : "MENU\nE") << c.want;
        if (!c.found) {
            EXPECT_EQ(log.Count("MacroEvent::SearchMenu:Did not find *MENU\nX*\n"), 1) << log.Text();
            EXPECT_EQ(log.Count("MacroEvent::SearchMenu:Found *MENU\nE* instead\n"), 1) << log.Text();
        }
    }
}

TEST(MacroReplay, ArmTracksSendsOnlyTheTracksThatDiffer)
{
    // Tracks 1, 7 and 48 recorded; the page shows tracks 1 and 2.
    const char recorded[] = {'T',  'r',  'a',  'c',  'k',  'M',  'a',  's',  'k', ':',
                             0x41, 0x41, 0x40, 0x40, 0x40, 0x40, 0x40, 0x60, 0};
    std::string shown = "TrackMask:";
    // Each character after the ten of the prefix holds six tracks in its low bits on top of 0x40,
    // so 0x43 is tracks 1 and 2.
    shown += std::string{char(0x43), 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
    PortDouble port;
    port.onSend = [&](const MorvaEvent &e) {
        if (e.Type() == 1 && e.Button() >= 1 && e.Button() <= 48) {
            const unsigned t = e.Button() - 1;
            // Flips one track as the page would. Key 48 gives t = 47, character 10 + 7 = 17, bit
            // 5, so 0x40 becomes 0x60.
            shown[10 + t / 6] = char(shown[10 + t / 6] ^ (1 << (t % 6)));
        }
        return true;
    };
    port.published = [&] { return MacroPort::Top{false, shown}; };
    MacroReplay replay(&port);
    EXPECT_EQ(replay.ArmTracks(recorded), err::NoError);
    // RIGHT comes first. Track 1 is set in both masks and is not sent; track 2 is sent to switch
    // it off, 7 and 48 to switch them on.
    EXPECT_EQ(port.Presses(), (std::vector<unsigned>{kRight, 2, 7, 48}));
    EXPECT_EQ(shown, recorded);
}

TEST_F(MacroTest, KeyLightsCountRecordingAndPlaying)
{
    Tap(kRecordMacro2);
    Tap(403);  // RECORD MACRO 1 too
    EXPECT_EQ(macros.IsMacroRecording(), 2);
    EXPECT_TRUE(macros.IsMacroRecording(0));
    Tap(kTrack3);
    // Two recordings run side by side and each stores the press and the release. Macro 2 also
    // holds just two events, so the RECORD MACRO 1 key was not stored in it.
    EXPECT_EQ(macros.MacroAt(0)->Count(), 2);
    EXPECT_EQ(macros.MacroAt(1)->Count(), 2);
    EXPECT_FALSE(macros.IsMacroRecording(8));
    EXPECT_EQ(macros.IsMacroPlaying(), 0);
}

// (Moved here with the two tasks from the panel folder.)
TEST(TaskEventQueue, TheMacroAndKeylogTasksTakeTheirCopies)
{
    MacroManager macros;
    KeylogManager keylog;
    EXPECT_EQ(macros.QueueEvent(MorvaEvent(1, 49, 0, 0), 0), 1);
    EXPECT_EQ(keylog.QueueEvent(MorvaEvent(6, 0, 0, 0, "MENU"), 0), 1);
    // No loop takes events off here, so each one is still waiting in its own task's queue.
    EXPECT_EQ(macros.WaitingEvents(), 1);
    EXPECT_EQ(keylog.WaitingEvents(), 1);
}

}  // namespace
