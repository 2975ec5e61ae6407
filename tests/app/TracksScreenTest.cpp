// The tracks area of the running recorder, headless: a take of the card's
// sine on track 1, played back, then located to its start; the screen shot
// (Ctrl-G) shows track 1's row with a body whose height is the overview's
// level for those samples and, before the take, the empty background.
// Pillow and numpy read the shot against the levels the recorder dumped
// (Ctrl-V).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "ScriptFields.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::Fields;
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::Press;
using morva::test::Shell;
using morva::test::TerminalSession;

constexpr const char *kCtrlT = "\x14", *kCtrlV = "\x16", *kCtrlG = "\x07";

TEST(TracksScreen, ATakeOfTheSineShowsItsLevelsInTrackOnesRow)
{
    morva::test::TempDir home("morva-tracks");
    // The card at four times real time: five seconds are twenty of sound,
    // about 58 columns at the tracks' default scale.
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = headless\n";
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        // Played back for a moment, then back to the take's start.
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to"}));
        // A few display ticks to follow the locate.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(Press(morva, kCtrlV, {"Overview of track 1: levels ", "Overview dump done"}));
        const std::string written = "written to " + std::string(home / "screen.png");
        ASSERT_TRUE(Press(morva, kCtrlG, {written.c_str()}));
        ASSERT_TRUE(morva::test::Quit(morva));
        log = morva.Output();
    }
    std::ofstream(home / "log.txt") << log;
    int status = 0;
    const std::string judged = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/tracks_rows.py '" +
                                         std::string(home / "screen.png") + "' '" + std::string(home / "log.txt") + "'",
                                     &status);
    ASSERT_EQ(status, 0) << judged;
    std::printf("%s", judged.c_str());
    auto fields = Fields(judged);
    auto value = [&](const char *key) { return fields[key].empty() ? -1 : fields[key][0]; };
    EXPECT_GT(value("bottom") - value("top"), 200) << "the cursor spans the tracks area\n" << judged;
    // A steady sine well above the noise floor and below full scale.
    EXPECT_GT(value("level"), 32) << judged;
    EXPECT_LT(value("level"), 255) << judged;
    EXPECT_GT(value("band"), 0) << judged;
    EXPECT_GE(value("take_columns"), 40) << judged;
    // The take's first and last columns may hold a part level.
    EXPECT_GE(value("band_matched") * 10, value("take_columns") * 9) << judged;
    EXPECT_EQ(value("empty_columns"), 20) << judged;
}

}  // namespace
