// The simulated touchscreen driver: a thread named "Kq USB TouchScreen"
// that turns touches into pointer messages for the main window, as the
// unit's USB touchscreen driver does.
//
// Everything reaches the thread as thread mail (platform::SendData), so it
// is found and worked by name like the real driver:
//   kTouchCode   a touch (Touch below): a finger pressed, moved or lifted at
//                a point of the screen. Only one finger is followed: others
//                are ignored until it lifts.
//   'caFL'       flip high and low: each raw reading becomes 4095 less it
//   'caXY'       swap the axes of the raw reading
//   'cali'       enter calibration; 'calo' leave it
//   any other code is ignored.
// The panel reads a touch at screen point (x, y) as the raw point
// (x * 4095 / (width - 1), y * 4095 / (height - 1)), rounded; the flip and
// the swap then apply to that reading, and the screen point reported is the
// final raw point scaled back, so a wrong setting shows as a pointer away
// from the finger until the diagnostics page sets it right.
// Each touch becomes a mouse down, moved or up message with "where" (screen
// point), "rawpt" (the raw point), int32 "buttons" (1 while pressed) and the
// bool "touchscreen" that tells the main window it is touch input.
// In calibration a press whose point lies near the lower-left target (an
// eighth of the screen in from the left and bottom edges) or the upper-right
// one (an eighth in from the right and top) is answered instead with a
// 'caLL' or 'caUR' message carrying the raw point as "where"; that finger's
// moves and lift are not reported. "Near" is within a sixteenth of the
// screen's width and height.
//
// Threads: the driver's own reads its mail; Touch and SendCode may be called
// from any thread; the messages go to `post` on the driver's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Message.h"
#include "platform/Thread.h"

namespace sim {

class TouchScreenDriver {
public:
    static constexpr const char *kThreadName = "Kq USB TouchScreen";
    static constexpr int32_t kRawMax = 4095;
    static constexpr uint32_t kTouchCode = platform::FourCC("tuch");
    static constexpr uint32_t kFlipCode = platform::FourCC("caFL");
    static constexpr uint32_t kSwapCode = platform::FourCC("caXY");
    static constexpr uint32_t kCalibrateInCode = platform::FourCC("cali");
    static constexpr uint32_t kCalibrateOutCode = platform::FourCC("calo");
    static constexpr uint32_t kLowerLeftReply = platform::FourCC("caLL");
    static constexpr uint32_t kUpperRightReply = platform::FourCC("caUR");
    // The pointer messages it makes: the view kit's mouse codes (the
    // start-up checks they agree; this layer does not link the kit).
    static constexpr uint32_t kMouseDown = platform::FourCC("_MDN");
    static constexpr uint32_t kMouseUp = platform::FourCC("_MUP");
    static constexpr uint32_t kMouseMoved = platform::FourCC("_MMV");

    enum Phase : int32_t { kDown = 0, kMoved = 1, kUp = 2 };
    struct Touch {
        int32_t phase = kDown;
        float x = 0, y = 0;  // screen pixels
        int64_t finger = 0;
    };

    // A driver for a screen of width x height posting to `post`.
    TouchScreenDriver(int width, int height, std::function<void(const platform::Message &)> post);
    // Ends and joins the thread.
    ~TouchScreenDriver();
    TouchScreenDriver(const TouchScreenDriver &) = delete;
    TouchScreenDriver &operator=(const TouchScreenDriver &) = delete;

    // Starts the thread: B_OK or the platform's error.
    status_t Start();
    platform::thread_id Thread() const { return thread; }

    // Hands a touch to the thread.
    status_t SendTouch(const Touch &touch);
    // Letters handled so far (tests wait on it).
    long Handled() const { return handled.load(); }

    // One letter, as the thread handles it (the fuzz harness calls it).
    void HandleLetter(uint32_t code, const void *data, size_t size);

private:
    void Run();
    void HandleTouch(const Touch &touch);
    void Post(uint32_t what, platform::Point where, platform::Point raw, int32_t buttons);

    const int width, height;
    std::function<void(const platform::Message &)> post;
    platform::thread_id thread = -1;
    std::atomic<long> handled{0};
    // The thread's own.
    bool flip = false, swap = false, calibrating = false;
    bool following = false;  // a finger is down
    bool answered = false;   // its press was a calibration reply
    int64_t finger = 0;
};

}  // namespace sim
