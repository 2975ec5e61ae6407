/*
 * Stands between one compositor window's message stream and the front panel. FilterMessage sees a
 * message first and either consumes it or hands it to the kit's dispatch, from which the button
 * codes come back through MessageReceived into Command. Command turns a code into key events
 * queued to the dialog manager, into calls on the page, or into both. The constructor publishes
 * the object in g_MORVAMainWindow after setting up the page, and the destructor withdraws that
 * pointer before it takes anything down. Page, kit window, dialog manager, controller and
 * diagnostics page may each be absent, so their pointers are tested before use.
 */
#include "views/MainWindow.h"

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "panel/OptionParser.h"
#include "platform/RawKeys.h"
#include "platform/view/Compositor.h"
#include "rtx/RTXDebug.h"
#include "views/AlertWindow.h"
#include "views/DebugView.h"
#include "views/DiagnosticsView.h"
#include "views/MainPageView.h"
#include "views/ScreenPeers.h"
#include "views/TracksBevelView.h"

namespace views {

std::atomic<MORVAMainWindow *> g_MORVAMainWindow{nullptr};

namespace {

using platform::Message;
using platform::Point;

// The pointer filter's state, touched only on the window's thread: where
// the last touch was (or the first mouse message, before any touch), and
// how many mouse messages landed far from it since.
Point lastHidePt{0, 0};
int mouseMovedCount = 0;
// Stands for "no point" in the calls to the diagnostics page.
const Point invalidPt{-1, -1};
constexpr int kMouseFar = 10;
constexpr int kMouseMovesToShow = 3;
// How long the window's end waits for its notice and alerts to close.
constexpr int kSmallWindowsWaitMs = 5000;

// Panel key codes the commands type.
enum : uint32_t {
    kUp = 62,
    kDown = 63,
    kRecallLoc = 66,
    kAutoPunch = 69,
    kCycle = 70,
    kMenuPrev = 97,
    kEnter = 99,
    kCancel = 102,
    kShift = 103,
    kShuttle = 150,
    kJog = 151,
    kHelp = 522,
    kLastKeyCode = 602,
    kFirstScreenCommand = 1001,
    kLastScreenCommand = 1023,
};
// Takes capital letters only: L('A') is 119 and L('Z') is 144. A small letter would land on
// another key's code, as L('a') gives 151, which is kJog.
constexpr uint32_t L(char c) { return 119 + uint32_t(c - 'A'); }
constexpr uint32_t kDigit1 = 110;

// Keypad and keyboard-page keys and what they type while SHIFT is latched.
struct ShiftedKey {
    uint32_t code, shifted;
};
// Command searches this table before the shortcut table and its switch, so a code listed here
// never reaches those. Code 112, for example, types 112, or 145 while SHIFT is latched. Keys typed
// through Tap or Taps directly, such as kDigit1 in a menu path, are not translated.
constexpr ShiftedKey kShifted[] = {
    {109, 465}, {110, 459}, {111, 469}, {112, 145}, {113, 471}, {114, 468}, {115, 540},
    {116, 146}, {117, 470}, {118, 464}, {147, 541}, {456, 466}, {457, 467}, {460, 461},
    {462, 463}, {535, 458}, {536, 537}, {542, 148}, {543, 545}, {544, 546},
};

// The shortcut keys' menu paths, typed after CANCEL, CANCEL, MENU/PREV.
struct ShortcutPath {
    uint32_t code;
    std::initializer_list<uint32_t> keys;
};
// The lists only refer to their arrays; those live as long as this static table because it is
// brace-initialised in place. Filling `keys` later from a temporary list would leave it dangling.
const ShortcutPath kShortcuts[] = {
    {524, {L('D'), L('P'), kEnter, L('B'), L('S'), kEnter}},
    {525, {L('D'), L('P'), kEnter, L('G'), L('S'), kEnter}},
    {526, {L('D'), L('P'), kEnter, L('B'), kEnter}},
    {527, {L('D'), L('P'), kEnter, L('B'), L('D'), kEnter}},
    {528, {L('F'), L('S'), L('S'), L('S'), kEnter, L('M'), L('S'), kEnter}},
    {529, {L('E'), kEnter, L('G'), L('E'), kEnter}},
    {530, {L('E'), kEnter, L('G'), L('C'), kEnter}},
    {531, {L('D'), L('P'), L('P'), kEnter, L('I'), L('R'), kEnter, kDigit1, L('R'), L('R'), kEnter}},
    {533, {L('F'), L('D'), L('D'), kEnter, L('I'), kEnter}},
    {576, {L('F'), L('P'), L('P'), kEnter, L('N'), L('R'), kEnter}},
};

// Without a dialog manager the event is dropped, and the result of QueueEvent is discarded, so
// callers cannot tell whether a key was taken.
void Queue(const MorvaEvent &event)
{
    if (DialogManager *manager = theDialogManager)
        (void)manager->QueueEvent(event, 0);
}

// A press queued at once followed by its release.
void Tap(uint32_t key)
{
    Queue(MorvaEvent(DialogManager::kPress, key, 0, 0, nullptr));
    Queue(MorvaEvent(DialogManager::kRelease, key, 0, 0, nullptr));
}

// The release of one key is queued before the press of the next, so the keys of a sequence do not
// overlap. A key that must be held over another needs its press and release queued separately, as
// code 532 does.
void Taps(std::initializer_list<uint32_t> keys)
{
    for (uint32_t key : keys)
        Tap(key);
}

// The remote command that records the touchscreen lock's new state.
constexpr unsigned kTouchscreenLockCommand = 3;
void QueueTouchscreenLock(unsigned on) { Queue(MorvaEvent(DialogManager::kRemote, kTouchscreenLockCommand, on, 0)); }

// The screen's colour space as the log shows it.
unsigned SpaceCode(platform::ColorSpace space) { return space == platform::ColorSpace::CMAP8 ? 0x0004 : 0x0008; }

void LogFrame(const char *what, platform::ColorSpace space, platform::Rect frame)
{
    RTXDebug::Printf("***%s: ColorSpace = %04x  Frame = ( %f, %f ) ( %f, %f )\n", what, SpaceCode(space),
                     double(frame.left), double(frame.top), double(frame.right), double(frame.bottom));
}

}  // namespace

MORVAMainWindow::MORVAMainWindow(platform::Screen *screen, int width, int height, const std::string &title, int skin)
    : HeadlessMainWindow(screen, width, height, title, skin)
{
    // The pointer state lives at file level and outlasts a window, so a new window must clear what
    // an earlier one left.
    lastHidePt = {0, 0};
    mouseMovedCount = 0;
    // Only a Compositor can name the kit window behind an id; with another kind of screen `window`
    // stays null.
    if (auto *composed = dynamic_cast<platform::view::Compositor *>(WindowScreen()))
        window = composed->WindowOf(WindowId());
    if (!window) {
        RTXDebug::Printf("GRFX: the screen makes no kit windows; the main window has no page\n");
    } else {
        // Right and bottom are the last pixel, not the size: 800 x 600 gives (0, 0, 799, 599).
        const Rect frame{0, 0, float(width - 1), float(height - 1)};
        page = new MainPageView(frame, MainPageView::GetSkin(skin, frame));
        // The window has its own thread, so filter, pulse and view tree are changed under its
        // lock. The page joins the window before it asks for the focus.
        if (window->Lock()) {
            window->SetFilter(this);
            window->SetPulseRate(kPulseRate);
            window->AddChild(page);
            page->MakeFocus(true);
            page->AllAttached();
            window->Unlock();
        }
    }
    // Published last, so that whoever reads the pointer finds `page` and `window` already set.
    g_MORVAMainWindow = this;
}

MORVAMainWindow::~MORVAMainWindow()
{
    // The exchange clears the global only if it still names this object, so a window published
    // later keeps its place. A local copy is needed because a failed exchange overwrites its first
    // argument.
    MORVAMainWindow *self = this;
    g_MORVAMainWindow.compare_exchange_strong(self, nullptr);
    // The notice and the alerts post to this window and centre on it: they
    // go first (each closes on its own thread within a message).
    for (int waited = 0;
         waited < kSmallWindowsWaitMs && (InformWindowOpen() || AlertWindowOpen() || ShotAlertWindowOpen()); ++waited) {
        // The requests are repeated on each turn, so a small window opened during the wait is
        // asked to close too. With at least 1 ms per turn, the loop gives up after 5000 turns,
        // which is five seconds or more.
        CloseInformWindow();
        CloseAlertWindow();
        CloseShotAlertWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Holding the lock keeps the window's thread out of the filter and the page while both are
    // taken away. A filter installed by someone else is left in place.
    if (window && window->Lock()) {
        if (window->Filter() == this)
            window->SetFilter(nullptr);
        if (page) {
            // The page must leave the view tree before it is deleted, or the window would keep a
            // pointer to a dead view.
            window->RemoveChild(page);
            delete page;
        }
        window->Unlock();
    }
}

void MORVAMainWindow::Initialize()
{
    HeadlessMainWindow::Initialize();
    if (window && !window->IsActive())
        window->Activate(true);
}

// ---- the filter ----

void MORVAMainWindow::FilterMessage(platform::view::Window *w, Message *message, platform::view::Handler *handler)
{
    const uint32_t what = message->what;
    // The debug sink's lines: on its wake-up message, and on every pulse
    // at the latest.
    if (what == kDebugLinesMessage) {
        DrainDebugLines();
        return;
    }
    // Unlike the two messages consumed around it, the pulse goes on from here, because the
    // keyboard filter below needs it for its timing.
    if (what == platform::kPulseMessage)
        DrainDebugLines();
    // A new copy of the configuration: the page draws it.
    if (what == kConfigGatheredMessage) {
        if (page)
            if (TracksBevelView *area = page->TracksArea())
                area->Config()->Invalidate();
        return;
    }
    // 1. The keyboard filter sees every message: the pulses pace it.
    ScreenKey key{what, 0};
    (void)message->FindInt32("key", &key.key);
    // FilterKey may change `key` in place and may also hand back an earlier key that it had held.
    // The two results are independent: a key can be handed back even when the current message is
    // dropped.
    std::optional<ScreenKey> handBack;
    const bool drop = Peers().FilterKey(&key, &handBack);
    // The held key is delivered before the current message goes on, which keeps the order of
    // typing. It goes straight to the page, so the keyboard filter does not see it a second time.
    if (handBack && page) {
        Message held(handBack->what);
        held.AddInt32("key", handBack->key);
        page->MessageReceived(&held);
    }
    if (drop)
        return;
    if (platform::IsKeyMessage(what)) {
        // Writes a translated key code back into the message, so that the dispatch below delivers
        // the new key. A message without a "key" field is left as it is.
        int32_t was = 0;
        if (message->FindInt32("key", &was) == B_OK && was != key.key)
            (void)message->ReplaceData("key", Message::Int32Type, &key.key, sizeof key.key);
    }
    // 2. Pointer presses and moves.
    if ((what == platform::view::kMouseDownMessage || what == platform::view::kMouseMovedMessage) &&
        !FilterPointer(message))
        return;
    // 3. Calibration replies.
    if (what == kCalibrateLowerLeft || what == kCalibrateUpperRight) {
        FilterCalibration(message);
        return;
    }
    // 4. The kit's own dispatch.
    w->DispatchMessage(message, handler);
}

// Returns false for a touch press under the lock and for a press spent on a message dialog; moves
// get true. The lock is tested first, so a locked touchscreen cannot dismiss a message.
bool MORVAMainWindow::FilterPointer(Message *message)
{
    const bool press = message->what == platform::view::kMouseDownMessage;
    Point where;
    (void)message->FindPoint("where", &where);
    ScreenPeers &peers = Peers();
    const bool flag = showCursorFlag.load();
    if (flag)
        if (DiagnosticsView *diagnostics = gDiagnosticsView) {
            Point raw = invalidPt;
            // Set again on failure, so the page gets (-1, -1) whatever the failed lookup left in
            // `raw`.
            if (message->FindPoint("rawpt", &raw) != B_OK)
                raw = invalidPt;
            diagnostics->UpdateCursor(where, raw);
        }
    bool touchField = false;
    // The presence of the field marks a touch; its value is not looked at.
    if (message->FindBool("touchscreen", &touchField) == B_OK) {
        // A touch: the reference moves here and the cursor goes, unless
        // the show-cursor flag keeps it.
        mouseMovedCount = 0;
        lastHidePt = where;
        if (peers.CursorShown() && !flag)
            peers.ShowCursor(false);
        else if (!peers.CursorShown() && flag)
            peers.ShowCursor(true);
        // By now the touch has already moved the reference point and settled the cursor, so a
        // swallowed press still counts as the last touch.
        if (TouchscreenLock() && press) {
            TouchscreenIsLocked();
            return false;
        }
    } else {
        // (0, 0) means that there is no reference yet: the first mouse message becomes the
        // reference and measures a distance of 0 from it.
        if (lastHidePt.x == 0 && lastHidePt.y == 0)
            lastHidePt = where;
        // The differences are cut to whole pixels before the test. From a reference at x = 100, a
        // mouse at 110.9 gives 10 and does not count, while 111 gives 11 and does. The reference
        // stays put and near messages do not reset the count, so the four far messages need not
        // follow one another.
        const int dx = int(where.x - lastHidePt.x), dy = int(where.y - lastHidePt.y);
        if (std::abs(dx) > kMouseFar || std::abs(dy) > kMouseFar)
            ++mouseMovedCount;
        if (!peers.CursorShown() && mouseMovedCount > kMouseMovesToShow)
            peers.ShowCursor(true);
    }
    // A press while the LCD shows a message only dismisses the message.
    if (press)
        if (DialogManager *manager = theDialogManager)
            if (manager->IsMessageDialog()) {
                manager->CancelMessageDialogFlag(1);
                return false;
            }
    return true;
}

void MORVAMainWindow::FilterCalibration(Message *message)
{
    Point raw = invalidPt;
    (void)message->FindPoint("where", &raw);
    if (DiagnosticsView *diagnostics = gDiagnosticsView) {
        // The first argument names the corner: true for lower left, false for upper right.
        diagnostics->Calibrate(message->what == kCalibrateLowerLeft, raw);
        // A calibration reply carries a raw point but no screen position, so the first point is
        // passed as invalid.
        diagnostics->UpdateCursor(invalidPt, raw);
    }
}

// The window's own messages come here as well as button codes; Command ignores values above 602
// outside its screen range.
void MORVAMainWindow::MessageReceived(platform::view::Window *, Message *message) { Command(message->what); }

void MORVAMainWindow::FrameResized(platform::view::Window *w, float, float)
{
    // Before Initialize the page keeps its skin.
    if (!Initialized() || !page)
        return;
    // Uses the window's current bounds rather than the sizes passed in, cut to whole pixels for
    // the page.
    const Rect bounds = w->Bounds();
    page->SetSkin(-1, grafix::PageRect{int(bounds.left), int(bounds.top), int(bounds.right), int(bounds.bottom)});
}

void MORVAMainWindow::ScreenChanged(platform::view::Window *, platform::Rect frame, platform::ColorSpace space)
{
    // What the log shows when the screen is no compositor: RGB32 and an empty frame, its right and
    // bottom lying before its left and top.
    platform::ColorSpace own = platform::ColorSpace::RGB32;
    platform::Rect screenFrame{0, 0, -1, -1};
    if (auto *composed = dynamic_cast<platform::view::Compositor *>(WindowScreen())) {
        own = composed->Space();
        const platform::ScreenFrame f = composed->Frame();
        screenFrame = {0, 0, float(f.width - 1), float(f.height - 1)};
    }
    LogFrame("SCREEN", own, screenFrame);
    LogFrame("WINDOW", space, frame);
}

void MORVAMainWindow::WindowActivated(platform::view::Window *, bool) {}

// ---- the command codes ----
//
// 1001 to 1023: screen commands of the diagnostics page (no idle reset).
// Above 602 otherwise: not the window's. Up to 602: the idle count-down
// restarts, then a code with its own row below acts, any other is tapped
// as the front-panel key it names.
void MORVAMainWindow::Command(uint32_t code)
{
    // Must come before the test against kLastKeyCode, which would throw these codes away.
    if (code >= kFirstScreenCommand && code <= kLastScreenCommand) {
        DiagnosticsView *diagnostics = gDiagnosticsView;
        switch (code) {
        // The load and the store are two separate steps. The atomic makes reading from other
        // threads sound, but the toggle relies on commands running on one thread.
        case 1001: showCursorFlag = !showCursorFlag.load(); break;
        case 1002:
            if (diagnostics)
                diagnostics->FlipHiLoCoordinates();
            break;
        case 1003:
            if (diagnostics)
                diagnostics->SwapXYCoordinates();
            break;
        case 1004:  // start and save a calibration: the page's own keys
        case 1005: break;
        default:
            if (page)
                page->Invalidate();
        }
        return;
    }
    if (code > kLastKeyCode)
        return;
    if (Controller *controller = theController)
        controller->ResetIdle();
    MainPageView *p = page;
    DebugListView *debug = g_DebugView;
    for (const ShiftedKey &k : kShifted)
        if (k.code == code) {
            DialogManager *manager = theDialogManager;
            // The latch is read when the command arrives, before the queued events are worked
            // through.
            Tap(manager && manager->IsShifted() ? k.shifted : code);
            return;
        }
    for (const ShortcutPath &s : kShortcuts)
        if (s.code == code) {
            // A shortcut button works as a toggle: pressed while selected, it only cancels out of
            // the menus and is deselected. Otherwise its whole path is typed; code 526 gives
            // CANCEL, CANCEL, MENU/PREV and then five keys, so 8 taps or 16 events. Without a page
            // there is no selected state and the path is typed each time.
            if (p && p->IsShortcutButtonSelected(int(code))) {
                Taps({kCancel, kCancel});
                p->ShortcutButtonSelected(int(code), false);
            } else {
                Taps({kCancel, kCancel, kMenuPrev});
                Taps(s.keys);
                if (p)
                    p->ShortcutButtonSelected(int(code), true);
            }
            return;
        }
    switch (code) {
    // These keys concern both sides: the panel gets the tap and the page is told the same code.
    case kAutoPunch:
    case kCycle:
        Tap(code);
        if (p)
            p->TransportButtonSelected(int(code));
        return;
    case kMenuPrev:
    case kCancel:
        Tap(code);
        if (p)
            p->CancelButton(int(code));
        return;
    case 532:  // browse the disk: SHIFT held over B
        // Tap(kShift) would not do here, since it would release SHIFT before B is pressed.
        Queue(MorvaEvent(DialogManager::kPress, kShift, 0, 0, nullptr));
        Tap(L('B'));
        Queue(MorvaEvent(DialogManager::kRelease, kShift, 0, 0, nullptr));
        return;
    case 534: Taps({kCancel, kCancel, kMenuPrev, L('H'), L('S'), kEnter}); return;
    case 568: Tap(kJog); return;
    // Switches between the two modes by asking the page which one it shows: shuttle sends 151,
    // otherwise 150. Without a page it sends 150.
    case 569: Tap(p && p->IsTransportViewShuttle() ? kJog : kShuttle); return;
    case 570:
        Tap(kRecallLoc);
        if (p)
            p->ChangeTransportViewMode(int(code));
        return;
    case 572: Tap(kUp); return;
    case 573: Tap(kDown); return;
    // Five complete taps, so the panel receives ten events for one press of the button.
    case 574: Taps({kUp, kUp, kUp, kUp, kUp}); return;
    case 575: Taps({kDown, kDown, kDown, kDown, kDown}); return;
    case 577:
        Tap(kEnter);
        if (p)
            p->ChangeTransportViewMode(int(code));
        return;
    case 579:
        Tap(kCancel);
        if (p)
            p->EditKeyPressed();
        return;
    case 588:
        Tap(kEnter);
        if (p)
            p->EditSelected(false);
        return;
    // Codes 589 to 594 move the debug list and send nothing to the panel. The flag is mirrored
    // between the directions: up passes true for 590 and false for 591, down passes false for 592
    // and true for 593.
    case 589:
        if (debug)
            debug->ScrollTo(0, 0);
        return;
    case 590:
        if (debug)
            debug->ScrollUp(true);
        return;
    case 591:
        if (debug)
            debug->ScrollUp(false);
        return;
    case 592:
        if (debug)
            debug->ScrollDown(false);
        return;
    case 593:
        if (debug)
            debug->ScrollDown(true);
        return;
    case 594:
        if (debug)
            debug->ScrollToEnd();
        return;
    case 595:
        // Unlike the rows of kShortcuts, this path has no selected state, so a second press types
        // it again.
        Taps({kCancel, kCancel, kMenuPrev, L('F'), L('D'), kEnter, L('P'), L('S'), kEnter});
        if (p)
            p->ShowControlsView(1);
        return;
    case 596: Taps({kCancel, kCancel, kHelp, L('M'), kEnter}); return;
    case 597: Taps({kCancel, kCancel, kHelp, L('R'), kEnter}); return;
    case 598:
        if (p)
            p->ShowAboutView(0);
        // Both calls are needed: the event informs the dialog manager, while FilterPointer looks
        // at the window's own state. Once that is set, touch presses stop in the filter, so an
        // on-screen button for 599 then needs a mouse press.
        QueueTouchscreenLock(1);
        TouchscreenLock(1);
        return;
    case 599:
        QueueTouchscreenLock(0);
        TouchscreenLock(0);
        return;
    case 600: MORVA_ParseOption("/EXPERT"); return;
    default: break;
    }
    // Codes without a case above end here. A page code is not tapped even when there is no page,
    // because it names no panel key.
    if (!IsPageCode(code))
        Tap(code);
    else if (p)
        PageCommand(p, code);
}

// The codes that are page operations.
bool MORVAMainWindow::IsPageCode(uint32_t code)
{
    // Must agree with the switch in PageCommand. A case added there but not covered here would be
    // tapped as a key, and a code accepted here without a case there ends up in EditKeyPressed.
    return (code >= 549 && code <= 567) || code == 571 || code == 578 || (code >= 580 && code <= 586);
}

void MORVAMainWindow::PageCommand(MainPageView *p, uint32_t code)
{
    switch (code) {
    // Codes 549 to 551 set, clear and flip the right side, and 552 to 554 do the same for the
    // left. The new state is stored before SetTracksViewWidth receives both sides, with the
    // untouched side passed as it stands.
    case 549:
        p->ExpandedRightViewSelected(true);
        p->SetTracksViewWidth(p->ExpandedLeftView(), true, false);
        p->ChangeTrackSizeButton(int(code));
        return;
    case 550:
        p->ExpandedRightViewSelected(false);
        // Clearing or flipping a side also calls ShowControlsView(0); setting a side with 549 or
        // 552 does not.
        p->ShowControlsView(0);
        p->SetTracksViewWidth(p->ExpandedLeftView(), false, false);
        p->ChangeTrackSizeButton(int(code));
        return;
    case 551:
        p->ExpandedRightViewSelected(!p->ExpandedRightView());
        p->ShowControlsView(0);
        // Reads back the state that the flip has just stored, so the width follows the new value
        // and not the old one.
        p->SetTracksViewWidth(p->ExpandedLeftView(), p->ExpandedRightViewSelected(), false);
        return;
    case 552:
        p->ExpandedLeftViewSelected(true);
        p->SetTracksViewWidth(true, p->ExpandedRightView(), false);
        p->ChangeTrackSizeButton(int(code));
        return;
    case 553:
        p->ExpandedLeftViewSelected(false);
        p->ShowControlsView(0);
        p->SetTracksViewWidth(false, p->ExpandedRightView(), false);
        p->ChangeTrackSizeButton(int(code));
        return;
    case 554:
        p->ExpandedLeftViewSelected(!p->ExpandedLeftView());
        p->ShowControlsView(0);
        p->SetTracksViewWidth(p->ExpandedLeftViewSelected(), p->ExpandedRightView(), false);
        return;
    case 555: p->ShowTracksView(); return;
    case 556: p->ShowDebugView(); return;
    case 557: p->ShowControlsView(1); return;
    case 558: p->ShowControlsView(0); return;
    case 559: p->ShowKeyboardView(1); return;
    case 560: p->ShowKeyboardView(0); return;
    case 561: p->ShowConfigView(1); return;
    case 562: p->ShowControlsView(1); return;
    case MainPageView::kShowAboutCommand: p->ShowAboutView(1); return;
    case MainPageView::kHideAboutCommand: p->ShowAboutView(0); return;
    case 565: p->ShowDiagnosticsView(1); return;
    case 566: p->ShowDiagnosticsView(0); return;
    case 567:
    case 571: p->ChangeTransportViewMode(int(code)); return;
    case 578: p->TrackArm_25_48_Selected(); return;
    default: p->EditKeyPressed(int(code)); return;  // the edit keys 580 to 586
    }
}

}  // namespace views
