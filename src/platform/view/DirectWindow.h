// A window whose owner writes its part of the screen's composed frame
// itself instead of drawing through views: the screen grants it access to
// the frame and reports every start, change and stop of that access to the
// window's connection (DirectConnected) with the frame's start, bytes per
// row, pixel format, the window's rectangle and the rectangles of it that
// are visible (screen coordinates, windows above it left out).
//
// Rules of the frame:
//  - The owner writes only inside the reported visible rectangles, only
//    between a start and a stop, and only while it holds the window's frame
//    lock (FrameLock, shared: the owner may keep its own reference to it).
//  - The screen calls DirectConnected with that lock held (a recursive
//    lock, so the connection may take it again), on a thread of the
//    screen's: its own report thread, or a thread composing the frame;
//    never on the thread that showed, hid, moved or resized the window. So
//    an owner may show or hide the window while it holds the lock.
//  - The screen composes the other windows around the visible rectangles
//    and never writes inside them; it reads the whole frame (grabs,
//    presents) with the frame locks of the connected windows held.
//  - Showing the window starts the access; hiding it, or the window going,
//    stops it; a window shown or hidden above it, a move, a resize or a new
//    frame (the screen's size changed) is a change.
// A window in full-screen mode covers the whole screen and follows it when
// the screen's size changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/view/Window.h"

namespace platform::view {

enum class DirectState : uint8_t {
    Start,   // access granted: the fields are valid from now on
    Change,  // the fields changed (frame, window rectangle, visible parts)
    Stop,    // access ends: no more writes into the frame
};

inline const char *DirectStateName(DirectState state)
{
    switch (state) {
    case DirectState::Start: return "start";
    case DirectState::Change: return "change";
    default: return "stop";
    }
}

// One report of the screen to a direct window.
struct DirectBufferInfo {
    DirectState state = DirectState::Stop;
    uint8_t *bits = nullptr;  // the frame's pixel (0, 0); null with Stop
    int32_t bytesPerRow = 0;
    ColorSpace pixelFormat = ColorSpace::RGB32;
    PixelRect windowBounds;           // the window on the screen
    std::vector<PixelRect> clipList;  // its visible parts, disjoint
};

// What the owner of a direct window implements.
class DirectConnection {
public:
    virtual ~DirectConnection() = default;
    virtual void DirectConnected(const DirectBufferInfo &info) = 0;
};

using FrameLock = std::recursive_mutex;

class DirectWindow : public Window {
public:
    DirectWindow(Rect frame, const std::string &title, uint32_t flags = 0);
    // Stops the access (the connection hears the stop) and leaves the
    // screen before the window's parts go.
    ~DirectWindow() override;

    // The owner that hears the reports (null: none). Set and cleared under
    // the frame lock, so once this returns no report reaches the old one.
    void SetConnection(DirectConnection *connection);
    const std::shared_ptr<FrameLock> &SharedFrameLock() const { return lock_; }
    // Whether the last report granted access.
    bool IsConnected() const { return connected_.load(); }

    // Full-screen mode: the window is moved and sized to the whole screen
    // now and whenever the screen's size changes.
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return fullScreen_.load(); }
    void ScreenChanged(Rect frame, ColorSpace space) override;

private:
    friend class Compositor;
    // Called by the screen with the frame lock held.
    void Report(const DirectBufferInfo &info);

    const std::shared_ptr<FrameLock> lock_;
    DirectConnection *connection_ = nullptr;  // guarded by *lock_
    std::atomic<bool> connected_{false};
    std::atomic<bool> fullScreen_{false};
};

// The part of `from` outside `cut`: at most four disjoint rectangles.
std::vector<PixelRect> Subtract(PixelRect from, PixelRect cut);
// The parts of `from` outside every rectangle of `cuts`.
std::vector<PixelRect> Subtract(std::vector<PixelRect> from, const std::vector<PixelRect> &cuts);

}  // namespace platform::view
