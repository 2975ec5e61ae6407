#include "platform/view/DirectWindow.h"

#include "platform/view/Compositor.h"

namespace platform::view {

DirectWindow::DirectWindow(Rect frame, const std::string &title, uint32_t flags)
    : Window(frame, title, WindowKind::FullScreen, flags), lock_(std::make_shared<FrameLock>())
{
    // The window joined the current screen as a plain window; it joins its
    // reports now that it is a direct one.
    if (Compositor *screen = Screen())
        screen->AddDirect(this);
}

DirectWindow::~DirectWindow()
{
    // The screen reports the stop and forgets the window while this part of
    // it still exists; the looper is ended first, so no message runs on.
    EndLooper();
    LeaveScreen();
    SetConnection(nullptr);
}

void DirectWindow::SetConnection(DirectConnection *connection)
{
    std::lock_guard<FrameLock> g(*lock_);
    connection_ = connection;
}

void DirectWindow::Report(const DirectBufferInfo &info)
{
    connected_.store(info.state != DirectState::Stop);
    if (connection_)
        connection_->DirectConnected(info);
}

void DirectWindow::SetFullScreen(bool on)
{
    fullScreen_.store(on);
    if (!on)
        return;
    if (Compositor *screen = Screen()) {
        const ScreenFrame size = screen->Frame();
        MoveTo(0, 0);
        ResizeTo(float(size.width - 1), float(size.height - 1));
    }
}

void DirectWindow::ScreenChanged(Rect frame, ColorSpace space)
{
    if (fullScreen_.load()) {
        MoveTo(frame.left, frame.top);
        ResizeTo(frame.right - frame.left, frame.bottom - frame.top);
    }
    Window::ScreenChanged(frame, space);
}

std::vector<PixelRect> Subtract(PixelRect from, PixelRect cut)
{
    const PixelRect in = Intersect(from, cut);
    if (from.Empty())
        return {};
    if (in.Empty())
        return {from};
    std::vector<PixelRect> parts;
    if (in.top > from.top)
        parts.push_back({from.left, from.top, from.right, in.top - 1});
    if (in.bottom < from.bottom)
        parts.push_back({from.left, in.bottom + 1, from.right, from.bottom});
    if (in.left > from.left)
        parts.push_back({from.left, in.top, in.left - 1, in.bottom});
    if (in.right < from.right)
        parts.push_back({in.right + 1, in.top, from.right, in.bottom});
    return parts;
}

std::vector<PixelRect> Subtract(std::vector<PixelRect> from, const std::vector<PixelRect> &cuts)
{
    for (const PixelRect &cut : cuts) {
        std::vector<PixelRect> next;
        for (const PixelRect &part : from)
            for (const PixelRect &piece : Subtract(part, cut))
                next.push_back(piece);
        from = std::move(next);
    }
    return from;
}

}  // namespace platform::view
