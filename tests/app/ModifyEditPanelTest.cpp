// A cut modified on the running recorder's front panel, judged by what the
// card plays afterwards: a take of white noise on track 1, the marks set
// while it plays, CUT on ALL, then MODIFY EDIT with a later IN found on the
// IN page by playing on from the old one; the project played from its
// start into the card's output file, which numpy compares with the input.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::LoggedTime;
using morva::test::Press;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

constexpr const char *kCtrlT = "\x14", *kCtrlZ = "\x1a";
// The card clock runs in real time: on a host slowed by the sanitizers and
// other tests a faster clock drops periods, and the judge compares sample
// for sample.
constexpr int kClockMultiple = 1;
// Frames left out beside each edge: the cut's crossfades (5 ms) and more.
constexpr long long kMargin = 1000;

void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

TEST(ModifyEditPanel, AModifiedCutStartsAtTheNewInAndTheEarlierCutIsUndone)
{
    morva::test::TempDir home("morva-modify");
    int status = 0;
    const std::string made = Shell(
        "sox -n -r 48000 -b 24 -c 1 '" + std::string(home / "input.wav") + "' synth 20 whitenoise vol 0.5", &status);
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

        // Four seconds on track 1; MARK IN and MARK OUT about a second
        // apart while it plays back; CUT on ALL.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        Roll(4);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(1);
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN") + " sleep:1" + Tap("MARK OUT"), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(Peer(
            morva, pty,
            Tap("CUT") + " 'lcd:CUT:      TRACKS' 'lcd1:ALL    TRACK ARM'" + Tap("ENTER") + " 'notlcd:CUT:'", &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // MODIFY EDIT: the crossfade kept; on the IN page the transport
        // plays on from the old IN for a while and stops there: the later
        // IN; OUT and the tracks kept.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MODIFY EDIT") + " 'lcd:CUT:       XFADE'" + Tap("ENTER") + " 'lcd:CUT:          IN'" +
                             Tap("PLAY") + " sleep:0.4" + Tap("STOP") + " sleep:0.5" + Tap("ENTER") +
                             " 'lcd:CUT:         OUT'" + Tap("ENTER") + " 'lcd:CUT:      TRACKS'" + Tap("ENTER") +
                             " 'notlcd:CUT:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // Played from the project's start past the take's end.
        ASSERT_TRUE(Press(morva, kCtrlZ, {"Keyboard: locate to ", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(5);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }
    const long long recIn = LoggedTime(log, "MarkRecIn = ");
    const long long recOut = LoggedTime(log, "MarkRecOut = ");
    // The first range checked is the cut's, the last the modify's.
    const size_t first = log.find("Checking for valid edit: ");
    const size_t last = log.rfind("Checking for valid edit: ");
    ASSERT_NE(first, std::string::npos) << log;
    const std::string cutLine = log.substr(first, log.find('\n', first) - first);
    const std::string modifyLine = log.substr(last, log.find('\n', last) - last);
    const long long in = LoggedTime(cutLine, "in="), outMark = LoggedTime(cutLine, "out=");
    const long long newIn = LoggedTime(modifyLine, "in=");
    ASSERT_GE(recIn, 0) << log;
    ASSERT_GT(in, recIn + 2 * kMargin) << log;
    ASSERT_GT(newIn, in + 4 * kMargin) << "the modify's IN later than the cut's\n" << log;
    ASSERT_GT(outMark, newIn + 4 * kMargin) << log;
    EXPECT_EQ(LoggedTime(modifyLine, "out="), outMark) << "OUT kept\n" << log;
    ASSERT_GT(recOut, outMark + 4 * kMargin) << log;

    const std::string judged = Shell(
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/undo_check.py '" + std::string(home / "input.wav") +
            "' '" + std::string(home / "output.wav") + "' " + std::to_string(recIn) + " " + std::to_string(recOut) +
            " " + std::to_string(newIn) + " " + std::to_string(outMark) + " " + std::to_string(kMargin),
        &status);
    ASSERT_EQ(status, 0) << judged;
    const std::string times = "rec in " + std::to_string(recIn) + ", rec out " + std::to_string(recOut) + ", in " +
                              std::to_string(in) + ", new in " + std::to_string(newIn) + ", out " +
                              std::to_string(outMark) + "\n" + judged;
    // The last run is the playback after the modify: the take as recorded
    // up to the new IN (the earlier cut undone), then the take from OUT on.
    auto f = Fields(judged);
    const std::vector<long long> &v = f["run"];
    ASSERT_GE(v.size(), 7u) << times;
    ASSERT_EQ(v.size() % 7, 0u) << times;
    const long long *last7 = &v[v.size() - 7];
    EXPECT_GT(last7[2], 0) << times;
    EXPECT_EQ(last7[1], last7[2]) << "the take unchanged up to the new IN\n" << times;
    EXPECT_GT(last7[6], 0) << times;
    EXPECT_EQ(last7[5], last7[6]) << "the take from OUT on after the new IN\n" << times;
}

}  // namespace
