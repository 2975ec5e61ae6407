// A window: a rectangle of the screen with its own looper thread, a queue
// of messages, a recursive lock and one RGB32 bitmap as backing store that
// its views draw into.
//
// Threads: any thread may PostMessage and take the lock (Lock waits while
// another thread holds it; the holder may take it again). The looper thread
// starts at the first Show and handles one message at a time with the lock
// held: updates (Draw over what Invalidate asked for), pulses, input and
// everything else through DispatchMessage. A quit is always carried out by
// the looper itself: Quit from another thread posts it. A window made with
// `new` deletes itself, on its own thread, when it quits; one that is not
// is destroyed by its owner, whose destructor ends the looper first.
//
// The pulse: with SetPulseRate(us) the looper posts itself a pulse message
// every `us` microseconds of its clock (the monotonic clock, or one a test
// injects with SetClock and steps with ClockAdvanced); each passes
// DispatchMessage, whose default calls Pulse on every view with
// kPulseNeeded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Message.h"
#include "platform/RawKeys.h"
#include "platform/Thread.h"
#include "platform/view/Canvas.h"
#include "platform/view/View.h"

namespace platform::view {

enum class WindowKind : uint8_t {
    Titled,      // an ordinary window with a title
    Modal,       // stays above the other windows of the screen
    FullScreen,  // covers the screen, no border
};

enum WindowFlags : uint32_t {
    kNotZoomable = 1u << 0,
    kNotResizable = 1u << 1,
};

// Codes of the messages the kit makes.
enum WindowMessageCode : uint32_t {
    kQuitRequestedMessage = FourCC("_QRQ"),    // the user asked to close
    kQuitMessage = FourCC("_QIT"),             // the looper ends
    kUpdateMessage = FourCC("_UPD"),           // Draw what waits
    kMouseDownMessage = FourCC("_MDN"),        // "where" (screen point), int32 "buttons"
    kMouseUpMessage = FourCC("_MUP"),          // as above
    kMouseMovedMessage = FourCC("_MMV"),       // as above
    kScreenChangedMessage = FourCC("_SCH"),    // rect "frame", int32 "space"
    kWindowActivatedMessage = FourCC("_WAC"),  // bool "active"
};

class Compositor;
class Window;

// What the owner of a window made elsewhere (the compositor makes the
// screen's windows) adds to it: every message the looper handles, pulses
// included, goes to FilterMessage instead of DispatchMessage, which the
// filter calls itself for what it lets through; the window's own messages
// and its frame, screen and activation changes reach the filter's hooks.
// Installed and removed with the window's lock held; the hooks run on the
// looper with the lock held (FrameResized on the thread that resizes).
class WindowFilter {
public:
    virtual ~WindowFilter() = default;
    virtual void FilterMessage(Window *window, Message *message, Handler *handler) = 0;
    virtual void MessageReceived(Window *window, Message *message) = 0;
    virtual void FrameResized(Window *window, float width, float height) = 0;
    virtual void ScreenChanged(Window *window, Rect frame, ColorSpace space) = 0;
    virtual void WindowActivated(Window *window, bool active) = 0;
};

class Window : public Handler {
public:
    Window(Rect frame, const std::string &title, WindowKind kind = WindowKind::Titled, uint32_t flags = 0);
    ~Window() override;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    // Windows made with new are known, so that they delete themselves.
    static void *operator new(size_t size);
    static void operator delete(void *p);

    // ---- the looper ----
    status_t PostMessage(const Message &message);
    status_t PostMessage(uint32_t what) { return PostMessage(Message(what)); }
    // Routes one message: key messages to the focus view, pointer messages
    // to the view under the point, pulses to the views that ask for them,
    // the rest to `handler`'s MessageReceived. Overridden to filter.
    virtual void DispatchMessage(Message *message, Handler *handler);
    void MessageReceived(Message *message) override;
    // The user asked to close. By default asks the application to quit
    // (the hook the program installs, its orderly quit) and answers false,
    // so the application closes its windows in order; without a hook, true.
    virtual bool QuitRequested();
    // Ends the looper (posted unless called on the looper itself).
    void Quit();
    virtual void FrameResized(float width, float height);
    virtual void ScreenChanged(Rect frame, ColorSpace space);
    virtual void WindowActivated(bool active);
    // The filter (null: none); the caller holds the lock.
    void SetFilter(WindowFilter *filter) { filter_ = filter; }
    WindowFilter *Filter() const { return filter_; }
    // The message being handled now (null outside a dispatch).
    Message *CurrentMessage() const { return current_; }
    // The application's quit path, taken by QuitRequested.
    static void SetQuitHook(std::function<void()> hook);

    // ---- the lock ----
    bool Lock() { return canvas_.Lock().Lock(); }
    void Unlock() { canvas_.Lock().Unlock(); }
    bool IsLocked() const { return const_cast<Canvas &>(canvas_).Lock().IsLocked(); }

    // ---- pulse and clock ----
    void SetPulseRate(int64_t microseconds);
    int64_t PulseRate() const { return pulseRate_.load(); }
    void SetClock(std::function<int64_t()> now);
    void ClockAdvanced();

    // ---- showing ----
    void Show();
    void Hide();
    bool IsHidden() const { return hidden_.load() > 0; }
    void Activate(bool active = true);
    bool IsActive() const { return active_.load(); }

    // ---- geometry (screen coordinates) ----
    Rect Frame() const;
    Rect Bounds() const;
    void MoveTo(float x, float y);
    void ResizeTo(float width, float height);
    const std::string &Title() const { return title_; }
    WindowKind Kind() const { return kind_; }
    uint32_t Flags() const { return flags_; }

    // ---- views ----
    void AddChild(View *view) { canvas_.Root()->AddChild(view); }
    bool RemoveChild(View *view) { return canvas_.Root()->RemoveChild(view); }
    int CountChildren() const { return const_cast<Canvas &>(canvas_).Root()->CountChildren(); }
    View *ChildAt(int index) const { return const_cast<Canvas &>(canvas_).Root()->ChildAt(index); }
    View *FindView(const std::string &name) { return canvas_.Root()->FindView(name); }
    View *CurrentFocus() const { return focus_; }
    // Draws what waits now, on the calling thread (which holds the lock).
    void UpdateIfNeeded();
    void SetTextRecorder(TextRecorder *recorder) { canvas_.SetTextRecorder(recorder); }
    void SetDrawLog(DrawLog *log) { canvas_.SetDrawLog(log); }

    // The backing store (read with the lock held).
    const platform::Bitmap *BackingStore() const { return canvas_.Pixels(); }
    // Takes what was drawn since the last call (lock held).
    PixelRect TakeDamage() { return canvas_.TakeDamage(); }
    // The screen's side: the lock only when free or the caller's, and the
    // frame read with it held.
    bool TryLockForScreen() { return canvas_.Lock().TryLock(); }
    Rect FrameLocked() const { return frame_; }
    // The frame as last placed, read without the window's lock (the screen
    // reads it while another thread may hold that lock for long).
    Rect FrameShot() const
    {
        std::lock_guard<std::mutex> g(shotMutex_);
        return frameShot_;
    }

    // ---- for views and the screen ----
    // The screen the window is on: the current one when it was made, or
    // the compositor that made it through its seam; null when none, or
    // once that screen is gone. The window leaves this one when it goes,
    // whichever screen is current by then.
    Compositor *Screen() const { return screen_.load(); }
    void RequestUpdate();
    void SetFocus(View *view, bool focused);
    void ForgetView(View *view);
    void MouseState(Point *where, uint32_t *buttons) const;

protected:
    // For a subclass's destructor, whose parts must go after the looper
    // and before the screen forgets the window: ends the looper (unless
    // called on it) and leaves the screen. Both are done once.
    void EndLooper();
    void LeaveScreen();

private:
    void StartLooper();
    void Loop();
    bool DeliverDuePulses();
    void Handle(Message *message);
    void Route(Message *message);
    void DispatchPulse();
    void DispatchMouse(Message *message);

    Canvas canvas_;
    const std::string title_;
    const WindowKind kind_;
    const uint32_t flags_;
    const bool madeWithNew_;
    Rect frame_;  // guarded by the lock
    mutable std::mutex shotMutex_;
    Rect frameShot_;  // guarded by shotMutex_, a copy of frame_
    std::atomic<int> hidden_{1};
    std::atomic<bool> active_{false};
    View *focus_ = nullptr;           // guarded by the lock
    Message *current_ = nullptr;      // guarded by the lock
    WindowFilter *filter_ = nullptr;  // guarded by the lock

    mutable std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<Message> queue_;       // guarded by queueMutex_
    bool updatePosted_ = false;       // guarded by queueMutex_
    bool clockTicked_ = false;        // guarded by queueMutex_
    bool quitting_ = false;           // guarded by queueMutex_
    std::function<int64_t()> clock_;  // guarded by queueMutex_
    int64_t nextPulse_ = 0;           // guarded by queueMutex_
    std::atomic<int64_t> pulseRate_{0};
    std::atomic<thread_id> looper_{-1};
    // Set by the compositor that takes the window on and cleared when it
    // goes (Compositor::Adopt, ~Compositor).
    std::atomic<Compositor *> screen_{nullptr};
    friend class Compositor;

    mutable std::mutex mouseMutex_;
    Point mouse_;           // guarded by mouseMutex_
    uint32_t buttons_ = 0;  // guarded by mouseMutex_
};

}  // namespace platform::view
