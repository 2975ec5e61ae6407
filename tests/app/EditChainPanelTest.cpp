// An erase made on the running recorder's front panel, judged by what the
// card plays afterwards: a take of white noise on tracks 1 and 2, the marks
// set while it plays, ERASE on track 1 alone, and the take played again
// into the card's output file, which numpy compares with the input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoggedTime.h"
#include "PanelPeer.h"
#include "ScriptFields.h"
#include "TerminalSession.h"
#include "sim/CardSignals.h"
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
// The card clock runs in real time: on a host slowed by the sanitizers and
// other tests a faster clock may drop periods, and the judge compares
// sample for sample.
constexpr int kClockMultiple = 1;
// Frames left out beside each mark: the erase's crossfades (5 ms) and more.
constexpr long long kMargin = 1000;

void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

TEST(EditChainPanel, EraseOnTrackOneSilencesItBetweenTheMarksOnly)
{
    morva::test::TempDir home("morva-erase");
    int status = 0;
    const std::string made = Shell(
        "sox -n -r 48000 -b 24 -c 2 '" + std::string(home / "input.wav") + "' synth 14 whitenoise vol 0.5", &status);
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

        // Four seconds on tracks 1 and 2.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kF2 + kCtrlR, {"ARM=000003", "Go: FOR"}));
        Roll(4);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));

        // Played back, MARK IN and MARK OUT about half a second apart.
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(1);
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN") + " sleep:0.5" + Tap("MARK OUT"), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));

        // ERASE, TRACK 1 (from ALL: TRACK ARM with track 1 alone), ENTER.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("ERASE") + " 'lcd:ERASE:    TRACKS' 'lcd1:ALL    TRACK ARM'" + Tap("LEFT") +
                             Tap("TRACK 1") + Tap("ENTER") + " 'notlcd:ERASE:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // The take played again from its start, past its end.
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(5);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));

        // The edit menu's COPY opens its track page; MENU/PREV the list.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + morva::test::Taps("DOWN", 6) + " 'lcd1:EDIT MENU'" +
                             Tap("ENTER") + " 'lcd:MAIN/EDIT MENU:'" + morva::test::Taps("DOWN", 4) + " 'lcd1:COPY'" +
                             Tap("ENTER") + " 'lcd:COPY:     TRACKS'" + Tap("MENU/PREV") +
                             " 'lcd:MAIN/EDIT MENU:' 'lcd1:COPY'" + Tap("CANCEL") + " 'notlcd:MAIN/EDIT MENU:'",
                         &out))
            << morva.Output();
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }
    const long long recIn = LoggedTime(log, "MarkRecIn = ");
    // The marks as the track page checked them.
    const size_t checked = log.find("Checking for valid edit: ");
    ASSERT_NE(checked, std::string::npos) << log;
    const std::string line = log.substr(checked, log.find('\n', checked) - checked);
    const long long in = LoggedTime(line, "in=");
    const long long outMark = LoggedTime(line, "out=");
    ASSERT_GE(recIn, 0) << log;
    ASSERT_GT(in, recIn + 2 * kMargin) << log;
    ASSERT_GT(outMark, in + 4 * kMargin) << log;
    const std::string judged = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/erase_check.py '" +
                                         std::string(home / "input.wav") + "' '" + std::string(home / "output.wav") +
                                         "' " + std::to_string(recIn) + " " + std::to_string(in) + " " +
                                         std::to_string(outMark) + " " + std::to_string(kMargin),
                                     &status);
    ASSERT_EQ(status, 0) << judged;
    auto f = Fields(judged);
    ASSERT_EQ(f["offset"].size(), 1u) << judged;
    ASSERT_GE(f["offset"][0], 0) << judged;
    ASSERT_EQ(f["erased"].size(), 2u) << judged;
    EXPECT_GT(f["erased"][1], 0) << judged;
    EXPECT_EQ(f["erased"][0], f["erased"][1]) << "track 1 silent between the marks\n" << judged;
    ASSERT_EQ(f["kept"].size(), 4u) << judged;
    EXPECT_GT(f["kept"][1], 0) << "some of the take before IN\n" << judged;
    EXPECT_GT(f["kept"][3], 0) << "some of the take after OUT\n" << judged;
    EXPECT_EQ(f["kept"][0], f["kept"][1]) << "track 1 the input before IN\n" << judged;
    EXPECT_EQ(f["kept"][2], f["kept"][3]) << "track 1 the input after OUT\n" << judged;
    ASSERT_EQ(f["track2"].size(), 2u) << judged;
    EXPECT_GT(f["track2"][1], 0) << judged;
    EXPECT_EQ(f["track2"][0], f["track2"][1]) << "track 2 untouched\n" << judged;
}

}  // namespace
