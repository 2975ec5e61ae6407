// The SDL presenter: SDL events become the kit's messages, the window's
// close reaches QuitRequested, and under Xvfb the window shows the frame.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/RawKeys.h"
#include "platform/view/SdlPresenter.h"
#include "platform/view/Window.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace pv = platform::view;
using platform::Message;
using platform::Rect;

namespace {

// Tests the path from SDL events to the kit's messages and from the composed frame to an X window.
// Small builders fill in SDL events, which go either straight to Translate, to check the message
// made, or through HandleEvent, to check who receives it. The display test needs a real X server,
// so it is disabled by default; the last test starts this same program again under Xvfb to run it,
// passing the path for the screen grab in an environment variable.
SDL_Event Key(uint32_t type, SDL_Scancode code)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

// `which` names the mouse; SDL_TOUCH_MOUSEID there marks a mouse event that SDL made from a touch.
SDL_Event Button(uint32_t type, uint8_t button, int x, int y, uint32_t which = 0)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}

// `state` is a mask of the buttons held, not a button's number as in Button.
SDL_Event Motion(int x, int y, uint32_t state)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}

// SDL gives finger places as fractions of the window, 0 to 1, not as pixels.
SDL_Event Finger(uint32_t type, float x, float y, SDL_FingerID id)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.fingerId = id;
    return e;
}

SDL_Event Close()
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    return e;
}

TEST(SdlPresenter, EventsTranslateToTheKitsMessages)
{
    struct Case {
        const char *name;
        SDL_Event event;
        pv::TranslatedEvent::Kind kind;
        uint32_t what;
        int32_t key;      // checked when not 0
        float x, y;       // "where", checked when x >= 0
        int32_t buttons;  // checked with "where" for input
    };
    const int a = platform::RawKeyFromScancode(SDL_SCANCODE_A);
    // A raw code of 0 would switch off the key check in the table below, so the cases would pass
    // without testing it.
    ASSERT_NE(a, 0);
    // The kit's button bits are not SDL's: left is 1 in both, but here right is 2 and middle 4,
    // while SDL's masks have middle 2 and right 4. A button going up expects 0, as no other is
    // held.
    const std::vector<Case> cases = {
        {"key down", Key(SDL_KEYDOWN, SDL_SCANCODE_A), pv::TranslatedEvent::Input, platform::kKeyDownMessage, a, -1, 0,
         0},
        {"key up", Key(SDL_KEYUP, SDL_SCANCODE_A), pv::TranslatedEvent::Input, platform::kKeyUpMessage, a, -1, 0, 0},
        {"key without a raw code", Key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN), pv::TranslatedEvent::None, 0, 0, -1, 0, 0},
        {"left button down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 12, 34), pv::TranslatedEvent::Input,
         pv::kMouseDownMessage, 0, 12, 34, 1},
        {"right button down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 2), pv::TranslatedEvent::Input,
         pv::kMouseDownMessage, 0, 1, 2, 2},
        {"button up", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 6), pv::TranslatedEvent::Input, pv::kMouseUpMessage,
         0, 5, 6, 0},
        {"moved with the middle button", Motion(7, 8, SDL_BUTTON_MMASK), pv::TranslatedEvent::Input,
         pv::kMouseMovedMessage, 0, 7, 8, 4},
        {"a mouse made of a touch", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6, SDL_TOUCH_MOUSEID),
         pv::TranslatedEvent::None, 0, 0, -1, 0, 0},
        {"finger down", Finger(SDL_FINGERDOWN, 0.5f, 1.0f, 3), pv::TranslatedEvent::Touch, pv::kFingerDownMessage, 0,
         50, 20, 0},
        {"finger moved", Finger(SDL_FINGERMOTION, 0, 0, 3), pv::TranslatedEvent::Touch, pv::kFingerMovedMessage, 0, 0,
         0, 0},
        {"finger up", Finger(SDL_FINGERUP, 1, 0, 3), pv::TranslatedEvent::Touch, pv::kFingerUpMessage, 0, 100, 0, 0},
        {"finger off the window", Finger(SDL_FINGERDOWN, NAN, -3, 3), pv::TranslatedEvent::Touch,
         pv::kFingerDownMessage, 0, 0, 0, 0},
        {"window closed", Close(), pv::TranslatedEvent::Close, 0, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With a size of 101 by 21 a finger's fraction spans 0 to 100 and 0 to 20, so (0.5, 1.0)
        // lands on (50, 20). NaN and -3 are both expected to end at 0.
        const pv::TranslatedEvent t = pv::SdlPresenter::Translate(c.event, 101, 21);
        EXPECT_EQ(t.kind, c.kind);
        // The other kinds are judged by their kind alone; their cases hold no message values.
        if (c.kind != pv::TranslatedEvent::Input && c.kind != pv::TranslatedEvent::Touch)
            continue;
        EXPECT_EQ(t.message.what, c.what);
        int32_t key = 0;
        if (c.key != 0) {
            ASSERT_EQ(t.message.FindInt32("key", &key), B_OK);
            EXPECT_EQ(key, c.key);
        }
        if (c.x >= 0) {
            platform::Point where;
            ASSERT_EQ(t.message.FindPoint("where", &where), B_OK);
            EXPECT_EQ(where.x, c.x);
            EXPECT_EQ(where.y, c.y);
        }
        // Touch cases check the place but carry a finger id instead of buttons.
        if (c.kind == pv::TranslatedEvent::Input && c.x >= 0) {
            int32_t buttons = -1;
            ASSERT_EQ(t.message.FindInt32("buttons", &buttons), B_OK);
            EXPECT_EQ(buttons, c.buttons);
        }
        if (c.kind == pv::TranslatedEvent::Touch) {
            int64_t finger = 0;
            ASSERT_EQ(t.message.FindInt64("finger", &finger), B_OK);
            EXPECT_EQ(finger, 3);
        }
    }
}

TEST(SdlPresenter, PushedEventsReachTheWindowsAndTheTouchHook)
{
    pv::Compositor screen(platform::kExternalMonitorBit, {100, 80});
    // The window is not told its screen, so the compositor is made current before the window
    // exists.
    pv::Compositor::SetCurrent(&screen);
    struct Catch : pv::Window {
        Catch() : Window(Rect{0, 0, 99, 79}, "main") {}
        // The two awaited messages stop here and are not passed on, so the close does not end the
        // window; the test does that with Quit. Each promise can be set only once, as a second
        // set_value throws, so one key down and one close are all this window may get.
        void DispatchMessage(Message *m, pv::Handler *h) override
        {
            if (m->what == pv::kQuitRequestedMessage)
                closed.set_value();
            else if (m->what == platform::kKeyDownMessage)
                key.set_value();
            else
                Window::DispatchMessage(m, h);
        }
        std::promise<void> closed, key;
    } window;
    window.Show();
    // The key event made here names no window, so the target is made the active one first.
    window.Activate();
    pv::SdlPresenter presenter(&screen, true);
    std::vector<uint32_t> touches;
    presenter.SetTouchHook([&](const Message &m) { touches.push_back(m.what); });
    presenter.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_A));
    presenter.HandleEvent(Finger(SDL_FINGERDOWN, 0.1f, 0.1f, 1));
    presenter.HandleEvent(Close());
    // Both messages must have been dispatched before Quit, since the promises live inside the
    // window.
    window.key.get_future().wait();
    window.closed.get_future().wait();
    // Exactly one entry: the key and the close must not reach the touch hook.
    EXPECT_EQ(touches, std::vector<uint32_t>{pv::kFingerDownMessage});
    window.Quit();
}

TEST(SdlPresenter, DummyDriverCountsAsHeadless)
{
    pv::Compositor screen(platform::kExternalMonitorBit, {64, 48});
    // Set before Open, which is where the driver is refused. It stays set for the rest of the
    // process, so the Xvfb test names its own driver for the child.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    pv::SdlPresenter presenter(&screen, true);
    EXPECT_EQ(presenter.Open("MORVA 6"), B_ERROR);
    EXPECT_NE(presenter.Failure().find("dummy"), std::string::npos) << presenter.Failure();
}

// Run by the next test inside Xvfb, with SDL's X11 driver: shows a frame
// of known rectangles and compares the X root window's pixels with it.
TEST(SdlOnDisplay, DISABLED_ShowsTheComposedFrame)
{
    // Set by the test that starts this one; run by hand without it, the test stops here.
    const char *out = getenv("MORVA_ROOT_GRAB");
    ASSERT_NE(out, nullptr);
    pv::Compositor screen(platform::kExternalMonitorBit, {320, 200});
    pv::Compositor::SetCurrent(&screen);
    pv::Window window(Rect{0, 0, 319, 199}, "MORVA 6");
    window.Lock();
    // The first rectangle fills the window and the others lie inside it. Their colours and uneven
    // places make a shifted picture or swapped red and blue show up as differing pixels.
    const struct {
        Rect r;
        platform::rgb_color c;
    } rects[] = {{{0, 0, 319, 199}, pv::MakeColor(10, 20, 30)},
                 {{10, 10, 109, 59}, pv::MakeColor(255, 0, 0)},
                 {{200, 100, 299, 189}, pv::MakeColor(0, 200, 100)}};
    for (const auto &rc : rects) {
        auto *v = new pv::View(rc.r, "rect");
        v->SetViewColor(rc.c);
        window.AddChild(v);
    }
    window.UpdateIfNeeded();
    window.Unlock();
    window.Show();
    pv::SdlPresenter presenter(&screen, true);
    ASSERT_EQ(presenter.Open("MORVA 6"), B_OK) << presenter.Failure();
    EXPECT_EQ(presenter.DriverName(), "x11");
    // A few whole frames shown (a give-up bound only).
    for (int i = 0; i < 3000 && presenter.Shown() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop gives up after 3000 waits of 10 ms, about 30 seconds; this turns that into a
    // failure.
    ASSERT_GE(presenter.Shown(), 5);
    int status = 0;
    // ImageMagick's import writes raw RGB here, three bytes a pixel with no header, which the size
    // check and the indexing below rely on.
    const std::string grab = std::string("import -window root -depth 8 rgb:") + out;
    const std::string said = morva::test::Shell(grab, &status);
    ASSERT_EQ(status, 0) << said;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> root((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Must match the Xvfb screen size given in the next test; it also keeps the reads below inside
    // the buffer.
    ASSERT_EQ(root.size(), size_t(1920) * 1200 * 3);
    const auto frame = screen.Grab();
    ASSERT_NE(frame, nullptr);
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t *px = frame->Row(y) + x * 4;
            // The frame is compared with the root's top left corner, so the window must sit at (0,
            // 0). Pixel (200, 100) is at byte (100 * 1920 + 200) * 3 = 576600.
            const uint8_t *rx = root.data() + (size_t(y) * 1920 + size_t(x)) * 3;
            // Frame bytes run blue, green, red, while the grab has red first, hence the crossed
            // indexes.
            if (rx[0] != px[2] || rx[1] != px[1] || rx[2] != px[0])
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    window.Quit();
}

TEST(SdlPresenter, ShowsTheFrameInAnXWindow)
{
    morva::test::TempDir dir;
    int status = 0;
    // The path uses this process's id because /proc/self would mean the shell's child rather than
    // the test program. The disabled test runs only with both the flag and the filter.
    const std::string cmd =
        "xvfb-run -a -s '-screen 0 1920x1200x24' env SDL_VIDEODRIVER=x11 MORVA_ROOT_GRAB=" + (dir / "root.rgb") +
        " ASAN_OPTIONS=detect_leaks=0 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=SdlOnDisplay.*";
    const std::string said = morva::test::Shell(cmd, &status);
    EXPECT_EQ(status, 0) << "needs xvfb and imagemagick: " << said;
    // The exit status is not enough: a filter that matches no test also ends with 0.
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
}

}  // namespace
