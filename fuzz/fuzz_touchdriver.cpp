// Letters to the simulated touchscreen driver: a stream of codes with data
// (touches with any phase, point and finger, the axis and calibration
// codes, unknown codes, data of any size). Every message it posts carries a
// raw point within 0 to 4095 and a screen point within the screen.
#include <cstdint>
#include <cstring>

#include "platform/Message.h"
#include "sim/TouchScreenDriver.h"

namespace {
constexpr int kWidth = 800, kHeight = 480;

void Check(const platform::Message &m)
{
    platform::Point p;
    const bool reply =
        m.what == sim::TouchScreenDriver::kLowerLeftReply || m.what == sim::TouchScreenDriver::kUpperRightReply;
    if (m.FindPoint(reply ? "where" : "rawpt", &p) != B_OK || p.x < 0 || p.x > 4095 || p.y < 0 || p.y > 4095)
        __builtin_trap();
    if (!reply && (m.FindPoint("where", &p) != B_OK || p.x < 0 || p.x > kWidth - 1 || p.y < 0 || p.y > kHeight - 1))
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sim::TouchScreenDriver driver(kWidth, kHeight, Check);
    static const uint32_t kCodes[] = {
        sim::TouchScreenDriver::kTouchCode,        sim::TouchScreenDriver::kFlipCode,
        sim::TouchScreenDriver::kSwapCode,         sim::TouchScreenDriver::kCalibrateInCode,
        sim::TouchScreenDriver::kCalibrateOutCode, 0x12345678,
    };
    // Each letter: a code selector, a length, then that many bytes.
    while (size >= 2) {
        const uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
        size_t length = data[1];
        data += 2;
        size -= 2;
        if (length > size)
            length = size;
        driver.HandleLetter(code, length ? data : nullptr, length);
        data += length;
        size -= length;
    }
    return 0;
}
