// The main window and the splash window as the facade makes them where no
// screen views exist (tests, `make run`): each is one window of the
// platform screen (placed, shown and hidden there, so the screen's log
// shows it), with the state the facade asks of it kept in atomics. Nothing
// is drawn; the screen saver is a flag the saver ticks switch.
#pragma once

#include <atomic>
#include <string>

#include "grafix/MainPageView.h"
#include "platform/Screen.h"

namespace grafix {

class HeadlessMainWindow : public MORVAMainWindow {
public:
    // Makes the window `title` of width x height on `screen`; `skin` is
    // the skin the page would load.
    HeadlessMainWindow(platform::Screen *screen, int width, int height, const std::string &title, int skin);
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

    bool Initialized() const { return initialized.load(); }
    int ScreenSaves() const { return screenSaves.load(); }
    int Skin() const { return skin; }

protected:
    // The screen and the window it made (a subclass fills the window).
    platform::Screen *WindowScreen() const { return screen; }
    platform::Screen::WindowID WindowId() const { return id; }

private:
    platform::Screen *screen;
    platform::Screen::WindowID id;
    int skin;
    std::atomic<bool> initialized{false};
    std::atomic<int> screenSaves{0};
    std::atomic<int> touchscreenLock{0};
};

class HeadlessSplashWindow : public SplashWindow {
public:
    HeadlessSplashWindow(platform::Screen *screen, int width, int height, const std::string &title);
    // A started saver shows from the next tick on.
    void Animate() override;
    bool IsSaver() const override { return saver.load(); }
    void SetSaver() override { startPending.store(true); }
    void ResetSaver() override { delayTicks.store(0); }
    void DisableSaver() override
    {
        startPending.store(false);
        saver.store(false);
    }
    void ResizeTo(int width, int height) override { screen->ResizeWindow(id, width, height); }
    void Show() override { screen->ShowWindow(id); }
    void Hide() override { screen->HideWindow(id); }

private:
    platform::Screen *screen;
    platform::Screen::WindowID id;
    std::atomic<bool> startPending{false};
    std::atomic<bool> saver{false};
    std::atomic<long> delayTicks{0};
};

}  // namespace grafix
