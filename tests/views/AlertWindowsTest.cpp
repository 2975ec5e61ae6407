// The touchscreen lock's windows over the main window on a composed screen:
// the notice and the locked alert with its question, opened through the
// main window's lock operations, worked by presses on their keys delivered
// through the screen and timed on the virtual runtime clock. Judged by the
// windows' frames, the composed frame in their regions (grey page, black
// text, keys), the main window's lock and the keys that reach the panel-key
// emulation.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/RawKeys.h"
#include "rtx/RTXClock.h"
#include "settings/MorvaGlobals.h"
#include "support/MainPageUnit.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "views/AlertWindow.h"
#include "views/NamedColors.h"
#include "views/ScreenPeers.h"

namespace views {
namespace {

namespace pv = platform::view;
using morva::test::MainPageUnit;
using morva::test::VirtualClock;
using morva::test::WaitUntil;
using platform::Message;

constexpr int kWidth = 800, kHeight = 600;
constexpr long long kSecond = 1000000;

// Keeps the keys offered to the panel-key emulation.
class KeyPeers : public ScreenPeers {
public:
    bool FilterKey(ScreenKey *, std::optional<ScreenKey> *) override { return false; }
    bool EmulateKey(const ScreenKey &key) override
    {
        std::lock_guard<std::mutex> g(mutex);
        keys.push_back(key.key);
        return true;
    }
    bool CursorShown() override { return true; }
    void ShowCursor(bool) override {}
    std::vector<int32_t> Keys()
    {
        std::lock_guard<std::mutex> g(mutex);
        return keys;
    }

private:
    std::mutex mutex;
    std::vector<int32_t> keys;
};

class AlertWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHeight = MORVA_grafixHeight;
        savedWidth = MORVA_grafixWidth;
        MORVA_grafixWidth = kWidth;
        MORVA_grafixHeight = kHeight;
        SetScreenPeers(&peers);
        unit = std::make_unique<MainPageUnit>(kWidth, kHeight);
        unit->window->Show();
        unit->window->Initialize();
    }
    void TearDown() override
    {
        unit.reset();
        ASSERT_FALSE(InformWindowOpen() || AlertWindowOpen());
        SetScreenPeers(nullptr);
        MORVA_grafixWidth = savedWidth;
        MORVA_grafixHeight = savedHeight;
    }
    MORVAMainWindow &Main() { return *unit->window; }

    // The frame of the open notice or alert (empty when none).
    platform::Rect InformFrame()
    {
        std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
        return theInformWindow ? theInformWindow->FrameShot() : platform::Rect{0, 0, -1, -1};
    }
    platform::Rect AlertFrame()
    {
        std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
        return theAlertWindow ? theAlertWindow->FrameShot() : platform::Rect{0, 0, -1, -1};
    }
    // Moves the runtime clock and waits until the open windows have had
    // every pulse it made due: a key typed after the move reaches the
    // emulation only once they have (the looper delivers due pulses first).
    void Advance(long long us)
    {
        RTXClock::Advance(us);
        AlertWindowsClockAdvanced();
        Settle();
    }
    void Settle()
    {
        const size_t before = peers.Keys().size();
        pv::Window *inform = nullptr, *alert = nullptr;
        int posted = 0;
        {
            std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
            inform = theInformWindow;
            alert = theAlertWindow;
            for (pv::Window *w : {inform, alert})
                if (w) {
                    Message key(platform::kKeyDownMessage);
                    key.AddInt32("key", 0x7F);
                    if (w->PostMessage(key) == B_OK)
                        ++posted;
                }
        }
        // A window that quit on its pulse drops the key.
        auto gone = [&] {
            std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
            return (inform && theInformWindow != inform) || (alert && theAlertWindow != alert);
        };
        ASSERT_TRUE(WaitUntil([&] { return peers.Keys().size() >= before + size_t(posted) || gone(); }));
    }
    // A press on the screen at the centre of key `index` (0 first, 1
    // second) of the alert's page in front.
    void PressAlertKey(int index)
    {
        platform::Point at{-1, -1};
        {
            std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
            ASSERT_NE(theAlertWindow, nullptr);
            theAlertWindow->Lock();
            InformView *page = theAlertWindow->CurrentPage();
            MORVAPictureButton *key = index == 0 ? page->FirstButton() : page->SecondButton();
            const platform::Rect r = key->ConvertToScreen(key->Bounds());
            at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            theAlertWindow->Unlock();
        }
        Message down(pv::kMouseDownMessage);
        down.AddPoint("where", at);
        down.AddInt32("buttons", 1);
        unit->screen.DeliverInput(down);
    }
    bool Confirming()
    {
        std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
        return theAlertWindow && theAlertWindow->Confirming();
    }
    void LockWithoutNotice()
    {
        Main().TouchscreenLock(1);
        CloseInformWindow();
        ASSERT_TRUE(WaitUntil([] { return !InformWindowOpen(); }));
    }
    // Counts the pixels of the composed frame inside `r` of one colour.
    int CountColour(platform::Rect r, platform::rgb_color c)
    {
        std::unique_ptr<platform::Bitmap> frame = unit->screen.Grab();
        int n = 0;
        for (int y = int(r.top); y <= int(r.bottom); ++y)
            for (int x = int(r.left); x <= int(r.right); ++x) {
                const uint8_t *p = frame->Row(y) + x * 4;
                n += p[0] == c.blue && p[1] == c.green && p[2] == c.red;
            }
        return n;
    }

    KeyPeers peers;
    std::unique_ptr<MainPageUnit> unit;
    int32_t savedHeight = 0, savedWidth = 0;
};

TEST_F(AlertWindows, ANoticeShowsOnceForEachChangeAndNotForTheSameState)
{
    const int opened = InformWindowsOpened();
    Main().TouchscreenLock(0);  // already unlocked
    EXPECT_EQ(InformWindowsOpened(), opened);
    EXPECT_FALSE(InformWindowOpen());

    Main().TouchscreenLock(1);
    EXPECT_EQ(InformWindowsOpened(), opened + 1);
    EXPECT_EQ(InformWindowText(), "Front panel locked");
    Main().TouchscreenLock(1);
    EXPECT_EQ(InformWindowsOpened(), opened + 1);

    // The notice: 300 x 51, centred in the main window.
    const platform::Rect f = InformFrame();
    EXPECT_EQ(f.right - f.left, 299);
    EXPECT_EQ(f.bottom - f.top, 50);
    EXPECT_FLOAT_EQ(f.left, (kWidth - 1 - 299) / 2.0f);
    EXPECT_FLOAT_EQ(f.top, (kHeight - 1 - 50) / 2.0f);
    // Its region of the screen: the grey page with black text in it.
    ASSERT_TRUE(WaitUntil([&] { return CountColour(f, UnavailGrey) > 299 * 51 / 2; }));
    EXPECT_GT(CountColour(f, NBlack), 20);

    // A change while the alert shows closes it and the old notice.
    Main().TouchscreenIsLocked();
    ASSERT_TRUE(WaitUntil([] { return !InformWindowOpen() && AlertWindowOpen(); }));
    Main().TouchscreenLock(0);
    EXPECT_EQ(InformWindowsOpened(), opened + 2);
    EXPECT_EQ(InformWindowText(), "Front panel unlocked");
    ASSERT_TRUE(WaitUntil([] { return !AlertWindowOpen(); }));
}

TEST_F(AlertWindows, TheAlertIsOneAtATimeAndSizedByTheConfiguredHeight)
{
    struct Case {
        int lines;
        float bottom;
    };
    for (const Case c : {Case{600, 107}, Case{601, 127}}) {
        SCOPED_TRACE(c.lines);
        MORVA_grafixHeight = c.lines;
        LockWithoutNotice();
        const int opened = AlertWindowsOpened();
        Main().TouchscreenIsLocked();
        Main().TouchscreenIsLocked();  // a second touch press
        EXPECT_EQ(AlertWindowsOpened(), opened + 1);
        const platform::Rect f = AlertFrame();
        EXPECT_EQ(f.right - f.left, 299);
        EXPECT_EQ(f.bottom - f.top, c.bottom);
        EXPECT_FLOAT_EQ(f.left, (kWidth - 1 - 299) / 2.0f);
        EXPECT_FLOAT_EQ(f.top, (kHeight - 1 - c.bottom) / 2.0f);
        CloseAlertWindow();
        ASSERT_TRUE(WaitUntil([] { return !AlertWindowOpen(); }));
        Main().TouchscreenLock(0);
    }
}

TEST_F(AlertWindows, ANoticeClosesOnTheFirstPulseAfterThreeSeconds)
{
    VirtualClock clock;
    Main().TouchscreenLock(1);
    ASSERT_TRUE(InformWindowOpen());
    Advance(3 * kSecond);  // exactly three seconds: not yet
    EXPECT_TRUE(InformWindowOpen());
    Advance(kSecond / 2);  // the next pulse
    EXPECT_TRUE(WaitUntil([] { return !InformWindowOpen(); }));
}

TEST_F(AlertWindows, UnlockThenYesUnlocksOnceAndShowsTheUnlockedNotice)
{
    VirtualClock clock;
    LockWithoutNotice();
    Main().TouchscreenIsLocked();
    const platform::Rect f = AlertFrame();
    ASSERT_TRUE(WaitUntil([&] { return CountColour(f, UnavailGrey) > 1000; }));
    const int notices = InformWindowsOpened();
    PressAlertKey(1);  // Unlock
    ASSERT_TRUE(WaitUntil([&] { return Confirming(); }));
    EXPECT_EQ(Main().TouchscreenLock(), 1);
    PressAlertKey(1);  // Yes
    ASSERT_TRUE(WaitUntil([&] { return Main().TouchscreenLock() == 0 && !AlertWindowOpen(); }));
    ASSERT_TRUE(WaitUntil([] { return InformWindowOpen(); }));
    EXPECT_EQ(InformWindowText(), "Front panel unlocked");
    EXPECT_EQ(InformWindowsOpened(), notices + 1);
}

TEST_F(AlertWindows, EveryOtherWayOutKeepsTheLock)
{
    VirtualClock clock;
    struct Case {
        const char *name;
        std::vector<int> keys;  // pressed in order: 0 first key, 1 second
        long long quiet;        // then this long without a key
    };
    const Case cases[] = {
        {"Cancel", {0}, 0},
        {"Unlock, No", {1, 0}, 0},
        {"three quiet seconds", {}, 3 * kSecond + kSecond / 2},
        {"Unlock, three quiet seconds", {1}, 3 * kSecond + kSecond / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LockWithoutNotice();
        Main().TouchscreenIsLocked();
        ASSERT_TRUE(AlertWindowOpen());
        bool unlockPressed = false;
        for (int key : c.keys) {
            if (key == 1 && !unlockPressed) {
                PressAlertKey(1);
                ASSERT_TRUE(WaitUntil([&] { return Confirming(); }));
                unlockPressed = true;
            } else {
                PressAlertKey(key);
            }
        }
        if (c.quiet)
            Advance(c.quiet);
        ASSERT_TRUE(WaitUntil([] { return !AlertWindowOpen(); }));
        EXPECT_EQ(Main().TouchscreenLock(), 1);
        EXPECT_FALSE(InformWindowOpen());  // no unlock, so no notice
    }
}

TEST_F(AlertWindows, AfterUnlockOnlyTheQuestionTimesOut)
{
    VirtualClock clock;
    LockWithoutNotice();
    Main().TouchscreenIsLocked();
    Advance(2 * kSecond);
    PressAlertKey(1);  // the question appears two seconds in
    ASSERT_TRUE(WaitUntil([&] { return Confirming(); }));
    Advance(kSecond + kSecond / 2);  // the alert page would have closed now
    EXPECT_TRUE(AlertWindowOpen());
    Advance(kSecond + kSecond / 2);  // exactly three seconds of the question
    EXPECT_TRUE(AlertWindowOpen());
    Advance(kSecond / 2);
    EXPECT_TRUE(WaitUntil([] { return !AlertWindowOpen(); }));
    EXPECT_EQ(Main().TouchscreenLock(), 1);
}

TEST_F(AlertWindows, KeysInFrontReachTheEmulationAndOtherCodesDoNothing)
{
    LockWithoutNotice();
    Main().TouchscreenIsLocked();
    {
        std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
        ASSERT_EQ(unit->screen.ActiveWindow(), theAlertWindow);
        for (uint32_t code : {0u, 101u, 103u, 600u, 601u, 602u, 603u, 1001u})
            (void)theAlertWindow->PostMessage(code);
    }
    Message key(platform::kKeyDownMessage);
    key.AddInt32("key", 0x26);
    unit->screen.DeliverInput(key);
    ASSERT_TRUE(WaitUntil([&] { return !peers.Keys().empty(); }));
    EXPECT_EQ(peers.Keys().front(), 0x26);
    EXPECT_TRUE(AlertWindowOpen());
    EXPECT_FALSE(Confirming());

    // The same through a notice.
    Main().TouchscreenLock(0);
    {
        std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
        ASSERT_EQ(unit->screen.ActiveWindow(), theInformWindow);
    }
    Message second(platform::kKeyDownMessage);
    second.AddInt32("key", 0x27);
    unit->screen.DeliverInput(second);
    ASSERT_TRUE(WaitUntil([&] { return peers.Keys().size() == 2; }));
    EXPECT_EQ(peers.Keys().back(), 0x27);
}

TEST_F(AlertWindows, NoticesAskedFromAnotherThreadWhileTheOldOneClosesItself)
{
    VirtualClock clock;
    std::atomic<bool> done{false};
    // The window's own pulses close each notice as the clock moves on.
    std::thread ticker([&] {
        while (!done.load()) {
            RTXClock::Advance(kSecond);
            AlertWindowsClockAdvanced();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 1000; ++i)
        Main().TouchscreenLock(i % 2 == 0 ? 1 : 0);
    done = true;
    ticker.join();
    EXPECT_EQ(Main().TouchscreenLock(), 0);
}

}  // namespace
}  // namespace views
