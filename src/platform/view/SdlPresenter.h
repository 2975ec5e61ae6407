// Shows the composed screen in an SDL2 window and turns SDL's events into
// messages for the kit's windows.
//
// One thread owns SDL's video: it opens a window of the screen's size at
// (0, 0), and on every round composes the frame, uploads it, presents it
// (with vertical sync where the driver has it, else paced at about 60
// frames a second), shows or hides the cursor as the compositor says, and
// takes the waiting events:
//   key down / up    kKeyDownMessage / kKeyUpMessage (kUnmapped... for a
//                    key without a raw code) with int32 "key" from
//                    RawKeyFromScancode
//   mouse down / up / motion   kMouseDown/Up/MovedMessage with "where"
//                    (screen point) and int32 "buttons"
//   finger down / up / motion  handed to the touch hook (SDL makes no mouse
//                    events of touches here)
//   the window's close         the main window's kQuitRequestedMessage
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Message.h"
#include "platform/Thread.h"
#include "platform/view/Compositor.h"

union SDL_Event;

namespace platform::view {

// Codes of the touch messages handed to the touch hook: "where" (screen
// point), int64 "finger".
enum TouchMessageCode : uint32_t {
    kFingerDownMessage = FourCC("_FDN"),
    kFingerUpMessage = FourCC("_FUP"),
    kFingerMovedMessage = FourCC("_FMV"),
};

// What one SDL event becomes.
struct TranslatedEvent {
    enum Kind { None, Input, Touch, Close } kind = None;
    Message message;
};

class SdlPresenter : public Presenter {
public:
    // `requireRealDriver`: refuse SDL's dummy and offscreen drivers (the
    // unit.conf value `auto`); otherwise any driver SDL opens will do.
    SdlPresenter(Compositor *screen, bool requireRealDriver);
    ~SdlPresenter() override;

    // Starts the video thread and waits until the window is open: B_OK, or
    // B_ERROR with Failure() saying why (nothing is left running then).
    status_t Open(const std::string &title);
    const std::string &Failure() const { return failure_; }
    std::string DriverName() const;

    void Present(const platform::Bitmap &frame) override { (void)frame; }
    // Frames shown so far.
    int Shown() const { return shown_.load(); }
    // Finger messages go here (the simulated touch driver takes them).
    void SetTouchHook(std::function<void(const Message &)> hook);

    // The message of one SDL event, given the screen's size for fingers.
    static TranslatedEvent Translate(const SDL_Event &event, int screenWidth, int screenHeight);
    // Hands one event to where it belongs (tests push constructed events).
    void HandleEvent(const SDL_Event &event);

private:
    void Run(const std::string &title);
    bool OpenVideo(const std::string &title);
    void CloseVideo();
    void ShowFrame();

    Compositor *screen_;
    const bool requireRealDriver_;
    thread_id thread_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> shown_{0};
    std::mutex openMutex_;
    std::condition_variable opened_;
    int openState_ = 0;    // guarded by openMutex_: 0 opening, 1 open, -1 failed
    std::string failure_;  // written before openState_ leaves 0
    std::string driver_;   // as above
    std::mutex hookMutex_;
    std::function<void(const Message &)> touchHook_;  // guarded by hookMutex_
    // Owned by the video thread.
    void *window_ = nullptr;
    void *renderer_ = nullptr;
    void *texture_ = nullptr;
    int width_ = 0, height_ = 0;
    bool cursorShown_ = true;
};

}  // namespace platform::view
