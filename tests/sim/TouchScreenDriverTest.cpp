// The simulated touchscreen driver, worked as the recorder works it: found
// by its thread's name, sent touches and codes as thread mail, judged by the
// pointer messages and calibration replies it posts.
#include "sim/TouchScreenDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/WaitUntil.h"

namespace sim {
namespace {

using platform::Message;
using platform::Point;

constexpr int kWidth = 1024, kHeight = 600;

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_unique<TouchScreenDriver>(kWidth, kHeight, [this](const Message &m) {
            std::lock_guard<std::mutex> g(mutex);
            posted.push_back(m);
        });
        ASSERT_EQ(driver->Start(), B_OK);
    }
    // Sends one letter by name, as the diagnostics page does, and waits
    // until the driver handled it.
    void Send(uint32_t code, const void *data = nullptr, size_t size = 0)
    {
        const platform::thread_id t = platform::FindThread(TouchScreenDriver::kThreadName);
        ASSERT_EQ(t, driver->Thread());
        const long before = driver->Handled();
        ASSERT_EQ(platform::SendData(t, int32_t(code), data, size), B_OK);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return driver->Handled() > before; }));
    }
    void Touch(int32_t phase, float x, float y, int64_t finger = 1)
    {
        TouchScreenDriver::Touch touch;
        touch.phase = phase;
        touch.x = x;
        touch.y = y;
        touch.finger = finger;
        Send(TouchScreenDriver::kTouchCode, &touch, sizeof touch);
    }
    std::vector<Message> Take()
    {
        std::lock_guard<std::mutex> g(mutex);
        return std::exchange(posted, {});
    }

    std::unique_ptr<TouchScreenDriver> driver;
    std::mutex mutex;
    std::vector<Message> posted;  // guarded by mutex
};

Point PointOf(const Message &m, const char *name)
{
    Point p{-99, -99};
    EXPECT_EQ(m.FindPoint(name, &p), B_OK) << name;
    return p;
}

// The four corners with every setting of flip and swap: a press, its raw
// reading and the screen point made of it; the lift follows.
TEST_F(DriverTest, CornerTouchesGiveTheirRawPointsWithAndWithoutFlipAndSwap)
{
    const float r = kWidth - 1, b = kHeight - 1;
    struct Case {
        bool flip, swap;
        float x, y;
        float rawX, rawY;
        float whereX, whereY;
    } cases[] = {
        {false, false, 0, 0, 0, 0, 0, 0},        {false, false, r, b, 4095, 4095, r, b},
        {false, false, 0, b, 0, 4095, 0, b},     {false, false, r, 0, 4095, 0, r, 0},
        {true, false, 0, 0, 4095, 4095, r, b},   {true, false, r, 0, 0, 4095, 0, b},
        {false, true, r, 0, 0, 4095, 0, b},      {false, true, 0, b, 4095, 0, r, 0},
        {true, true, r, 0, 4095, 0, r, 0},       {true, true, 0, 0, 4095, 4095, r, b},
        {false, false, 341, 0, 1365, 0, 341, 0},
    };
    bool flip = false, swap = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.flip ? " flip" : "") +
                     (c.swap ? " swap" : ""));
        if (flip != c.flip)
            Send(TouchScreenDriver::kFlipCode);
        if (swap != c.swap)
            Send(TouchScreenDriver::kSwapCode);
        flip = c.flip;
        swap = c.swap;
        Touch(TouchScreenDriver::kDown, c.x, c.y);
        Touch(TouchScreenDriver::kUp, c.x, c.y);
        const auto got = Take();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].what, TouchScreenDriver::kMouseDown);
        EXPECT_EQ(got[1].what, TouchScreenDriver::kMouseUp);
        const Point raw = PointOf(got[0], "rawpt"), where = PointOf(got[0], "where");
        EXPECT_EQ(raw.x, c.rawX);
        EXPECT_EQ(raw.y, c.rawY);
        EXPECT_EQ(where.x, c.whereX);
        EXPECT_EQ(where.y, c.whereY);
        bool touch = false;
        EXPECT_EQ(got[0].FindBool("touchscreen", &touch), B_OK);
        int32_t buttons = -1;
        EXPECT_EQ(got[0].FindInt32("buttons", &buttons), B_OK);
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(got[1].FindInt32("buttons", &buttons), B_OK);
        EXPECT_EQ(buttons, 0);
    }
}

// One finger is followed: a second finger's press, moves and lift are not
// reported, so a tap is never sent as two presses.
TEST_F(DriverTest, OnlyTheFirstFingerIsFollowed)
{
    Touch(TouchScreenDriver::kDown, 100, 100, 1);
    Touch(TouchScreenDriver::kDown, 200, 200, 2);
    Touch(TouchScreenDriver::kMoved, 210, 210, 2);
    Touch(TouchScreenDriver::kMoved, 110, 100, 1);
    Touch(TouchScreenDriver::kUp, 210, 210, 2);
    Touch(TouchScreenDriver::kUp, 110, 100, 1);
    Touch(TouchScreenDriver::kMoved, 300, 300, 1);  // after the lift
    std::vector<uint32_t> whats;
    for (const Message &m : Take())
        whats.push_back(m.what);
    EXPECT_EQ(whats, (std::vector<uint32_t>{TouchScreenDriver::kMouseDown, TouchScreenDriver::kMouseMoved,
                                            TouchScreenDriver::kMouseUp}));
}

// In calibration a press near a target is answered with its reply carrying
// the raw point, and that finger reports nothing more; elsewhere, and after
// calibration, touches are pointer messages. Unknown codes and malformed
// touches change nothing.
TEST_F(DriverTest, CalibrationAnswersTouchesNearTheTargets)
{
    Send(TouchScreenDriver::kCalibrateInCode);
    struct Case {
        float x, y;
        uint32_t what;
    } cases[] = {
        {kWidth / 8.0f, kHeight - 1 - kHeight / 8.0f, TouchScreenDriver::kLowerLeftReply},
        {kWidth / 8.0f + 60, kHeight - 1 - kHeight / 8.0f - 30, TouchScreenDriver::kLowerLeftReply},
        {kWidth - 1 - kWidth / 8.0f, kHeight / 8.0f, TouchScreenDriver::kUpperRightReply},
        {kWidth / 2.0f, kHeight / 2.0f, TouchScreenDriver::kMouseDown},
        {kWidth / 8.0f + 80, kHeight - 1 - kHeight / 8.0f, TouchScreenDriver::kMouseDown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Touch(TouchScreenDriver::kDown, c.x, c.y);
        Touch(TouchScreenDriver::kMoved, c.x + 1, c.y);
        Touch(TouchScreenDriver::kUp, c.x + 1, c.y);
        const auto got = Take();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].what, c.what);
        const bool reply = c.what != TouchScreenDriver::kMouseDown;
        EXPECT_EQ(got.size(), reply ? 1u : 3u);
        if (reply) {
            const Point raw = PointOf(got[0], "where");
            EXPECT_NEAR(raw.x, c.x * 4095 / (kWidth - 1), 0.5);
            EXPECT_NEAR(raw.y, c.y * 4095 / (kHeight - 1), 0.5);
        }
    }
    Send(platform::FourCC("zzzz"));
    const char junk[] = "not a touch";
    Send(TouchScreenDriver::kTouchCode, junk, sizeof junk);
    TouchScreenDriver::Touch bad;
    bad.phase = 7;
    Send(TouchScreenDriver::kTouchCode, &bad, sizeof bad);
    EXPECT_TRUE(Take().empty());
    Send(TouchScreenDriver::kCalibrateOutCode);
    Touch(TouchScreenDriver::kDown, kWidth / 8.0f, kHeight - 1 - kHeight / 8.0f);
    const auto got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, TouchScreenDriver::kMouseDown);
}

// Without the driver nobody answers to its name; once it ends, neither.
TEST(TouchScreenDriverName, WithoutTheDriverTheLookupFails)
{
    EXPECT_EQ(platform::FindThread(TouchScreenDriver::kThreadName), B_NAME_NOT_FOUND);
    EXPECT_EQ(uint32_t(B_NAME_NOT_FOUND), 0x80000007u);
    {
        TouchScreenDriver driver(kWidth, kHeight, nullptr);
        ASSERT_EQ(driver.Start(), B_OK);
        EXPECT_EQ(platform::FindThread(TouchScreenDriver::kThreadName), driver.Thread());
    }
    EXPECT_EQ(platform::FindThread(TouchScreenDriver::kThreadName), B_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace sim
