/*
 * Runs an SDL2 window on its own thread, showing the compositor's frames and feeding SDL's events
 * back as messages. Open starts the thread and sleeps until Run reports through openState_ whether
 * OpenVideo worked; Run then alternates between draining events and ShowFrame until the destructor
 * sets stop_ and joins. The window, renderer and texture are made, used and freed on that thread,
 * so they need no lock. HandleEvent passes an event through the stateless Translate and routes the
 * result by kind: input and close requests to the compositor, touches to the hook guarded by
 * hookMutex_.
 */
#include "platform/view/SdlPresenter.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/RawKeys.h"
#include "platform/view/Window.h"

namespace platform::view {

namespace {

// The kit's button bits: primary 1, secondary 2, tertiary 4.
int32_t ButtonBit(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
    }
}

// SDL's state mask has the middle button at 2 and the right one at 4, the reverse of the kit's
// bits, so it is mapped bit by bit. Left and middle held together give 1 | 4 = 5.
int32_t ButtonBits(uint32_t sdlState)
{
    return ((sdlState & SDL_BUTTON_LMASK) ? 1 : 0) | ((sdlState & SDL_BUTTON_RMASK) ? 2 : 0) |
           ((sdlState & SDL_BUTTON_MMASK) ? 4 : 0);
}

Message Pointer(uint32_t what, int x, int y, int32_t buttons)
{
    Message m(what);
    m.AddPoint("where", {float(x), float(y)});
    m.AddInt32("buttons", buttons);
    return m;
}

bool Headless(const std::string &driver) { return driver == "dummy" || driver == "offscreen"; }

// Video goes; when no other part of SDL is in use (the sound player's
// audio), SDL itself goes too, with its hints and per-thread state.
void QuitVideo()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

}  // namespace

TranslatedEvent SdlPresenter::Translate(const SDL_Event &event, int screenWidth, int screenHeight)
{
    TranslatedEvent out;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // A scancode without a raw code gives 0; the kind then stays None and HandleEvent drops
        // the event.
        const int raw = RawKeyFromScancode(int(event.key.keysym.scancode));
        if (raw == 0)
            break;
        out.kind = TranslatedEvent::Input;
        out.message.what = event.type == SDL_KEYDOWN ? kKeyDownMessage : kKeyUpMessage;
        out.message.AddInt32("key", raw);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // A mouse event that SDL made from a touch is dropped, as the finger event already reports
        // it.
        if (event.button.which == SDL_TOUCH_MOUSEID)
            break;
        out.kind = TranslatedEvent::Input;
        // A press carries just the button going down and a release carries 0, whereas motion
        // carries all the buttons held.
        out.message = Pointer(event.type == SDL_MOUSEBUTTONDOWN ? kMouseDownMessage : kMouseUpMessage, event.button.x,
                              event.button.y, event.type == SDL_MOUSEBUTTONDOWN ? ButtonBit(event.button.button) : 0);
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            break;
        out.kind = TranslatedEvent::Input;
        out.message = Pointer(kMouseMovedMessage, event.motion.x, event.motion.y, ButtonBits(event.motion.state));
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        out.kind = TranslatedEvent::Touch;
        out.message.what = event.type == SDL_FINGERDOWN ? kFingerDownMessage
                           : event.type == SDL_FINGERUP ? kFingerUpMessage
                                                        : kFingerMovedMessage;
        // Fingers come in fractions of the window; points are pixels.
        // A coordinate that is not a number counts as the edge.
        auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
        // Scaling by width - 1 keeps the right edge on the last pixel: on a screen 1280 wide, 1.0
        // gives 1279 and 0.5 gives 639.5, cut to 639 below. The max keeps a screen of width 0 from
        // giving a negative factor.
        const float x = unit(event.tfinger.x) * float(std::max(screenWidth - 1, 0));
        const float y = unit(event.tfinger.y) * float(std::max(screenHeight - 1, 0));
        out.message.AddPoint("where", {float(int(x)), float(int(y))});
        out.message.AddInt64("finger", int64_t(event.tfinger.fingerId));
        break;
    }
    case SDL_QUIT: out.kind = TranslatedEvent::Close; break;
    case SDL_WINDOWEVENT:
        // SDL also sends SDL_QUIT when its last window is closed, so one click on the close button
        // can yield Close twice.
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            out.kind = TranslatedEvent::Close;
        break;
    default: break;
    }
    return out;
}

SdlPresenter::SdlPresenter(Compositor *screen, bool requireRealDriver)
    : screen_(screen), requireRealDriver_(requireRealDriver)
{}

SdlPresenter::~SdlPresenter()
{
    // Run looks at stop_ once a round, so the join lasts until the current frame is shown and
    // CloseVideo is done. The members must outlive the thread, which uses them until then.
    stop_ = true;
    if (thread_ >= 0)
        (void)Join(thread_, kWaitForever);
}

void SdlPresenter::SetTouchHook(std::function<void(const Message &)> hook)
{
    std::lock_guard<std::mutex> g(hookMutex_);
    touchHook_ = std::move(hook);
}

std::string SdlPresenter::DriverName() const { return driver_; }

void SdlPresenter::HandleEvent(const SDL_Event &event)
{
    // The size is asked for again with each event, so fingers scale to the screen as it is now.
    const ScreenFrame frame = screen_->Frame();
    TranslatedEvent t = Translate(event, frame.width, frame.height);
    switch (t.kind) {
    case TranslatedEvent::Input: screen_->DeliverInput(t.message); break;
    case TranslatedEvent::Close: screen_->RequestQuit(); break;
    case TranslatedEvent::Touch: {
        // The hook runs with hookMutex_ held: SetTouchHook waits for a running call to end, and
        // the hook must not call SetTouchHook itself, or it would deadlock.
        std::lock_guard<std::mutex> g(hookMutex_);
        if (touchHook_)
            touchHook_(t.message);
        break;
    }
    case TranslatedEvent::None: break;
    }
}

status_t SdlPresenter::Open(const std::string &title)
{
    if (thread_ >= 0)
        return B_ERROR;
    const thread_id id = Spawn("screen", 10, [this, title] { Run(title); });
    if (id < 0) {
        failure_ = "no thread";
        return B_ERROR;
    }
    thread_ = id;
    Resume(id);
    std::unique_lock<std::mutex> g(openMutex_);
    // The predicate covers a thread that finished opening before this wait began, as well as
    // spurious wakeups.
    opened_.wait(g, [&] { return openState_ != 0; });
    if (openState_ > 0)
        return B_OK;
    g.unlock();
    (void)Join(thread_, kWaitForever);
    // Cleared so that the destructor doesn't join the same thread again.
    thread_ = -1;
    return B_ERROR;
}

bool SdlPresenter::OpenVideo(const std::string &title)
{
    // The program takes its quit signals itself; touches stay touches.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The hints come before this call because SDL decides about its signal handlers while it
    // initialises.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // The error text is copied before QuitVideo, since further SDL calls may replace it.
        failure_ = SDL_GetError();
        QuitVideo();
        return false;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    driver_ = driver ? driver : "";
    if (requireRealDriver_ && Headless(driver_)) {
        failure_ = "SDL's video driver '" + driver_ + "' shows nothing";
        QuitVideo();
        return false;
    }
    const ScreenFrame frame = screen_->Frame();
    width_ = frame.width;
    height_ = frame.height;
    SDL_Window *window = SDL_CreateWindow(title.c_str(), 0, 0, width_, height_, SDL_WINDOW_SHOWN);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    // When no renderer with vertical sync can be made, the software one is tried. Run asks the
    // renderer it got for its flags and paces itself if sync is absent.
    if (window && !renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture *texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_)
                 : nullptr;
    // Stored before the check, so that CloseVideo can free whatever part of the chain was made. A
    // null texture stands for a failure of any of the three steps.
    window_ = window;
    renderer_ = renderer;
    texture_ = texture;
    if (!texture) {
        failure_ = SDL_GetError();
        CloseVideo();
        return false;
    }
    return true;
}

void SdlPresenter::CloseVideo()
{
    // Freed in the reverse order of creation, because the texture belongs to the renderer and the
    // renderer to the window.
    if (texture_)
        SDL_DestroyTexture(static_cast<SDL_Texture *>(texture_));
    if (renderer_)
        SDL_DestroyRenderer(static_cast<SDL_Renderer *>(renderer_));
    if (window_)
        SDL_DestroyWindow(static_cast<SDL_Window *>(window_));
    texture_ = renderer_ = window_ = nullptr;
    QuitVideo();
}

// Composes, uploads and presents one frame; a frame of another size first
// resizes the window and its texture.
void SdlPresenter::ShowFrame()
{
    auto *renderer = static_cast<SDL_Renderer *>(renderer_);
    screen_->WithFrame([&](const platform::Bitmap &frame) {
        if (frame.Width() != width_ || frame.Height() != height_) {
            // A texture's size is fixed when it is made, so a new frame size needs a new one. If
            // that fails, texture_ is null and the upload and the copy below are skipped.
            SDL_DestroyTexture(static_cast<SDL_Texture *>(texture_));
            width_ = frame.Width();
            height_ = frame.Height();
            SDL_SetWindowSize(static_cast<SDL_Window *>(window_), width_, height_);
            texture_ =
                SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
        }
        // SDL copies the pixels here, so presenting can happen after WithFrame has returned.
        if (texture_)
            SDL_UpdateTexture(static_cast<SDL_Texture *>(texture_), nullptr, frame.Bits(), frame.BytesPerRow());
    });
    const bool cursor = screen_->IsCursorShown();
    if (cursor != cursorShown_) {
        SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
        cursorShown_ = cursor;
    }
    SDL_RenderClear(renderer);
    if (texture_)
        SDL_RenderCopy(renderer, static_cast<SDL_Texture *>(texture_), nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ++shown_;
}

void SdlPresenter::Run(const std::string &title)
{
    const bool open = OpenVideo(title);
    {
        // failure_ and driver_ are written before this lock is taken, so Open can read them once
        // it sees openState_ change.
        std::lock_guard<std::mutex> g(openMutex_);
        openState_ = open ? 1 : -1;
    }
    opened_.notify_all();
    if (!open)
        return;
    SDL_RendererInfo info{};
    // If the query fails, info stays zeroed and the loop falls back to the timed pace.
    SDL_GetRendererInfo(static_cast<SDL_Renderer *>(renderer_), &info);
    const bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    while (!stop_) {
        SDL_Event event;
        // The queue is emptied before the frame is composed, so a burst of events doesn't cost a
        // frame each.
        while (SDL_PollEvent(&event))
            HandleEvent(event);
        ShowFrame();
        if (!vsync)
            SDL_Delay(16);  // about one refresh of a 60 Hz display
    }
    CloseVideo();
}

}  // namespace platform::view
