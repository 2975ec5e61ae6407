// The composed screen: seam answers and log, windows composed in z-order,
// the frame written as PNG read back by Pillow, and the screen's teardown
// with the windows it made, whether it is the current screen or not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "platform/view/Compositor.h"
#include "platform/view/Window.h"
#include "support/TempHome.h"

namespace pv = platform::view;
using platform::Rect;

namespace {

struct CurrentScreen {
    pv::Compositor screen{platform::kInternalMonitorBit, {64, 48}};
    CurrentScreen() { pv::Compositor::SetCurrent(&screen); }
};

pv::PixelWord At(const platform::Bitmap &frame, int x, int y)
{
    return reinterpret_cast<const pv::PixelWord *>(frame.Row(y))[x];
}

TEST(Compositor, SeamAnswersAndLogsAsTheHeadlessScreen)
{
    CurrentScreen current;
    platform::DisplayMode mode{};
    mode.timing.hDisplay = 1440;
    mode.timing.vDisplay = 900;
    ASSERT_EQ(current.screen.ProposeMode(&mode), B_OK);
    EXPECT_EQ(mode.flags & platform::kInternalMonitorBit, platform::kInternalMonitorBit);
    const auto id = current.screen.MakeWindow("MORVA 6", 20, 10);
    current.screen.MoveWindow(id, 3, 4);
    current.screen.ShowWindow(id);
    EXPECT_TRUE(current.screen.LockWindow(id));
    current.screen.UnlockWindow(id);
    EXPECT_EQ(current.screen.Log(), (std::vector<std::string>{"propose 1440x900", "window 1 'MORVA 6' 20x10",
                                                              "move 1 3,4", "show 1", "lock 1", "unlock 1"}));
    pv::Window *window = current.screen.WindowOf(id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Title(), "MORVA 6");
    EXPECT_EQ(window->Frame().left, 3);
    EXPECT_FALSE(window->IsHidden());
}

TEST(Compositor, ComposesShownWindowsInOrderAndWritesThemAsPng)
{
    CurrentScreen current;
    pv::Window back(Rect{0, 0, 29, 19}, "back");
    pv::Window modal(Rect{20, 10, 39, 29}, "modal", pv::WindowKind::Modal);
    pv::Window hidden(Rect{0, 0, 63, 47}, "hidden");
    auto paint = [](pv::Window &w, platform::rgb_color c) {
        w.Lock();
        auto *v = new pv::View(w.Bounds(), "fill");
        v->SetViewColor(c);
        w.AddChild(v);
        w.UpdateIfNeeded();
        w.Unlock();
    };
    paint(back, pv::MakeColor(200, 0, 0));
    paint(modal, pv::MakeColor(0, 0, 200));
    paint(hidden, pv::MakeColor(0, 200, 0));
    modal.Show();
    back.Show();
    back.Activate();  // raised, yet the modal window stays above it
    auto frame = current.screen.Grab();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Width(), 64);
    EXPECT_EQ(At(*frame, 5, 5), 0xFFC80000u);
    EXPECT_EQ(At(*frame, 25, 15), 0xFF0000C8u);  // overlap: the modal window
    EXPECT_EQ(At(*frame, 35, 25), 0xFF0000C8u);
    EXPECT_EQ(At(*frame, 50, 40), 0xFF000000u);  // no window: black
    EXPECT_EQ(current.screen.WaitForRetrace(), B_OK);

    morva::test::TempDir dir;
    ASSERT_EQ(pv::WritePng(*frame, dir / "screen.png"), B_OK);
    EXPECT_FALSE(std::ifstream(dir / "screen.png.tmp").good());
    {
        std::ofstream raw(dir / "frame.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char *>(frame->Bits()), std::streamsize(frame->BitsLength()));
    }
    const std::string cmd = "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                            "/tests/platform/view/scripts/png_equals.py " + (dir / "screen.png") + " " +
                            (dir / "frame.raw") + " 64 48";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "needs python3-pil and python3-numpy: " << cmd;
    // A folder that cannot be written is an error and leaves nothing.
    EXPECT_EQ(pv::WritePng(*frame, dir / "missing/screen.png"), B_ERROR);
    // A window over the whole screen hides those below it, not the modal one.
    hidden.Show();
    hidden.Activate();
    frame = current.screen.Grab();
    EXPECT_EQ(At(*frame, 5, 5), 0xFF00C800u);
    EXPECT_EQ(At(*frame, 50, 40), 0xFF00C800u);
    EXPECT_EQ(At(*frame, 25, 15), 0xFF0000C8u);
    hidden.Quit();
    modal.Quit();
    back.Quit();
}

TEST(Compositor, InputGoesToTheWindowUnderThePointerAndCloseToTheMainWindow)
{
    CurrentScreen current;
    pv::HeadlessPresenter presenter(&current.screen);
    current.screen.SetPresenter(&presenter);
    struct Catch : pv::Window {
        Catch() : Window(Rect{10, 10, 29, 29}, "catch") {}
        void DispatchMessage(platform::Message *m, pv::Handler *h) override
        {
            if (m->what == pv::kMouseDownMessage)
                got.set_value(m->what);
            else if (m->what == pv::kQuitRequestedMessage)
                closed.set_value();
            else
                Window::DispatchMessage(m, h);
        }
        std::promise<uint32_t> got;
        std::promise<void> closed;
    } window;
    window.Show();
    platform::Message click(pv::kMouseDownMessage);
    click.AddPoint("where", {15, 15});
    presenter.Inject(click);
    EXPECT_EQ(window.got.get_future().get(), pv::kMouseDownMessage);
    current.screen.RequestQuit();
    window.closed.get_future().wait();
    EXPECT_EQ(current.screen.WaitForRetrace(), B_OK);
    EXPECT_EQ(presenter.Presented(), 1);
    current.screen.SetPresenter(nullptr);
}

// Destroys `screen` on a thread of its own. A destructor stuck in its wait
// for the windows it made cannot be got back: the test then fails and the
// process ends at once rather than at the run's time limit.
void DestroyWithin(std::unique_ptr<pv::Compositor> screen, const char *what)
{
    std::promise<void> done;
    std::future<void> gone = done.get_future();
    std::thread t([&] {
        screen.reset();
        done.set_value();
    });
    if (gone.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << what << ": ~Compositor has not returned after 30 s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    t.join();
}

// The main window of a bench or a test is made through the seam of a
// compositor that may not be the process's current screen: the window is
// on that compositor all the same, is composed by it, and its going ends
// the compositor's wait, shown (its looper pulsing) or never shown.
TEST(Compositor, AScreenThatIsNotCurrentWaitsOnlyForTheWindowsItMadeToGo)
{
    struct Case {
        const char *what;
        bool otherCurrent;  // another compositor is the current screen
        bool shown;
    } cases[] = {
        {"no current screen, the window shown and pulsing", false, true},
        {"no current screen, the window never shown", false, false},
        {"another screen current, the window shown", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto other = std::make_unique<pv::Compositor>(platform::kInternalMonitorBit, platform::ScreenFrame{8, 8});
        pv::Compositor::SetCurrent(c.otherCurrent ? other.get() : nullptr);
        auto screen = std::make_unique<pv::Compositor>(platform::kInternalMonitorBit, platform::ScreenFrame{32, 24});
        const auto id = screen->MakeWindow("MORVA 6", 32, 24);
        pv::Window *window = screen->WindowOf(id);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Screen(), screen.get());
        window->SetPulseRate(1000);
        if (c.shown) {
            window->Lock();
            auto *fill = new pv::View(window->Bounds(), "fill");
            fill->SetViewColor(pv::MakeColor(200, 0, 0));
            window->AddChild(fill);
            window->UpdateIfNeeded();
            window->Unlock();
            screen->ShowWindow(id);
            // Composed by the screen that made it.
            auto frame = screen->Grab();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(At(*frame, 5, 5), 0xFFC80000u);
        }
        DestroyWithin(std::move(screen), c.what);
        EXPECT_EQ(pv::Compositor::Current(), c.otherCurrent ? other.get() : nullptr);
        other.reset();
        EXPECT_EQ(pv::Compositor::Current(), nullptr);
    }
}

// A window that outlives the screen it joined is on none from then: its
// showing, moving and going reach no screen that has gone (ASan judges).
TEST(Compositor, AWindowThatOutlivesItsScreenIsOnNone)
{
    auto screen = std::make_unique<pv::Compositor>(platform::kInternalMonitorBit, platform::ScreenFrame{32, 24});
    pv::Compositor::SetCurrent(screen.get());
    pv::Window window(Rect{0, 0, 9, 9}, "outlives");
    EXPECT_EQ(window.Screen(), screen.get());
    screen.reset();
    EXPECT_EQ(window.Screen(), nullptr);
    window.Show();
    window.MoveTo(2, 2);
    window.Activate(true);
    window.Hide();
}

}  // namespace
