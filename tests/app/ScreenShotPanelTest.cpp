// The screen shot of the running recorder, asked on the simulated front
// panel: the option line "/SCREENCAP" switches it on, SHIFT held with "&"
// saves the screen as "RODOREriv.bmp" in the "Screen Shot" folder of the
// system folder and the log says where. The file, read by Pillow, is the
// configured size and shows the screen the program's own PNG shot (Ctrl-G)
// showed just before; a second shot replaces it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::Press;
using morva::test::Shell;
using morva::test::TerminalSession;

constexpr const char *kCtrlG = "\x07";
const std::string kSaved = "SaveScreen: Saved screen as '";
const std::string kShotKeys = "'send:press SHIFT' 'send:press &' 'send:release &' 'send:release SHIFT'";

::testing::AssertionResult Peer(TerminalSession &morva, const std::string &pty, const std::string &steps)
{
    std::string out;
    return morva::test::RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps, &out);
}

// The shot file under the unit's home (empty when none).
std::string FindShot(const std::string &home)
{
    for (const auto &e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == "RODOREriv.bmp")
            return e.path().string();
    return "";
}

// Pillow's reading of the shot against the PNG shot: "W H share" where
// share is the part of the pixels that agree.
std::string Compare(const std::string &bmp, const std::string &png)
{
    int status = 0;
    const std::string out = Shell("/usr/bin/python3 -c 'import sys, numpy; from PIL import Image\n"
                                  "b = Image.open(sys.argv[1]); assert b.format == \"BMP\"\n"
                                  "a = numpy.asarray(b.convert(\"RGB\")).astype(int)\n"
                                  "p = numpy.asarray(Image.open(sys.argv[2]).convert(\"RGB\")).astype(int)\n"
                                  "p = p[:a.shape[0], :a.shape[1]]\n"
                                  "print(a.shape[1], a.shape[0], (a == p).all(axis=2).mean())' '" +
                                      bmp + "' '" + png + "'",
                                  &status);
    return status == 0 ? out : "failed: " + out;
}

TEST(ScreenShotPanel, ShiftAmpersandSavesTheScreenAsABmpFile)
{
    morva::test::TempDir home;
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\nscreen = headless\n";
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    ASSERT_TRUE(morva::test::StartupDone(morva));
    ASSERT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps()));

    // Without the option the keys save nothing.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, kShotKeys));
    ASSERT_TRUE(Peer(morva, pty, morva::test::OptionLineSteps("SCREENCAP")));
    ASSERT_TRUE(morva.WaitFor("MORVA_screenCaptureFlag = 1", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(morva.Output().find(kSaved, mark), std::string::npos);
    EXPECT_TRUE(FindShot(home.Path()).empty());

    for (const char *round : {"first", "second"}) {
        SCOPED_TRACE(round);
        const std::string written = "written to " + std::string(home / "screen.png");
        ASSERT_TRUE(Press(morva, kCtrlG, {written.c_str()}));
        mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, kShotKeys));
        ASSERT_TRUE(morva.WaitFor(kSaved, mark)) << morva.Output().substr(mark);
        const size_t at = morva.Output().find(kSaved, mark) + kSaved.size();
        const std::string path = morva.Output().substr(at, morva.Output().find('\'', at) - at);
        EXPECT_NE(path.find("/System Files/Screen Shot/RODOREriv.bmp"), std::string::npos) << path;
        const std::string shot = FindShot(home.Path());
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(fs::directory_iterator(fs::path(shot).parent_path())->path().filename(), "RODOREriv.bmp");
        // The clock and the meters may move between the two shots; the
        // rest of the screen is the same.
        const std::string compared = Compare(shot, home / "screen.png");
        std::istringstream figures(compared);
        int width = 0, height = 0;
        double share = 0;
        figures >> width >> height >> share;
        EXPECT_EQ(width, 1440) << compared;
        EXPECT_EQ(height, 900) << compared;
        EXPECT_GT(share, 0.9) << compared;
    }
    EXPECT_TRUE(morva::test::Quit(morva));
}

}  // namespace
