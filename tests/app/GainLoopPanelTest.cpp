// A gain change and a loop made on the running recorder's front panel,
// judged by what the card plays afterwards: a take of a 1 kHz sine on track
// 1 and noise on track 2, the marks set while it plays, GAIN/FADE at -6 dB
// on track 1 and a loop of two repeats overwriting track 2, then the take
// played again into the card's output file, where numpy measures track 1's
// level and finds track 2's marked stretch repeated after OUT.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LoggedTime.h"
#include "PanelPeer.h"
#include "ScriptFields.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::Fields;
using morva::test::kCtrlC;
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::LoggedTime;
using morva::test::Press;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

constexpr const char *kF2 = "\x1bOQ", *kCtrlT = "\x14";
// The card clock runs four times faster than real time: levels do not move
// with a dropped period, and the loop's windows are looked for near their
// place.
constexpr int kClockMultiple = 4;
// Frames left out beside each mark (the edits' crossfades and a dropped
// period or two), and the judged windows.
constexpr long long kMargin = 4800, kWindow = 4096;

void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

TEST(GainLoopPanel, GainOnTrackOneIsSixDecibelsDownAndTrackTwoLoopsTwice)
{
    morva::test::TempDir home("morva-gain");
    int status = 0;
    // A pure 1 kHz sine repeats every 48 frames, so no judge could tell a
    // repeated stretch from the original: track 2 hears noise.
    const std::string made = Shell("sox -n -r 48000 -b 24 -c 2 '" + std::string(home / "input.wav") +
                                       "' synth 14 sine 1000 whitenoise vol 0.5",
                                   &status);
    ASSERT_EQ(status, 0) << made;
    std::ofstream(home / "unit.conf") << "card_clock = " << kClockMultiple
                                      << "\nfront_panel = pty\ncard_input = file\ncard_input_file = input.wav\n"
                                         "card_output_file = output.wav\n";
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string out;
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps(), &out)) << morva.Output();

        // Six seconds on tracks 1 and 2.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kF2 + kCtrlR, {"ARM=000003", "Go: FOR"}));
        Roll(6);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));

        // Played back, MARK IN and MARK OUT about two seconds apart.
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(1);
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN") + " sleep:0.5" + Tap("MARK OUT"), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));

        // GAIN/FADE, TRACK 1, -6.00 on the start page, ENTER twice.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("GAIN/FADE") + " 'lcd:GAIN/FADE:TRACKS' 'lcd1:ALL    TRACK ARM'" + Tap("LEFT") +
                             Tap("TRACK 1") + Tap("ENTER") + " 'lcd:GAIN CHANGE/FADE' 'lcd1:START:   0.00 dB'" +
                             Tap("-") + Tap("6") + Tap("0") + Tap("0") + " 'lcd1:START:  -6.00 dB'" + Tap("ENTER") +
                             " 'lcd1:END:    -6.00 dB'" + Tap("ENTER") + " 'notlcd:GAIN CHANGE/FADE'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // "LOOP" from the edit menu, TRACK 2, OVERWRITE, two repeats.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + morva::test::Taps("DOWN", 6) + " 'lcd1:EDIT MENU'" +
                             Tap("ENTER") + " 'lcd:MAIN/EDIT MENU:'" + morva::test::Taps("DOWN", 8) + " 'lcd1:LOOP'" +
                             Tap("ENTER") + " 'lcd:LOOP:     TRACKS'" + Tap("LEFT") + Tap("TRACK 2") + Tap("ENTER") +
                             " 'lcd:LOOP:       MODE'" + Tap("RIGHT") + Tap("ENTER") + " 'lcd:LOOP:      COUNT'" +
                             Tap("2") + " 'lcd1:     2 REPEATS'" + Tap("ENTER") + " 'notlcd:LOOP:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // The take played again from its start, past the loop's end.
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(10);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        morva.Type(kCtrlC);
        EXPECT_EQ(morva.Wait(), 0) << morva.Output();
        log = morva.Output();
    }
    // The marks as the gain's track page checked them.
    const size_t checked = log.find("Checking for valid edit: ");
    ASSERT_NE(checked, std::string::npos) << log;
    const std::string line = log.substr(checked, log.find('\n', checked) - checked);
    const long long in = LoggedTime(line, "in="), outMark = LoggedTime(line, "out=");
    const long long recIn = LoggedTime(log, "MarkRecIn = ");
    ASSERT_GE(recIn, 0) << log;
    ASSERT_GT(in, recIn + 24000 + 4 * kMargin) << line;
    ASSERT_GT(outMark, in + 4 * kMargin + 2 * kWindow) << line;
    const std::string judged = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/gain_loop_check.py '" +
                                         std::string(home / "input.wav") + "' '" + std::string(home / "output.wav") +
                                         "' " + std::to_string(in) + " " + std::to_string(outMark) + " " +
                                         std::to_string(kMargin) + " " + std::to_string(kWindow),
                                     &status);
    ASSERT_EQ(status, 0) << judged;
    auto f = Fields(judged);
    ASSERT_EQ(f["offset"].size(), 1u) << judged;
    ASSERT_GE(f["offset"][0], 0) << "the last playback not found\n" << judged;
    // -6.00 dB is an amplitude of 0.5012; within 1 %.
    ASSERT_EQ(f["gain"].size(), 1u) << judged;
    EXPECT_NEAR(double(f["gain"][0]), 5012.0, 50.0) << "track 1 between the marks\n" << judged;
    EXPECT_NEAR(double(f["before"][0]), 10000.0, 100.0) << "track 1 before IN\n" << judged;
    EXPECT_NEAR(double(f["after"][0]), 10000.0, 100.0) << "track 1 after OUT\n" << judged;
    ASSERT_EQ(f["track2"].size(), 2u) << judged;
    EXPECT_EQ(f["track2"][0], f["track2"][1]) << "track 2 unchanged between the marks\n" << judged;
    ASSERT_EQ(f["loops"].size(), 4u) << judged;
    EXPECT_EQ(f["loops"][0], f["loops"][1]) << "the first repeat after OUT\n" << judged;
    EXPECT_EQ(f["loops"][2], f["loops"][3]) << "the second repeat\n" << judged;
    ASSERT_EQ(f["kept"].size(), 2u) << judged;
    EXPECT_EQ(f["kept"][0], f["kept"][1]) << "track 2 before IN\n" << judged;
}

}  // namespace
