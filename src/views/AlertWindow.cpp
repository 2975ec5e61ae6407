/*
 * Builds three modal windows: a lock notice, a two-page unlock dialog and a screen shot message.
 * Pulses compare the runtime clock with the time stored in a page and quit its window once the
 * time is up; a page whose stored time is 0 stays. Keyboard messages pass through a filter shared
 * with the main window, then reach the page, which offers them to the panel-key emulation before
 * falling back on its own handling. The window constructors register the new window in a global
 * and the destructors clear it, both under one recursive lock that also guards the closing, asking
 * and clock functions.
 */
#include "views/AlertWindow.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

#include "platform/RawKeys.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/ScreenPeers.h"

namespace views {

namespace pv = platform::view;
using platform::Message;

// Record 0 becomes the left key and record 1 the right one. The codes in the records arrive at
// AlertWindow::MessageReceived as the message's `what`.
const MORVAButtonType unlock_buttons[2] = {
    {kYellowKey, 1, "Cancel", "", AlertWindow::kCancelCode, "CANCEL", 0, 15, kPlainButton},
    {kYellowKey, 1, "Unlock", "", AlertWindow::kUnlockCode, "UNLOCK", 0, 15, kPlainButton},
};
// Shares its two codes with unlock_buttons, so the window tells Yes from Unlock by its
// `confirming` state and not by the code.
const MORVAButtonType confirm_buttons[2] = {
    {kYellowKey, 1, "No", "", AlertWindow::kCancelCode, "CANCEL", 0, 15, kPlainButton},
    {kYellowKey, 1, "Yes", "", AlertWindow::kUnlockCode, "UNLOCK", 0, 15, kPlainButton},
};

namespace {

const MORVAButtonType ok_button = {kYellowKey, 1, "OK", "", ShotAlertWindow::kOkCode, "OK", 0, 15, kPlainButton};

constexpr const char *kFamily = "Swis721 BT";
constexpr const char *kStyle = "Roman";
constexpr float kFontSize = 22;
// Gives the layout unit of the pages: 22 x 0.8 = 17.6, cut to 17, so the baseline lies at 34 and
// the keys start at 51.
constexpr float kTextScale = 0.8f;
// The kit's default pulse: twice a second.
constexpr int64_t kDefaultPulse = 500000;
constexpr float kMinimumWidth = 300;
constexpr float kShotAlertHeight = 108;
constexpr float kTextMargin = 40;

// The windows' pulse: the host clock, or the runtime clock while a test
// holds it virtual (the test then tells the windows when it moved).
void UseRuntimeClockWhenVirtual(pv::Window *window)
{
    window->SetPulseRate(kDefaultPulse);
    // The choice is made once, when a window is built; a clock that turns virtual later does not
    // reach a window already open.
    if (RTXClock::IsVirtual())
        window->SetClock([] { return int64_t(RTXSystem::Time()); });
}

// A key message offered to the panel-key emulation; true when it took it.
bool Emulate(const Message *message)
{
    if (!message || !platform::IsKeyMessage(message->what))
        return false;
    // A message without a "key" field is offered with key 0, since the result of the lookup is
    // ignored.
    ScreenKey key{message->what, 0};
    (void)message->FindInt32("key", &key.key);
    return Peers().EmulateKey(key);
}

// The keyboard filter of the main window with `page` as the target: a key
// held back earlier goes to the page first; a dropped message goes no
// further; the rest (keys to the focus view, which is the page) goes to the
// kit's dispatch.
void DispatchThroughKeyFilter(pv::Window *window, Message *message, pv::Handler *handler, pv::View *page)
{
    ScreenKey key{message->what, 0};
    (void)message->FindInt32("key", &key.key);
    std::optional<ScreenKey> handBack;
    // The filter may do three things at once: change `key` in place, hand back a key it held
    // earlier, and ask for the current one to be dropped.
    const bool drop = Peers().FilterKey(&key, &handBack);
    // Comes before the drop test, so the held key is delivered even when the current one is
    // dropped, and the two keep the order in which they were pressed.
    if (handBack && page) {
        Message held(handBack->what);
        held.AddInt32("key", handBack->key);
        page->MessageReceived(&held);
    }
    if (drop)
        return;
    if (platform::IsKeyMessage(message->what)) {
        int32_t was = 0;
        // The kit dispatches the message and not `key`, so a key number the filter changed has to
        // be written back first. A message without the field is left as it is.
        if (message->FindInt32("key", &was) == B_OK && was != key.key)
            (void)message->ReplaceData("key", Message::Int32Type, &key.key, sizeof key.key);
    }
    // The qualified name calls the base version directly. A plain virtual call would land in the
    // window's own DispatchMessage, which calls this function again, without end.
    window->pv::Window::DispatchMessage(message, handler);
}

// These count openings and are not lowered when a window closes. Being atomic, they can be read
// without AlertWindowsLock().
std::atomic<int> informOpened{0};
std::atomic<int> alertOpened{0};

void PostQuit(pv::Window *window)
{
    // The callers hold AlertWindowsLock() from reading the global to the end of the post, which
    // keeps the window from finishing its destructor in between.
    if (window)
        (void)window->PostMessage(pv::kQuitMessage);
}

}  // namespace

InformWindow *theInformWindow = nullptr;
AlertWindow *theAlertWindow = nullptr;
ShotAlertWindow *theShotAlertWindow = nullptr;

std::recursive_mutex &AlertWindowsLock()
{
    // Recursive because a thread that already holds the lock while it makes a window takes it
    // again in that window's constructor.
    static auto *lock = new std::recursive_mutex;  // kept to the end: windows may close at exit
    return *lock;
}

void CloseInformWindow()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    PostQuit(theInformWindow);
}

void CloseAlertWindow()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    PostQuit(theAlertWindow);
}

void CloseShotAlertWindow()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    PostQuit(theShotAlertWindow);
}

int InformWindowsOpened() { return informOpened.load(); }
int AlertWindowsOpened() { return alertOpened.load(); }

bool InformWindowOpen()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    return theInformWindow != nullptr;
}

bool AlertWindowOpen()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    return theAlertWindow != nullptr;
}

bool ShotAlertWindowOpen()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    return theShotAlertWindow != nullptr;
}

std::string InformWindowText()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    return theInformWindow ? theInformWindow->LockState() ? "Front panel locked" : "Front panel unlocked" : "";
}

std::string ShotAlertText()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    // The string is copied while the lock is held, so the caller's copy outlives the window.
    return theShotAlertWindow ? theShotAlertWindow->Text() : "";
}

void AlertWindowsClockAdvanced()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    // The shot alert is left out because its page has no timeout and does not ask for pulses.
    for (pv::Window *w : {static_cast<pv::Window *>(theInformWindow), static_cast<pv::Window *>(theAlertWindow)})
        if (w)
            w->ClockAdvanced();
}

Rect CentredIn(Rect frame, Rect bounds)
{
    // Works on edge distances, not pixel counts. A frame 0,0-299,107 in bounds 0,0-1023,767 has w
    // = 299 and h = 107, so left = (1023 - 299) / 2 = 362 and top = (767 - 107) / 2 = 330.
    const float w = frame.right - frame.left, h = frame.bottom - frame.top;
    const float left = bounds.left + (bounds.right - bounds.left - w) / 2;
    const float top = bounds.top + (bounds.bottom - bounds.top - h) / 2;
    return Rect{left, top, left + w, top + h};
}

// ---- InformView ----

InformView::InformView(Rect frame, const char *name, const char *textIn, int kindIn)
    : BitmapView(nullptr, frame, name, pv::ResizingMode::FollowAllSides,
                 pv::kFullUpdateOnResize | pv::kWillDraw | pv::kPulseNeeded | pv::kFrameEvents),
      textSize(int32_t(kFontSize)), kind(kindIn)
{
    SetViewColor(UnavailGrey);
    SetLowColor(UnavailGrey);
    SetHighColor(NBlack);
    font = std::make_unique<pv::Font>(kFamily, kStyle, kFontSize);
    SetFont(*font);
    textSize = int32_t(kFontSize * kTextScale);
    // A longer text is cut to what the array holds with its end mark, and a null one becomes
    // empty.
    std::snprintf(text, sizeof text, "%s", textIn ? textIn : "");
}

InformView::~InformView() = default;

void InformView::AttachedToWindow()
{
    // Does not call the base version, which would replace the grey with the parent's view colour
    // or the transparent colour.
    SetViewColor(UnavailGrey);
    SetLowColor(UnavailGrey);
    SetHighColor(NBlack);
}

void InformView::Draw(Rect update)
{
    // The high colour serves both the fill and the text, so it is set to grey for the background
    // and back to black before the string is drawn.
    SetHighColor(UnavailGrey);
    FillRect(update);
    SetHighColor(NBlack);
    const Rect b = Bounds();
    // A text wider than the view gives a negative x, so it is cut off evenly at both ends.
    const float x = (b.right - b.left - StringWidth(text)) / 2;
    DrawString(text, platform::Point{x, float(2 * textSize)});
}

void InformView::Pulse()
{
    // The comparison is strict: a page shown at 1,000,000 is still open at a pulse at 4,000,000
    // and closes at the one at 4,500,000. The test for 0 comes first, as 0 means no timeout and
    // not a very old start.
    if (messageTime != 0 && RTXSystem::Time() - messageTime > kTimeout)
        if (pv::Window *w = OwnerWindow())
            w->Quit();
}

void InformView::MessageReceived(Message *message)
{
    if (Emulate(message))
        return;
    BitmapView::MessageReceived(message);
}

void InformView::KeyDown(Message *message)
{
    // Inside a window the message that window is handling is offered, and the argument is used
    // when there is no owner. If the window has no current message, Emulate answers false and the
    // key goes to the base class.
    pv::Window *w = OwnerWindow();
    if (!Emulate(w ? w->CurrentMessage() : message))
        BitmapView::KeyDown(message);
}

void InformView::KeyUp(Message *message)
{
    pv::Window *w = OwnerWindow();
    if (!Emulate(w ? w->CurrentMessage() : message))
        BitmapView::KeyUp(message);
}

void InformView::AddButtons(const MORVAButtonType *table)
{
    // Both keys are made at the same place and stay there until LayOutButtons moves them. `table`
    // must hold at least two records; a key that could not be made is skipped here and in the
    // layout.
    const Rect key{0, 0, float(MORVAPictureButton::Width()), float(MORVAPictureButton::Height())};
    firstButton = MORVAPictureButton::CreateButton(key, table[0]);
    secondButton = MORVAPictureButton::CreateButton(key, table[1]);
    if (firstButton)
        AddChild(firstButton);
    if (secondButton)
        AddChild(secondButton);
}

void InformView::LayOutButtons()
{
    const Rect b = Bounds();
    const float w = b.right - b.left;
    const float bw = float(MORVAPictureButton::Width()), bh = float(MORVAPictureButton::Height());
    Rect key{0, 0, bw, bh};
    // The pair spans 2.8 key widths, hence half of that to the left of the middle. With w = 300
    // and bw = 50 the first key runs from 80 to 130 and the second from 170 to 220, leaving 80 on
    // both sides.
    const float left = w / 2 - 1.4f * bw, top = float(3 * textSize);
    key = Rect{left, top, left + bw, top + bh};
    if (firstButton)
        firstButton->SetFrame(key);
    key = Rect{key.left + 1.8f * bw, top, key.right + 1.8f * bw, top + bh};
    if (secondButton)
        secondButton->SetFrame(key);
}

AlertView::AlertView(Rect frame, const char *name) : InformView(frame, name, "Front panel locked", 1)
{
    AddButtons(unlock_buttons);
}

void AlertView::AttachedToWindow()
{
    InformView::AttachedToWindow();
    // The keys get their places here, as the constructor only creates them.
    LayOutButtons();
}

ConfirmView::ConfirmView(Rect frame, const char *name) : InformView(frame, name, "Unlock front panel?", 1)
{
    AddButtons(confirm_buttons);
}

void ConfirmView::AttachedToWindow()
{
    InformView::AttachedToWindow();
    LayOutButtons();
}

// ---- InformWindow ----

InformWindow::InformWindow(Rect frame, const char *name, MORVAMainWindow *main, int lockIn)
    : pv::Window(frame, name, pv::WindowKind::Modal, pv::kNotResizable | pv::kNotZoomable), mainWindow(main),
      lock(lockIn)
{
    UseRuntimeClockWhenVirtual(this);
    const Rect b = Bounds();
    informView = new InformView(b, "InformView", lock ? "Front panel locked" : "Front panel unlocked", 0);
    // The view tree is changed under the window's own lock, which is released before
    // AlertWindowsLock() is taken below.
    if (Lock()) {
        AddChild(informView);
        informView->MakeFocus(true);
        // Starts the three seconds; until then the stored time is 0 and pulses do nothing.
        informView->MessageTime(RTXSystem::Time());
        Unlock();
    }
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    // Registered last, when the page exists, so that a thread finding the global can use the
    // window.
    theInformWindow = this;
    informOpened.fetch_add(1);
}

InformWindow::~InformWindow()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    // Clears the global only if it still names this window; a newer one may have registered before
    // this destructor ran.
    if (theInformWindow == this)
        theInformWindow = nullptr;
}

void InformWindow::DispatchMessage(Message *message, pv::Handler *handler)
{
    DispatchThroughKeyFilter(this, message, handler, informView);
}

// ---- AlertWindow ----

AlertWindow::AlertWindow(Rect frame, const char *name, MORVAMainWindow *main)
    : pv::Window(frame, name, pv::WindowKind::Modal, pv::kNotResizable | pv::kNotZoomable), mainWindow(main)
{
    UseRuntimeClockWhenVirtual(this);
    const Rect b = Bounds();
    alertView = new AlertView(b, "AlertView");
    confirmView = new ConfirmView(b, "ConfirmView");
    if (Lock()) {
        AddChild(alertView);
        AddChild(confirmView);
        // The question waits hidden with its message time still 0, so it cannot time out before it
        // is asked.
        confirmView->Hide();
        alertView->MakeFocus(true);
        alertView->MessageTime(RTXSystem::Time());
        Unlock();
    }
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    theAlertWindow = this;
    alertOpened.fetch_add(1);
}

AlertWindow::~AlertWindow()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    if (theAlertWindow == this)
        theAlertWindow = nullptr;
}

InformView *AlertWindow::CurrentPage() const
{
    // Follows `confirming`, so held-back keys go to the question from the moment it is set.
    return confirming ? static_cast<InformView *>(confirmView) : static_cast<InformView *>(alertView);
}

void AlertWindow::MessageReceived(Message *message)
{
    const uint32_t code = message->what;
    // Tested before the switch, so codes up to 602 that have no case end here and do not reach the
    // kit.
    if (code > kLastKeyCode) {
        pv::Window::MessageReceived(message);
        return;
    }
    switch (code) {
    case kCancelCode: Quit(); return;
    case kUnlockCode:
        // Code 599 has two meanings: the first one swaps the pages and the second one confirms.
        if (!confirming) {
            // The question gets three fresh seconds; the alert's stop.
            alertView->MessageTime(0);
            alertView->Hide();
            confirmView->Show();
            confirmView->MakeFocus(true);
            confirmView->MessageTime(RTXSystem::Time());
            // Told last: whoever sees the question asked sees its clock set.
            confirming = 1;
            return;
        }
        // Without a main window nothing is posted, but the alert still closes.
        if (pv::Window *main = mainWindow ? mainWindow->KitWindow() : nullptr)
            (void)main->PostMessage(kUnlockCode);
        Quit();
        return;
    default: return;  // no other code of the recorder means anything here
    }
}

void AlertWindow::DispatchMessage(Message *message, pv::Handler *handler)
{
    DispatchThroughKeyFilter(this, message, handler, CurrentPage());
}

// ---- ShotAlertWindow ----

// The text, centred as the notice's, over one "OK" key.
class ShotAlertWindow::Page : public BitmapView {
public:
    Page(Rect frame, const std::string &textIn)
        : BitmapView(nullptr, frame, "ShotAlertView", pv::ResizingMode::FollowAllSides,
                     pv::kFullUpdateOnResize | pv::kWillDraw | pv::kFrameEvents),
          text(textIn)
    {
        SetViewColor(UnavailGrey);
        SetLowColor(UnavailGrey);
        SetFont(pv::Font(kFamily, kStyle, kFontSize));
        const Rect key{0, 0, float(MORVAPictureButton::Width()), float(MORVAPictureButton::Height())};
        // Made at the origin and placed in AttachedToWindow; it may be null, which is tested in
        // both places.
        ok = MORVAPictureButton::CreateButton(key, ok_button);
        if (ok)
            AddChild(ok);
    }
    void AttachedToWindow() override
    {
        SetViewColor(UnavailGrey);
        SetLowColor(UnavailGrey);
        const Rect b = Bounds();
        const float bw = float(MORVAPictureButton::Width()), bh = float(MORVAPictureButton::Height());
        // One key is centred by its own width: in a view 300 wide a key of 50 starts at 125.
        const float left = (b.right - b.left - bw) / 2, top = float(3 * kTextSize);
        if (ok)
            ok->SetFrame(Rect{left, top, left + bw, top + bh});
    }
    void Draw(Rect update) override
    {
        SetHighColor(UnavailGrey);
        FillRect(update);
        SetHighColor(NBlack);
        const Rect b = Bounds();
        DrawString(text, platform::Point{(b.right - b.left - StringWidth(text)) / 2, float(2 * kTextSize)});
    }
    void MessageReceived(Message *message) override
    {
        if (!Emulate(message))
            BitmapView::MessageReceived(message);
    }
    // Unlike InformView, a key the emulation does not take ends here and is not passed to the base
    // class.
    void KeyDown(Message *message) override { (void)Emulate(message); }
    void KeyUp(Message *message) override { (void)Emulate(message); }

private:
    static constexpr int kTextSize = int(kFontSize * kTextScale);
    std::string text;
    MORVAPictureButton *ok = nullptr;
};

Rect ShotAlertWindow::FrameFor(const std::string &text)
{
    // Measured with the same font the page draws with, so the margin leaves 20 pixels on both
    // sides of the text.
    const float wide = pv::Font(kFamily, kStyle, kFontSize).StringWidth(text) + kTextMargin;
    const float width = std::max(kMinimumWidth, wide);
    // The text and key need 3 x 17 + key height + 8, so a key taller than 49 pixels makes the
    // window higher than 108.
    const float height =
        std::max(kShotAlertHeight, float(3 * int(kFontSize * kTextScale)) + float(MORVAPictureButton::Height()) + 8);
    // Edges are inclusive, hence the - 1. A text 400 wide gives 440 pixels and a right edge of
    // 439; one 200 wide gets the minimum of 300 and a right edge of 299.
    return Rect{0, 0, width - 1, height - 1};
}

ShotAlertWindow::ShotAlertWindow(Rect frame, const std::string &textIn)
    : pv::Window(frame, "ShotAlert", pv::WindowKind::Modal, pv::kNotResizable | pv::kNotZoomable), text(textIn)
{
    page = new Page(Bounds(), text);
    if (Lock()) {
        AddChild(page);
        page->MakeFocus(true);
        Unlock();
    }
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    // Set after the page is in place, as in the other windows, but no opening is counted for this
    // class.
    theShotAlertWindow = this;
}

ShotAlertWindow::~ShotAlertWindow()
{
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    if (theShotAlertWindow == this)
        theShotAlertWindow = nullptr;
}

void ShotAlertWindow::MessageReceived(Message *message)
{
    // The OK key's code closes the window; other messages, whatever their number, go to the kit.
    if (message->what == kOkCode)
        Quit();
    else
        pv::Window::MessageReceived(message);
}

void ShotAlertWindow::DispatchMessage(Message *message, pv::Handler *handler)
{
    DispatchThroughKeyFilter(this, message, handler, page);
}

}  // namespace views
