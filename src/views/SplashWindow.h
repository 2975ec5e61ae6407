// The splash window and screen saver: a full-screen direct window of the
// composed screen that writes its picture straight into the screen's frame.
//
// At start-up the facade shows it over the main window with the built-in
// splash picture and hides it (restarting the saver's delay) once the main
// window is initialised. Afterwards it is the screen saver: when nothing
// restarted the delay for ScreenSaverDelay x 32 animator ticks and the main
// window is the active window, it shows the next custom picture of the
// folder "Custom/Splash" (or the picture in place) with a lens of radius
// 100 gliding over it in one of seven effects (0 swirl, 1 ring,
// 2 magnifier, 3 reflection, 4 strong magnifier, 5 pyramid, 6 refraction by
// the outline picture). A key or a click ends it at the next tick; the key
// still reaches the main window.
//
// Threads and the lock:
//  - the animator task calls Animate (start, lens drawing, the lens copy
//    and the stop); the screen calls DirectConnected on a thread of its
//    own; the kit window's looper runs FilterMessage (the input); any task
//    calls IsSaver, SetSaver, ResetSaver and DisableSaver through the
//    facade.
//  - m_locker is the direct window's frame lock (recursive, shared with the
//    screen): every start, stop, lens drawing and copy into the frame runs
//    under it, so a DisableSaver from another task waits for the tick's
//    drawing and the tick never draws with a freed lens or bitmap.
//  - under m_locker the window's own lock is never taken (the screen reads
//    the window's frame without it), so the window's looper and a resize
//    may take m_locker while they hold the window's lock.
//  - the countdown and the saver flag are atomics read without the lock.
//
// On a screen that makes no kit windows the window is a seam window
// without pictures: the countdown and the saver's start and stop work, and
// nothing is drawn.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grafix/MainPageView.h"
#include "platform/Screen.h"
#include "platform/view/Bitmap.h"
#include "platform/view/DirectWindow.h"
#include "platform/view/View.h"

namespace views {

// What the saver reads of the recorder: the preferences' delay (in units of
// 32 ticks) and effects flag, and the controller's saver lock.
struct SaverSettings {
    int delay = 60;
    int effectsFlag = 1;
    bool locked = false;
};

// Covers the window with the transparent colour, so the kit never paints
// over the frame-buffer drawing.
class SplashView : public platform::view::View {
public:
    explicit SplashView(platform::Rect frame);
};

// The first drawing view of the splash picture.
class BufferView : public platform::view::View {
public:
    explicit BufferView(platform::Rect frame);
};

class SplashWindow : public ::SplashWindow,
                     public platform::view::WindowFilter,
                     public platform::view::DirectConnection {
public:
    static constexpr int kTicksPerDelayUnit = 32;
    static constexpr int kMaxFiles = 32;
    static constexpr int kPathSize = 1024;
    static constexpr int kFirstEffect = 6;
    static constexpr int kEffectCount = 7;
    static constexpr int kReflection = 3;
    // The smallest largest coordinate with room for the lens's random
    // start: 2R + g + 2.
    static constexpr int kLensRoom = 207;

    struct LensEntry {
        int32_t x;
        int32_t y;
    };
    using SettingsSource = std::function<SaverSettings()>;
    // Up to `capacity` recorder paths of the custom pictures; the number.
    using FileLister = std::function<int(char (*paths)[kPathSize], int capacity)>;

    // The window `title` of width x height on `screen`, over `mainWindow`.
    SplashWindow(platform::Screen *screen, int width, int height, const std::string &title,
                 ::MORVAMainWindow *mainWindow);
    ~SplashWindow() override;
    SplashWindow(const SplashWindow &) = delete;
    SplashWindow &operator=(const SplashWindow &) = delete;

    // ---- the facade's ----
    void Animate() override;
    bool IsSaver() const override { return m_saver_on.load() != 0; }
    void SetSaver() override { m_countdown.store(0); }
    void ResetSaver() override;
    void DisableSaver() override;
    void ResizeTo(int width, int height) override;
    void Show() override;
    void Hide() override;

    // ---- the kit window's filter (its DispatchMessage and hooks) ----
    void FilterMessage(platform::view::Window *w, platform::Message *message,
                       platform::view::Handler *handler) override;
    void MessageReceived(platform::view::Window *w, platform::Message *message) override;
    void FrameResized(platform::view::Window *w, float width, float height) override;
    void ScreenChanged(platform::view::Window *w, platform::Rect frame, platform::ColorSpace space) override;
    void WindowActivated(platform::view::Window *w, bool active) override;
    bool QuitRequested() { return true; }

    // ---- the screen's reports ----
    void DirectConnected(const platform::view::DirectBufferInfo &info) override;

    // ---- the saver ----
    void EnableSaver();
    void SaverTick();
    void LoadSplashBitmap(int builtIn);
    uint8_t *LoadRefractBitmap(int *bytesPerRow);
    void AllocateLens();
    void DeallocateLens();
    void MakeRoundLens(int radius, int circle);
    void MoveLens();
    void PlainDraw();
    void ReflectDraw();

    // ---- what it reads (the recorder's by default) ----
    void UseSettings(SettingsSource source);
    void UseFileLister(FileLister lister);

    // ---- read-outs ----
    int Countdown() const { return m_countdown.load(); }
    int Effect() const;
    void SetEffect(int effect);
    platform::view::DirectWindow *KitWindow() const { return m_kit; }
    // Under the lock: the lens square's place, the screen's largest
    // coordinates, the custom picture shown last.
    void LensPlace(int *x, int *y, int *maxX, int *maxY) const;
    int ImageIndex() const;
    bool HasLens() const;
    // Copies of the saver's pictures (empty when there is none).
    std::vector<uint32_t> BufferPixels() const;
    std::vector<uint32_t> SplashPixels(int *width, int *height) const;

private:
    static int NextEffect(int effect) { return effect >= kEffectCount - 1 ? 0 : effect + 1; }
    SaverSettings Settings() const;
    bool MainWindowActive() const;
    void MakeSplashMap(platform::Rect bounds, bool named);
    bool DrawPicture(std::unique_ptr<platform::Bitmap> picture);
    void ListCustomPictures();
    void CopySplashToFrame();
    void CopyLensToFrame();
    void FreeSaverMaps();
    platform::Rect WindowBounds() const;

    // ---- the table's fields ----
    uint8_t *m_bits = nullptr;  // guarded by m_locker
    int32_t m_bytes_per_row = 0;
    platform::ColorSpace m_pixel_format = platform::ColorSpace::RGB32;
    platform::view::PixelRect m_window_bounds;
    int32_t m_clip_count = 0;
    std::vector<platform::view::PixelRect> m_clip_list;  // guarded by m_locker
    bool m_dirty = false;
    bool m_connected = false;
    std::atomic<bool> m_closing{false};
    std::shared_ptr<platform::view::FrameLock> m_locker;
    std::unique_ptr<platform::view::Bitmap> m_splash_map;  // guarded by m_locker
    platform::view::View *m_splash_view = nullptr;         // owned by m_splash_map
    ::MORVAMainWindow *m_main_window;
    std::atomic<int32_t> m_saver_on{0};
    std::atomic<int32_t> m_countdown{0};
    int32_t m_file_count = 0;
    std::vector<std::array<char, kPathSize>> m_file_names;
    int32_t m_image_index = -1;
    int32_t m_effect = kFirstEffect;  // guarded by m_locker
    int32_t m_max_x = 0, m_max_y = 0;
    int32_t m_lens_x = 0, m_lens_y = 0;
    int32_t m_lens_dx = 0, m_lens_dy = 0;
    int32_t m_lens_radius = 100;
    int32_t m_lens_margin = 5;
    float m_lens_power = 3.5f;
    std::unique_ptr<platform::Bitmap> m_refract_map;
    uint8_t *m_refract_bits = nullptr;
    int32_t m_refract_bpr = 0;
    std::vector<LensEntry> m_lens;  // empty: no table
    platform::ColorSpace m_color_space = platform::ColorSpace::RGB32;
    std::unique_ptr<platform::Bitmap> m_orig_map;
    std::unique_ptr<platform::Bitmap> m_buffer_map;
    uint32_t *m_orig_bits = nullptr;
    uint32_t *m_buffer_bits = nullptr;

    // ---- this system's own ----
    bool m_lens_room = false;  // the screen has room for the lens
    platform::Screen *m_screen;
    platform::Screen::WindowID m_id;
    platform::view::DirectWindow *m_kit = nullptr;
    SettingsSource m_settings;  // set before the window runs
    FileLister m_lister;
};

}  // namespace views
