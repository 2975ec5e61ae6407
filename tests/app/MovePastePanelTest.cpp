// A paste and a move made on the running recorder's front panel, judged by
// what the card plays afterwards: a take of white noise on tracks 1 and 2,
// the marks set while it plays, then the edit placed against the running
// transport, and the take played again into the card's output file, which
// numpy compares with the input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
// The card clock runs in real time: the judge compares sample for sample.
constexpr int kClockMultiple = 1;
// Frames left out beside each edge: the edits' crossfades (5 ms) and more.
constexpr long long kMargin = 1000;

void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

// The times an edit is judged by, from the program's log.
struct EditTimes {
    long long recIn = -1, recOut = -1, in = -1, out = -1, at = -1;
};

class MovePastePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        int status = 0;
        const std::string made =
            Shell("sox -n -r 48000 -b 24 -c 2 '" + std::string(home / "input.wav") + "' synth 14 whitenoise vol 0.5",
                  &status);
        ASSERT_EQ(status, 0) << made;
        std::ofstream(home / "unit.conf") << "card_clock = " << kClockMultiple
                                          << "\nfront_panel = pty\ncard_input = file\ncard_input_file = input.wav\n"
                                             "card_output_file = output.wav\n";
    }

    // Six seconds on tracks 1 and 2, played back with MARK IN and MARK
    // OUT about half a second apart, stopped after them.
    void TakeWithMarks(TerminalSession &morva, const std::string &pty)
    {
        std::string out;
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps(), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, std::string(kF1) + kF2 + kCtrlR, {"ARM=000003", "Go: FOR"}));
        Roll(6);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(1);
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN") + " sleep:0.5" + Tap("MARK OUT"), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
    }

    // The take played again from its start, past its end, then the program
    // ended; its log.
    std::string PlayAndQuit(TerminalSession &morva)
    {
        EXPECT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        EXPECT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(8);
        EXPECT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        morva.Type(kCtrlC);
        EXPECT_EQ(morva.Wait(), 0) << morva.Output();
        return morva.Output();
    }

    // The marks as the source page checked them and the take's start.
    static EditTimes Times(const std::string &log)
    {
        EditTimes t;
        t.recIn = LoggedTime(log, "MarkRecIn = ");
        t.recOut = LoggedTime(log, "MarkRecOut = ");
        const size_t checked = log.find("Checking for valid edit: ");
        if (checked == std::string::npos)
            return t;
        const std::string line = log.substr(checked, log.find('\n', checked) - checked);
        t.in = LoggedTime(line, "in=");
        t.out = LoggedTime(line, "out=");
        return t;
    }

    // The times checked (the marks after the take's start and apart, the
    // destination after OUT), then the judge's counts; no counts when the
    // times or the last playback are not there.
    std::map<std::string, std::vector<long long>> Judge(const EditTimes &t, const char *kind, const std::string &log)
    {
        const bool usable = t.recIn >= 0 && t.recOut > t.recIn && t.in > t.recIn + 2 * kMargin &&
                            t.out > t.in + 4 * kMargin && t.at > t.out;
        EXPECT_TRUE(usable) << "rec in " << t.recIn << ", in " << t.in << ", out " << t.out << ", at " << t.at << "\n"
                            << log;
        if (!usable)
            return {};
        int status = 0;
        const std::string judged =
            Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/place_check.py '" +
                      std::string(home / "input.wav") + "' '" + std::string(home / "output.wav") + "' " +
                      std::to_string(t.recIn) + " " + std::to_string(t.recOut) + " " + std::to_string(t.in) + " " +
                      std::to_string(t.out) + " " + std::to_string(t.at) + " " + std::to_string(kMargin) + " " + kind,
                  &status);
        EXPECT_EQ(status, 0) << judged;
        judgedText = "rec in " + std::to_string(t.recIn) + ", rec out " + std::to_string(t.recOut) + ", in " +
                     std::to_string(t.in) + ", out " + std::to_string(t.out) + ", at " + std::to_string(t.at) + "\n" +
                     judged;
        auto f = Fields(judged);
        const bool found = f["offset"].size() == 1 && f["offset"][0] >= 0;
        EXPECT_TRUE(found) << "the last playback not found in the output\n" << judged;
        return found ? f : std::map<std::string, std::vector<long long>>();
    }

    // Each count pair of `key` equal, and not empty.
    void ExpectAllEqual(std::map<std::string, std::vector<long long>> &f, const std::string &key, const char *what)
    {
        ASSERT_EQ(f[key].size(), 2u) << judgedText;
        EXPECT_GT(f[key][1], 0) << what << "\n" << judgedText;
        EXPECT_EQ(f[key][0], f[key][1]) << what << "\n" << judgedText;
    }

    morva::test::TempDir home{"morva-place"};
    std::string judgedText;
};

TEST_F(MovePastePanel, PasteAtAPointMarkedDuringPlaybackRepeatsTheCopiedStretch)
{
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        TakeWithMarks(morva, pty);
        std::string out;
        // COPY with ALL (the session's first track page opens on it); then
        // PASTE on the same tracks, overwriting, at a point marked while the
        // transport plays on from the point page.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("COPY") + " 'lcd:COPY:     TRACKS' 'lcd1:ALL    TRACK ARM'" + Tap("ENTER") +
                             " 'notlcd:COPY:'" + Tap("PASTE") + " 'lcd:PASTE: TO TRACKS' 'lcd1:SAME       OTHER'" +
                             Tap("ENTER") + " 'lcd:PASTE:      MODE'" + Tap("RIGHT") + Tap("ENTER") +
                             " 'lcd:PASTE:        TO'" + Tap("PLAY") + " sleep:1" + Tap("MARK IN") +
                             " 'lcd:PASTE: 01 POINT'" + Tap("ENTER") + " 'notlcd:PASTE:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;
        // PREROLL shows the project's times; CANCEL leaves them.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("PREROLL") + " 'lcd:PRE ROLL: 02 sec' 'lcd1:POST ROLL:02 sec'" + Tap("CANCEL") +
                             " 'notlcd:PRE ROLL:'",
                         &out))
            << morva.Output();
        log = PlayAndQuit(morva);
    }
    EditTimes t = Times(log);
    // The point as the page marked it is where the controller laid the
    // clipboard, and the judge reads the audio from there.
    const long long marked = LoggedTime(log, "AddPoint 01: point=");
    EXPECT_GE(marked, 0) << log;
    EXPECT_EQ(LoggedTime(log, "PASTE 00H: IN="), marked);
    t.at = marked;
    auto f = Judge(t, "paste", log);
    ExpectAllEqual(f, "landed1", "channel 1 holds the copied stretch from the paste point");
    ExpectAllEqual(f, "landed2", "channel 2 holds the copied stretch from the paste point");
    ExpectAllEqual(f, "before1", "channel 1 unchanged before the paste point");
    ExpectAllEqual(f, "before2", "channel 2 unchanged before the paste point");
}

TEST_F(MovePastePanel, MoveOfTrackOneOntoTrackTwoLeavesTrackOneSilentThere)
{
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        TakeWithMarks(morva, pty);
        std::string out;
        // MOVE, TRACK 1 (TRACK ARM), OTHER with TRACK 2, OVERWRITE; MARK IN
        // during playback places the range and runs the move.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MOVE") + " 'lcd:MOVE:FROM TRACKS'" + Tap("LEFT") + Tap("TRACK 1") + Tap("ENTER") +
                             " 'lcd:MOVE:  TO TRACKS'" + Tap("TRACK 2") + Tap("ENTER") + " 'lcd:MOVE:       MODE'" +
                             Tap("RIGHT") + Tap("ENTER") + " 'lcd:MOVE:         TO'" + Tap("PLAY") + " sleep:1" +
                             Tap("MARK IN") + " 'notlcd:MOVE:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;
        log = PlayAndQuit(morva);
    }
    EditTimes t = Times(log);
    const size_t moved = log.find("MOVE: FROM[");
    ASSERT_NE(moved, std::string::npos) << log;
    const size_t to = log.find("TO[", moved);
    ASSERT_NE(to, std::string::npos) << log;
    t.at = LoggedTime(log.substr(to, log.find('\n', to) - to), "ST=");
    auto f = Judge(t, "move", log);
    ExpectAllEqual(f, "landed1", "channel 1 silent over the moved range");
    ExpectAllEqual(f, "landed2", "channel 2 holds track 1's range at the destination");
    ExpectAllEqual(f, "before1", "channel 1 unchanged before IN");
    ExpectAllEqual(f, "before2", "channel 2 unchanged before the destination");
}

}  // namespace
