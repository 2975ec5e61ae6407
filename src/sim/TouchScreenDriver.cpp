/*
 * Touches are queued as mail by SendTouch, and the driver's thread takes them one at a time in
 * Run, which passes each to HandleLetter. That either changes a calibration setting or runs
 * HandleTouch, which ends in a post. The settings and the followed finger have no lock, so
 * HandleLetter must not run on two threads at once. Start has to come before SendTouch.
 */
#include "sim/TouchScreenDriver.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace sim {

namespace {
// NaN and both infinities become 0, so lround gets a finite value.
float Clamp(float v, float high) { return std::isfinite(v) ? (v < 0 ? 0 : v > high ? high : v) : 0; }
}  // namespace

// Sizes below 2 are raised to 2, which keeps the divisors width - 1 and height - 1 at 1 or more.
TouchScreenDriver::TouchScreenDriver(int w, int h, std::function<void(const platform::Message &)> p)
    : width(w > 1 ? w : 2), height(h > 1 ? h : 2), post(std::move(p))
{}

TouchScreenDriver::~TouchScreenDriver()
{
    // The join comes before the members go, since Run uses them through `this`.
    if (thread >= 0) {
        (void)platform::Interrupt(thread);
        (void)platform::Join(thread, platform::kWaitForever);
    }
}

status_t TouchScreenDriver::Start()
{
    if (thread >= 0)
        return B_OK;
    const platform::thread_id id = platform::Spawn(kThreadName, 100, [this] { Run(); });
    if (id < 0)
        return id;
    thread = id;
    return platform::Resume(id);
}

void TouchScreenDriver::Run()
{
    for (;;) {
        platform::ThreadLetter letter;
        if (platform::ReceiveData(&letter, platform::kWaitForever) != B_OK)
            return;
        HandleLetter(uint32_t(letter.code), letter.data.data(), letter.data.size());
        // Counted after handling, ignored letters too, so a waiter that sees the count rise knows
        // any post has returned.
        handled.fetch_add(1);
    }
}

status_t TouchScreenDriver::SendTouch(const Touch &touch)
{
    if (thread < 0)
        return B_NO_INIT;
    return platform::SendData(thread, int32_t(kTouchCode), &touch, sizeof touch);
}

void TouchScreenDriver::HandleLetter(uint32_t code, const void *data, size_t size)
{
    switch (code) {
    case kTouchCode:
        // A letter of another size is dropped; the copy avoids relying on the buffer's alignment.
        if (size == sizeof(Touch) && data) {
            Touch touch;
            std::memcpy(&touch, data, sizeof touch);
            HandleTouch(touch);
        }
        return;
    case kFlipCode: flip = !flip; return;
    case kSwapCode: swap = !swap; return;
    case kCalibrateInCode: calibrating = true; return;
    case kCalibrateOutCode: calibrating = false; return;
    default: return;
    }
}

void TouchScreenDriver::HandleTouch(const Touch &touch)
{
    if (touch.phase != kDown && touch.phase != kMoved && touch.phase != kUp)
        return;
    // One finger at a time.
    if (touch.phase == kDown) {
        if (following)
            return;
        following = true;
        answered = false;
        finger = touch.finger;
    } else if (!following || touch.finger != finger) {
        return;
    }
    const float wMax = float(width - 1), hMax = float(height - 1);
    // With width 801, x = 400 gives 2047.5, rounded to 2048, which scales back to 400.1 and floors
    // to 400.
    long rx = std::lround(Clamp(touch.x, wMax) * kRawMax / wMax);
    long ry = std::lround(Clamp(touch.y, hMax) * kRawMax / hMax);
    if (flip) {
        rx = kRawMax - rx;
        ry = kRawMax - ry;
    }
    if (swap)
        std::swap(rx, ry);
    const platform::Point raw{float(rx), float(ry)};
    const platform::Point where{std::floor(float(rx) * wMax / kRawMax), std::floor(float(ry) * hMax / kRawMax)};

    // Cleared before the return below, so the lift of an answered press still frees the driver for
    // the next finger.
    if (touch.phase == kUp)
        following = false;
    if (answered)
        return;
    // Only a press is tested, after flip and swap. At 800 x 480 the targets are (100, 419) and
    // (699, 60), give or take 50 across and 30 down.
    if (touch.phase == kDown && calibrating) {
        const float nearX = float(width) / 16, nearY = float(height) / 16;
        auto near = [&](float tx, float ty) {
            return std::fabs(where.x - tx) <= nearX && std::fabs(where.y - ty) <= nearY;
        };
        const bool lowerLeft = near(float(width) / 8, hMax - float(height) / 8);
        const bool upperRight = near(wMax - float(width) / 8, float(height) / 8);
        if (lowerLeft || upperRight) {
            answered = true;
            platform::Message reply(lowerLeft ? kLowerLeftReply : kUpperRightReply);
            reply.AddPoint("where", raw);
            if (post)
                post(reply);
            return;
        }
    }
    const uint32_t what = touch.phase == kDown ? kMouseDown : touch.phase == kMoved ? kMouseMoved : kMouseUp;
    Post(what, where, raw, touch.phase == kUp ? 0 : 1);
}

void TouchScreenDriver::Post(uint32_t what, platform::Point where, platform::Point raw, int32_t buttons)
{
    platform::Message message(what);
    message.AddPoint("where", where);
    message.AddInt32("buttons", buttons);
    message.AddPoint("rawpt", raw);
    message.AddBool("touchscreen", true);
    // Calling an empty std::function would throw.
    if (post)
        post(message);
}

}  // namespace sim
