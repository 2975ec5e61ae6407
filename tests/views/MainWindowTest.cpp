// The main window's input: the filter every message of the window passes
// (keys, mouse and touch pointer messages, calibration replies), the
// on-screen command codes turned into panel key events and page calls, and
// a keyboard key typed into the window working the transport end to end.
// Judged by what reached the kit window's own dispatch (its mouse state),
// the cursor of the composed screen, the events read back from the dialog
// manager's queue and the calls the least panels and pages recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "platform/RawKeys.h"
#include "platform/view/Window.h"
#include "remote/Display.h"
#include "rtx/RTXQueue.h"
#include "settings/Options.h"
#include "shell/AppKeyPeers.h"
#include "shell/KeyboardEmulation.h"
#include "shell/ScreenPeers.h"
#include "shell/SystemInfo.h"
#include "support/LogCapture.h"
#include "support/MainPageUnit.h"
#include "views/ButtonsViews.h"
#include "views/DiagnosticsView.h"
#include "views/ScreenPeers.h"

namespace views {
namespace {

using morva::test::MainPageUnit;
using platform::Message;
using platform::Point;
using Strings = std::vector<std::string>;

// Events queued to the dialog manager, read back: "press 49",
// "release 49", other types as "event T K W3 W4".
Strings Queued(DialogManager &manager)
{
    Strings events;
    RTXMessage m;
    while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0) {
        if (m.half[0] == DialogManager::kPress)
            events.push_back("press " + std::to_string(m.half[1]));
        else if (m.half[0] == DialogManager::kRelease)
            events.push_back("release " + std::to_string(m.half[1]));
        else
            events.push_back("event " + std::to_string(m.half[0]) + " " + std::to_string(m.half[1]) + " " +
                             std::to_string(m.word[0]) + " " + std::to_string(m.word[1]));
    }
    return events;
}

Strings Taps(std::initializer_list<int> keys)
{
    Strings events;
    for (int k : keys) {
        events.push_back("press " + std::to_string(k));
        events.push_back("release " + std::to_string(k));
    }
    return events;
}

Message Pointer(uint32_t what, float x, float y, bool touch, bool raw = false)
{
    Message m(what);
    m.AddPoint("where", {x, y});
    m.AddInt32("buttons", what == platform::view::kMouseUpMessage ? 0 : 1);
    if (raw)
        m.AddPoint("rawpt", {x * 4, y * 4});
    if (touch)
        m.AddBool("touchscreen", false);  // its presence, not its value, makes a touch
    return m;
}
Message TouchDown(float x, float y, bool raw = false)
{
    return Pointer(platform::view::kMouseDownMessage, x, y, true, raw);
}
Message TouchMove(float x, float y) { return Pointer(platform::view::kMouseMovedMessage, x, y, true); }
Message MouseDown(float x, float y) { return Pointer(platform::view::kMouseDownMessage, x, y, false); }
Message MouseMove(float x, float y, bool raw = false)
{
    return Pointer(platform::view::kMouseMovedMessage, x, y, false, raw);
}

// The window made as start-up makes it, with the program's screen and key
// peers and a dialog manager whose queue the test reads.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MORVA_InstallKeyEmulationPeers();
        MORVA_InstallScreenPeers();
        MORVA_ShowCursor(1);
        unit = std::make_unique<MainPageUnit>(1024, 600);
        (void)Queued(manager);
    }
    void TearDown() override
    {
        unit.reset();
        SetScreenPeers(nullptr);
        M_SetKeyEmulationPeers(nullptr);
    }
    MORVAMainWindow &Window() { return *unit->window; }
    platform::view::Window &Kit() { return unit->Window(); }
    // One message through the window's filter, on the test thread (the
    // window shows nowhere, so no looper competes), as its looper runs it.
    void Filter(Message m)
    {
        Kit().Lock();
        Window().FilterMessage(&Kit(), &m, &Kit());
        Kit().Unlock();
    }
    // Whether the message's point reached the kit's pointer dispatch.
    bool Reached(const Message &m)
    {
        Point where, seen;
        m.FindPoint("where", &where);
        Kit().MouseState(&seen, nullptr);
        return seen.x == where.x && seen.y == where.y;
    }
    bool Cursor() { return unit->screen.IsCursorShown(); }
    Strings Calls(const PanelLog &log) { return log.Calls(); }
    Strings PageCalls()
    {
        Strings calls = unit->Page().AllPanelCalls().Calls();
        unit->Page().AllPanelCalls().Clear();
        return calls;
    }

    Display display{nullptr};
    DialogManager manager;
    std::unique_ptr<MainPageUnit> unit;
};

// The lock and the message page, each row one pointer message on a fresh
// window: whether it reaches the page, opens the locked alert, cancels the
// message.
TEST_F(MainWindowTest, LockAndMessagePageSwallowOnlyPresses)
{
    struct Case {
        const char *name;
        Message message;
        bool locked, messageShown;
        bool reaches, alert, cancels;
    } cases[] = {
        {"touch press, locked", TouchDown(300, 200), true, false, false, true, false},
        {"touch move, locked", TouchMove(301, 200), true, false, true, false, false},
        {"mouse press, locked", MouseDown(302, 200), true, false, true, false, false},
        {"touch press, unlocked", TouchDown(303, 200), false, false, true, false, false},
        {"mouse press, message", MouseDown(304, 200), false, true, false, false, true},
        {"touch press, message", TouchDown(305, 200), false, true, false, false, true},
        {"mouse move, message", MouseMove(306, 200), false, true, true, false, false},
        {"touch press, locked and message", TouchDown(307, 200), true, true, false, true, false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window().TouchscreenLock(c.locked ? 1 : 0);
        manager.IsMessageDialog(c.messageShown ? 1 : 0);
        manager.CancelMessageDialogFlag(0);
        const int alerts = Window().LockedAlerts();
        Filter(c.message);
        EXPECT_EQ(Reached(c.message), c.reaches);
        EXPECT_EQ(Window().LockedAlerts() - alerts, c.alert ? 1 : 0);
        EXPECT_EQ(manager.CancelMessageDialogFlag(), c.cancels ? 1 : 0);
    }
}

// The cursor goes with a touch and comes back on the fourth mouse message
// more than 10 pixels across or down from the touch; exactly 10 does not
// count, nor does a message near the touch point; a new touch starts over.
TEST_F(MainWindowTest, CursorHidesOnTouchAndReturnsOnTheFourthFarMouseMessage)
{
    struct Step {
        Message message;
        bool cursor;
    } steps[] = {
        {TouchDown(100, 100), false}, {MouseMove(110, 90), false},  // exactly 10: not far
        {MouseMove(111, 100), false}, {MouseMove(100, 89), false},  // far: 1, 2
        {MouseMove(100, 100), false}, {MouseMove(80, 130), false},  // near; far: 3
        {MouseMove(89, 100), true},                                 // far: 4, shown
        {MouseMove(100, 100), true},                                // near: stays
        {TouchMove(500, 500), false}, {MouseMove(511, 500), false}, {MouseMove(511, 500), false},
        {MouseMove(511, 500), false}, {MouseMove(489, 500), true},
    };
    int i = 0;
    for (Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        Filter(s.message);
        EXPECT_TRUE(Reached(s.message));
        EXPECT_EQ(Cursor(), s.cursor);
    }
}

// Before any touch the first mouse message is the reference, not (0, 0).
TEST_F(MainWindowTest, TheFirstMouseMessageIsTheReferenceWithoutTouches)
{
    MORVA_ShowCursor(0);
    Filter(MouseMove(500, 500));
    for (int i = 0; i < 3; ++i)
        Filter(MouseMove(600, 600));
    EXPECT_FALSE(Cursor()) << "three far messages";
    Filter(MouseMove(600, 600));
    EXPECT_TRUE(Cursor());
}

// With the show-cursor flag (command 1001) touches keep the cursor, and
// every pointer message is echoed to the diagnostics page with its raw
// point or (-1, -1); 1001 again clears the flag and the echo.
TEST_F(MainWindowTest, ShowCursorFlagKeepsTheCursorAndEchoesEveryPointerMessage)
{
    DiagnosticsView *diagnostics = gDiagnosticsView;
    ASSERT_NE(diagnostics, nullptr);
    auto rows = [diagnostics] {
        return Strings{diagnostics->Cursor()->Row(0)->Text(), diagnostics->Cursor()->Row(1)->Text()};
    };
    Filter(TouchDown(10, 10));
    EXPECT_FALSE(Cursor());
    Window().Command(1001);
    EXPECT_TRUE(Window().ShowCursorFlag());
    Filter(TouchDown(20, 30, true));
    EXPECT_TRUE(Cursor()) << "a touch shows it while the flag is set";
    EXPECT_EQ(rows(), (Strings{"20.0 , 30.0", "80.0 , 120.0"}));
    Filter(MouseMove(40, 50));
    EXPECT_EQ(rows(), (Strings{"40.0 , 50.0", "80.0 , 120.0"})) << "no raw point: the touch row stays";
    Filter(TouchMove(60, 70));
    EXPECT_EQ(rows(), (Strings{"60.0 , 70.0", "80.0 , 120.0"}));
    Window().Command(1001);
    EXPECT_FALSE(Window().ShowCursorFlag());
    Filter(TouchDown(80, 90, true));
    EXPECT_FALSE(Cursor());
    EXPECT_EQ(rows(), (Strings{"60.0 , 70.0", "80.0 , 120.0"})) << "no echo without the flag";
}

// The driver's calibration replies reach the diagnostics page with the raw
// point, and never the page under the point.
TEST_F(MainWindowTest, CalibrationRepliesReachTheDiagnosticsPage)
{
    DiagnosticsView *diagnostics = gDiagnosticsView;
    ASSERT_NE(diagnostics, nullptr);
    Message lowerLeft(platform::FourCC("caLL"));
    lowerLeft.AddPoint("where", {120, 3900});
    Message upperRight(platform::FourCC("caUR"));
    upperRight.AddPoint("where", {3950, 140});
    Filter(lowerLeft);
    Filter(upperRight);
    // Each reply shows its raw point in the touch row only.
    EXPECT_STREQ(diagnostics->Cursor()->Row(1)->Text(), "3950.0 , 140.0");
    EXPECT_STREQ(diagnostics->Cursor()->Row(0)->Text(), "");
    EXPECT_FALSE(Reached(lowerLeft));
}

// A left Control key is held back by the keyboard filter and reaches the
// page (which types its panel key, REWIND) on the second pulse after it.
TEST_F(MainWindowTest, AHeldLeftControlReachesThePageOnTheSecondPulse)
{
    Message down(platform::kKeyDownMessage);
    down.AddInt32("key", platform::kRawLeftControl);
    Filter(down);
    EXPECT_TRUE(Queued(manager).empty());
    Filter(Message(platform::kPulseMessage));
    EXPECT_TRUE(Queued(manager).empty()) << "one pulse";
    Filter(Message(platform::kPulseMessage));
    EXPECT_EQ(Queued(manager), (Strings{"press 53"}));
    // Num Lock right after it pairs with it: the Pause key's panel key.
    Filter(down);
    Message numLock(platform::kKeyDownMessage);
    numLock.AddInt32("key", platform::kRawNumLock);
    Filter(numLock);
    Filter(Message(platform::kPulseMessage));
    Filter(Message(platform::kPulseMessage));
    const uint32_t pause = KeyToButtonTable[platform::kRawPause];
    EXPECT_EQ(Queued(manager), (Strings{"press " + std::to_string(pause)}));
}

// A resize before Initialize leaves the page as it is; after it the skin is
// made again at the new size and the page laid out in the large class.
TEST_F(MainWindowTest, AResizeReappliesTheSkinOnlyAfterInitialize)
{
    MainPageView &page = unit->Page();
    Kit().ResizeTo(1439, 899);
    EXPECT_EQ(page.LayoutRowInUse(), 0);
    EXPECT_EQ(page.Frame().right, 1023);
    Kit().ResizeTo(1023, 599);
    Window().Initialize();
    Kit().ResizeTo(1439, 899);
    EXPECT_EQ(page.LayoutRowInUse(), 1);
    EXPECT_EQ(page.Frame().right, 1439);
    EXPECT_EQ(page.Frame().bottom, 899);
}

// The screen-changed message writes the screen's and the window's lines.
TEST_F(MainWindowTest, ScreenChangedLogsTheScreenAndTheWindow)
{
    morva::test::LogCapture log;
    Message changed(platform::view::kScreenChangedMessage);
    changed.AddRect("frame", {0, 0, 799, 479});
    changed.AddInt32("space", int32_t(platform::ColorSpace::CMAP8));
    Filter(changed);
    EXPECT_EQ(log.Count("***SCREEN: ColorSpace = 0008  Frame = ( 0.000000, 0.000000 ) ( 1023.000000, 599.000000 )"), 1)
        << log.Text();
    EXPECT_EQ(log.Count("***WINDOW: ColorSpace = 0004  Frame = ( 0.000000, 0.000000 ) ( 799.000000, 479.000000 )"), 1)
        << log.Text();
}

// The command codes: the panel key events queued and the page calls made.
TEST_F(MainWindowTest, CommandCodesTypeTheirKeysAndCallThePage)
{
    struct Case {
        uint32_t code;
        bool shift;
        Strings events;
        Strings calls;  // in this order among the page's calls
    } cases[] = {
        {49, false, Taps({49}), {}},
        {601, false, Taps({601}), {}},
        {602, false, Taps({602}), {}},
        {603, false, {}, {}},
        {1000, false, {}, {}},
        {1024, false, {}, {}},
        {1004, false, {}, {}},
        {1005, false, {}, {}},
        {111, true, Taps({469}), {}},
        {111, false, Taps({111}), {}},
        {542, true, Taps({148}), {}},
        {122, true, Taps({122}), {}},  // letters are not shifted
        {572, false, Taps({62}), {}},
        {573, false, Taps({63}), {}},
        {574, false, Taps({62, 62, 62, 62, 62}), {}},
        {575, false, Taps({63, 63, 63, 63, 63}), {}},
        {69, false, Taps({69}), {}},
        {102, false, Taps({102}), {"TracksBevelView:CancelButton(102)"}},
        {532, false, {"press 103", "press 120", "release 120", "release 103"}, {}},
        {534, false, Taps({102, 102, 97, 126, 137, 99}), {}},
        {596, false, Taps({102, 102, 522, 131, 99}), {}},
        // "Save" / "Debug": CANCEL, CANCEL, MENU/PREV, F, D, ENTER, P, S, ENTER.
        {595, false, Taps({102, 102, 97, 124, 122, 99, 134, 137, 99}), {"TracksBevelView:ShowControlsView(1)"}},
        {569, false, Taps({150}), {}},
        {570, false, Taps({66}), {}},
        {598, false, {"event 100 3 1 0"}, {"TracksBevelView:ShowAboutView(0)"}},
        {599, false, {"event 100 3 0 0"}, {}},
        {563, false, {}, {"TracksBevelView:ShowAboutView(1)"}},
        {564, false, {}, {"TracksBevelView:ShowAboutView(0)"}},
        {557, false, {}, {"TracksBevelView:ShowControlsView(1)"}},
        {565, false, {}, {"TracksBevelView:ShowDiagnosticsView(1)"}},
        // 1002 and 1003 reach the touchscreen driver (DiagnosticsViewTest).
        {1002, false, {}, {}},
        {1003, false, {}, {}},
        // 589 to 594 scroll the debug list (DebugViewTest judges them).
        {590, false, {}, {}},
        {594, false, {}, {}},
        {550, false, {}, {"TracksBevelView:ExpandedRightViewSelected(0)", "TracksBevelView:ShowControlsView(0)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.shift ? " with SHIFT" : ""));
        display.Led()->ButtonLight(panelkey::kShift, c.shift ? 1 : 0);
        (void)PageCalls();
        Window().Command(c.code);
        EXPECT_EQ(Queued(manager), c.events);
        const Strings calls = PageCalls();
        auto at = calls.begin();
        for (const std::string &want : c.calls) {
            at = std::find(at, calls.end(), want);
            ASSERT_NE(at, calls.end()) << want;
        }
        if (c.calls.empty() && c.code > 602) {
            EXPECT_TRUE(calls.empty());
        }
    }
    display.Led()->ButtonLight(panelkey::kShift, 0);
    // Lock and unlock: the window's lock follows the command it queued.
    Window().Command(598);
    EXPECT_EQ(Window().TouchscreenLock(), 1);
    Window().Command(599);
    EXPECT_EQ(Window().TouchscreenLock(), 0);
    (void)Queued(manager);
    // The bar's own keys reach the bar: AUTO PUNCH lights, RECALL LOCATE
    // enters its mode and leaves it again.
    TransportView &bar = *unit->Page().Transport();
    EXPECT_EQ(bar.Button(TransportView::kAutoPunch)->GetLightState(), 1);
    EXPECT_EQ(bar.GetTransportViewMode(), 5) << "the table's 570 entered recall-locate mode";
    Window().Command(570);
    EXPECT_EQ(bar.GetTransportViewMode(), 0);
    (void)Queued(manager);
    // The bar in shuttle mode: SHUTTLE types JOG.
    bar.ChangeTransportViewMode(569);
    ASSERT_TRUE(unit->Page().IsTransportViewShuttle());
    Window().Command(569);
    EXPECT_EQ(Queued(manager), Taps({151}));
}

// A shortcut key types its menu path and lights; the second press leaves
// the menus and unlights it. The display-preferences key is no key of the
// controls page: every press types its path.
TEST_F(MainWindowTest, ShortcutKeysToggleAndTheDisplayPrefsKeyAlwaysTypes)
{
    MainPageView &page = unit->Page();
    const Strings path524 = Taps({102, 102, 97, 122, 134, 99, 120, 137, 99});
    Window().Command(524);
    EXPECT_EQ(Queued(manager), path524);
    EXPECT_TRUE(page.IsShortcutButtonSelected(524));
    Window().Command(524);
    EXPECT_EQ(Queued(manager), Taps({102, 102}));
    EXPECT_FALSE(page.IsShortcutButtonSelected(524));
    Window().Command(524);
    (void)Queued(manager);
    const Strings path576 = Taps({102, 102, 97, 124, 134, 134, 99, 132, 136, 99});
    for (int i = 0; i < 2; ++i) {
        Window().Command(576);
        EXPECT_EQ(Queued(manager), path576);
        EXPECT_FALSE(page.IsShortcutButtonSelected(576));
        EXPECT_FALSE(page.IsShortcutButtonSelected(524)) << "marking 576 leaves every key unlit";
    }
    const Strings path531 = Taps({102, 102, 97, 122, 134, 134, 99, 127, 136, 99, 110, 136, 136, 99});
    Window().Command(531);
    EXPECT_EQ(Queued(manager), path531);
}

// 600 toggles the expert mode with its log line.
TEST_F(MainWindowTest, TheExpertCommandTogglesTheExpertFlag)
{
    morva::test::LogCapture log;
    const int was = MORVA_expertFlag;
    Window().Command(600);
    EXPECT_EQ(int(MORVA_expertFlag), was ? 0 : 1);
    EXPECT_EQ(log.Count("MORVA_expertFlag = " + std::to_string(was ? 0 : 1)), 1) << log.Text();
    Window().Command(600);
    EXPECT_EQ(int(MORVA_expertFlag), was);
    EXPECT_TRUE(Queued(manager).empty());
}

// On the controller: a computer keyboard's PLAY key typed into the window
// gives one press and one release of PLAY, and the transport plays; every
// code up to 602 restarts the idle count-down, the others do not.
class MainWindowOnController : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        MORVA_InstallKeyEmulationPeers();
        MORVA_InstallScreenPeers();
        unit = std::make_unique<MainPageUnit>(1024, 600);
        Enter(Controller::Stopped);
    }
    void TearDown() override
    {
        SetScreenPeers(nullptr);
        M_SetKeyEmulationPeers(nullptr);
        dialogtest::DialogKeysTest::TearDown();
        unit.reset();
    }
    void Key(uint32_t what, int raw)
    {
        Message m(what);
        m.AddInt32("key", raw);
        platform::view::Window &kit = unit->Window();
        kit.Lock();
        unit->window->FilterMessage(&kit, &m, &kit);
        kit.Unlock();
    }
    std::unique_ptr<MainPageUnit> unit;
};

TEST_F(MainWindowOnController, APlayKeyTypedIntoTheWindowPlays)
{
    int raw = -1;
    for (int i = 0; i < kKeyToButtonEntries && raw < 0; ++i)
        if (KeyToButtonTable[i] == 49)
            raw = i;
    ASSERT_GE(raw, 0);
    Open(new Dialog(0, 0, 0));
    Key(platform::kKeyDownMessage, raw);
    Key(platform::kKeyUpMessage, raw);
    EXPECT_EQ(Queued(*manager), Taps({49}));
    manager->HandleEvent(MorvaEvent(1, 49, 0, 0));
    manager->HandleEvent(MorvaEvent(2, 49, 0, 0));
    Tick(2);
    EXPECT_EQ(controller->State(), Controller::Playing);
}

TEST_F(MainWindowOnController, KeyCodesRestartTheIdleCountDownOtherCodesDoNot)
{
    controller->Prefs()->SaveStateDelay(2);
    controller->State(Controller::Playing, 1);
    ASSERT_EQ(controller->DoTick(), err::NoError);
    controller->State(Controller::Stopped, 1);
    ASSERT_EQ(controller->DoTick(), err::NoError);  // the first idle heartbeat loads the delay
    const int full = controller->IdleCountDown();
    ASSERT_GT(full, 3);
    struct Case {
        uint32_t code;
        bool restarts;
    } cases[] = {{49, true}, {602, true}, {557, true}, {603, false}, {1001, false}, {1030, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(controller->DoTick(), err::NoError);
        ASSERT_EQ(controller->DoTick(), err::NoError);
        const int before = controller->IdleCountDown();
        ASSERT_LT(before, full);
        unit->window->Command(c.code);
        EXPECT_EQ(controller->IdleCountDown(), c.restarts ? full : before);
        if (c.code == 1001)
            unit->window->Command(1001);
        (void)Queued(*manager);
        controller->State(Controller::Playing, 1);
        ASSERT_EQ(controller->DoTick(), err::NoError);
        controller->State(Controller::Stopped, 1);
        ASSERT_EQ(controller->DoTick(), err::NoError);
    }
}

}  // namespace
}  // namespace views
