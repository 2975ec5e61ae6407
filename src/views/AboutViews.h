// Two tool pages of the tracks area: the configuration page (ConfigView),
// the recorder's system configuration over the darkened splash picture,
// and the about page (AboutView), the darkened maker's logo, the maker's
// texts in three columns and a column of keys, with a hidden tap area that
// switches expert mode on two presses within 0.3 s.
//
// The configuration page never gathers under the window's lock: gathering
// takes the file system's semaphore, and the screen must not wait for the
// file system. A thread of the page gathers a copy (Gather) while the page
// is shown (its display tick asks) and posts the window a redraw; Draw
// draws the newest copy, so a device mounted meanwhile is listed from the
// next redraw on.
//
// Threads: everything but Gather under the main window's lock; Gather on
// any thread that does not hold it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Bitmap.h"
#include "views/ScreenPeers.h"
#include "views/ToolsViews.h"

namespace platform::view {
class Window;
}

namespace views {

// The message the configuration page's thread posts when a new copy waits.
constexpr uint32_t kConfigGatheredMessage = platform::FourCC("cfgG");

class ConfigView : public CommonToolsView {
public:
    ConfigView(platform::Bitmap *bitmap, Rect frame, const std::string &name);
    ~ConfigView() override;

    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;
    // The tick while the page shows: asks the page's thread for a copy.
    void Animate(int phase) override;
    void AttachedToWindow() override;

    // Takes a new copy of the configuration; never with the window's lock.
    void Gather();
    MORVAPictureButton *ReturnKey() const { return returnKey; }
    const platform::Bitmap *Splash() const { return splashBitmap.get(); }

private:
    void Run();

    MORVAPictureButton *returnKey = nullptr;
    std::unique_ptr<platform::Bitmap> splashBitmap;

    std::mutex mutex;
    std::condition_variable wake;
    ScreenSystemConfig config;                 // guarded by mutex
    bool wanted = false;                       // guarded by mutex
    bool stopping = false;                     // guarded by mutex
    platform::view::Window *window = nullptr;  // guarded by mutex
    std::thread gatherer;
};

constexpr int kAboutKeys = 6;
extern const MORVAButtonType about_buttons[kAboutKeys];

class AboutView : public CommonToolsView {
public:
    // The double tap: two presses in the tap area within this many µs.
    static constexpr int64_t kDoubleTapMicros = 300000;
    static constexpr int kExpertKey = 4;

    AboutView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;
    void MouseDown(Point where) override;
    void Animate(int phase) override;

    Rect TapRect() const { return tapRect; }
    // Where the logo was last drawn (invalid when there is none).
    Rect LogoRect() const { return logoRect; }
    MORVAPictureButton *Key(int index) const
    {
        return index >= 0 && index < kAboutKeys ? aboutKeys[size_t(index)] : nullptr;
    }
    const platform::Bitmap *Logo() const { return logoBitmap.get(); }
    void SetLogo(std::unique_ptr<platform::Bitmap> logo) { logoBitmap = std::move(logo); }

    // ---- for tests ----
    // The clock of the tap area in µs (the monotonic clock when null) and
    // where its 600 goes (the window's queue when null).
    static void SetClock(std::function<int64_t()> now);
    static void SetPost(std::function<void(uint32_t)> post);
    // Forgets the last press, as at start-up.
    static void ResetTaps();

private:
    std::array<MORVAPictureButton *, kAboutKeys> aboutKeys{};
    std::unique_ptr<platform::Bitmap> logoBitmap;
    Rect tapRect{};
    Rect logoRect{0, 0, -1, -1};
};

}  // namespace views
