// The tracks area of the running recorder in its window on a virtual X
// display, worked with the X pointer (xdotool) as a user works it: the
// expand-right key on the transport bar widens the area over the
// right-hand column, the choice is in the settings file when the recorder
// quits, and the next start opens the area widened (the column's pixels
// show what they showed widened, not the column); then the jog and shuttle
// keys and the pointer moved leftwards across the tracks scrub the
// position forward, which the stop reports.
//
// Where the keys and panels stand comes from the same page built here at
// the window's size.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "ScriptFields.h"
#include "TerminalSession.h"
#include "settings/TPreferences.h"
#include "support/MainPageUnit.h"
#include "support/TempHome.h"
#include "views/ButtonsViews.h"
#include "views/MainPageView.h"
#include "views/TracksView.h"

namespace {

using morva::test::Press;
using morva::test::Shell;
using morva::test::TerminalSession;

constexpr const char *kCtrlG = "\x07", *kCtrlZ = "\x1a";
constexpr int kWidth = 1440, kHeight = 900;

struct Places {
    int expandRightX = 0, expandRightY = 0;
    int jogX = 0, jogY = 0;          // the bar's normal keys
    int shuttleX = 0, shuttleY = 0;  // the bar in jog, as the jog key leaves it
    platform::Rect tracks{}, column{};
    bool keysShown = false;
};

// The window's places as the page lays them out at its size.
Places PlacesOfThePage()
{
    morva::test::MainPageUnit unit(kWidth, kHeight);
    Places p;
    platform::view::Window &kit = unit.Window();
    kit.Lock();
    views::MainPageView &page = unit.Page();
    auto centre = [](views::MORVAPictureButton *key, int *x, int *y) {
        const platform::Rect f = key->ConvertToScreen(key->Bounds());
        *x = int((f.left + f.right) / 2);
        *y = int((f.top + f.bottom) / 2);
    };
    views::TransportView &bar = *page.Transport();
    views::MORVAPictureButton *expand = bar.Button(views::TransportView::kExpandRight);
    views::MORVAPictureButton *jog = bar.Button(views::TransportView::kJog);
    views::MORVAPictureButton *shuttle = bar.Button(views::TransportView::kShuttle);
    p.keysShown = expand && jog && shuttle && !expand->IsHidden() && !jog->IsHidden();
    if (p.keysShown) {
        centre(expand, &p.expandRightX, &p.expandRightY);
        centre(jog, &p.jogX, &p.jogY);
        bar.Mode(views::TransportView::kJogMode);
        p.keysShown = !shuttle->IsHidden();
        centre(shuttle, &p.shuttleX, &p.shuttleY);
        bar.Mode(views::TransportView::kNormalMode);
    }
    views::BitmapView *column = page.Panel("LocateListBevelView");
    if (column)
        p.column = column->ConvertToScreen(column->Bounds());
    p.tracks = page.Tracks()->ConvertToScreen(page.Tracks()->Bounds());
    kit.Unlock();
    return p;
}

// A virtual X display of its own, ended with the test.
class XDisplay {
public:
    XDisplay()
    {
        for (int n = 140 + ::getpid() % 500, tries = 0; tries < 20 && pid < 0; ++n, ++tries) {
            name = ":" + std::to_string(n);
            if (std::ifstream("/tmp/.X" + std::to_string(n) + "-lock").good())
                continue;
            int status = 0;
            const std::string out =
                Shell("Xvfb " + name + " -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 & echo $!", &status);
            pid = std::atoi(out.c_str());
            for (int i = 0; i < 100 && pid > 0; ++i) {
                (void)Shell("DISPLAY=" + name + " xdotool getmouselocation", &status);
                if (status == 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            Stop();
        }
    }
    ~XDisplay() { Stop(); }
    bool Up() const { return pid > 0; }
    // Runs xdotool on the display; its output.
    std::string Do(const std::string &args, int *status = nullptr)
    {
        int s = 0;
        std::string out = Shell("DISPLAY=" + name + " xdotool " + args, &s);
        if (status)
            *status = s;
        return out;
    }
    const std::string &Name() const { return name; }

private:
    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            pid = -1;
        }
    }
    std::string name;
    int pid = -1;
};

// The recorder's window on the display ("" when it has not come).
std::string WindowOf(XDisplay &x)
{
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        const std::string id = x.Do("search --name 'MORVA 6'", &status);
        if (status == 0 && !id.empty())
            return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// Moves the pointer to (x, y) of the window, optionally clicking there.
void PointAt(XDisplay &x, const std::string &window, int px, int py, bool click)
{
    x.Do("mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
         (click ? " click 1" : ""));
}

// The screen shot (Ctrl-G) copied to `name` in the home.
::testing::AssertionResult Shoot(TerminalSession &morva, const morva::test::TempDir &home, const std::string &name)
{
    const std::string written = "written to " + std::string(home / "screen.png");
    if (auto r = Press(morva, kCtrlG, {written.c_str()}); !r)
        return r;
    std::filesystem::copy_file(home / "screen.png", home / name, std::filesystem::copy_options::overwrite_existing);
    return ::testing::AssertionSuccess();
}

// How much of the rectangle two shots agree on, 0 to 1 (numpy).
double Agreement(const morva::test::TempDir &home, const std::string &a, const std::string &b, platform::Rect r)
{
    int status = 0;
    const std::string out =
        Shell("/usr/bin/python3 -c 'import sys, numpy; from PIL import Image\n"
              "a, b = (numpy.asarray(Image.open(f).convert(\"RGB\")).astype(int) for f in sys.argv[1:3])\n"
              "l, t, r, btm = (int(float(v)) for v in sys.argv[3:7])\n"
              "print((a[t:btm + 1, l:r + 1] == b[t:btm + 1, l:r + 1]).all(axis=2).mean())' '" +
                  std::string(home / a) + "' '" + std::string(home / b) + "' " + std::to_string(r.left) + " " +
                  std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom),
              &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? std::atof(out.c_str()) : -1;
}

// The last position a log line names in hexadecimal after `tag` (the
// engine's "Cue: ", the stop's "Current=") after `from`; -1 when none.
long long LastPosition(const std::string &log, size_t from, const std::string &tag)
{
    long long position = -1;
    const std::regex line(tag + "([0-9a-fA-F]+)");
    for (auto it = std::sregex_iterator(log.begin() + long(from), log.end(), line); it != std::sregex_iterator(); ++it)
        position = std::strtoll((*it)[1].str().c_str(), nullptr, 16);
    return position;
}

class EnvVar {
public:
    EnvVar(const char *name, const std::string &value) : name(name)
    {
        const char *old = std::getenv(name);
        had = old != nullptr;
        saved = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar()
    {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char *name;
    bool had = false;
    std::string saved;
};

TEST(ToolPagesWindow, TheExpandRightKeyIsKeptForTheNextStartAndThePointerScrubsTheShuttle)
{
    const Places at = PlacesOfThePage();
    ASSERT_TRUE(at.keysShown) << "the expand-right and jog keys stand on the transport bar, the shuttle key in jog";
    ASSERT_LT(at.column.left, at.column.right) << "the right-hand column has its place";
    XDisplay x;
    ASSERT_TRUE(x.Up()) << "no virtual X display (Xvfb) or xdotool";
    morva::test::TempDir home("morva-toolpages-window");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = window\n";
    // The X libraries keep a few allocations to the end, which the leak
    // check would count against the recorder's exit status.
    EnvVar display("DISPLAY", x.Name()), driver("SDL_VIDEODRIVER", "x11"), asan("ASAN_OPTIONS", "detect_leaks=0");

    // The first start: the column, then the key, then the widened area.
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        const std::string window = WindowOf(x);
        ASSERT_FALSE(window.empty()) << morva.Output();
        ASSERT_TRUE(Shoot(morva, home, "before.png"));
        PointAt(x, window, at.expandRightX, at.expandRightY, true);
        // Away from the keys again, then the widened area once drawn.
        PointAt(x, window, 5, 5, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(Shoot(morva, home, "widened.png"));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    {
        EnvVar root("MORVA_ROOT", home.Path());
        TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
        ASSERT_EQ(prefs.InitCheck(), B_OK);
        int32_t mode = 0;
        EXPECT_EQ(prefs.FindInt32("grafix_expand_tracks_mode", &mode), B_OK);
        EXPECT_EQ(mode, 2) << "the right side's bit";
    }
    EXPECT_LT(Agreement(home, "before.png", "widened.png", at.column), 0.8) << "the key widened the area";

    // The restart opens the area widened; then the shuttle and the pointer.
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
    ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
    const std::string window = WindowOf(x);
    ASSERT_FALSE(window.empty()) << morva.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(Shoot(morva, home, "restarted.png"));
    EXPECT_GT(Agreement(home, "widened.png", "restarted.png", at.column), 0.9)
        << "the restart shows the column's place as the widened area";
    EXPECT_LT(Agreement(home, "before.png", "restarted.png", at.column), 0.8);

    ASSERT_TRUE(Press(morva, kCtrlZ, {"Keyboard: locate to zero at", "Cue complete"}));
    const long long zero = LastPosition(morva.Output(), 0, "Cue: ");
    ASSERT_GT(zero, 0) << morva.Output();
    const size_t mark = morva.Output().size();
    // JOG puts the engine in seek and the bar in jog, where SHUTTLE stands.
    PointAt(x, window, at.jogX, at.jogY, true);
    ASSERT_TRUE(morva.WaitFor("Seek", mark)) << "the jog key put the engine in seek\n" << morva.Output().substr(mark);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PointAt(x, window, at.shuttleX, at.shuttleY, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Leftwards across the tracks, about a page tick a step: each tick's
    // movement turns the wheel forward.
    const int y = int((at.tracks.top + at.tracks.bottom) / 2);
    for (int px = int(at.tracks.right) - 20; px > int(at.tracks.left) + 20; px -= 15) {
        PointAt(x, window, px, y, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const size_t stopMark = morva.Output().size();
    ASSERT_TRUE(Press(morva, morva::test::kCtrlS, {"STOP EXEC: Current="}));
    ASSERT_TRUE(morva.WaitFor("state=4", stopMark)) << "the stop found the transport in shuttle\n"
                                                    << morva.Output().substr(stopMark);
    const long long stopped = LastPosition(morva.Output(), stopMark, "STOP EXEC: Current=");
    EXPECT_GT(stopped, zero) << "the scrub moved the position forward\n" << morva.Output().substr(mark);
    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
