// The main window as the screen's views make it: one kit window of the
// screen, filled by the main page on the chosen skin. What it does today is
// its construction only: the platform window, the skin composed for its
// frame, the page as its only child and focus view (laid out at once), and
// g_MORVAMainWindow. Its input and commands (keys, the on-screen command
// codes the page posts, the touchscreen lock's alert) come with the window's
// own item; until then TouchscreenIsLocked counts its calls and the
// commands stay in the window's queue unanswered.
//
// Threads: made and deleted on the start-up thread; the facade's calls
// (Lock, MoveTo, Show ...) go through the screen seam from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "grafix/MainPageView.h"
#include "platform/Screen.h"

namespace platform::view {
class Window;
}

namespace views {

class MainPageView;

class MORVAMainWindow : public ::MORVAMainWindow {
public:
    // The window `title` of width x height on `screen` showing skin `skin`.
    // A screen that makes no kit windows (not a composed screen) gets the
    // window without a page.
    MORVAMainWindow(platform::Screen *screen, int width, int height, const std::string &title, int skin);
    ~MORVAMainWindow() override;

    void Initialize() override;
    void SaveScreen() override { screenSaves.fetch_add(1); }
    int TouchscreenLock() const override { return touchscreenLock.load(); }
    void TouchscreenLock(int on) override { touchscreenLock.store(on != 0); }
    bool Lock() override { return screen->LockWindow(id); }
    void Unlock() override { screen->UnlockWindow(id); }
    void MoveTo(int x, int y) override { screen->MoveWindow(id, x, y); }
    void SetSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight) override
    {
        screen->SetWindowSizeLimits(id, minWidth, maxWidth, minHeight, maxHeight);
    }
    void ResizeTo(int width, int height) override { screen->ResizeWindow(id, width, height); }
    void Show() override { screen->ShowWindow(id); }

    // The locked-touchscreen alert; counts its calls for now.
    void TouchscreenIsLocked() { lockedAlerts.fetch_add(1); }
    int LockedAlerts() const { return lockedAlerts.load(); }
    bool Initialized() const { return initialized.load(); }

    MainPageView *Page() const { return page; }
    platform::view::Window *KitWindow() const { return window; }

private:
    platform::Screen *screen;
    platform::Screen::WindowID id;
    platform::view::Window *window = nullptr;  // the screen's
    MainPageView *page = nullptr;              // owned through the window's view tree
    std::atomic<bool> initialized{false};
    std::atomic<int> screenSaves{0};
    std::atomic<int> touchscreenLock{0};
    std::atomic<int> lockedAlerts{0};
};

// The main window while one exists.
extern std::atomic<MORVAMainWindow *> g_MORVAMainWindow;

}  // namespace views
