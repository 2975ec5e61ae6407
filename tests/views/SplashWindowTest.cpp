// The splash window and screen saver on a composed screen, ticked by hand
// (each Animate is one animator tick): the countdown and what holds it, the
// input while the saver shows, the effects' order, the custom pictures
// (made by Pillow, judged by a numpy script), the lens square against an
// independent numpy model of its formulas, its motion, the direct window's
// copies into the frame, a screen too small for the lens, a refraction
// picture of the wrong kind and DisableSaver racing the tick.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "grafix/HeadlessWindows.h"
#include "platform/Folders.h"
#include "platform/RawKeys.h"
#include "platform/view/Compositor.h"
#include "support/MainPageUnit.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "views/SplashWindow.h"
#include "views/StandInPictures.h"

namespace views {
namespace {

namespace pv = platform::view;
namespace fs = std::filesystem;
using morva::test::MainPageUnit;
using morva::test::WaitUntil;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kSquare = 210;
const std::string kCustom = "/boot/home/custom/";
const std::string kScripts = std::string(MORVA_SOURCE_DIR) + "/tests/views/scripts/";

int Shell(const std::string &command) { return std::system(command.c_str()); }

// Records the keys that reach a window in place of its own filter.
struct Recorder : pv::WindowFilter {
    void FilterMessage(pv::Window *, platform::Message *message, pv::Handler *) override
    {
        if (!platform::IsKeyMessage(message->what))
            return;
        int32_t key = 0;
        (void)message->FindInt32("key", &key);
        std::lock_guard<std::mutex> g(mutex);
        got.push_back({message->what, key});
    }
    void MessageReceived(pv::Window *, platform::Message *) override {}
    void FrameResized(pv::Window *, float, float) override {}
    void ScreenChanged(pv::Window *, platform::Rect, platform::ColorSpace) override {}
    void WindowActivated(pv::Window *, bool) override {}
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return got.size();
    }
    std::mutex mutex;
    std::vector<std::pair<uint32_t, int32_t>> got;
};

class Saver : public ::testing::Test {
protected:
    void SetUp() override { Make(""); }
    void TearDown() override
    {
        splash.reset();
        unit.reset();
    }
    // The page's unit on `home` (empty: the shared stand-in home) and the
    // splash window over its main window, hidden as after start-up.
    void Make(const std::string &home)
    {
        splash.reset();
        unit.reset();
        unit = std::make_unique<MainPageUnit>(kWidth, kHeight, 0, home);
        unit->window->Show();
        unit->window->Initialize();  // the main window is the active one
        splash = std::make_unique<SplashWindow>(&unit->screen, kWidth, kHeight, "SplashScreen", unit->window.get());
        splash->UseSettings([this] { return settings; });
        splash->UseFileLister([this](char(*paths)[SplashWindow::kPathSize], int capacity) {
            int n = 0;
            for (const std::string &name : files)
                if (n < capacity)
                    std::snprintf(paths[n++], SplashWindow::kPathSize, "%s", (kCustom + name).c_str());
            return n;
        });
        // As start-up leaves it: shown over the main window, then hidden
        // with the delay running.
        splash->Show();
        splash->Hide();
        splash->ResetSaver();
    }
    // The Pillow pictures in the custom folder of the unit's home.
    void MakePictures()
    {
        const std::string folder = platform::MapPath(kCustom);
        ASSERT_EQ(Shell("/usr/bin/python3 " + kScripts + "splash_pictures.py make '" + folder + "'"), 0)
            << "needs python3-pil and python3-numpy";
    }
    // One saver run: started at once, `ticks` ticks, then stopped.
    void StartNow()
    {
        splash->SetSaver();
        splash->Animate();
        ASSERT_TRUE(splash->IsSaver());
    }
    void Stop()
    {
        splash->ResetSaver();
        splash->Animate();
        ASSERT_FALSE(splash->IsSaver());
    }
    // Whether the saver's picture is `name` as the saver shows it.
    ::testing::AssertionResult Shows(const std::string &name)
    {
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = splash->SplashPixels(&w, &h);
        const std::string raw = temp / "splash.raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char *>(pixels.data()), std::streamsize(pixels.size() * 4));
        const std::string cmd = "/usr/bin/python3 " + kScripts + "splash_pictures.py shown " + raw + " " +
                                std::to_string(w) + " " + std::to_string(h) + " '" + platform::MapPath(kCustom + name) +
                                "'";
        if (Shell(cmd) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the saver does not show " << name;
    }
    // The lens square of this tick against the model.
    ::testing::AssertionResult MatchesModel(int effect, const std::string &picture, const std::string &refract)
    {
        int x = 0, y = 0, maxX = 0, maxY = 0;
        splash->LensPlace(&x, &y, &maxX, &maxY);
        const std::vector<uint32_t> square = splash->BufferPixels();
        if (square.size() != size_t(kSquare * kSquare))
            return ::testing::AssertionFailure() << "no lens square";
        const std::string raw = temp / "square.raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char *>(square.data()), std::streamsize(square.size() * 4));
        const std::string cmd = "/usr/bin/python3 " + kScripts + "lens_model.py " + raw + " '" + picture + "' '" +
                                refract + "' " + std::to_string(effect) + " " + std::to_string(x) + " " +
                                std::to_string(y) + " " + std::to_string(maxX) + " " + std::to_string(maxY);
        if (Shell(cmd) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "effect " << effect << " differs from the model: " << cmd;
    }

    SaverSettings settings;
    std::vector<std::string> files;
    morva::test::TempDir temp{"splash"};
    std::unique_ptr<MainPageUnit> unit;
    std::unique_ptr<SplashWindow> splash;
};

TEST_F(Saver, WithDelay60TheSaverStartsOnThe1921stTickAndNotWhileAnotherWindowIsActive)
{
    for (int tick = 1; tick <= 1920; ++tick) {
        splash->Animate();
        ASSERT_FALSE(splash->IsSaver()) << "tick " << tick;
    }
    EXPECT_EQ(splash->Countdown(), 0);
    // Another window active: the count stays at 0 and nothing starts.
    pv::Window other(platform::Rect{10, 10, 109, 59}, "test window");
    other.Show();
    other.Activate(true);
    for (int tick = 0; tick < 50; ++tick)
        splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
    other.Activate(false);
    other.Hide();
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver());
    other.Quit();
}

// The settings page stores "off" as a delay of -1: the count stays below 0
// and the saver never starts by itself; the saver lock still starts it.
TEST_F(Saver, ANegativeDelaySwitchesTheSaverOff)
{
    settings.delay = -1;
    splash->ResetSaver();
    for (int tick = 0; tick < 3000; ++tick)
        splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
    EXPECT_EQ(splash->Countdown(), -32);
    splash->SetSaver();
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver());
    splash->ResetSaver();
    splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
}

TEST_F(Saver, TheSaverLockHoldsTheDelayAndTheSaver)
{
    settings.locked = true;
    const int before = splash->Countdown();
    splash->Animate();
    splash->ResetSaver();
    EXPECT_EQ(splash->Countdown(), before - 1);  // not restarted
    // SetSaver: on the next tick on which the main window is active.
    pv::Window other(platform::Rect{10, 10, 109, 59}, "test window");
    other.Show();
    other.Activate(true);
    splash->SetSaver();
    splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
    other.Activate(false);
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver());
    // Keys and clicks do not end it while the lock is on, nor does the
    // facade's stop.
    pv::DirectWindow *kit = splash->KitWindow();
    platform::Message key(platform::kKeyDownMessage);
    key.AddInt32("key", 0x26);
    platform::Message click(pv::kMouseDownMessage);
    click.AddPoint("where", {20, 20});
    kit->Lock();
    splash->FilterMessage(kit, &key, kit);
    splash->FilterMessage(kit, &click, kit);
    kit->Unlock();
    splash->DisableSaver();
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver());
    // Released: the controller restarts the delay, and the saver ends.
    settings.locked = false;
    splash->ResetSaver();
    splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
    other.Quit();
}

TEST_F(Saver, AKeyEndsItAndReachesTheMainWindowAMoveDoesNotAClickDoes)
{
    Recorder recorder;
    pv::Window &main = unit->Window();
    main.Lock();
    pv::WindowFilter *own = main.Filter();
    main.SetFilter(&recorder);
    main.Unlock();
    pv::DirectWindow *kit = splash->KitWindow();
    auto filter = [&](platform::Message message) {
        kit->Lock();
        splash->FilterMessage(kit, &message, kit);
        kit->Unlock();
    };

    StartNow();
    platform::Message move(pv::kMouseMovedMessage);
    move.AddPoint("where", {30, 30});
    filter(move);
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver()) << "a mouse move ends nothing";

    platform::Message key(platform::kKeyDownMessage);
    key.AddInt32("key", 0x26);
    filter(key);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() >= 1; }));
    {
        std::lock_guard<std::mutex> g(recorder.mutex);
        EXPECT_EQ(recorder.got[0].first, uint32_t(platform::kKeyDownMessage));
        EXPECT_EQ(recorder.got[0].second, 0x26);
    }
    EXPECT_TRUE(splash->IsSaver()) << "until the next tick";
    splash->Animate();
    EXPECT_FALSE(splash->IsSaver());

    StartNow();
    platform::Message click(pv::kMouseDownMessage);
    click.AddPoint("where", {30, 30});
    filter(click);
    splash->Animate();
    EXPECT_FALSE(splash->IsSaver());

    main.Lock();
    main.SetFilter(own);
    main.Unlock();
}

TEST_F(Saver, EffectsFollowTheFlag)
{
    settings.effectsFlag = 2;
    std::vector<int> used;
    for (int run = 0; run < 8; ++run) {
        StartNow();
        used.push_back(splash->Effect());
        Stop();
    }
    EXPECT_EQ(used, (std::vector<int>{6, 0, 1, 2, 3, 4, 5, 6}));

    settings.effectsFlag = 1;
    for (int run = 0; run < 3; ++run) {
        StartNow();
        EXPECT_EQ(splash->Effect(), 0);
        Stop();
    }

    // Flag 0: the picture stands still.
    settings.effectsFlag = 0;
    StartNow();
    int x0, y0, x1, y1, mx, my;
    splash->LensPlace(&x0, &y0, &mx, &my);
    for (int tick = 0; tick < 5; ++tick)
        splash->Animate();
    splash->LensPlace(&x1, &y1, &mx, &my);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
}

TEST_F(Saver, CustomPicturesShowInTurnSkippingAnUnreadableOne)
{
    MakePictures();
    // A, B (cut short) and C: A, C, A.
    files = {"A.png", "B.png", "C.bmp"};
    splash->UseFileLister(nullptr);  // back to the stub below
    splash->UseFileLister([this](char(*paths)[SplashWindow::kPathSize], int capacity) {
        int n = 0;
        for (const std::string &name : files)
            if (n < capacity)
                std::snprintf(paths[n++], SplashWindow::kPathSize, "%s", (kCustom + name).c_str());
        return n;
    });
    for (const char *want : {"A.png", "C.bmp", "A.png"}) {
        StartNow();
        EXPECT_TRUE(Shows(want));
        Stop();
    }
}

TEST_F(Saver, CustomPictureCases)
{
    MakePictures();
    struct Case {
        const char *name;
        std::vector<std::string> files;
        std::vector<std::string> shown;  // "" : the built-in splash stays
    } cases[] = {
        {"three readable", {"A.png", "C.bmp", "small.png"}, {"A.png", "C.bmp", "small.png", "A.png"}},
        {"one picture", {"C.bmp"}, {"C.bmp", "C.bmp"}},
        {"wider than the screen: scaled", {"wide.png"}, {"wide.png"}},
        {"empty folder", {}, {"", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        files = c.files;
        splash->UseFileLister([this](char(*paths)[SplashWindow::kPathSize], int capacity) {
            int n = 0;
            for (const std::string &name : files)
                if (n < capacity)
                    std::snprintf(paths[n++], SplashWindow::kPathSize, "%s", (kCustom + name).c_str());
            return n;
        });
        int w = 0, h = 0;
        const std::vector<uint32_t> builtIn = splash->SplashPixels(&w, &h);
        for (const std::string &want : c.shown) {
            StartNow();
            if (want.empty())
                EXPECT_EQ(splash->SplashPixels(&w, &h), builtIn);
            else
                EXPECT_TRUE(Shows(want));
            Stop();
        }
    }
}

TEST_F(Saver, TheLensSquareOfEveryEffectEqualsTheModel)
{
    MakePictures();
    files = {"A.png"};
    const std::string picture = platform::MapPath(kCustom + "A.png");
    const std::string refract = platform::MapPath("/boot/home/morva/resources/ZGraphics/kqoutline8.bmp");
    for (int effect = 0; effect < SplashWindow::kEffectCount; ++effect) {
        splash->SetEffect(effect);
        StartNow();
        EXPECT_EQ(splash->HasLens(), effect != SplashWindow::kReflection);
        splash->Animate();  // one move and one draw
        EXPECT_TRUE(MatchesModel(effect, picture, refract));
        if (effect == SplashWindow::kReflection) {
            const std::vector<uint32_t> square = splash->BufferPixels();
            EXPECT_EQ(square[size_t(105) * kSquare + 105], 0u) << "the centre is black";
        }
        Stop();
    }
}

TEST_F(Saver, OverTenThousandMovesTheSquareStaysOnTheScreen)
{
    for (int run = 0; run < 3; ++run) {
        StartNow();
        int x, y, maxX, maxY;
        for (int move = 0; move < 10000; ++move) {
            splash->MoveLens();
            splash->LensPlace(&x, &y, &maxX, &maxY);
            ASSERT_GE(x, 1) << move;
            ASSERT_LE(x + kSquare - 1, maxX - 2) << move;
            ASSERT_GE(y, 1) << move;
            ASSERT_LE(y + kSquare - 1, maxY - 2) << move;
        }
        Stop();
    }
}

TEST_F(Saver, TheDirectWindowCopiesThePictureAroundANoticeAndStopsCopying)
{
    MakePictures();
    files = {"A.png"};
    StartNow();
    pv::DirectWindow *kit = splash->KitWindow();
    ASSERT_TRUE(WaitUntil([&] { return kit->IsConnected(); }));
    int w = 0, h = 0;
    const std::vector<uint32_t> picture = splash->SplashPixels(&w, &h);
    auto at = [](const platform::Bitmap &frame, int x, int y) {
        return reinterpret_cast<const uint32_t *>(frame.Row(y))[x];
    };
    auto frame = unit->screen.Grab();
    ASSERT_NE(frame, nullptr);
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 13)
            ASSERT_EQ(at(*frame, x, y), picture[size_t(y) * kWidth + size_t(x)]) << x << "," << y;

    // A notice over part of the saver: composed over it, left out of the
    // saver's copies; the lens keeps moving elsewhere.
    pv::Window notice(platform::Rect{0, 0, 639, 99}, "notice", pv::WindowKind::Modal);
    notice.Lock();
    auto *fill = new pv::View(notice.Bounds(), "fill");
    fill->SetViewColor(pv::MakeColor(0, 200, 0));
    notice.AddChild(fill);
    notice.UpdateIfNeeded();
    notice.Unlock();
    notice.Show();
    for (int tick = 0; tick < 30; ++tick) {
        splash->Animate();
        frame = unit->screen.Grab();
        for (int x = 0; x < kWidth; x += 9)
            ASSERT_EQ(at(*frame, x, 50), 0xFF00C800u) << "tick " << tick;
    }
    notice.Quit();

    // Stopped: the page shows again, and ticks copy nothing.
    Stop();
    ASSERT_TRUE(WaitUntil([&] { return !kit->IsConnected(); }));
    // The compositor redraws the page on its own thread after the window
    // goes, so the frame is taken again until that redraw has landed.
    const platform::Bitmap &page = unit->Pixels();
    int same = 0;
    EXPECT_TRUE(WaitUntil([&] {
        frame = unit->screen.Grab();
        same = 0;
        for (int y = 0; y < kHeight; y += 11)
            for (int x = 0; x < kWidth; x += 11)
                same += at(*frame, x, y) == (reinterpret_cast<const uint32_t *>(page.Row(y))[x] | 0xFF000000u);
        return same > (kHeight / 11) * (kWidth / 11) * 9 / 10;
    })) << same
        << " sampled points match the page";
}

TEST_F(Saver, ARefractionPictureOfTheWrongKindLeavesTheSquareUnchanged)
{
    morva::test::TempDir home("splash-home");
    setenv("MORVA_ROOT", home.Path().c_str(), 1);
    WriteStandInPictures(platform::MapPath("/boot/home/morva/resources"));
    const std::string zgraphics = platform::MapPath("/boot/home/morva/resources/ZGraphics/kqoutline8.bmp");
    unsetenv("MORVA_ROOT");
    for (const char *wrong : {"deep.bmp", "tiny8.bmp"}) {
        SCOPED_TRACE(wrong);
        Make(home.Path());
        MakePictures();
        fs::copy_file(platform::MapPath(kCustom + wrong), zgraphics, fs::copy_options::overwrite_existing);
        Make(home.Path());  // the refraction picture is read when the window is made
        files = {"A.png"};
        StartNow();
        EXPECT_EQ(splash->Effect(), 6);
        splash->Animate();
        EXPECT_TRUE(MatchesModel(6, platform::MapPath(kCustom + "A.png"), "none"));
        Stop();
    }
}

// A screen of 200 x 150 has no room for the lens: the picture shows
// without one, and ticks draw nothing (the sanitizers judge).
TEST(SmallSaver, ATinyScreenShowsThePictureWithoutALens)
{
    pv::Compositor screen(platform::kExternalMonitorBit, {200, 150});
    pv::Compositor::SetCurrent(&screen);
    grafix::HeadlessMainWindow main(&screen, 200, 150, "MORVA 6", 0);
    {
        SplashWindow splash(&screen, 200, 150, "SplashScreen", &main);
        SaverSettings settings;
        settings.effectsFlag = 2;
        splash.UseSettings([&] { return settings; });
        splash.UseFileLister([](char(*)[SplashWindow::kPathSize], int) { return 0; });
        for (int run = 0; run < 8; ++run) {
            splash.SetSaver();
            for (int tick = 0; tick < 5; ++tick)
                splash.Animate();
            EXPECT_TRUE(splash.IsSaver());
            EXPECT_FALSE(splash.HasLens());
            EXPECT_TRUE(splash.BufferPixels().empty());
            splash.ResetSaver();
            splash.Animate();
            EXPECT_FALSE(splash.IsSaver());
        }
    }
    pv::Compositor::SetCurrent(nullptr);
}

TEST_F(Saver, DisableSaverFromAnotherThreadWhileTheTickDraws)
{
    settings.effectsFlag = 2;
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done.load()) {
            splash->SetSaver();
            splash->Animate();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        splash->DisableSaver();
        std::this_thread::yield();
    }
    done = true;
    ticker.join();
    splash->DisableSaver();
    EXPECT_FALSE(splash->IsSaver());
}

}  // namespace
}  // namespace views
