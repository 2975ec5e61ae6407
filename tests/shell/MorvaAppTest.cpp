/*
 * Feeds messages to the application object, directly or through its posted queue, and checks where
 * each one ends up: as a background event, an emulated key, a dialog manager event, an alert or
 * the end of the loop. The receivers are process-wide objects that the application finds for
 * itself, so a test makes a manager, or leaves it out, instead of passing it in. Two subclasses
 * leave out the start-up; one of them also records emulated keys, while the other lets them run on
 * to the dialog manager. Flags, peers and presenters set by a test are global and are put back
 * before the next one.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "panel/MorvaEvent.h"
#include "remote/rembus/RemoteBus.h"
#include "rtx/RTXQueue.h"
#include "shell/AppKeyPeers.h"
#include "shell/HostAlert.h"
#include "shell/KeyboardEmulation.h"
#include "shell/MorvaApp.h"
#include "support/LogCapture.h"

using platform::FourCC;

namespace {

// A background task manager that keeps the events it is given (never
// scheduled).
class RecordingManager : public BackgroundTaskManager {
public:
    // Keeps the type and the button, the two parts the tests compare, ignores the second argument
    // and reports success with 0.
    int QueueEvent(const MorvaEvent &event, int) override
    {
        events.emplace_back(event.Type(), event.Button());
        return 0;
    }
    std::vector<std::pair<unsigned, unsigned>> events;
};

// The application with the start-up left out and the emulated keys kept.
class TestApp : public MorvaApp {
public:
    void ReadyToRun() override { ready = true; }
    void EmulateKey(platform::Message &m) override
    {
        // -1 is none of the keys the tests expect, so a key that was not filled in shows up in the
        // comparison.
        int32_t key = -1;
        m.FindInt32("key", &key);
        keys.emplace_back(m.what, key);
    }
    bool ready = false;
    std::vector<std::pair<uint32_t, int32_t>> keys;
};

class MorvaAppTest : public ::testing::Test {
protected:
    // The flag is global; clearing it here also covers a test that stopped early at a failed
    // assertion.
    void TearDown() override { MORVA_useMouseJogFlag = 0; }
    TestApp app;
};

}  // namespace

TEST_F(MorvaAppTest, ProgressCodesBecomeBackgroundEvents)
{
    // The manager is not handed to the application: making it is enough for the events to arrive,
    // and it must live until the last message is handled.
    RecordingManager manager;
    const struct {
        uint32_t code;
        const char *field;
        unsigned event;
    } cases[] = {
        {FourCC("dSTA"), "status", 7},  {FourCC("iSTR"), "wParam", 8},  {FourCC("iSTA"), "wParam", 9},
        {FourCC("cSTA"), "wParam", 10}, {FourCC("cCOM"), "wParam", 11}, {FourCC("iCOM"), "wParam", 12},
        {FourCC("cSTR"), "wParam", 13}, {FourCC("cFIX"), "wParam", 14}, {FourCC("cTMB"), "wParam", 15},
        {FourCC("iTSZ"), "wParam", 16}, {FourCC("cCEN"), "wParam", 17}, {FourCC("iCEN"), "wParam", 18},
        {FourCC("cEND"), "wParam", 19}, {FourCC("iEND"), "wParam", 20},
    };
    // The value rises with each row, so an event that carries another row's value is noticed: dSTA
    // gives event 7 with 100, iSTR gives 8 with 101, and iEND ends with 20 and 113.
    unsigned value = 100;
    std::vector<std::pair<unsigned, unsigned>> expected;
    for (auto &c : cases) {
        platform::Message m(c.code);
        m.AddInt32(c.field, int32_t(value));
        // A value under the other field name is not taken.
        m.AddInt32(std::string(c.field) == "status" ? "wParam" : "status", 999);
        app.MessageReceived(&m);
        expected.emplace_back(c.event, value++);
    }
    EXPECT_EQ(manager.events, expected);

    // A missing field leaves 0; an unknown code queues nothing.
    manager.events.clear();
    platform::Message bare(FourCC("cEND"));
    app.MessageReceived(&bare);
    platform::Message other(FourCC("xxxx"));
    app.MessageReceived(&other);
    ASSERT_EQ(manager.events.size(), 1u);
    EXPECT_EQ(manager.events[0], std::make_pair(19u, 0u));
}

TEST_F(MorvaAppTest, ProgressWithoutManagerIsDropped)
{
    // A manager left alive by another test would make this pass without trying the null case, so
    // that is ruled out first.
    ASSERT_EQ(theBackgroundTaskManager, nullptr);
    platform::Message m(FourCC("dSTA"));
    m.AddInt32("status", 1);
    app.MessageReceived(&m);  // nothing to queue to, nothing breaks
}

TEST_F(MorvaAppTest, MouseButtonsEmulateKeysOnlyInMouseJogMode)
{
    platform::Message m(FourCC("Fdnw"));
    // 3 has the bits of both buttons set. In jog mode it gives key 54 down and up, then 33 down
    // and up, whereas 1 gives 33 alone.
    m.AddInt32("buttons", 3);
    app.MessageReceived(&m);
    EXPECT_TRUE(app.keys.empty());

    MORVA_useMouseJogFlag = 1;
    app.MessageReceived(&m);
    const std::vector<std::pair<uint32_t, int32_t>> both = {
        {MorvaApp::kKeyDown, 54}, {MorvaApp::kKeyUp, 54}, {MorvaApp::kKeyDown, 33}, {MorvaApp::kKeyUp, 33}};
    EXPECT_EQ(app.keys, both);

    app.keys.clear();
    platform::Message left(FourCC("Fdnw"));
    left.AddInt32("buttons", 1);
    app.MessageReceived(&left);
    const std::vector<std::pair<uint32_t, int32_t>> one = {{MorvaApp::kKeyDown, 33}, {MorvaApp::kKeyUp, 33}};
    EXPECT_EQ(app.keys, one);
}

TEST_F(MorvaAppTest, MouseMovesBeforeTheDisplayFacadeAreHarmless)
{
    // The move is handled in jog mode with no display facade; the test passes if the call returns.
    ASSERT_EQ(theGrafix, nullptr);
    MORVA_useMouseJogFlag = 1;
    platform::Message m(FourCC("Frmv"));
    app.MessageReceived(&m);
}

TEST_F(MorvaAppTest, OnlyTheFirstQuitRequestIsAccepted)
{
    morva::test::LogCapture log;
    EXPECT_FALSE(app.IsQuitting());
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_EQ(log.Count("Shutdown the system"), 1);
    // The whole log text is compared, so a line of any wording from the second request would be
    // caught.
    std::string before = log.Text();
    EXPECT_FALSE(app.QuitRequested());
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_EQ(log.Text(), before);  // a refused request logs nothing
}

TEST_F(MorvaAppTest, LoopRunsMessagesInOrderUntilQuitIsAccepted)
{
    RecordingManager manager;
    // The messages come from a second thread while this one is in Run, or just before it gets
    // there. One poster keeps them in order, so the values arrive as 1, 2, 3.
    std::thread poster([this] {
        for (int i = 1; i <= 3; ++i) {
            platform::Message m(FourCC("cSTA"));
            m.AddInt32("wParam", i);
            app.PostMessage(m);
        }
        app.PostMessage(MorvaApp::kQuitRequested);
        // The loop returns after the first accepted quit, so this second request must neither
        // block the poster nor change the result.
        app.PostMessage(MorvaApp::kQuitRequested);
    });
    EXPECT_EQ(app.Run(), 0);
    // The checks before this are not fatal ones, so the join is always reached; destroying a
    // thread that is still joinable would end the process.
    poster.join();
    EXPECT_TRUE(app.ready);
    EXPECT_TRUE(app.IsQuitting());
    const std::vector<std::pair<unsigned, unsigned>> expected = {{10, 1}, {10, 2}, {10, 3}};
    EXPECT_EQ(manager.events, expected);
}

namespace {
// The real application with only the start-up left out.
class QuietApp : public MorvaApp {
public:
    // EmulateKey is not overridden here, so keys take the application's own path to the installed
    // peers.
    void ReadyToRun() override {}
};
}  // namespace

TEST(MorvaAppKeys, MouseButtonsReachTheDialogManagerThroughTheKeyEmulation)
{
    DialogManager dialogs;  // made, never scheduled: its queue keeps the events
    MORVA_InstallKeyEmulationPeers();
    MORVA_useMouseJogFlag = 1;
    QuietApp app;
    platform::Message m(FourCC("Fdnw"));
    m.AddInt32("buttons", 3);
    app.MessageReceived(&m);
    MORVA_useMouseJogFlag = 0;
    // The peers are global and are taken out before the checks, so a mismatch below cannot leave
    // them installed.
    M_SetKeyEmulationPeers(nullptr);

    // Right button: raw key 54, panel MARK OUT (87); left: raw 33, MARK IN (86).
    const std::vector<std::pair<uintptr_t, uintptr_t>> expected = {{1, 87}, {2, 87}, {1, 86}, {2, 86}};
    std::vector<std::pair<uintptr_t, uintptr_t>> got;
    RTXMessage message;
    // A negative result means the queue is empty and ends the loop; the events were queued before
    // it started, so nothing has to be waited for.
    while (dialogs.Queue()->ReceiveMessage(message, -1) >= 0)
        got.emplace_back(message.half[0], message.half[1]);  // type and key
    EXPECT_EQ(got, expected);
}

TEST(MorvaAppRemote, OnlyTheNetworkRemotesDiskCommandsReachTheDialogManager)
{
    morva::test::LogCapture log;
    QuietApp app;
    // Before the dialogs run the command is dropped with a line.
    platform::Message early(MorvaApp::kNetworkRemoteCommand);
    early.AddInt32("command", MorvaApp::kMountDiskCommand);
    app.MessageReceived(&early);
    EXPECT_EQ(log.Count("the dialogs are not running"), 1);

    DialogManager dialogs;  // made, never scheduled: its queue keeps the events
    // The two disk commands stand around two that are refused, which shows that a refusal does not
    // stop later commands and that the order is kept.
    for (int32_t command : {MorvaApp::kUnmountDiskCommand, 26, -1, MorvaApp::kMountDiskCommand}) {
        platform::Message m(MorvaApp::kNetworkRemoteCommand);
        m.AddInt32("command", command);
        app.MessageReceived(&m);
    }
    platform::Message bare(MorvaApp::kNetworkRemoteCommand);
    app.MessageReceived(&bare);
    // The three are 26, -1 and the message with no command field.
    EXPECT_EQ(log.Count("is not one the dialogs carry out"), 3);

    const std::vector<std::pair<uintptr_t, uintptr_t>> expected = {
        {DialogManager::kRemote, DialogManager::kRemoteUnmountDisk},
        {DialogManager::kRemote, DialogManager::kRemoteMountDisk}};
    std::vector<std::pair<uintptr_t, uintptr_t>> got;
    RTXMessage message;
    while (dialogs.Queue()->ReceiveMessage(message, -1) >= 0)
        got.emplace_back(message.half[0], message.half[1]);  // type and sub-command
    EXPECT_EQ(got, expected);
}

TEST(MorvaAppAbout, AboutRequestShowsTheAboutAlert)
{
    struct Recorder : HostAlertPresenter {
        void Show(const HostAlert &alert) override { shown.push_back(alert); }
        std::vector<HostAlert> shown;
    } recorder;
    M_SetHostAlertPresenter(&recorder);
    QuietApp app;
    app.PostMessage(MorvaApp::kAboutRequested);
    // The quit is queued behind the about request, so Run shows the alert first and then returns.
    app.PostMessage(MorvaApp::kQuitRequested);
    app.Run();
    // The presenter is a local object, so the global pointer to it is cleared before an assertion
    // can leave the test.
    M_SetHostAlertPresenter(nullptr);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].title, "About MORVA 6");
    // rfind with position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the rest of the alert open.
    EXPECT_EQ(recorder.shown[0].text.rfind("MORVA 6 Digital Audio Recorder\n\n", 0), 0u);
    EXPECT_EQ(recorder.shown[0].button, "OK");
}
