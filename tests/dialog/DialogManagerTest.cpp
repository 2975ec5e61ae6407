// The dialog manager's event handling on the stepped tick: what reaches
// the top dialog, the copies to the macro and key-log tasks, auto-repeat,
// the folding of the second keys, the shutdown combination, record safe,
// remote commands, message pages, the nested loop of a modal question, the
// queue limits of the input sources, and the hooks on the sources' side.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogKeysFixture.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "dialog/DialogShells.h"
#include "dialog/QuitDialog.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "panel/ShellHooks.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/RecordingPageView.h"

using namespace panelkey;

namespace {

constexpr unsigned kListDebug = 179, kDigit5 = 114, kTrack3 = 3, kTrack30 = 30;

// A dialog that writes down every call it gets: "P<key>" and "R<key>"
// ("*" marks a repeated press), "W<movement>,<counter>", "S<event>,<pos>",
// "T" for a tick.
class Probe : public Dialog {
public:
    explicit Probe(std::vector<std::string> *calls, int level = 0) : Dialog(level, 0, 0), calls(calls) {}
    int ButtonPress(unsigned key) override
    {
        const bool repeat = theDialogManager && theDialogManager->RepeatFlag();
        calls->push_back((repeat ? "*P" : "P") + std::to_string(key));
        return 0;
    }
    int ButtonRelease(unsigned key) override
    {
        calls->push_back("R" + std::to_string(key));
        return 0;
    }
    int Wheel(int movement, unsigned counter) override
    {
        calls->push_back("W" + std::to_string(movement) + "," + std::to_string(counter));
        return 0;
    }
    int Strip(unsigned event, unsigned position) override
    {
        calls->push_back("S" + std::to_string(event) + "," + std::to_string(position));
        return 0;
    }
    int Tick() override
    {
        calls->push_back("T");
        return 0;
    }

private:
    std::vector<std::string> *calls;
};

class DialogManagerTest : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        macros = std::make_unique<MacroManager>();
        keylog = std::make_unique<KeylogManager>();
        Open(new Probe(&calls));
    }
    void TearDown() override
    {
        // The controller's animator lights the macro keys until the
        // controller is gone.
        dialogtest::DialogKeysTest::TearDown();
        macros.reset();
        keylog.reset();
    }
    // The calls the probe got since the last look.
    std::vector<std::string> Calls()
    {
        auto seen = calls;
        calls.clear();
        return seen;
    }
    int Queue(const MorvaEvent &event, int limit) { return manager->QueueEvent(event, limit); }

    std::vector<std::string> calls;
    std::unique_ptr<MacroManager> macros;
    std::unique_ptr<KeylogManager> keylog;
};

using Seen = std::vector<std::string>;

TEST_F(DialogManagerTest, AHeldKeyPressedAgainReachesTheMacroRecorderButNotTheDialog)
{
    macros->MacroRecording(0, true);
    Press(kLetterA);
    Press(kLetterA);
    EXPECT_EQ(Calls(), (Seen{"P119"}));
    EXPECT_EQ(macros->WaitingEvents(), 2);
    Release(kLetterA);
    EXPECT_EQ(Calls(), (Seen{"R119"}));
    // A second release of a key no longer held goes nowhere.
    Release(kLetterA);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(macros->WaitingEvents(), 4);
}

TEST_F(DialogManagerTest, AHeldUpRepeatsOnTheFifteenthTickThenEverySecondUntilAnotherKey)
{
    Press(kUp);
    Calls();
    Tick(14);
    for (const auto &c : Calls())
        EXPECT_EQ(c, "T");
    Tick(1);
    EXPECT_EQ(Calls(), (Seen{"*P62", "T"}));  // the repeat, then the dialog's tick
    Tick(4);
    EXPECT_EQ(Calls(), (Seen{"T", "*P62", "T", "T", "*P62", "T"}));
    EXPECT_FALSE(manager->RepeatFlag());
    Press(kLetterA);
    Tick(6);
    EXPECT_EQ(Calls(), (Seen{"P119", "T", "T", "T", "T", "T", "T"}));
}

TEST_F(DialogManagerTest, FastValueRisesEverySixtyOneTicksOfRepeatingUpToTheLimit)
{
    Press(kDown);
    struct Step {
        int ticks;   // ticks of repeating so far
        int limit;   // FastValue's argument
        long value;  // what it gives
    };
    const Step steps[] = {{0, 9, 1},           {60, 9, 1},           {61, 9, 10},          {61, 0, 1},    {122, 9, 100},
                          {548, 9, 100000000}, {549, 9, 1000000000}, {900, 9, 1000000000}, {900, 3, 1000}};
    int done = 0;
    for (const Step &s : steps) {
        Tick(s.ticks - done);
        done = s.ticks;
        EXPECT_EQ(manager->FastValue(s.limit), s.value) << s.ticks << " ticks, limit " << s.limit;
    }
    Release(kDown);
    EXPECT_EQ(manager->FastValue(9), 1);
}

TEST_F(DialogManagerTest, SecondKeysFoldExceptDuringTheKeyTestAndLinkAcceptTakesTheEnterRelease)
{
    Tap(kEnter2);
    EXPECT_EQ(Calls(), (Seen{"P99", "R99"}));
    DIALOG_sessionControllerTestFlag = 1;
    Tap(kEnter2);
    DIALOG_sessionControllerTestFlag = 0;
    EXPECT_EQ(Calls(), (Seen{"P547", "R547"}));

    Press(kLinkAccept);
    Press(kEnter);
    Release(kEnter);
    EXPECT_EQ(Calls(), (Seen{"P174", "P99", "R174"}));
    // ENTER is still held until released without LINK ACCEPT.
    EXPECT_TRUE(manager->IsButtonPressed(kEnter));
}

TEST_F(DialogManagerTest, TheFourKeysOpenTheShutdownPageWhichGetsTheLastOfThem)
{
    Press(kTrack1);
    Press(2);
    Press(kRewindFP);
    EXPECT_EQ(Calls(), (Seen{"P1", "P2", "P59"}));
    Press(kFastFwd);
    EXPECT_TRUE(Calls().empty());
    ASSERT_NE(dynamic_cast<ShutdownDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Lcd(0), "SYSTEM SHUTDOWN ");
    EXPECT_EQ(Lcd(1), "PROCEED? NO YES ");
    // The releases leave it; ENTER on NO closes it.
    for (unsigned key : {unsigned(kFastFwd), unsigned(kRewindFP), 2u, unsigned(kTrack1)})
        Release(key);
    EXPECT_NE(dynamic_cast<ShutdownDialog *>(manager->CurDialog()), nullptr);
    Tap(kEnter);
    EXPECT_EQ(dynamic_cast<ShutdownDialog *>(manager->CurDialog()), nullptr);
}

TEST_F(DialogManagerTest, ARecordSwallowedByRecordSafeReachesNoCopyEither)
{
    macros->MacroRecording(0, true);
    keylog->Active(true);
    Enter(Controller::Recording);
    (void)controller->RecSafeFlag(1);
    ASSERT_TRUE(controller->RecSafeFlag());
    Calls();
    Tap(kRecord);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(macros->WaitingEvents(), 0);
    EXPECT_EQ(keylog->WaitingEvents(), 0);
    Tap(kStopFP);
    EXPECT_EQ(Calls(), (Seen{"P58", "R58"}));
    EXPECT_EQ(macros->WaitingEvents(), 2);
    EXPECT_EQ(keylog->WaitingEvents(), 2);
}

TEST_F(DialogManagerTest, RemoteLocatesToAMissingPointOrToSampleZeroSendNothing)
{
    Enter(Controller::Stopped);
    const auto before = engine->Ops().size();
    const long beforeBlinks = BlinkOpBlock::Shown();
    manager->HandleEvent(MorvaEvent(DialogManager::kRemote, DialogManager::kRemoteLocatePoint, 4711, 0));
    manager->HandleEvent(MorvaEvent(DialogManager::kRemote, DialogManager::kRemoteLocateSample, 0, 0));
    EXPECT_EQ(engine->Ops().size(), before);
    EXPECT_EQ(BlinkOpBlock::Shown(), beforeBlinks);
    EXPECT_NE(controller->LastLocateID(), 4711);
    // An existing sample position is located (inside a blink block).
    manager->HandleEvent(MorvaEvent(DialogManager::kRemote, DialogManager::kRemoteLocateSample, 0x10000, 0));
    EXPECT_EQ(BlinkOpBlock::Shown(), beforeBlinks + 1);
}

TEST_F(DialogManagerTest, WheelAndStripEventsReachTheTopDialogThroughTheQueue)
{
    ASSERT_EQ(Queue(MorvaEvent(DialogManager::kWheel, 0, 123456, unsigned(-3)), DialogManager::kWheelLimit), 1);
    ASSERT_EQ(Queue(MorvaEvent(DialogManager::kStrip, 2, 0x1F7F, 0), DialogManager::kStripLimit), 1);
    EXPECT_EQ(RunQueued(), 2);
    EXPECT_EQ(Calls(), (Seen{"W-3,123456", "S2,127"}));
}

TEST_F(DialogManagerTest, SixteenMessagesFromAnotherThreadShowLastOnTopEachClosedByOneKey)
{
    std::thread poster([this] {
        for (int i = 0; i < 16; ++i)
            manager->Message(("MESSAGE " + std::to_string(i)).c_str(), i == 0 ? nullptr : "SECOND", 0);
    });
    poster.join();
    Tick();
    for (int i = 15; i >= 0; --i) {
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr) << i;
        EXPECT_EQ(std::string(page->Line(0)), "MESSAGE " + std::to_string(i));
        const std::string line0 = "MESSAGE " + std::to_string(i);
        EXPECT_EQ(Lcd(0), line0 + std::string(16 - line0.size(), ' '));
        EXPECT_EQ(std::string(page->Line(1)), i == 0 ? "PRESS ANY BUTTON" : "SECOND");
        Tap(kPlay);  // any key closes it and does nothing else
    }
    // The pages took the tick and the presses; the release of the last
    // key reaches the dialog below.
    EXPECT_EQ(Calls(), (Seen{"R49"}));
    EXPECT_EQ(manager->IsMessageDialog(), 0);
}

TEST_F(DialogManagerTest, AModalQuestionReturnsFromItsNestedLoopAndTheOuterLoopGoesOn)
{
    // The question closes on any key; the asker opens it on "A", waits in
    // a nested loop and closes itself on "P".
    class Question : public Dialog {
    public:
        Question() : Dialog(0, 0, 0) {}
        int ButtonPress(unsigned) override { return Complete(); }
    };
    // The asker has level 1: its close also closes the fixture's probe, the
    // last dialog the outer loop counts, and the outer loop ends.
    class Asker : public Probe {
    public:
        using Probe::Probe;
        int ButtonPress(unsigned key) override
        {
            Probe::ButtonPress(key);
            if (key == kLetterA) {
                theDialogManager->PushDialog(new Question);
                theDialogManager->ProcessDialog();
                Probe::ButtonPress(1000);  // back from the question
            }
            return key == kLetterP ? Complete() : 0;
        }
    };
    Open(new Asker(&calls, 1));
    for (unsigned key : {unsigned(kLetterA), unsigned(kEnter), kDigit5, unsigned(kLetterP)})
        ASSERT_EQ(Queue(MorvaEvent(DialogManager::kPress, key, 0, 0), 0), 1);
    manager->ProcessDialog();
    EXPECT_EQ(Calls(), (Seen{"P119", "P1000", "P114", "P134"}));
    EXPECT_EQ(manager->CurDialog(), nullptr);
    EXPECT_EQ(manager->Queue()->MessageCount(), 0);
}

TEST_F(DialogManagerTest, AWaitingTickGoesBeforeAWaitingKey)
{
    ASSERT_EQ(Queue(MorvaEvent(DialogManager::kPress, kLetterA, 0, 0), 0), 1);
    RTXMessage tick;
    tick.half[0] = DialogManager::kTickEvent;
    ASSERT_EQ(manager->TimerQueue()->SendMessage(tick, -1), 0);
    EXPECT_EQ(RunQueued(), 2);
    EXPECT_EQ(Calls(), (Seen{"T", "P119"}));
}

TEST_F(DialogManagerTest, ASecondBusyInAHandlerLeavesOneTickWaitingNotTwenty)
{
    manager->StartTick();
    Ticks(291);  // one second of the runtime clock while the task is busy
    EXPECT_EQ(manager->TimerQueue()->MessageCount(), 1);
    EXPECT_EQ(RunQueued(), 1);
    EXPECT_EQ(Calls(), (Seen{"T"}));
}

TEST_F(DialogManagerTest, AKeySourceWaitsOnAFullQueueAndEveryKeyArrivesInOrder)
{
    constexpr int kPairs = 300;  // 600 events, more than the queue holds
    std::thread source([this] {
        for (int i = 0; i < kPairs; ++i) {
            const unsigned key = 109 + unsigned(i % 10);
            EXPECT_EQ(Queue(MorvaEvent(DialogManager::kPress, key, 0, 0), 0), 1);
            EXPECT_EQ(Queue(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0), 1);
        }
    });
    int ran = 0;
    while (ran < 2 * kPairs) {
        ran += RunQueued();
        std::this_thread::yield();
    }
    source.join();
    const Seen seen = Calls();
    ASSERT_EQ(seen.size(), size_t(2 * kPairs));
    for (int i = 0; i < kPairs; ++i) {
        const std::string key = std::to_string(109 + i % 10);
        EXPECT_EQ(seen[size_t(2 * i)], "P" + key);
        EXPECT_EQ(seen[size_t(2 * i + 1)], "R" + key);
    }
}

TEST_F(DialogManagerTest, WheelAndStripSourcesAreDroppedAtTheirLimits)
{
    struct Source {
        MorvaEvent event;
        int limit;
    };
    const Source sources[] = {{MorvaEvent(DialogManager::kWheel, 0, 1, 1), DialogManager::kWheelLimit},
                              {MorvaEvent(DialogManager::kStrip, 1, 64, 0), DialogManager::kStripLimit}};
    for (const Source &s : sources) {
        for (int i = 0; i < s.limit; ++i)
            ASSERT_EQ(Queue(s.event, s.limit), 1) << i;
        EXPECT_EQ(Queue(s.event, s.limit), 0) << "the event past limit " << s.limit;
        EXPECT_EQ(RunQueued(), s.limit);
    }
}

TEST_F(DialogManagerTest, ANullDialogPushedIsLoggedAndChangesNothing)
{
    Dialog *top = manager->CurDialog();
    const int nesting = manager->Nesting();
    manager->PushDialog(nullptr);
    EXPECT_EQ(manager->CurDialog(), top);
    EXPECT_EQ(manager->Nesting(), nesting);
    EXPECT_EQ(log.Count("ERR: NULL DIALOG!"), 1);
}

// ---- the hooks on the sources' side ----

std::vector<std::string> *gViewer = nullptr;

class HelpViewerHooks : public DialogManagerTest {
protected:
    void SetUp() override
    {
        DialogManagerTest::SetUp();
        gViewer = &viewer;
        ShellHooks hooks;
        hooks.helpActive = [](int) { return true; };
        hooks.helpCommand = [](int command, int value) {
            gViewer->push_back("C" + std::to_string(command) + "," + std::to_string(value));
        };
        hooks.helpButtonMessage = [](unsigned c, unsigned long mode, unsigned long) {
            gViewer->push_back("K" + std::string(1, char(c)) + "," + std::to_string(mode));
        };
        PanelInstallShellHooks(hooks);
    }
    void TearDown() override
    {
        PanelInstallShellHooks(ShellHooks{});
        gViewer = nullptr;
        DialogManagerTest::TearDown();
    }
    std::vector<std::string> viewer;
};

TEST_F(HelpViewerHooks, KeysGoToTheViewerAndNeverToTheQueue)
{
    struct Case {
        std::vector<unsigned> presses;  // the last one is judged
        Seen sent;
    };
    const Case cases[] = {
        {{kTrack3}, {"C61,2"}},
        {{kTrack30}, {"C62,29"}},
        {{kEnter}, {"K\n,2", "C65,-1"}},
        {{kEnter2}, {"K\n,2", "C65,-1"}},
        {{kDigit5}, {"C68,-1", "K5,1"}},
        {{kLetterA}, {"C46,-1", "Ka,0"}},
        {{kShift, kLetterA}, {"C46,-1", "KA,0"}},
        {{kShift, kRewind}, {"C26,-1"}},
        {{kRewind}, {"C30,-1"}},
        {{kUp}, {"K\x1e,2"}},
        {{522}, {}},  // HELP: nothing
    };
    for (const Case &c : cases) {
        viewer.clear();
        for (unsigned key : c.presses)
            EXPECT_EQ(Queue(MorvaEvent(DialogManager::kPress, key, 0, 0), 0), 1);
        Queue(MorvaEvent(DialogManager::kRelease, kShift, 0, 0), 0);
        EXPECT_EQ(viewer, c.sent) << c.presses.back();
        EXPECT_FALSE(manager->HelpShifted());
    }
    // A release of a track key beyond 24 sends its own command; none of it
    // was queued.
    viewer.clear();
    Queue(MorvaEvent(DialogManager::kRelease, kTrack30, 0, 0), 0);
    EXPECT_EQ(viewer, (Seen{"C63,29"}));
    EXPECT_EQ(manager->Queue()->MessageCount(), 0);
}

TEST_F(DialogManagerTest, DebugKeysActOnTheSourceSide)
{
    const int list = MORVA_checkListFlag, error = MORVA_errorFlag;
    EXPECT_EQ(Queue(MorvaEvent(DialogManager::kPress, kListDebug, 0, 0), 0), 1);
    EXPECT_EQ(Queue(MorvaEvent(DialogManager::kRelease, kListDebug, 0, 0), 0), 1);
    EXPECT_EQ(int(MORVA_checkListFlag), !list);
    EXPECT_EQ(int(MORVA_errorFlag), !error);
    EXPECT_EQ(log.Count("List  checking = " + std::to_string(!list)), 1);
    EXPECT_EQ(log.Count("Error checking = " + std::to_string(!error)), 1);
    EXPECT_EQ(manager->Queue()->MessageCount(), 0);
    MORVA_checkListFlag = list;
    MORVA_errorFlag = error;

    // "P" held with "TRACK 3" flips track 3 of the play-debug mask.
    const PhysicalChannelMask saved = MORVA_playDebug;
    MORVA_playDebug.ClearAllTracks();
    Press(kLetterP);
    Press(kTrack3);
    EXPECT_EQ(log.Count("PLAY-DEBUG: 000004H 000000H"), 1);
    EXPECT_EQ(Calls(), (Seen{"P134", "P3"}));  // the key still reaches the dialog
    MORVA_playDebug = saved;
}

TEST_F(DialogManagerTest, ShiftedUpScrollsTheDebugViewBackAndItsReleaseIsConsumed)
{
    Grafix *grafix = Grafix::Create(0);
    ASSERT_NE(grafix, nullptr);
    morva::test::RecordingScreen views;
    Press(kShift);
    EXPECT_EQ(Queue(MorvaEvent(DialogManager::kPress, kUp, 0, 0), 0), 1);
    EXPECT_EQ(views.page.LastScrollBack(), -1);
    EXPECT_TRUE(manager->ScrollKeyUp());
    EXPECT_EQ(Queue(MorvaEvent(DialogManager::kRelease, kUp, 0, 0), 0), 1);
    EXPECT_FALSE(manager->ScrollKeyUp());
    EXPECT_EQ(manager->Queue()->MessageCount(), 0);
    Release(kShift);

    // Unshifted, UP reaches the dialog and so must its release, or it
    // would stay held and repeat.
    Queue(MorvaEvent(DialogManager::kPress, kUp, 0, 0), 0);
    Queue(MorvaEvent(DialogManager::kRelease, kUp, 0, 0), 0);
    EXPECT_EQ(RunQueued(), 2);
    EXPECT_FALSE(manager->IsButtonPressed(kUp));
    EXPECT_EQ(Calls(), (Seen{"P103", "R103", "P62", "R62"}));
    Grafix::Quit();
}

}  // namespace
