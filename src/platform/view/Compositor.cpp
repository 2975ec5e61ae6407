/*
 * Joins the answers and log of a HeadlessScreen to real kit windows and paints those windows into
 * one shared frame. Seam calls go to answers_ first and then, by id, to the kit window in made_. A
 * composition reports the direct windows' visible parts, try-locks the shown windows, and copies
 * their backing stores bottom to top around those parts. composeMutex_ guards the frame and the
 * direct slots, mutex_ the window lists and flags. Where both are held, composeMutex_ is taken
 * first, so code holding mutex_ must not start composing or reporting.
 */
#include "platform/view/Compositor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/view/Window.h"

namespace platform::view {

namespace {
std::atomic<Compositor *> gCurrent{nullptr};
// Grab sleeps 2 ms after each failed try, so 50 tries give a busy window roughly 100 ms to let go
// of its lock.
constexpr int kGrabTries = 50;

bool SameRect(const PixelRect &a, const PixelRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

Compositor *Compositor::Current() { return gCurrent.load(); }
void Compositor::SetCurrent(Compositor *screen) { gCurrent = screen; }

Compositor::Compositor(uint32_t monitorBits, ScreenFrame frame) : answers_(monitorBits, frame) {}

// The order matters: the report thread ends first, then the windows made here are asked to quit
// and waited for, and only then are the remaining windows detached. From the first step on,
// reportEnd_ keeps AddDirect from starting another report thread.
Compositor::~Compositor()
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        reportEnd_ = true;
        reportWake_.notify_all();
    }
    // Joined with mutex_ released, because ReportLoop needs that mutex to wake and see reportEnd_.
    // The thread exists only if a direct window ever joined.
    if (reporter_.joinable())
        reporter_.join();
    // Quit is called on a copy of the list, outside mutex_: a window that goes takes mutex_ in
    // RemoveWindow and erases itself from made_, which would block or upset a loop over the map.
    std::vector<Window *> made;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto &[id, window] : made_)
            made.push_back(window);
    }
    for (Window *window : made)
        window->Quit();
    {
        std::unique_lock<std::mutex> g(mutex_);
        // RemoveWindow signals this after erasing a window, so the wait ends once the last one
        // made here has left.
        madeGone_.wait(g, [&] { return made_.empty(); });
        // Windows that joined and outlive the screen are on none from now.
        for (Window *window : windows_) {
            // A fresh variable for each window, since a failed exchange overwrites it with the
            // value found. The exchange clears screen_ only if it still names this compositor, so
            // a window that has moved to another screen keeps it.
            Compositor *self = this;
            window->screen_.compare_exchange_strong(self, nullptr);
        }
        windows_.clear();
    }
    // A window that left last may still be releasing the composing lock in
    // RemoveWindow: taking it once lets that finish before the lock goes.
    {
        std::lock_guard<std::mutex> drain(composeMutex_);
    }
    // Clears the current screen only if it is this one; another compositor made current in the
    // meantime stays so.
    Compositor *self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

// ---- the seam ----

status_t Compositor::GetMode(DisplayMode *mode) { return answers_.GetMode(mode); }
status_t Compositor::ProposeMode(DisplayMode *target) { return answers_.ProposeMode(target); }

status_t Compositor::SetModeAsDefault(const DisplayMode &mode)
{
    // The windows are told the frame that holds after the call, whatever the status. Rectangle
    // edges are inclusive, so a 1920 by 1200 frame is sent as 0, 0, 1919, 1199.
    const status_t status = answers_.SetModeAsDefault(mode);
    const ScreenFrame frame = answers_.Frame();
    Message changed(kScreenChangedMessage);
    changed.AddRect("frame", {0, 0, float(frame.width - 1), float(frame.height - 1)});
    changed.AddInt32("space", int32_t(ColorSpace::RGB32));
    for (Window *window : ZOrder())
        window->PostMessage(changed);
    return status;
}

ScreenFrame Compositor::Frame() { return answers_.Frame(); }

Screen::WindowID Compositor::MakeWindow(const std::string &title, int width, int height)
{
    // The id comes from answers_, which also logs the call; the kit window is only tied to it in
    // Adopt. A width of 640 becomes a right edge of 639, as kit rectangles include their last
    // pixel.
    const WindowID id = answers_.MakeWindow(title, width, height);
    return Adopt(id, new Window({0, 0, float(width - 1), float(height - 1)}, title, WindowKind::Titled,
                                kNotZoomable | kNotResizable));
}

Screen::WindowID Compositor::MakeDirectWindow(const std::string &title, int width, int height)
{
    const WindowID id = answers_.MakeWindow(title, width, height);
    return Adopt(id, new DirectWindow({0, 0, float(width - 1), float(height - 1)}, title, kNotZoomable));
}

Screen::WindowID Compositor::Adopt(WindowID id, Window *window)
{
    // The window is on this screen, current or not: it leaves this one
    // when it goes, which the destructor waits for.
    Compositor *joined = window->screen_.exchange(this);
    if (joined != this) {
        if (joined)
            joined->RemoveWindow(window);
        AddWindow(window);
        if (auto *direct = dynamic_cast<DirectWindow *>(window))
            AddDirect(direct);
    }
    // Entered last, so a window found by its id is already in the z-order list.
    std::lock_guard<std::mutex> g(mutex_);
    made_[id] = window;
    return id;
}

Window *Compositor::WindowOf(WindowID window) const
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = made_.find(window);
    return it == made_.end() ? nullptr : it->second;
}

void Compositor::MoveWindow(WindowID window, int x, int y)
{
    answers_.MoveWindow(window, x, y);
    if (Window *w = WindowOf(window))
        w->MoveTo(float(x), float(y));
}

void Compositor::SetWindowSizeLimits(WindowID window, int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    answers_.SetWindowSizeLimits(window, minWidth, maxWidth, minHeight, maxHeight);
}

void Compositor::ResizeWindow(WindowID window, int width, int height)
{
    // The seam speaks in pixel counts, the kit in distances between edges: 800 by 600 becomes
    // ResizeTo(799, 599).
    answers_.ResizeWindow(window, width, height);
    if (Window *w = WindowOf(window))
        w->ResizeTo(float(width - 1), float(height - 1));
}

void Compositor::ShowWindow(WindowID window)
{
    answers_.ShowWindow(window);
    if (Window *w = WindowOf(window))
        w->Show();
}

void Compositor::HideWindow(WindowID window)
{
    answers_.HideWindow(window);
    if (Window *w = WindowOf(window))
        w->Hide();
}

bool Compositor::LockWindow(WindowID window)
{
    // The kit window's own lock decides the result when the id has one; the answer of answers_
    // counts only for an id without a kit window. UnlockWindow releases the two in reverse order.
    const bool locked = answers_.LockWindow(window);
    if (Window *w = WindowOf(window))
        return w->Lock();
    return locked;
}

void Compositor::UnlockWindow(WindowID window)
{
    if (Window *w = WindowOf(window))
        w->Unlock();
    answers_.UnlockWindow(window);
}

// ---- windows ----

void Compositor::AddWindow(Window *window)
{
    std::lock_guard<std::mutex> g(mutex_);
    windows_.push_back(window);
}

void Compositor::AddDirect(DirectWindow *window)
{
    {
        // The slot starts unconnected, so the first report to a visible window is a Start. It
        // shares ownership of the frame lock, which keeps the mutex alive as long as the slot. The
        // scope ends before mutex_ is taken below.
        std::lock_guard<std::mutex> compose(composeMutex_);
        DirectSlot slot;
        slot.window = window;
        slot.lock = window->SharedFrameLock();
        direct_.push_back(std::move(slot));
    }
    std::lock_guard<std::mutex> g(mutex_);
    // One thread serves all direct windows and is started under mutex_, so two windows joining
    // together cannot both start it. Joining does not wake it; the first report comes with the
    // next change or composition.
    if (!reporter_.joinable() && !reportEnd_)
        reporter_ = std::thread([this] { ReportLoop(); });
}

void Compositor::RemoveWindow(Window *window)
{
    // Held to the end, so no composition or report is using the window's pointer while it is taken
    // out of the lists. A caller may let the window go once this returns.
    std::lock_guard<std::mutex> compose(composeMutex_);
    for (auto it = direct_.begin(); it != direct_.end(); ++it)
        if (it->window == window) {
            // A connected owner is told to stop before its slot goes, so it does not go on writing
            // into a frame it no longer has a part of.
            if (it->connected)
                ReportOne(*it, DirectBufferInfo{});
            direct_.erase(it);
            break;
        }
    // Other direct windows may gain area where this one lay. The call takes mutex_ itself, so it
    // has to come before the lock below, which is not recursive. The report thread then waits for
    // composeMutex_ and so sees the lists without this window.
    DirectChanged();
    std::lock_guard<std::mutex> g(mutex_);
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    for (auto it = made_.begin(); it != made_.end();)
        it = it->second == window ? made_.erase(it) : std::next(it);
    madeGone_.notify_all();
}

void Compositor::WindowChanged(Window *window)
{
    (void)window;
    // Which window changed does not matter: moving or hiding any window can cover or uncover a
    // direct one, so the report pass checks them all.
    DirectChanged();
}

void Compositor::Raise(Window *window)
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = std::find(windows_.begin(), windows_.end(), window);
        if (it == windows_.end())
            return;
        // The end of the list is the top. A window raised here still lies under the modal ones,
        // which ZOrder moves behind all others.
        windows_.erase(it);
        windows_.push_back(window);
    }
    DirectChanged();
}

// ---- direct windows ----

void Compositor::DirectChanged()
{
    std::lock_guard<std::mutex> g(mutex_);
    // Without a report thread no direct window has joined, or the screen is going, and there is
    // nobody to tell.
    if (!reporter_.joinable())
        return;
    // A flag, not a count: several changes before the thread wakes are answered by one pass.
    reportPending_ = true;
    reportWake_.notify_all();
}

void Compositor::ReportLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> g(mutex_);
            reportWake_.wait(g, [&] { return reportPending_ || reportEnd_; });
            if (reportEnd_)
                return;
            // Cleared before the pass, so a change that arrives during it sets the flag again and
            // leads to another. mutex_ is released before composeMutex_ is taken, as the pass
            // takes mutex_ again in ZOrder.
            reportPending_ = false;
        }
        std::lock_guard<std::mutex> compose(composeMutex_);
        ReportDirectLocked();
    }
}

void Compositor::ReportOne(DirectSlot &slot, DirectBufferInfo info)
{
    // The owner's frame lock is held across the report, so the owner cannot be writing under the
    // old terms while they change. It must be recursive: EnsureFrameLocked already holds it on
    // this thread when it gets here.
    std::lock_guard<std::recursive_mutex> g(*slot.lock);
    slot.window->Report(info);
    slot.connected = info.state != DirectState::Stop;
    slot.last = std::move(info);
}

bool Compositor::EnsureFrameLocked()
{
    const ScreenFrame size = answers_.Frame();
    if (frame_ && frame_->Width() == size.width && frame_->Height() == size.height)
        return true;
    // The assignment below frees the old frame, so every owner that may write into it is locked
    // out first. If no new frame can be made, the report passes on that there is none and the
    // result is false.
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    for (DirectSlot &slot : direct_)
        if (slot.connected)
            held.emplace_back(*slot.lock);
    frame_ = platform::Bitmap::Create(size.width, size.height, ColorSpace::RGB32);
    // Reported before the locks go: no owner writes into the old frame.
    ReportChangesLocked();
    return frame_ != nullptr;
}

void Compositor::ReportDirectLocked()
{
    if (direct_.empty())
        return;
    const ScreenFrame size = answers_.Frame();
    // A wrong-sized frame is replaced first, and EnsureFrameLocked then does the reporting itself;
    // otherwise the windows are compared with what they were last told.
    if (!frame_ || frame_->Width() != size.width || frame_->Height() != size.height)
        (void)EnsureFrameLocked();
    else
        ReportChangesLocked();
}

void Compositor::ReportChangesLocked()
{
    const std::vector<Window *> order = ZOrder();
    for (DirectSlot &slot : direct_) {
        auto at = std::find(order.begin(), order.end(), slot.window);
        DirectBufferInfo info;
        // Access needs a frame, a place in the z-order and a window that is not hidden. If one is
        // missing, a connected window gets the untouched info as its stop, and an unconnected one
        // gets nothing.
        if (frame_ && at != order.end() && !slot.window->IsHidden()) {
            const PixelRect whole{0, 0, frame_->Width() - 1, frame_->Height() - 1};
            info.bits = frame_->Bits();
            info.bytesPerRow = frame_->BytesPerRow();
            info.windowBounds = PixelsOf(slot.window->FrameShot());
            std::vector<PixelRect> above;
            for (auto it = at + 1; it != order.end(); ++it)
                if (!(*it)->IsHidden())
                    above.push_back(PixelsOf((*it)->FrameShot()));
            // The visible part is the window cut to the frame, less all shown windows above it.
            // With a window at columns 0 to 99 and another over columns 50 to 199 of the same
            // rows, columns 0 to 49 remain. A fully covered window has an empty list but stays
            // connected.
            info.clipList = Subtract(std::vector<PixelRect>{Intersect(info.windowBounds, whole)}, above);
            const DirectBufferInfo &last = slot.last;
            // Equal terms are not reported again. The clip lists are compared in order, so the
            // same area cut up differently counts as a change.
            const bool same = slot.connected && last.bits == info.bits && last.bytesPerRow == info.bytesPerRow &&
                              SameRect(last.windowBounds, info.windowBounds) &&
                              last.clipList.size() == info.clipList.size() &&
                              std::equal(last.clipList.begin(), last.clipList.end(), info.clipList.begin(), SameRect);
            if (same)
                continue;
            info.state = slot.connected ? DirectState::Change : DirectState::Start;
        } else if (!slot.connected) {
            continue;
        }
        ReportOne(slot, std::move(info));
    }
}

std::vector<PixelRect> Compositor::DirectAreaLocked() const
{
    std::vector<PixelRect> area;
    // Uses what was last reported, not the present geometry, because that is where the owners
    // believe they may write.
    for (const DirectSlot &slot : direct_)
        if (slot.connected)
            area.insert(area.end(), slot.last.clipList.begin(), slot.last.clipList.end());
    return area;
}

void Compositor::ReadFrameLocked(const std::function<void()> &use)
{
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    for (DirectSlot &slot : direct_)
        if (slot.connected)
            held.emplace_back(*slot.lock);
    use();
}

// Bottom first, modal windows above all others.
std::vector<Window *> Compositor::ZOrder() const
{
    // Callers get a copy, so they can lock windows or post messages without holding mutex_. The
    // partition keeps the order within each group: A, modal M, B becomes A, B, M.
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Window *> order = windows_;
    std::stable_partition(order.begin(), order.end(), [](Window *w) { return w->Kind() != WindowKind::Modal; });
    return order;
}

// ---- the picture ----

bool Compositor::ComposeLocked()
{
    ReportDirectLocked();
    const ScreenFrame size = answers_.Frame();
    // Still needed after the report above, which returns early when there are no direct windows
    // and then leaves the frame unmade or at its old size.
    if (!frame_ || frame_->Width() != size.width || frame_->Height() != size.height)
        if (!EnsureFrameLocked())
            return false;
    const std::vector<Window *> order = ZOrder();
    // All shown windows are locked before the first pixel is written. If one is busy, those
    // already taken are released and the picture stays whole instead of mixing old and new
    // windows.
    std::vector<Window *> locked;
    for (Window *window : order) {
        if (window->IsHidden())
            continue;
        if (!window->TryLockForScreen()) {
            for (Window *w : locked)
                w->Unlock();
            return false;
        }
        locked.push_back(window);
    }
    // Where each window lands on the frame; a window that covers the whole
    // frame hides everything below it, which is then neither cleared nor
    // copied. Direct windows are not copied: their visible parts are
    // theirs, and nothing else is written there.
    const PixelRect whole{0, 0, frame_->Width() - 1, frame_->Height() - 1};
    const std::vector<PixelRect> direct = DirectAreaLocked();
    std::vector<PixelRect> targets;
    // One past the topmost window that covers the frame, or 0 if none does. With three windows of
    // which the second covers it, first is 2: clearing is skipped and copying starts at index 1.
    size_t first = 0;
    for (size_t i = 0; i < locked.size(); ++i) {
        const platform::Bitmap *store = locked[i]->BackingStore();
        // The damage is taken only to reset it, as each composition copies the windows' whole
        // visible parts.
        const Rect where = locked[i]->FrameLocked();
        (void)locked[i]->TakeDamage();
        const PixelRect target = store ? Intersect(Offset(PixelRect{0, 0, store->Width() - 1, store->Height() - 1},
                                                          PixelOf(where.left), PixelOf(where.top)),
                                                   whole)
                                       : PixelRect{};
        // One entry for each locked window, even without a store, so that targets and locked share
        // their indexes.
        targets.push_back(target);
        if (target.left == whole.left && target.top == whole.top && target.right == whole.right &&
            target.bottom == whole.bottom)
            first = i + 1;
    }
    if (first == 0)
        for (const PixelRect &part : Subtract(std::vector<PixelRect>{whole}, direct))
            for (int y = part.top; y <= part.bottom; ++y) {
                auto *row = reinterpret_cast<PixelWord *>(frame_->Row(y));
                // Right edges are inclusive, hence the + 1 for the end of the fill.
                std::fill(row + part.left, row + part.right + 1, kOpaqueBits);
            }
    for (size_t i = first == 0 ? 0 : first - 1; i < locked.size(); ++i) {
        // Skipped only for copying: a direct window is still locked, and one that covers the frame
        // still spares the work below it.
        if (dynamic_cast<DirectWindow *>(locked[i]))
            continue;
        const platform::Bitmap *store = locked[i]->BackingStore();
        const Rect where = locked[i]->FrameLocked();
        // Taking out the direct parts does not cut windows lying above a direct one, because the
        // reported clip lists already leave out what those cover.
        for (const PixelRect &part : Subtract(std::vector<PixelRect>{targets[i]}, direct))
            for (int y = part.top; y <= part.bottom; ++y) {
                const auto *from = reinterpret_cast<const PixelWord *>(store->Row(y - PixelOf(where.top)));
                auto *to = reinterpret_cast<PixelWord *>(frame_->Row(y));
                // Frame coordinates become store coordinates by subtracting the window's corner:
                // for a window at left 100, a part starting at frame column 130 is read from store
                // column 30.
                std::memcpy(to + part.left, from + (part.left - PixelOf(where.left)),
                            size_t(part.Width()) * sizeof(PixelWord));
            }
    }
    for (Window *w : locked)
        w->Unlock();
    return true;
}

bool Compositor::Compose()
{
    std::lock_guard<std::mutex> g(composeMutex_);
    return ComposeLocked();
}

std::unique_ptr<platform::Bitmap> Compositor::Grab()
{
    std::lock_guard<std::mutex> g(composeMutex_);
    // composeMutex_ stays held through the sleeps, so other compositions and leaving windows wait
    // too. If no try succeeds, the copy shows the frame as it last stood.
    for (int i = 0; i < kGrabTries && !ComposeLocked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!frame_)
        return nullptr;
    auto copy = platform::Bitmap::Create(frame_->Width(), frame_->Height(), ColorSpace::RGB32);
    // One block copy is enough because the copy was made with the frame's own size and colour
    // space.
    if (copy)
        ReadFrameLocked([&] { std::memcpy(copy->Bits(), frame_->Bits(), frame_->BitsLength()); });
    return copy;
}

status_t Compositor::WaitForRetrace()
{
    // Fetched before composing, and mutex_ is released again, so Present runs without it and may
    // ask for the cursor's flag. Present must not compose, as composeMutex_ is held around it.
    Presenter *presenter;
    {
        std::lock_guard<std::mutex> g(mutex_);
        presenter = presenter_;
    }
    std::lock_guard<std::mutex> g(composeMutex_);
    // A busy window leaves the last whole frame, which is shown again.
    (void)ComposeLocked();
    if (frame_ && presenter)
        ReadFrameLocked([&] { presenter->Present(*frame_); });
    return B_OK;
}

// `use` is not called when there is no frame. It runs under composeMutex_, so calling Compose,
// Grab or WithFrame from inside it would deadlock.
void Compositor::WithFrame(const std::function<void(const platform::Bitmap &)> &use)
{
    std::lock_guard<std::mutex> g(composeMutex_);
    (void)ComposeLocked();
    if (frame_)
        ReadFrameLocked([&] { use(*frame_); });
}

void Compositor::ShowCursor(bool shown)
{
    std::lock_guard<std::mutex> g(mutex_);
    cursorShown_ = shown;
}

bool Compositor::IsCursorShown() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return cursorShown_;
}

void Compositor::SetPresenter(Presenter *presenter)
{
    std::lock_guard<std::mutex> g(mutex_);
    presenter_ = presenter;
}

// ---- input ----

void Compositor::DeliverInput(const Message &message)
{
    // Searched from the top down. A pointer message over no shown window is dropped rather than
    // given to the active one; other messages fall back to the topmost shown window below.
    const std::vector<Window *> order = ZOrder();
    Point where;
    const bool pointer = message.FindPoint("where", &where) == B_OK;
    Window *target = nullptr;
    for (auto it = order.rbegin(); it != order.rend() && !target; ++it) {
        Window *w = *it;
        if (w->IsHidden())
            continue;
        if (pointer ? RectContains(w->Frame(), where) : w->IsActive())
            target = w;
    }
    if (!target && !pointer)
        for (auto it = order.rbegin(); it != order.rend() && !target; ++it)
            if (!(*it)->IsHidden())
                target = *it;
    if (target)
        target->PostMessage(message);
}

Window *Compositor::ActiveWindow() const
{
    const std::vector<Window *> order = ZOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (!(*it)->IsHidden() && (*it)->IsActive())
            return *it;
    return nullptr;
}

void Compositor::RequestQuit()
{
    // Posted under the list's lock: a window leaves the list before it is gone.
    std::lock_guard<std::mutex> g(mutex_);
    // The map is sorted by id, so its first entry is the lowest id still present. Without seam
    // windows the bottom window of the list is asked instead.
    Window *main = !made_.empty() ? made_.begin()->second : !windows_.empty() ? windows_.front() : nullptr;
    if (main)
        main->PostMessage(kQuitRequestedMessage);
}

void HeadlessPresenter::Present(const platform::Bitmap &frame)
{
    (void)frame;
    // Only counts the frames; the count has its own mutex, so Presented can be read from another
    // thread while a frame is being handed over.
    std::lock_guard<std::mutex> g(mutex_);
    ++presented_;
}

int HeadlessPresenter::Presented() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return presented_;
}

}  // namespace platform::view
