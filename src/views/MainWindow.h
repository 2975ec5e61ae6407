// The main window as the screen's views make it: one kit window of the
// screen, filled by the main page on the chosen skin, and the first stop of
// every input that reaches the main screen.
//
// The kit window is the compositor's; this object installs itself as that
// window's filter (platform::view::WindowFilter), so every message the
// window's thread takes passes FilterMessage:
//  1. the keyboard filter of the screen peers sees every message (the
//     window's pulse, ten a second, paces its hold of a left Control key);
//     a key it held back goes to the page's MessageReceived, a key it drops
//     goes no further;
//  2. pointer presses and moves: a message with the bool field
//     "touchscreen" is a touch, any other a mouse. A touch hides the cursor
//     (unless the show-cursor flag is set, which shows it) and, while the
//     touchscreen is locked, a touch press only reaches TouchscreenIsLocked.
//     The cursor comes back on the fourth mouse message more than 10 pixels
//     (across or down) from the last touch. A press while the LCD shows a
//     message page only dismisses that message. With the show-cursor flag
//     set every pointer message is echoed to the diagnostics page with its
//     raw point "rawpt" ((-1, -1) when none);
//  3. the touchscreen driver's calibration replies 'caLL' and 'caUR' go to
//     the diagnostics page with their raw point "where";
//  4. the rest goes on to the kit's own dispatch (keys to the page, the
//     focus view; pointer messages to the view under the point; the
//     window's own messages to MessageReceived).
// MessageReceived turns the on-screen command codes into panel key events
// queued to the dialog manager, page operations and screen commands (see
// MainWindow.cpp for the tables).
//
// The placement the facade asks of it is the headless window's; the
// screen shot and the touchscreen lock are its own (ScreenShot.cpp), with
// the notice and alert windows of AlertWindow.h.
//
// Threads: made and deleted on the start-up thread; the filter and the
// commands run on the kit window's thread with its lock held; the facade's
// calls (Lock, MoveTo, Show ...) go through the screen seam from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "grafix/HeadlessWindows.h"
#include "platform/Bitmap.h"
#include "platform/view/Window.h"

namespace views {

class MainPageView;

class MORVAMainWindow : public grafix::HeadlessMainWindow, public platform::view::WindowFilter {
public:
    // The window's pulse: ten a second.
    static constexpr int64_t kPulseRate = 100000;
    // The touchscreen driver's calibration replies.
    static constexpr uint32_t kCalibrateLowerLeft = platform::FourCC("caLL");
    static constexpr uint32_t kCalibrateUpperRight = platform::FourCC("caUR");

    // The window `title` of width x height on `screen` showing skin `skin`.
    // A screen that makes no kit windows (not a composed screen) gets the
    // window without a page.
    MORVAMainWindow(platform::Screen *screen, int width, int height, const std::string &title, int skin);
    ~MORVAMainWindow() override;

    void Initialize() override;

    // ---- screen shot and touchscreen lock (ScreenShot.cpp) ----
    // Writes the top-left configured width x height of the composed screen
    // (without the cursor) as the BMP file "RODOREriv.bmp" in the folder
    // "Screen Shot" of the system folder, through the file system
    // manager's file calls on the system volume, or as the platform file
    // "/boot/home/morva/ScreenShot.bmp" when no volume answers to the
    // system drive letter. The new file is written under a temporary name
    // beside it and put in the old one's place only once complete, so a
    // failed shot leaves the last one as it was. The file system's
    // semaphore is held from resolving the volume until the file is closed
    // and in place, never while anyone reads an alert: the outcome ("Saved
    // screen as '%s'.", "No translator found.", "Could not create capture
    // file.", "Could not save the image.") goes to the debug log and to an
    // alert window with an "OK" key, which is opened and left; SaveScreen
    // returns at once. Nothing without a composed screen or a grab.
    void SaveScreen() override;
    // 1 locks the touchscreen, 0 unlocks it. A change closes an open notice
    // and locked alert and shows the notice "Front panel locked" or "Front
    // panel unlocked" (300 x 51, centred) for three seconds, and logs
    // "GRFX: touchscreen locked" or "unlocked"; setting the state it
    // already has does nothing. Any thread.
    void TouchscreenLock(int lock) override;
    int TouchscreenLock() const override { return touchscreenLock.load(); }
    // A touch press under the lock: closes an open notice and opens the
    // locked alert (300 x 108, or 300 x 128 above 600 configured lines,
    // centred) unless one is open. Any thread.
    void TouchscreenIsLocked();
    // The calls of TouchscreenIsLocked so far, alert opened or not.
    int LockedAlerts() const { return lockedAlerts.load(); }
    // Makes every write of a later shot's bytes fail once `bytes` bytes are
    // written (-1: never); a test's stand-in for a failing disk.
    static void FailShotWritesAfter(long long bytes);
    // How long the last shot held the file system's semaphore (us).
    static long long LastShotHoldMicros();
    // While set the cursor stays for touches and every pointer message is
    // echoed to the diagnostics page; command 1001 toggles it.
    bool ShowCursorFlag() const { return showCursorFlag.load(); }

    MainPageView *Page() const { return page; }
    platform::view::Window *KitWindow() const { return window; }

    // ---- the kit window's filter ----
    void FilterMessage(platform::view::Window *w, platform::Message *message,
                       platform::view::Handler *handler) override;
    void MessageReceived(platform::view::Window *w, platform::Message *message) override;
    void FrameResized(platform::view::Window *w, float width, float height) override;
    void ScreenChanged(platform::view::Window *w, platform::Rect frame, platform::ColorSpace space) override;
    void WindowActivated(platform::view::Window *w, bool active) override;

    // The on-screen command codes (the button messages' `what`).
    void Command(uint32_t code);

private:
    // false when the message stops here.
    bool FilterPointer(platform::Message *message);
    void FilterCalibration(platform::Message *message);
    static bool IsPageCode(uint32_t code);
    static void PageCommand(MainPageView *p, uint32_t code);

    platform::view::Window *window = nullptr;  // the screen's
    MainPageView *page = nullptr;              // owned through the window's view tree
    // The shot's file and what the alert says of it (ScreenShot.cpp).
    std::string WriteShot(const platform::Bitmap &shot);
    // The main window's frame on the screen, for centring the small windows.
    platform::Rect CentringBounds() const;

    std::atomic<bool> showCursorFlag{false};
    std::atomic<int> lockedAlerts{0};
    std::atomic<int> touchscreenLock{0};
};

// The main window while one exists.
extern std::atomic<MORVAMainWindow *> g_MORVAMainWindow;

}  // namespace views
