// The about and debug pages of the running recorder in its window on a
// virtual X display, worked with the X pointer (xdotool): a click on the
// logo panel opens the about page over the tracks, its "Debug" / "Log" key
// the debug page, where the lines printed after it (the meter dump, Ctrl-V)
// appear as white text in the list while the terminal shows them too; then
// "Save" / "Debug" brings the controls page. Screen shots (Ctrl-G) are
// compared region by region with numpy.
//
// Where the keys and panels stand comes from the same page built here at
// the window's size.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ScriptFields.h"
#include "TerminalSession.h"
#include "support/MainPageUnit.h"
#include "support/TempHome.h"
#include "views/MainPageView.h"
#include "views/TracksBevelView.h"

namespace {

using morva::test::Press;
using morva::test::Shell;
using morva::test::TerminalSession;

constexpr const char *kCtrlG = "\x07", *kCtrlV = "\x16";
constexpr int kWidth = 1440, kHeight = 900;

struct Places {
    int logoX = 0, logoY = 0;
    int debugKeyX = 0, debugKeyY = 0;  // the about page's "Debug" / "Log"
    int saveKeyX = 0, saveKeyY = 0;    // the debug page's "Save" / "Debug"
    int lockKeyX = 0, lockKeyY = 0;    // the about page's "Lock" / "Touch"
    platform::Rect tracks{}, list{}, area{};
};

void Centre(const platform::view::View *view, int *x, int *y)
{
    const platform::Rect f = view->ConvertToScreen(view->Bounds());
    *x = int((f.left + f.right) / 2);
    *y = int((f.top + f.bottom) / 2);
}

// The window's places as the page lays them out at its size, each page
// shown as the clicks will show it.
Places PlacesOfThePage()
{
    morva::test::MainPageUnit unit(kWidth, kHeight);
    Places p;
    platform::view::Window &kit = unit.Window();
    views::MainPageView &page = unit.Page();
    kit.Lock();
    const platform::Rect logo = page.LogoPanel();
    p.logoX = int((logo.left + logo.right) / 2);
    p.logoY = int((logo.top + logo.bottom) / 2);
    p.tracks = page.Tracks()->ConvertToScreen(page.Tracks()->Bounds());
    kit.Unlock();
    page.ShowAboutView(1);
    kit.Lock();
    Centre(page.TracksArea()->About()->Key(2), &p.debugKeyX, &p.debugKeyY);
    Centre(page.TracksArea()->About()->Key(3), &p.lockKeyX, &p.lockKeyY);
    kit.Unlock();
    page.ShowDebugView();
    kit.Lock();
    views::DebugView *debug = page.TracksArea()->Debug();
    Centre(debug->Key(4), &p.saveKeyX, &p.saveKeyY);
    p.list = debug->List()->ConvertToScreen(debug->List()->Bounds());
    p.area = debug->ConvertToScreen(debug->Bounds());
    kit.Unlock();
    return p;
}

// A virtual X display of its own, ended with the test.
class XDisplay {
public:
    XDisplay()
    {
        for (int n = 660 + ::getpid() % 300, tries = 0; tries < 20 && pid < 0; ++n, ++tries) {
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

void Click(XDisplay &x, const std::string &window, int px, int py)
{
    x.Do("mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    x.Do("mousemove --window " + window + " 3 3");  // away again: no key stays under the pointer
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

::testing::AssertionResult Shoot(TerminalSession &morva, const morva::test::TempDir &home, const std::string &name)
{
    const std::string written = "written to " + std::string(home / "screen.png");
    if (auto r = Press(morva, kCtrlG, {written.c_str()}); !r)
        return r;
    std::filesystem::copy_file(home / "screen.png", home / name, std::filesystem::copy_options::overwrite_existing);
    return ::testing::AssertionSuccess();
}

// A numpy figure of a region of one or two shots: "agree" (the share of
// equal pixels of two shots), "white" (the share of white pixels of one) or
// "grey" (the share of the notice's grey, 140, 140, 140).
double Figure(const morva::test::TempDir &home, const char *what, const std::string &a, const std::string &b,
              platform::Rect r)
{
    int status = 0;
    const std::string out =
        Shell("/usr/bin/python3 -c 'import sys, numpy; from PIL import Image\n"
              "what, fa, fb = sys.argv[1:4]\n"
              "l, t, r, btm = (int(float(v)) for v in sys.argv[4:8])\n"
              "a = numpy.asarray(Image.open(fa).convert(\"RGB\")).astype(int)[t:btm + 1, l:r + 1]\n"
              "if what == \"agree\":\n"
              "    b = numpy.asarray(Image.open(fb).convert(\"RGB\")).astype(int)[t:btm + 1, l:r + 1]\n"
              "    print((a == b).all(axis=2).mean())\n"
              "elif what == \"grey\":\n"
              "    print((a == 140).all(axis=2).mean())\n"
              "else:\n"
              "    print((a == 255).all(axis=2).mean())' " +
                  std::string(what) + " '" + std::string(home / a) + "' '" + std::string(home / b) + "' " +
                  std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                  std::to_string(r.bottom),
              &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? std::atof(out.c_str()) : -1;
}

// A click reaches the page through X and the program's event loop; under
// load the first shot after it can still show the page before. The shot is
// taken again, for a while, until the region differs from `before` enough.
double ShotAfterChange(TerminalSession &morva, const morva::test::TempDir &home, const std::string &before,
                       const std::string &name, platform::Rect r, double below)
{
    double agree = 1;
    for (int attempt = 0; attempt < 12; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!Shoot(morva, home, name))
            return -1;
        agree = Figure(home, "agree", before, name, r);
        if (agree < below)
            break;
    }
    return agree;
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

TEST(AboutDebugWindow, TheLogoOpensAboutItsDebugKeyShowsTheLinesAndSaveDebugBringsTheControls)
{
    const Places at = PlacesOfThePage();
    ASSERT_LT(at.list.left, at.list.right);
    XDisplay x;
    ASSERT_TRUE(x.Up()) << "no virtual X display (Xvfb) or xdotool";
    morva::test::TempDir home("morva-about-debug");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = window\n";
    EnvVar display("DISPLAY", x.Name()), driver("SDL_VIDEODRIVER", "x11"), asan("ASAN_OPTIONS", "detect_leaks=0");

    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
    ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
    const std::string window = WindowOf(x);
    ASSERT_FALSE(window.empty()) << morva.Output();
    ASSERT_TRUE(Shoot(morva, home, "tracks.png"));
    Click(x, window, at.logoX, at.logoY);
    const double about = ShotAfterChange(morva, home, "tracks.png", "about.png", at.tracks, 0.8);
    ASSERT_GE(about, 0);
    EXPECT_LT(about, 0.8) << "the about page over the tracks";

    Click(x, window, at.debugKeyX, at.debugKeyY);
    const double debug = ShotAfterChange(morva, home, "about.png", "debug.png", at.list, 0.8);
    ASSERT_GE(debug, 0);
    EXPECT_LT(debug, 0.8) << "the debug page over the about page";
    // Lines printed now: the terminal shows them, and so does the list.
    const size_t mark = morva.Output().size();
    ASSERT_TRUE(Press(morva, kCtrlV, {"Meter dump done"}));
    EXPECT_NE(morva.Output().find("Meter 1: level ", mark), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(Shoot(morva, home, "lines.png"));
    EXPECT_GT(Figure(home, "white", "lines.png", "lines.png", at.list), 0.01) << "white text in the black list";
    EXPECT_LT(Figure(home, "agree", "debug.png", "lines.png", at.list), 0.95) << "the new lines changed the list";

    Click(x, window, at.saveKeyX, at.saveKeyY);
    const double controls = ShotAfterChange(morva, home, "lines.png", "controls.png", at.area, 0.8);
    ASSERT_GE(controls, 0);
    EXPECT_LT(controls, 0.8) << "the controls page replaced it";
    ASSERT_TRUE(morva::test::Quit(morva));
}

// Shots of a region, taken again for a while until the share of the
// notice's grey in it is above `least`; the last share.
double GreyAfter(TerminalSession &morva, const morva::test::TempDir &home, const std::string &name, platform::Rect r,
                 double least)
{
    double grey = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!Shoot(morva, home, name))
            return -1;
        grey = Figure(home, "grey", name, name, r);
        if (grey > least)
            break;
    }
    return grey;
}

// The "Lock" / "Touch" key of the about page: the remote command that keeps
// the lock in the preferences goes first, then the window locks and its
// notice "Front panel locked" shows over the centre; the preferences are
// saved with the lock, and the next start locks again.
TEST(AboutDebugWindow, LockTouchLocksAndTheLockComesBackAfterARestart)
{
    const Places at = PlacesOfThePage();
    const platform::Rect notice{(kWidth - 1 - 299) / 2.0f + 5, (kHeight - 1 - 50) / 2.0f + 5,
                                (kWidth - 1 + 299) / 2.0f - 5, (kHeight - 1 + 50) / 2.0f - 5};
    XDisplay x;
    ASSERT_TRUE(x.Up()) << "no virtual X display (Xvfb) or xdotool";
    morva::test::TempDir home("morva-about-lock");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = window\n";
    EnvVar display("DISPLAY", x.Name()), driver("SDL_VIDEODRIVER", "x11"), asan("ASAN_OPTIONS", "detect_leaks=0");
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        const std::string window = WindowOf(x);
        ASSERT_FALSE(window.empty()) << morva.Output();
        ASSERT_TRUE(Shoot(morva, home, "tracks.png"));
        EXPECT_LT(Figure(home, "grey", "tracks.png", "tracks.png", notice), 0.5) << "no notice yet";
        Click(x, window, at.logoX, at.logoY);
        ASSERT_GE(ShotAfterChange(morva, home, "tracks.png", "about.png", at.tracks, 0.8), 0);
        const size_t mark = morva.Output().size();
        Click(x, window, at.lockKeyX, at.lockKeyY);
        EXPECT_GT(GreyAfter(morva, home, "locked.png", notice, 0.5), 0.5) << "the notice over the centre";
        EXPECT_TRUE(morva.WaitFor("GRFX: touchscreen locked", mark)) << morva.Output().substr(mark);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        // The preferences' recall locks the window as the unit starts; its
        // notice has gone by the time the start-up check is through.
        EXPECT_TRUE(morva.WaitFor("GRFX: touchscreen locked")) << morva.Output();
        ASSERT_TRUE(morva::test::Quit(morva));
    }
}

}  // namespace
