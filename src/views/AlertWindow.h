// The small modal windows over the centre of the main window: the notice
// of the touchscreen lock, the locked alert with its unlock question, and
// the alert that tells where a screen shot went.
//
// - InformWindow: one line, "Front panel locked" or "Front panel
//   unlocked", closed by its own pulse on the first pulse more than three
//   seconds (3,000,000 us of RTXSystem::Time) after it was shown.
// - AlertWindow: the locked alert. Page one "Front panel locked" with
//   Cancel (102) and Unlock (599); Unlock turns it into the question
//   "Unlock front panel?" with No (102) and Yes (599), which gets three
//   fresh seconds while page one's timeout stops. Yes posts 599 to the main
//   window (which unlocks on its own thread) and closes; Cancel, No and
//   three quiet seconds close and leave the lock on. Codes above 602 go to
//   the kit; other codes are ignored.
// - ShotAlertWindow: a text of any length and one "OK" key (102), no
//   timeout; it does not wait for anyone: the caller opens it and goes on.
//
// While any of them is in front, keyboard keys pass the main window's
// keyboard filter and reach the recorder as front-panel keys.
//
// Ownership and threads: each window is made with new, shown and
// forgotten; it deletes itself on its own thread when it quits. At most one
// window of each class is open; theInformWindow, theAlertWindow and
// theShotAlertWindow name it. The three globals are read and written only
// under AlertWindowsLock(): a constructor sets its global and a destructor
// clears it under that lock, so a thread that finds a global set under the
// lock may post to that window until it lets go (the window cannot finish
// its destructor meanwhile). Another thread closes a window only by posting
// it the kit's quit message (CloseInformWindow, CloseAlertWindow), never by
// touching its views; a window already gone is one whose global is empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/view/Window.h"
#include "views/BitmapView.h"
#include "views/MORVAButton.h"

namespace views {

class MORVAMainWindow;

// The key tables of the alert and of its question.
extern const MORVAButtonType unlock_buttons[2];
extern const MORVAButtonType confirm_buttons[2];

// The text page of the windows: grey, one centred line in "Swis721 BT"
// "Roman" 22 with its baseline at twice the text size (17) and keys, when
// a subclass adds them, at three times the text size from the top.
class InformView : public BitmapView {
public:
    static constexpr int kTextLength = 64;  // 63 characters and the end
    static constexpr int64_t kTimeout = 3000000;

    InformView(Rect frame, const char *name, const char *text, int kind);
    ~InformView() override;

    // The runtime time the page was shown; 0 switches the timeout off.
    void MessageTime(long long time) { messageTime = time; }
    long long MessageTime() const { return messageTime; }

    void MessageReceived(platform::Message *message) override;
    void AttachedToWindow() override;
    void Draw(Rect update) override;
    void KeyDown(platform::Message *message) override;
    void KeyUp(platform::Message *message) override;
    void Pulse() override;

    const char *Text() const { return text; }
    int TextSize() const { return textSize; }
    int Kind() const { return kind; }
    MORVAPictureButton *FirstButton() const { return firstButton; }
    MORVAPictureButton *SecondButton() const { return secondButton; }

protected:
    // The keys of a two-key page, made from a table's records 0 and 1.
    void AddButtons(const MORVAButtonType *table);
    // Lays the two keys out below the text, centred with a gap of 0.8 keys.
    void LayOutButtons();

    std::unique_ptr<platform::view::Font> font;
    MORVAPictureButton *firstButton = nullptr;   // a child, owned by the view tree
    MORVAPictureButton *secondButton = nullptr;  // a child, owned by the view tree
    long long messageTime = 0;
    char text[kTextLength] = {};
    int32_t textSize = 22;
    int32_t kind = 0;
};

class AlertView : public InformView {
public:
    AlertView(Rect frame, const char *name);
    void AttachedToWindow() override;
};

class ConfirmView : public InformView {
public:
    ConfirmView(Rect frame, const char *name);
    void AttachedToWindow() override;
};

class InformWindow : public platform::view::Window {
public:
    // "Front panel locked" when `lock` is not 0, else "Front panel
    // unlocked"; the caller holds AlertWindowsLock().
    InformWindow(Rect frame, const char *name, MORVAMainWindow *mainWindow, int lock);
    ~InformWindow() override;
    void DispatchMessage(platform::Message *message, platform::view::Handler *handler) override;

    InformView *View() const { return informView; }
    int LockState() const { return lock; }

private:
    MORVAMainWindow *mainWindow;
    InformView *informView;
    int32_t lock;
};

class AlertWindow : public platform::view::Window {
public:
    static constexpr uint32_t kCancelCode = 102;
    static constexpr uint32_t kUnlockCode = 599;
    static constexpr uint32_t kLastKeyCode = 602;

    // The caller holds AlertWindowsLock().
    AlertWindow(Rect frame, const char *name, MORVAMainWindow *mainWindow);
    ~AlertWindow() override;
    void MessageReceived(platform::Message *message) override;
    void DispatchMessage(platform::Message *message, platform::view::Handler *handler) override;

    // The page in front: the question once Unlock was pressed.
    InformView *CurrentPage() const;
    bool Confirming() const { return confirming != 0; }

private:
    MORVAMainWindow *mainWindow;
    AlertView *alertView;
    ConfirmView *confirmView;
    // Set on the window's thread, read from any (the unlock question asked).
    std::atomic<int32_t> confirming{0};
};

class ShotAlertWindow : public platform::view::Window {
public:
    static constexpr uint32_t kOkCode = 102;

    // The caller holds AlertWindowsLock().
    ShotAlertWindow(Rect frame, const std::string &text);
    ~ShotAlertWindow() override;
    void MessageReceived(platform::Message *message) override;
    void DispatchMessage(platform::Message *message, platform::view::Handler *handler) override;
    const std::string &Text() const { return text; }

    // The frame a text needs: at least the notice's width, wide enough for
    // the text, 108 pixels high, at (0, 0).
    static Rect FrameFor(const std::string &text);

private:
    class Page;
    std::string text;
    Page *page;
};

// The lock of the three globals below.
std::recursive_mutex &AlertWindowsLock();
extern InformWindow *theInformWindow;        // guarded by AlertWindowsLock()
extern AlertWindow *theAlertWindow;          // guarded by AlertWindowsLock()
extern ShotAlertWindow *theShotAlertWindow;  // guarded by AlertWindowsLock()

// Post the open window its quit message; nothing when none is open.
void CloseInformWindow();
void CloseAlertWindow();
void CloseShotAlertWindow();
// How many windows of the class were opened so far.
int InformWindowsOpened();
int AlertWindowsOpened();
// Whether a window of the class is open now.
bool InformWindowOpen();
bool AlertWindowOpen();
bool ShotAlertWindowOpen();
// The text of the open notice or shot alert ("" when none).
std::string InformWindowText();
std::string ShotAlertText();
// Tells the open windows that the runtime clock moved: while that clock is
// virtual (a test's) the windows pulse by it and wait for this call.
void AlertWindowsClockAdvanced();

// `frame` (at 0, 0) moved so that it is centred in `bounds`: left at
// (W - w) / 2 and top at (H - h) / 2 of the bounds, in floating point.
Rect CentredIn(Rect frame, Rect bounds);

}  // namespace views
