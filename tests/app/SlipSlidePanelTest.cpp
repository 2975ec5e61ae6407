// A slip and a slide made on the running recorder's front panel, judged by
// what the card plays afterwards: a take of two different noises on tracks
// 1 and 2, one track moved in time from the panel, then the take played
// again into the card's output file, where numpy's cross-correlation finds
// how far each channel lies from what the input heard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
// The card clock runs four times faster than real time: the judge finds
// places by correlation over short windows, which a dropped period beside
// them does not move.
constexpr int kClockMultiple = 4;
constexpr long long kRate = 48000;
constexpr long long kWindow = 4096;
// Windows judged, an eighth of a second apart: the delay most agree on
// counts (a period the fast card dropped moves a window that straddles it).
constexpr long long kWindows = 7, kStep = kRate / 8;

void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

class SlipSlidePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        int status = 0;
        const std::string made = Shell("sox -n -r 48000 -b 24 -c 2 '" + std::string(home / "input.wav") +
                                           "' synth 14 whitenoise pinknoise vol 0.5",
                                       &status);
        ASSERT_EQ(status, 0) << made;
        std::ofstream(home / "unit.conf") << "card_clock = " << kClockMultiple
                                          << "\nfront_panel = pty\ncard_input = file\ncard_input_file = input.wav\n"
                                             "card_output_file = output.wav\n";
    }

    // Six seconds on tracks 1 and 2 from the keyboard.
    void Take(TerminalSession &morva, const std::string &pty)
    {
        std::string out;
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps(), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, std::string(kF1) + kF2 + kCtrlR, {"ARM=000003", "Go: FOR"}));
        Roll(6);
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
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

    // The judge's fields for channel `ch` at song time `at`, channel `ref`
    // left in place; the output file kept under `name` for a report.
    std::map<std::string, std::vector<long long>> Judge(int ref, int ch, long long at, const std::string &name)
    {
        std::filesystem::copy_file(home / "output.wav", home / name, std::filesystem::copy_options::overwrite_existing);
        int status = 0;
        judged = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/slip_check.py '" +
                           std::string(home / "input.wav") + "' '" + std::string(home / name) + "' " +
                           std::to_string(ref) + " " + std::to_string(ch) + " " + std::to_string(at) + " " +
                           std::to_string(kWindow) + " " + std::to_string(kWindows) + " " + std::to_string(kStep),
                       &status);
        EXPECT_EQ(status, 0) << judged;
        auto f = Fields(judged);
        EXPECT_EQ(f["offset"].size(), 1u) << judged;
        EXPECT_GE(f["offset"].empty() ? -1 : f["offset"][0], 0) << "the last playback not found\n" << judged;
        EXPECT_EQ(f["equal"], (std::vector<long long>{kWindow, kWindow})) << "sample for sample\n" << judged;
        EXPECT_GT(f["agree"].empty() ? 0 : f["agree"][0], kWindows / 2) << "most windows agree\n" << judged;
        return f;
    }
    long long Delay(std::map<std::string, std::vector<long long>> &f) const
    {
        return f["delay"].size() == 1 ? f["delay"][0] : -1;
    }

    morva::test::TempDir home{"morva-slip"};
    std::string judged;
};

// The engine's slip of a track mask, as it logs it: the sample count.
long long EngineSlip(const std::string &log, const std::string &mask)
{
    const std::string key = "Slip: mask=" + mask + " sampleCount=";
    const size_t at = log.rfind(key);
    if (at == std::string::npos)
        return -1;
    return (long long)std::stoul(log.substr(at + key.size(), 8), nullptr, 16);
}

// The LCD line 1 the panel peer last settled on, in its output.
std::string LastLine1(const std::string &output)
{
    const size_t at = output.rfind("lcd: |");
    if (at == std::string::npos)
        return {};
    const size_t second = output.find('|', at + 6) + 1;
    return output.substr(second, output.find('|', second) - second);
}

// The slip page's steps that show track 1's stored slip on line 1, then
// leave the page without a change.
std::string ShowTrackOneSlip()
{
    return Tap("SLIP") + " 'lcd:SLIP:' 'lcd1:SELECT A TRACK  '" + Tap("TRACK 1") + " 'lcd1:T01:'" + Tap("SLIP") +
           " 'notlcd:SLIP:'";
}

TEST_F(SlipSlidePanel, SlipOfTrackOneMovesItAgainstTrackTwoAndIsReadBackAfterARestart)
{
    std::string log, shown;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        Take(morva, pty);
        // SLIP, TRACK 1, a time of one frame, ENTER: track 1 slipped and
        // kept; SLIP again leaves the page.
        std::string out;
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("SLIP") + " 'lcd:SLIP:' 'lcd1:SELECT A TRACK  '" + Tap("TRACK 1") + " 'lcd1:T01:+'" +
                             Tap("1") + " 'lcd1:T01: '" + Tap("ENTER") + " 'lcd1:SELECT A TRACK  '" + Tap("SLIP") +
                             " 'notlcd:SLIP:'",
                         &out))
            << morva.Output();
        ASSERT_TRUE(Peer(morva, pty, ShowTrackOneSlip(), &out)) << morva.Output();
        shown = LastLine1(out.substr(0, out.rfind("lcd: |")));
        log = PlayAndQuit(morva);
    }
    const long long recIn = LoggedTime(log, "MarkRecIn = ");
    ASSERT_GE(recIn, 0) << log;
    const long long slip = EngineSlip(log, "000000 000001");
    ASSERT_GT(slip, 0) << log;
    EXPECT_EQ(shown.substr(0, 5), "T01:+") << shown;
    // Two seconds into the take, track 2 ties the output to song time:
    // track 1 sounds the slip earlier than it was recorded (a positive slip
    // plays the track ahead), and against track 1 track 2 the slip later.
    const long long at = recIn + 2 * kRate;
    auto first = Judge(2, 1, at, "played1.wav");
    EXPECT_EQ(Delay(first), -slip) << judged;
    auto other = Judge(1, 2, at, "played1.wav");
    EXPECT_EQ(Delay(other), slip) << judged;

    // Started again: the saved project is read back with the slip, which
    // the page shows as it did before and the engine is handed at once:
    // played again, track 1 sounds exactly as far ahead as before.
    std::string again;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        ASSERT_TRUE(morva::test::StartupDone(morva));
        std::string out;
        ASSERT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps(), &out)) << morva.Output();
        ASSERT_TRUE(Peer(morva, pty, ShowTrackOneSlip(), &out)) << morva.Output();
        EXPECT_EQ(LastLine1(out.substr(0, out.rfind("lcd: |"))), shown);
        again = PlayAndQuit(morva);
    }
    EXPECT_EQ(EngineSlip(again, "000000 000001"), slip) << again;
    // Track 2 ties this run's output to song time (its own output file
    // holds no record pass): track 1 sounds the slip earlier.
    auto restarted = Judge(2, 1, at, "played2.wav");
    EXPECT_EQ(Delay(restarted), -slip) << judged;
}

TEST_F(SlipSlidePanel, SlideOfTrackTwoMovesTheMarkedRangeByTheTypedMilliseconds)
{
    // The slide time typed in milliseconds.
    morva::test::WritePreferences(home.Path(), {{"SlideUnits", "00000000"}});
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        Take(morva, pty);
        std::string out;
        // The marks about two seconds apart while the take plays.
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(1);
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN") + " sleep:0.5" + Tap("MARK OUT"), &out)) << morva.Output();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        // "/SLIP" on the option line; SLIDE offers EDIT; TRACK ARM with
        // track 2; 100 ms typed; ENTER slides.
        const size_t before = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, morva::test::OptionLineSteps("SLIP"), &out));
        ASSERT_TRUE(morva.WaitFor("ParseOption: '/SLIP'", before)) << morva.Output().substr(before);
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("SLIDE") + " 'lcd:SLIDE:' 'lcd1:EDIT   REAL-TIME'" + Tap("ENTER") +
                             " 'lcd:SLIDE:    TRACKS'" + Tap("LEFT") + Tap("TRACK 2") + Tap("ENTER") +
                             " 'lcd:SLIDE:      TIME' 'lcd1:   +0000 MSEC'" + Tap("1") + Tap("0") + Tap("0") +
                             " 'lcd1:   +0100 MSEC'" + Tap("ENTER") + " 'notlcd:SLIDE:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "NO DISK SPACE") << out;
        log = PlayAndQuit(morva);
    }
    const size_t checked = log.find("Checking for valid edit: ");
    ASSERT_NE(checked, std::string::npos) << log;
    const std::string line = log.substr(checked, log.find('\n', checked) - checked);
    const long long in = LoggedTime(line, "in="), out = LoggedTime(line, "out=");
    const long long span = (kWindows - 1) * kStep + kWindow;
    ASSERT_GT(out - in, span + 2 * kWindow) << line;
    const long long slide = 100 * kRate / 1000;
    // The middle of the slid range: track 2 plays there what it heard the
    // slide earlier; track 1 stays.
    const long long at = in + slide + (out - in - span) / 2;
    auto moved = Judge(1, 2, at, "slid.wav");
    EXPECT_EQ(Delay(moved), slide) << judged;
    auto kept = Judge(2, 1, in - span - kWindow, "slid.wav");
    EXPECT_EQ(Delay(kept), 0) << judged;
}

}  // namespace
