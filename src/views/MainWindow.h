// The main window as the screen's views make it: one kit window of the
// screen, filled by the main page on the chosen skin. What it does today is
// its construction only: the platform window, the skin composed for its
// frame, the page as its only child and focus view (laid out at once), and
// g_MORVAMainWindow; the state the facade asks of it (placement, the
// touchscreen lock, screen saves) is the headless window's. Its input and
// commands (keys, the on-screen command codes the page posts, the
// touchscreen lock's alert) are not answered yet: TouchscreenIsLocked
// counts its calls and the commands stay in the window's queue.
//
// Threads: made and deleted on the start-up thread; the facade's calls
// (Lock, MoveTo, Show ...) go through the screen seam from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "grafix/HeadlessWindows.h"

namespace platform::view {
class Window;
}

namespace views {

class MainPageView;

class MORVAMainWindow : public grafix::HeadlessMainWindow {
public:
    // The window `title` of width x height on `screen` showing skin `skin`.
    // A screen that makes no kit windows (not a composed screen) gets the
    // window without a page.
    MORVAMainWindow(platform::Screen *screen, int width, int height, const std::string &title, int skin);
    ~MORVAMainWindow() override;

    void Initialize() override;

    // The locked-touchscreen alert; counts its calls for now.
    void TouchscreenIsLocked() { lockedAlerts.fetch_add(1); }
    int LockedAlerts() const { return lockedAlerts.load(); }

    MainPageView *Page() const { return page; }
    platform::view::Window *KitWindow() const { return window; }

private:
    platform::view::Window *window = nullptr;  // the screen's
    MainPageView *page = nullptr;              // owned through the window's view tree
    std::atomic<int> lockedAlerts{0};
};

// The main window while one exists.
extern std::atomic<MORVAMainWindow *> g_MORVAMainWindow;

}  // namespace views
