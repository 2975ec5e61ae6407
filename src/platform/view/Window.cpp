/*
 * Runs a window's life: a looper thread takes messages from a queue and handles them with the
 * window's lock held. Show starts that thread; Loop delivers due pulses first, then takes one
 * message, which Handle either draws as an update or sends through Route to the filter or
 * DispatchMessage. The queue, pulse schedule and quit flag share queueMutex_, which is released
 * before any handler runs, so handlers can post. When Loop ends it hides the window, takes it off
 * its screen and, if it was made with new, deletes it.
 */
#include "platform/view/Window.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/Clock.h"
#include "platform/view/Compositor.h"

namespace platform::view {

namespace {

// Windows allocated with new and not yet constructed or deleted.
std::mutex gHeapMutex;
// Callers hold gHeapMutex. The set is never freed, so it still exists while statics are being
// destroyed at exit.
std::set<void *> &HeapWindows()
{
    static auto *set = new std::set<void *>;
    return *set;
}

// Looper threads of windows that deleted themselves, joined later.
std::vector<thread_id> &Ended()
{
    static auto *list = new std::vector<thread_id>;
    return *list;
}

// Joins happen outside the mutex, so a looper adding its id is not held up by them. Threads still
// running go back on the list by insertion, because others may have added ids meanwhile.
void ReapLoopers()
{
    std::vector<thread_id> ended;
    {
        std::lock_guard<std::mutex> g(gHeapMutex);
        ended.swap(Ended());
    }
    std::vector<thread_id> running;
    for (thread_id id : ended)
        if (Join(id, 0) == B_TIMED_OUT)
            running.push_back(id);
    std::lock_guard<std::mutex> g(gHeapMutex);
    Ended().insert(Ended().end(), running.begin(), running.end());
}

// At exit the loopers of windows that deleted themselves are joined too, so
// no finished thread is left unjoined (their last step after the delete is
// returning, so a short wait each is enough).
void ReapLoopersAtExit()
{
    std::vector<thread_id> ended;
    {
        std::lock_guard<std::mutex> g(gHeapMutex);
        ended.swap(Ended());
    }
    for (thread_id id : ended)
        (void)Join(id, 1000000);
}

void ReapLoopersAtExitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(ReapLoopersAtExit); });
}

// Consumes the mark left by operator new, so a later window built at the same address without new
// is not taken for a heap one. The match needs the Window part to start at the allocated address.
bool TakeHeapMark(void *self)
{
    std::lock_guard<std::mutex> g(gHeapMutex);
    return HeapWindows().erase(self) > 0;
}

std::mutex gHookMutex;
std::function<void()> &QuitHook()
{
    static auto *hook = new std::function<void()>;
    return *hook;
}

// Caps the pulses counted in one call of DeliverDuePulses.
constexpr int kMaxPulsesPerWake = 100;

}  // namespace

void *Window::operator new(size_t size)
{
    void *p = ::operator new(size);
    std::lock_guard<std::mutex> g(gHeapMutex);
    HeapWindows().insert(p);
    return p;
}

void Window::operator delete(void *p)
{
    {
        std::lock_guard<std::mutex> g(gHeapMutex);
        // Normally the constructor has already taken the mark; this clears it when construction
        // failed before that.
        HeapWindows().erase(p);
    }
    ::operator delete(p);
}

Window::Window(Rect frame, const std::string &title, WindowKind kind, uint32_t flags)
    : canvas_(PixelOf(frame.right) - PixelOf(frame.left) + 1, PixelOf(frame.bottom) - PixelOf(frame.top) + 1, this),
      title_(title), kind_(kind), flags_(flags), madeWithNew_(TakeHeapMark(this)), frame_(frame), frameShot_(frame)
{
    ReapLoopers();
    ReapLoopersAtExitOnce();
    if (Compositor *screen = Compositor::Current()) {
        screen_ = screen;
        screen->AddWindow(this);
    }
}

Window::~Window()
{
    // The looper goes first, since it may be using the views or the screen. When the looper itself
    // is deleting the window, this does nothing.
    EndLooper();
    LeaveScreen();
    // The views go while the queue they post to still exists.
    View *root = canvas_.Root();
    // Deleting a child has to take it off the root's list, or this loop would not end.
    while (root->CountChildren() > 0)
        delete root->ChildAt(root->CountChildren() - 1);
}

void Window::EndLooper()
{
    // A thread cannot join itself, hence the id test. The caller must not hold the window's lock:
    // the looper may need it to finish its current message, and the join would wait forever.
    const thread_id looper = looper_.load();
    if (looper >= 0 && looper != CurrentThreadId()) {
        PostMessage(kQuitMessage);
        (void)Join(looper, kWaitForever);
        looper_.store(-1);
    }
}

void Window::LeaveScreen()
{
    // The exchange hands the pointer to one caller only, so the window is removed once even though
    // Loop does the same on its way out.
    if (Compositor *screen = screen_.exchange(nullptr))
        screen->RemoveWindow(this);
}

void Window::SetQuitHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> g(gHookMutex);
    QuitHook() = std::move(hook);
}

// Every post signals while it still holds the queue's lock: a quit message
// lets the looper delete a window made with `new`, condition variable and
// all, as soon as it can take the lock, so the signal must come first.
status_t Window::PostMessage(const Message &message)
{
    {
        std::lock_guard<std::mutex> g(queueMutex_);
        queue_.push_back(message);
        queueReady_.notify_one();
    }
    return B_OK;
}

void Window::RequestUpdate()
{
    {
        std::lock_guard<std::mutex> g(queueMutex_);
        // One waiting update serves all requests. Loop clears the flag when it takes the message,
        // before drawing, so a request made during the drawing queues a new one.
        if (updatePosted_)
            return;
        updatePosted_ = true;
        queue_.push_back(Message(kUpdateMessage));
        queueReady_.notify_one();
    }
}

void Window::UpdateIfNeeded() { canvas_.Update(); }

bool Window::QuitRequested()
{
    // The hook is copied and then called without the mutex, so it may itself call SetQuitHook.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(gHookMutex);
        hook = QuitHook();
    }
    if (!hook)
        return true;
    hook();
    return false;
}

void Window::Quit()
{
    // On the looper only the flag is set: the window lives on until the current message returns to
    // Loop, and messages still queued are dropped. From another thread the quit waits its turn
    // behind what was posted earlier.
    if (looper_.load() == CurrentThreadId()) {
        std::lock_guard<std::mutex> g(queueMutex_);
        quitting_ = true;
        return;
    }
    if (looper_.load() >= 0) {
        PostMessage(kQuitMessage);
        return;
    }
    // No looper ever ran: the caller is the only thread that knows it.
    Hide();
    if (madeWithNew_)
        delete this;
}

void Window::SetPulseRate(int64_t microseconds)
{
    {
        std::lock_guard<std::mutex> g(queueMutex_);
        // Zero or less turns the pulse off. Otherwise the first pulse comes one full period from
        // now, whatever the old schedule was.
        pulseRate_ = microseconds > 0 ? microseconds : 0;
        nextPulse_ = (clock_ ? clock_() : MonotonicMicros()) + pulseRate_;
        queueReady_.notify_one();
    }
}

void Window::SetClock(std::function<int64_t()> now)
{
    {
        std::lock_guard<std::mutex> g(queueMutex_);
        clock_ = std::move(now);
        // Times of the old and new clocks cannot be compared, so the schedule starts afresh. The
        // clock function is called with queueMutex_ held and must not post to this window.
        nextPulse_ = (clock_ ? clock_() : MonotonicMicros()) + pulseRate_;
        queueReady_.notify_one();
    }
}

void Window::ClockAdvanced()
{
    {
        std::lock_guard<std::mutex> g(queueMutex_);
        // With an injected clock Loop waits without a timeout, so it needs this flag to look at
        // the time again.
        clockTicked_ = true;
        queueReady_.notify_one();
    }
}

// ---- the looper ----

void Window::StartLooper()
{
    if (looper_.load() >= 0)
        return;
    const thread_id id = Spawn("w>" + title_, 15, [this] { Loop(); });
    // looper_ stays -1 on failure, so a later call can try again.
    if (id < 0)
        return;
    // Stored before Resume lets the thread run, because Quit and Loop read the looper's own id
    // from here.
    looper_ = id;
    Resume(id);
}

// Delivers the pulses due by the clock (the window's lock is taken here);
// true when there were any.
bool Window::DeliverDuePulses()
{
    int due = 0;
    {
        std::lock_guard<std::mutex> g(queueMutex_);
        const int64_t rate = pulseRate_;
        if (rate <= 0)
            return false;
        const int64_t now = clock_ ? clock_() : MonotonicMicros();
        // With a rate of 100, nextPulse_ at 1000 and the clock at 1250, the pulses for 1000, 1100
        // and 1200 are due and the next is set to 1300.
        while (nextPulse_ <= now && due < kMaxPulsesPerWake) {
            nextPulse_ += rate;
            ++due;
        }
        // Only the host clock drops a backlog; with an injected clock the remaining pulses stay
        // due and the next call delivers them.
        if (!clock_ && nextPulse_ <= now)
            nextPulse_ = now + rate;  // far behind the host clock: start again from now
    }
    for (int i = 0; i < due; ++i) {
        Message pulse(kPulseMessage);
        // Locked for each pulse separately, which gives other threads a chance at the lock in
        // between.
        Lock();
        current_ = &pulse;
        Route(&pulse);
        current_ = nullptr;
        Unlock();
    }
    return due > 0;
}

void Window::Loop()
{
    for (;;) {
        if (DeliverDuePulses())
            continue;
        Message message;
        {
            std::unique_lock<std::mutex> q(queueMutex_);
            // Catches a Quit made on this thread while a pulse or message was being handled.
            if (quitting_)
                break;
            auto ready = [&] { return !queue_.empty() || clockTicked_ || quitting_; };
            if (pulseRate_ > 0 && !clock_) {
                // With the host clock the wait lasts no longer than the time to the next pulse;
                // one already overdue gives a wait of 0.
                const int64_t wait = nextPulse_ - MonotonicMicros();
                queueReady_.wait_for(q, std::chrono::microseconds(wait > 0 ? wait : 0), ready);
            } else {
                queueReady_.wait(q, ready);
            }
            const bool ticked = clockTicked_;
            clockTicked_ = false;
            if (quitting_)
                break;
            // The pulses the advanced clock made due go first: a message
            // posted after the advance must find them delivered, even when
            // both arrived before the looper woke.
            if (ticked || queue_.empty())
                continue;
            message = std::move(queue_.front());
            queue_.pop_front();
            if (message.what == kUpdateMessage)
                updatePosted_ = false;
            // Ends the loop without being dispatched, so no filter sees it; anything queued behind
            // it is not handled.
            if (message.what == kQuitMessage) {
                quitting_ = true;
                break;
            }
        }
        Lock();
        Handle(&message);
        Unlock();
    }
    Hide();
    // The screen the window is on, not the current one: a compositor that
    // made it waits for it to leave.
    if (Compositor *screen = screen_.exchange(nullptr))
        screen->RemoveWindow(this);
    if (madeWithNew_) {
        {
            // The id is saved before the delete because looper_ goes with the window. This thread
            // cannot join itself, so a later window's constructor or the exit handler does.
            std::lock_guard<std::mutex> g(gHeapMutex);
            Ended().push_back(looper_.load());
        }
        // No member may be touched after this.
        delete this;
    }
}

void Window::Handle(Message *message)
{
    // Updates bypass the filter and DispatchMessage, and CurrentMessage stays null while they
    // draw.
    if (message->what == kUpdateMessage) {
        canvas_.Update();
        return;
    }
    current_ = message;
    Route(message);
    current_ = nullptr;
}

void Window::Route(Message *message)
{
    if (filter_)
        filter_->FilterMessage(this, message, this);
    else
        DispatchMessage(message, this);
}

void Window::MessageReceived(Message *message)
{
    if (filter_)
        filter_->MessageReceived(this, message);
}

void Window::FrameResized(float width, float height)
{
    if (filter_)
        filter_->FrameResized(this, width, height);
}

void Window::ScreenChanged(Rect frame, ColorSpace space)
{
    if (filter_)
        filter_->ScreenChanged(this, frame, space);
}

void Window::WindowActivated(bool active)
{
    if (filter_)
        filter_->WindowActivated(this, active);
}

void Window::DispatchMessage(Message *message, Handler *handler)
{
    const uint32_t what = message->what;
    if (IsKeyMessage(what)) {
        // Keys go to the focus view alone; the handler gets them only when there is none. Any key
        // message other than the two down codes counts as a key up.
        if (focus_) {
            if (what == kKeyDownMessage || what == kUnmappedKeyDownMessage)
                focus_->KeyDown(message);
            else
                focus_->KeyUp(message);
        } else if (handler) {
            handler->MessageReceived(message);
        }
        return;
    }
    switch (what) {
    case kPulseMessage: DispatchPulse(); return;
    case kMouseDownMessage:
    case kMouseUpMessage:
    case kMouseMovedMessage: DispatchMouse(message); return;
    case kQuitRequestedMessage:
        if (QuitRequested())
            Quit();
        return;
    case kScreenChangedMessage: {
        Rect frame;
        int32_t space = int32_t(ColorSpace::RGB32);
        (void)message->FindRect("frame", &frame);
        (void)message->FindInt32("space", &space);
        ScreenChanged(frame, ColorSpace(space));
        return;
    }
    case kWindowActivatedMessage: {
        bool active = false;
        (void)message->FindBool("active", &active);
        WindowActivated(active);
        return;
    }
    default:
        if (handler)
            handler->MessageReceived(message);
    }
}

void Window::DispatchPulse()
{
    // The list is complete before the first Pulse runs, so a view added by a Pulse waits for the
    // next one.
    std::vector<View *> views;
    canvas_.Root()->CollectPulse(&views);
    for (View *view : views)
        view->Pulse();
}

void Window::DispatchMouse(Message *message)
{
    Point where;
    int32_t buttons = 0;
    (void)message->FindPoint("where", &where);
    (void)message->FindInt32("buttons", &buttons);
    {
        // Stored before the dispatch, so a view asking MouseState from its handler gets this
        // event's position. The separate mutex lets others read it without the window's lock.
        std::lock_guard<std::mutex> g(mouseMutex_);
        mouse_ = where;
        buttons_ = uint32_t(buttons);
    }
    // From screen to window coordinates: with the frame at (100, 50), the point (130, 70) becomes
    // (30, 20).
    const Point inside{where.x - frame_.left, where.y - frame_.top};
    View *view = canvas_.Root()->ViewAt(inside);
    // Hitting only the root means no real view is there, so the window takes the message itself.
    if (!view || view == canvas_.Root()) {
        MessageReceived(message);
        return;
    }
    const Point local = view->ConvertFromScreen(where);
    switch (message->what) {
    case kMouseDownMessage: view->MouseDown(local); break;
    case kMouseUpMessage: view->MouseUp(local); break;
    default: view->MouseMoved(local); break;
    }
}

void Window::MouseState(Point *where, uint32_t *buttons) const
{
    std::lock_guard<std::mutex> g(mouseMutex_);
    *where = mouse_;
    if (buttons)
        *buttons = buttons_;
}

void Window::SetFocus(View *view, bool focused)
{
    // A view giving up the focus clears it only while it still has it, so a late call cannot take
    // it from its successor.
    if (focused)
        focus_ = view;
    else if (focus_ == view)
        focus_ = nullptr;
}

void Window::ForgetView(View *view)
{
    // Walking up from the focus also clears it when an ancestor is forgotten, so this must run
    // while the parent links are intact.
    for (View *v = focus_; v; v = v->Parent())
        if (v == view) {
            focus_ = nullptr;
            return;
        }
}

// ---- showing and geometry ----

void Window::Show()
{
    // The count starts at 1, and only the step from 1 to 0 shows the window: after two calls of
    // Hide it takes two of Show.
    if (hidden_.fetch_sub(1) != 1)
        return;
    StartLooper();
    if (Compositor *screen = screen_.load())
        screen->WindowChanged(this);
}

void Window::Hide()
{
    if (hidden_.fetch_add(1) != 0)
        return;
    if (Compositor *screen = screen_.load())
        screen->WindowChanged(this);
}

void Window::Activate(bool active)
{
    // Setting the state it already has raises nothing and posts nothing.
    if (active_.exchange(active) == active)
        return;
    if (active)
        if (Compositor *screen = screen_.load())
            screen->Raise(this);
    Message message(kWindowActivatedMessage);
    message.AddBool("active", active);
    PostMessage(message);
}

Rect Window::Frame() const
{
    const_cast<Window *>(this)->Lock();
    const Rect frame = frame_;
    const_cast<Window *>(this)->Unlock();
    return frame;
}

Rect Window::Bounds() const
{
    const Rect frame = Frame();
    return {0, 0, frame.right - frame.left, frame.bottom - frame.top};
}

void Window::MoveTo(float x, float y)
{
    Lock();
    frame_ = OffsetRect(frame_, x - frame_.left, y - frame_.top);
    {
        // Copied while the window's lock is still held, so two moves cannot leave the copy older
        // than frame_.
        std::lock_guard<std::mutex> g(shotMutex_);
        frameShot_ = frame_;
    }
    Unlock();
    if (Compositor *screen = screen_.load())
        screen->WindowChanged(this);
}

void Window::ResizeTo(float width, float height)
{
    Lock();
    // Width and height are edge differences, one less than the pixel counts: at whole coordinates,
    // ResizeTo(99, 49) gives a canvas of 100 x 50.
    const float dx = width - (frame_.right - frame_.left), dy = height - (frame_.bottom - frame_.top);
    if (dx != 0 || dy != 0) {
        frame_.right = frame_.left + width;
        frame_.bottom = frame_.top + height;
        {
            std::lock_guard<std::mutex> g(shotMutex_);
            frameShot_ = frame_;
        }
        // The canvas takes its new size before the children follow and the whole of it is marked
        // for redrawing.
        canvas_.Resize(PixelOf(frame_.right) - PixelOf(frame_.left) + 1,
                       PixelOf(frame_.bottom) - PixelOf(frame_.top) + 1);
        View *root = canvas_.Root();
        for (int i = 0; i < root->CountChildren(); ++i)
            root->ChildAt(i)->FollowParentResize(dx, dy);
        canvas_.AddInvalid(canvas_.Whole());
        RequestUpdate();
        FrameResized(width, height);
    }
    Unlock();
    // Called after this function's own Unlock, and even when the size did not change.
    if (Compositor *screen = screen_.load())
        screen->WindowChanged(this);
}

}  // namespace platform::view
