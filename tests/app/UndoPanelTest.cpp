// Undo, redo, reverse and listen made on the running recorder's front panel,
// judged by what the card plays afterwards: a take of a rising sweep on
// track 1, the marks set while it plays, CUT on every track, then UNDO,
// REDO, REVERSE and LISTEN, each followed by a playback into the card's
// output file, which numpy compares with the input.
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
// other tests a faster clock drops periods ("ERRORS DETECTED"), and the
// judge compares sample for sample.
constexpr int kClockMultiple = 1;
// Frames left out beside each edge: the cut's crossfades (5 ms) and more.
constexpr long long kMargin = 1000;

void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

// The project played from its start to past the take's end, then stopped
// (an undo clears the record marks the take's locate key goes to).
void PlayTake(TerminalSession &morva)
{
    EXPECT_TRUE(Press(morva, kCtrlZ, {"Keyboard: locate to ", "Cue complete"}));
    EXPECT_TRUE(Press(morva, " ", {"Go: FOR"}));
    Roll(5);
    EXPECT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
}

struct TakeRun {
    long long offset, before, beforeOf, whole, wholeOf, cut, cutOf;
};

TEST(UndoPanel, UndoRedoReverseAndListenAsTheCardPlaysThem)
{
    morva::test::TempDir home("morva-undo");
    int status = 0;
    const std::string made = Shell(
        "sox -n -r 48000 -b 24 -c 1 '" + std::string(home / "input.wav") + "' synth 20 sine 100-4000 vol 0.5", &status);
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

        // Three seconds on track 1; MARK IN and MARK OUT half a second apart
        // while it plays back; CUT on ALL.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        Roll(3);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(1);
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN") + " sleep:0.5" + Tap("MARK OUT"), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(Peer(
            morva, pty,
            Tap("CUT") + " 'lcd:CUT:      TRACKS' 'lcd1:ALL    TRACK ARM'" + Tap("ENTER") + " 'notlcd:CUT:'", &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // UNDO names the cut; YES brings the take back whole.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("UNDO") + " 'lcd:UNDO CUT?' 'lcd1:    NO    YES'" + Tap("ENTER") + " 'notlcd:UNDO'", &out))
            << morva.Output();
        PlayTake(morva);

        // REDO names it again; YES cuts the range out again.
        ASSERT_TRUE(Peer(morva, pty, Tap("REDO") + " 'lcd:REDO CUT?'" + Tap("ENTER") + " 'notlcd:REDO'", &out))
            << morva.Output();
        PlayTake(morva);

        // REVERSE turns the clipboard (the cut range) around; LISTEN plays
        // it from the project start, past its end, and STOP closes the page.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("REVERSE") + " sleep:1" + Tap("LISTEN") + " 'lcd1:CLP:' sleep:1.5" + Tap("STOP") +
                             " 'notlcd1:CLP:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;

        // Listen is off: the take plays, as cut.
        PlayTake(morva);
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }
    const long long recIn = LoggedTime(log, "MarkRecIn = ");
    const long long recOut = LoggedTime(log, "MarkRecOut = ");
    const size_t checked = log.find("Checking for valid edit: ");
    ASSERT_NE(checked, std::string::npos) << log;
    const std::string line = log.substr(checked, log.find('\n', checked) - checked);
    const long long in = LoggedTime(line, "in="), outMark = LoggedTime(line, "out=");
    ASSERT_GE(recIn, 0) << log;
    ASSERT_GT(in, recIn + 2 * kMargin) << log;
    ASSERT_GT(outMark, in + 4 * kMargin) << log;
    ASSERT_GT(recOut, outMark + 4 * kMargin) << log;
    EXPECT_NE(log.find("REVERSE: FROM["), std::string::npos) << "the reverse ran";

    const std::string judged = Shell(
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/undo_check.py '" + std::string(home / "input.wav") +
            "' '" + std::string(home / "output.wav") + "' " + std::to_string(recIn) + " " + std::to_string(recOut) +
            " " + std::to_string(in) + " " + std::to_string(outMark) + " " + std::to_string(kMargin),
        &status);
    ASSERT_EQ(status, 0) << judged;
    const std::string times = "rec in " + std::to_string(recIn) + ", rec out " + std::to_string(recOut) + ", in " +
                              std::to_string(in) + ", out " + std::to_string(outMark) + "\n" + judged;
    // The runs from the take's start, in output order (seven numbers
    // each); the last three are the playbacks after the undo, the redo
    // and the listen.
    auto f = Fields(judged);
    const std::vector<long long> &v = f["run"];
    ASSERT_EQ(v.size() % 7, 0u) << times;
    std::vector<TakeRun> runs;
    for (size_t i = 0; i + 7 <= v.size(); i += 7)
        runs.push_back({v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5], v[i + 6]});
    ASSERT_GE(runs.size(), 3u) << times;
    const TakeRun &undone = runs[runs.size() - 3], &redone = runs[runs.size() - 2], &after = runs.back();
    for (const TakeRun *r : {&undone, &redone, &after}) {
        EXPECT_GT(r->beforeOf, 0) << times;
        EXPECT_EQ(r->before, r->beforeOf) << "the take unchanged before IN\n" << times;
    }
    EXPECT_GT(undone.wholeOf, 0) << times;
    EXPECT_EQ(undone.whole, undone.wholeOf) << "after the undo, the take as recorded\n" << times;
    EXPECT_GT(redone.cutOf, 0) << times;
    EXPECT_EQ(redone.cut, redone.cutOf) << "after the redo, the range cut out\n" << times;
    EXPECT_EQ(after.cut, after.cutOf) << "after listening, the project again, cut\n" << times;

    ASSERT_EQ(f["reversed"].size(), 3u) << times;
    EXPECT_GT(f["reversed"][0], redone.offset) << "the reversed clip was heard after the redo\n" << times;
    EXPECT_LT(f["reversed"][0], after.offset) << "and before the last playback\n" << times;
    EXPECT_GT(f["reversed"][2], 0) << times;
    EXPECT_EQ(f["reversed"][1], f["reversed"][2]) << "the cut range backwards\n" << times;
}

}  // namespace
