// The composed screen: the platform::Screen seam with HeadlessScreen's
// answers and log (monitor bits from unit.conf's screen_monitor, one SCREEN
// line per call), whose windows are kit windows, and one RGB32 frame of
// the screen's size into which the shown windows are composed in z-order
// (modal windows above the rest). The frame holds no cursor; the cursor's
// shown flag is kept for the presenter.
//
// Composing never waits for a window's lock: a window whose lock is held
// elsewhere keeps the frame as it was until the next composition (Grab
// tries again a few times), so no thread that holds a window's lock can
// deadlock with the screen, and WaitForRetrace returns at once (the
// presenter shows whole composed frames at its own pace).
//
// Direct windows (DirectWindow.h) write their visible parts of the frame
// themselves: the compositor leaves those parts alone, reports every start,
// change and stop of a direct window's access (from its report thread,
// started with the first direct window, or from a thread composing), and
// reads the frame with the frame locks of the connected direct windows
// held.
//
// One compositor is the current screen of the process (SetCurrent); kit
// windows made while it is current join it, and the windows a compositor
// makes through the seam join that compositor, current or not. A window
// leaves the screen it joined when it goes; the destructor waits for the
// windows it made to go.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Message.h"
#include "platform/Screen.h"
#include "platform/view/DirectWindow.h"

namespace platform::view {

class Window;
class DirectWindow;

// Takes whole composed frames to show them somewhere.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void Present(const platform::Bitmap &frame) = 0;
};

class Compositor : public platform::Screen {
public:
    explicit Compositor(uint32_t monitorBits = kExternalMonitorBit, ScreenFrame frame = {1920, 1200});
    ~Compositor() override;

    static Compositor *Current();
    static void SetCurrent(Compositor *screen);

    // ---- the seam ----
    status_t GetMode(DisplayMode *mode) override;
    status_t ProposeMode(DisplayMode *target) override;
    status_t SetModeAsDefault(const DisplayMode &mode) override;
    ScreenFrame Frame() override;
    WindowID MakeWindow(const std::string &title, int width, int height) override;
    // A direct window made through the seam (logged as a window): placed,
    // shown and hidden by its id like the others.
    WindowID MakeDirectWindow(const std::string &title, int width, int height);
    void MoveWindow(WindowID window, int x, int y) override;
    void SetWindowSizeLimits(WindowID window, int minWidth, int maxWidth, int minHeight, int maxHeight) override;
    void ResizeWindow(WindowID window, int width, int height) override;
    void ShowWindow(WindowID window) override;
    void HideWindow(WindowID window) override;
    bool LockWindow(WindowID window) override;
    void UnlockWindow(WindowID window) override;
    std::vector<std::string> Log() const { return answers_.Log(); }
    void Echo(std::function<void(const std::string &)> echo) { answers_.Echo(std::move(echo)); }
    void RefuseProposals(int count, status_t status = B_ERROR) { answers_.RefuseProposals(count, status); }
    // The kit window made for a seam id (null when unknown or gone).
    Window *WindowOf(WindowID window) const;

    // ---- the picture ----
    // The topmost shown window that is active (null when none is).
    Window *ActiveWindow() const;
    // Composes the shown windows into the frame; false when a window's lock
    // was held elsewhere (the frame then stays as it was).
    bool Compose();
    // A copy of a freshly composed frame, without the cursor.
    std::unique_ptr<platform::Bitmap> Grab();
    // Composes and hands the frame to the presenter; returns at once.
    status_t WaitForRetrace();
    // Composes (once; a busy window keeps the last frame) and lets `use`
    // read the frame while no composition changes it.
    void WithFrame(const std::function<void(const platform::Bitmap &)> &use);
    ColorSpace Space() const { return ColorSpace::RGB32; }
    void ShowCursor(bool shown);
    bool IsCursorShown() const;
    void SetPresenter(Presenter *presenter);

    // ---- input ----
    // A pointer message ("where" on the screen) goes to the topmost shown
    // window under it, any other to the active window (else the topmost).
    void DeliverInput(const Message &message);
    // The user closed the screen's window: the main window (the first made
    // through the seam) is asked to quit.
    void RequestQuit();

    // ---- for windows ----
    void AddWindow(Window *window);
    // A direct window joins the reports (its constructor, and Adopt).
    void AddDirect(DirectWindow *window);
    void RemoveWindow(Window *window);
    void WindowChanged(Window *window);
    void Raise(Window *window);

private:
    // A direct window with what was last reported to it.
    struct DirectSlot {
        DirectWindow *window = nullptr;
        std::shared_ptr<std::recursive_mutex> lock;
        bool connected = false;
        DirectBufferInfo last;
    };
    WindowID Adopt(WindowID id, Window *window);
    std::vector<Window *> ZOrder() const;
    bool ComposeLocked();
    // Makes the frame the screen's size; a new frame is made with every
    // connected direct window's frame lock held, and reported before they
    // are released.
    bool EnsureFrameLocked();
    // Reports to each direct window whose access started, changed or
    // stopped since its last report (composeMutex_ held).
    void ReportDirectLocked();
    void ReportChangesLocked();
    void ReportOne(DirectSlot &slot, DirectBufferInfo info);
    // The visible parts of the connected direct windows (composeMutex_ held).
    std::vector<PixelRect> DirectAreaLocked() const;
    // Locks every connected direct window's frame lock while `use` reads
    // the frame (composeMutex_ held).
    void ReadFrameLocked(const std::function<void()> &use);
    void DirectChanged();
    void ReportLoop();
    HeadlessScreen answers_;
    std::mutex composeMutex_;  // held while composing and while a window leaves
    mutable std::mutex mutex_;
    std::vector<Window *> windows_;      // guarded by mutex_, bottom first
    std::map<WindowID, Window *> made_;  // guarded by mutex_
    std::condition_variable madeGone_;
    std::unique_ptr<platform::Bitmap> frame_;  // guarded by composeMutex_
    Presenter *presenter_ = nullptr;           // guarded by mutex_
    bool cursorShown_ = true;                  // guarded by mutex_
    std::vector<DirectSlot> direct_;           // guarded by composeMutex_
    // The report thread: wakes on every change of a window while a direct
    // window is on the screen.
    std::thread reporter_;
    std::condition_variable reportWake_;
    bool reportPending_ = false;  // guarded by mutex_
    bool reportEnd_ = false;      // guarded by mutex_
};

// A presenter without a display: frames stay in the compositor's memory,
// input comes from the caller (tests and scripts), there is no vertical
// blank.
class HeadlessPresenter : public Presenter {
public:
    explicit HeadlessPresenter(Compositor *screen) : screen_(screen) {}
    void Present(const platform::Bitmap &frame) override;
    void Inject(const Message &message) { screen_->DeliverInput(message); }
    int Presented() const;

private:
    Compositor *screen_;
    mutable std::mutex mutex_;
    int presented_ = 0;  // guarded by mutex_
};

// Writes an RGB32 picture as an 8-bit RGB PNG file: first under `path` +
// ".tmp", then renamed over `path`, so a reader never sees half a file.
// B_OK, or B_ERROR (nothing left behind) when it cannot be written.
status_t WritePng(const platform::Bitmap &picture, const std::string &path);

}  // namespace platform::view
