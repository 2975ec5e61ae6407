// The meter bridge of the running recorder, headless, fed through the
// simulated card: the card's sine (level 0.5) recorded on track 1 lights
// meter 1's bar to the height the level table gives for the peak the
// engine handed in, and only that bar, and so does that take played back
// with no track armed (the card meters what each track plays); a
// full-scale square wave made by sox, recorded on track 1, lights meter
// 1's clip lamp. The screen shots (Ctrl-G) are read by Pillow and numpy
// against the meter levels the recorder dumped (Ctrl-V).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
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

constexpr const char *kCtrlV = "\x16", *kCtrlG = "\x07", *kCtrlT = "\x14", *kCtrlX = "\x18";

// The judge's fields for the shot and log in `home`.
std::map<std::string, long long> Judge(const morva::test::TempDir &home, const std::string &log, std::string *text)
{
    std::ofstream(home / "log.txt") << log;
    int status = 0;
    *text = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/meter_bridge.py '" +
                      std::string(home / "screen.png") + "' '" + std::string(home / "log.txt") + "'",
                  &status);
    EXPECT_EQ(status, 0) << *text;
    std::map<std::string, long long> out;
    for (const auto &[key, values] : Fields(*text))
        out[key] = values.empty() ? -1 : values[0];
    return out;
}

// Dumps the meters and writes the screen shot, while the transport runs.
::testing::AssertionResult DumpAndShoot(TerminalSession &morva, const morva::test::TempDir &home)
{
    if (auto r = Press(morva, kCtrlV, {"Meter 1: level ", "Meter dump done"}); !r)
        return r;
    const std::string written = "written to " + std::string(home / "screen.png");
    return Press(morva, kCtrlG, {written.c_str()});
}

TEST(MeterBridgeScreen, TheSineRecordedOnTrackOneLightsMeterOneToItsTableHeight)
{
    morva::test::TempDir home("morva-meters");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = headless\n";
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        // Every card input hears a sine; only the recording track is metered.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        // A few of the page's ticks for the bar to rise.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(DumpAndShoot(morva, home));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(morva::test::Quit(morva));
        log = morva.Output();
    }
    std::string judged;
    auto f = Judge(home, log, &judged);
    std::printf("%s", judged.c_str());
    // The engine's peak of a sine at half of full scale.
    EXPECT_GT(f["level"], 15000) << judged;
    EXPECT_LT(f["level"], 17000) << judged;
    EXPECT_EQ(f["dumped_others"], 0) << judged;
    EXPECT_GT(f["table"], 50) << judged;
    EXPECT_GE(f["bar_columns"], 4) << judged;
    EXPECT_NEAR(f["lit_height"], f["table"], 1) << judged;
    EXPECT_EQ(f["bar_bottom"], 118) << "the bar stands on its last row\n" << judged;
    EXPECT_EQ(f["clip_lit"], 0) << judged;
    EXPECT_EQ(f["other_columns"], 0) << "the other meters stay dark\n" << judged;
}

TEST(MeterBridgeScreen, TheSinePlayedBackFromTrackOneLightsMeterOneToItsTableHeight)
{
    morva::test::TempDir home("morva-meters-play");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = headless\n";
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        // No track armed, so none records or hears its input: what the
        // meters show is what the tracks play.
        ASSERT_TRUE(Press(morva, kCtrlX, {"MON=000000 000000"}));
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(DumpAndShoot(morva, home));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(morva::test::Quit(morva));
        log = morva.Output();
    }
    std::string judged;
    auto f = Judge(home, log, &judged);
    std::printf("%s", judged.c_str());
    EXPECT_GT(f["level"], 15000) << judged;
    EXPECT_LT(f["level"], 17000) << judged;
    EXPECT_EQ(f["dumped_others"], 0) << judged;
    EXPECT_GE(f["bar_columns"], 4) << judged;
    EXPECT_NEAR(f["lit_height"], f["table"], 1) << judged;
    EXPECT_EQ(f["bar_bottom"], 118) << judged;
    EXPECT_EQ(f["clip_lit"], 0) << judged;
    EXPECT_EQ(f["other_columns"], 0) << "the other meters stay dark\n" << judged;
}

TEST(MeterBridgeScreen, AFullScaleSquareWaveLightsMeterOnesClipLamp)
{
    morva::test::TempDir home("morva-meters-clip");
    int status = 0;
    const std::string made = Shell(
        "sox -V1 -n -r 48000 -b 24 -c 1 '" + std::string(home / "square.wav") + "' synth 20 square 300 vol 1", &status);
    ASSERT_EQ(status, 0) << made;
    std::ofstream(home / "unit.conf")
        << "card_clock = 4\nscreen = headless\ncard_input = file\ncard_input_file = square.wav\n";
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        ASSERT_TRUE(morva::test::DiskUp(morva)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        // Recording: the armed track's meter reads the input.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(DumpAndShoot(morva, home));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(morva::test::Quit(morva));
        log = morva.Output();
    }
    std::string judged;
    auto f = Judge(home, log, &judged);
    std::printf("%s", judged.c_str());
    EXPECT_EQ(f["level"], 32767) << judged;
    EXPECT_GE(f["bar_columns"], 4) << judged;
    EXPECT_EQ(f["clip_lit"], f["bar_columns"]) << "the clip lamp is lit over the bar's width\n" << judged;
    EXPECT_EQ(f["other_columns"], 0) << judged;
}

}  // namespace
