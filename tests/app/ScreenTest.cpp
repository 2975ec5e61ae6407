// The program's screen: headless, SIGUSR1 writes the composed frame as
// screen.png, which shows the main page on its skin (judged by Pillow); on an
// X display (Xvfb) the window opens with that frame.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using morva::test::ChildProcess;
using morva::test::Shell;

constexpr int kLimitMs = 60000;  // a give-up bound for sanitizer starts
const std::string kScripts = std::string(MORVA_SOURCE_DIR) + "/tests/app/scripts/";

TEST(Screen, HeadlessSigusr1WritesTheComposedFrame)
{
    morva::test::ScopedUnitHome home;
    std::ofstream(home.Path() + "/unit.conf") << "screen = headless\n";
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home.Path()});
    ASSERT_TRUE(morva.WaitForOutput("Scheduled NLX:NetworkLinkTransmitter", kLimitMs)) << morva.Output();
    EXPECT_NE(morva.Output().find("SCREEN: the screen is headless"), std::string::npos);
    // The splash picture covers the screen until start-up hides it. The
    // page draws on the window's own thread after that, its panels one by
    // one under a loaded machine: shots are taken until one shows the whole
    // page (within the give-up bound).
    ASSERT_TRUE(morva.WaitForOutput("SCREEN: hide 2", kLimitMs)) << morva.Output();
    const std::string shot = home.Path() + "/screen.png";
    int status = 0, pageStatus = 0;
    std::string said, page;
    const bool drawn = morva::test::WaitUntil(
        [&] {
            std::filesystem::remove(shot);
            morva.Signal(SIGUSR1);
            if (!morva::test::WaitUntil([&] { return std::filesystem::exists(shot); }, std::chrono::seconds(10)))
                return false;
            said = Shell("/usr/bin/python3 " + kScripts + "screen_png.py " + shot, &status);
            if (status != 0 || said.find(" 1 0,0,0") != std::string::npos)
                return false;
            page = Shell("/usr/bin/python3 " + kScripts + "page_check.py " + shot, &pageStatus);
            return pageStatus == 0;
        },
        std::chrono::milliseconds(kLimitMs));
    EXPECT_TRUE(drawn) << said << page;
    ASSERT_TRUE(morva.WaitForOutput("written to " + shot, kLimitMs)) << morva.Output();
    ASSERT_EQ(status, 0) << said;
    // The configured size, with the main page on its skin.
    EXPECT_EQ(said.rfind("1440x900 ", 0), 0u) << said;
    EXPECT_EQ(said.find(" 1 0,0,0"), std::string::npos) << said;
    EXPECT_EQ(pageStatus, 0) << page;
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/screen.png.tmp"));
    morva.Signal(SIGTERM);
    EXPECT_EQ(morva.Wait(kLimitMs), 0) << morva.Output();
}

// The splash picture covers the screen while the recorder starts; once the
// log shows the facade hiding it (after the main window's initialisation) a
// shot finds the page. The page draws on its own thread, so shots are taken
// until the page's checks pass (within the give-up bound).
TEST(Screen, TheSplashWindowIsHiddenAfterStartUpAndThePageShows)
{
    morva::test::ScopedUnitHome home;
    std::ofstream(home.Path() + "/unit.conf") << "screen = headless\n";
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home.Path()});
    ASSERT_TRUE(morva.WaitForOutput("SCREEN: window 2 'SplashScreen' 1440x900", kLimitMs)) << morva.Output();
    ASSERT_TRUE(morva.WaitForOutput("SCREEN: hide 2", kLimitMs)) << morva.Output();
    const std::string shot = home.Path() + "/screen.png";
    int status = 1;
    std::string page;
    const bool found = morva::test::WaitUntil(
        [&] {
            std::filesystem::remove(shot);
            morva.Signal(SIGUSR1);
            if (!morva::test::WaitUntil([&] { return std::filesystem::exists(shot); }, std::chrono::seconds(10)))
                return false;
            page = Shell("/usr/bin/python3 " + kScripts + "page_check.py " + shot, &status);
            return status == 0;
        },
        std::chrono::milliseconds(kLimitMs));
    EXPECT_TRUE(found) << page;
    morva.Signal(SIGTERM);
    EXPECT_EQ(morva.Wait(kLimitMs), 0) << morva.Output();
}

TEST(Screen, WindowOpensOnAnXDisplay)
{
    morva::test::ScopedUnitHome home;
    int status = 0;
    const std::string said = Shell("xvfb-run -a -s '-screen 0 1920x1200x24 -wr' sh " + kScripts + "window_check.sh " +
                                       MORVA_EXE + " " + home.Path(),
                                   &status);
    ASSERT_EQ(status, 0) << "needs xvfb and imagemagick: " << said;
    EXPECT_NE(said.find("SCREEN: a window on SDL's 'x11' video driver"), std::string::npos) << said;
    // The window's frame, the main page, fills the top-left of the white
    // root.
    EXPECT_NE(said.find("window 1440x900 "), std::string::npos) << said;
    EXPECT_EQ(said.find("window 1440x900 1 "), std::string::npos) << said;
    EXPECT_NE(said.find("outside 480x300 1 255,255,255"), std::string::npos) << said;
    EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
}

}  // namespace
