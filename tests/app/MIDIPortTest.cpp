// The MIDI line of `make run` (unit.conf midi_port = pty): a python peer
// sends 25 fps time code built by mido on the pseudo-terminal the log
// names, and the debug status key reads back the last time decoded; a
// machine-control message reaches the receiver's recogniser. Machine
// control switched on from the panel's menus drives the transport, and
// the time code the recorder sends while it plays, rebuilt by mido's
// parser, follows its position.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::TerminalSession;

std::string MidiPath(TerminalSession &morva)
{
    const std::string announce = "MIDI: MIDI port on ";
    if (!morva.WaitFor(announce))
        return {};
    const size_t at = morva.Output().find(announce) + announce.size();
    return morva.Output().substr(at, morva.Output().find_first_of("\r\n", at) - at);
}

// A new home whose unit.conf puts the panel and the MIDI line on
// pseudo-terminals, the cards' clock as given.
void WriteConf(morva::test::TempDir &home, const std::string &clock)
{
    std::ofstream(home / "unit.conf") << "card_clock = " << clock << "\nfront_panel = pty\nmidi_port = pty\n";
}

// The peers of the started recorder's MIDI and panel terminals (the
// scripts with the terminals' paths, steps to follow), once both are named
// and the disk is up.
::testing::AssertionResult Peers(TerminalSession &morva, std::string *midiPeer, std::string *panelPeer)
{
    if (!morva.Started())
        return ::testing::AssertionFailure() << "not started";
    const std::string midi = MidiPath(morva);
    const std::string panel = morva::test::PanelPath(morva);
    if (midi.rfind("/dev/pts/", 0) != 0 || panel.rfind("/dev/pts/", 0) != 0)
        return ::testing::AssertionFailure() << morva.Output();
    *midiPeer = MORVA_SOURCE_DIR "/tests/app/scripts/midi_peer.py " + midi;
    *panelPeer = MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + panel;
    return ::testing::AssertionSuccess();
}

TEST(MIDIPort, TimeCodeFromAPeerIsReadBackByTheDebugStatus)
{
    morva::test::TempDir home;
    WriteConf(home, "4");
    TerminalSession morva(home.Path());
    std::string midiPeer, panelPeer;
    ASSERT_TRUE(Peers(morva, &midiPeer, &panelPeer));

    std::string out;
    // The sync debug key: every byte and each System Exclusive message's
    // header are logged.
    ASSERT_TRUE(morva::test::RunPeer(morva, panelPeer + " 'send:press SYNC DEBUG' 'send:release SYNC DEBUG'", &out));
    ASSERT_TRUE(morva::test::RunPeer(morva, midiPeer + " mmc:01 mtc:1:2:3:0:20", &out));
    ASSERT_NE(out.find("last 01:02:04:13"), std::string::npos) << out;
    ASSERT_TRUE(morva.WaitFor("DeviceID = 7f (Pref = 7f, Broadcast = 7f), SubID = 06")) << morva.Output();
    const size_t before = morva.Output().size();
    ASSERT_TRUE(morva::test::RunPeer(morva, panelPeer + " 'send:press TASK STATUS' 'send:release TASK STATUS'", &out));
    EXPECT_TRUE(morva.WaitFor("MTC in: 01:02:04:13", before)) << morva.Output().substr(before);

    ASSERT_TRUE(Quit(morva));
}

using morva::test::Tap;
using morva::test::Taps;

// The value after `key` on the last line of `text` that holds it.
std::string After(const std::string &text, const std::string &key, size_t from = 0)
{
    const size_t at = text.rfind(key);
    if (at == std::string::npos || at < from)
        return {};
    const size_t start = at + key.size();
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// On a new unit, past the start-up check: the menus choose MMC as the
// machine-control type (SYNC MENU, MACHINE CONTROL, SELECT TYPE) and
// switch it on (ENABLE/DISABLE: YES); the confirmation has closed. The
// lists keep their places: the sync menu is left on MACHINE CONTROL.
::testing::AssertionResult SwitchOnMMC(TerminalSession &morva, const std::string &panelPeer)
{
    std::string out;
    if (::testing::AssertionResult done = morva::test::StartupDone(morva); !done)
        return done;
    if (!morva::test::RunPeer(morva, panelPeer + " " + morva::test::PassSystemCheckSteps(), &out))
        return ::testing::AssertionFailure() << out;
    if (!morva::test::RunPeer(morva,
                              panelPeer + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Taps("DOWN", 2) + Tap("ENTER") +
                                  " 'lcd:MAIN/SYNC MENU:'" + Taps("DOWN", 3) + Tap("ENTER") +
                                  " 'lcd:MACHINE CONTROL:'" + Tap("DOWN") + Tap("ENTER") + " 'lcd:MACH CTRL TYPE:'" +
                                  Tap("RIGHT") + Tap("ENTER") + " 'notlcd:MACH CTRL TYPE:'",
                              &out))
        return ::testing::AssertionFailure() << out;
    const size_t mark = morva.Output().size();
    if (!morva::test::RunPeer(morva,
                              panelPeer + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("ENTER") +
                                  " 'lcd:MAIN/SYNC MENU:'" + Tap("ENTER") + " 'lcd:MACHINE CONTROL:'" + Tap("UP") +
                                  Tap("ENTER") + " 'lcd:ENABLE MMC?'" + Tap("ENTER") +
                                  " 'lcd:MMC CONTROL' 'lcd1:MODE ENABLED' 'notlcd:MMC CONTROL'",
                              &out))
        return ::testing::AssertionFailure() << out;
    if (!morva.WaitFor("Starting MMC", mark))
        return ::testing::AssertionFailure() << morva.Output().substr(mark);
    return ::testing::AssertionSuccess();
}

struct Mtc {
    std::vector<std::string> times;  // "HH:MM:SS:FF", in order
    std::vector<std::string> directions;
    std::string rates;
    std::vector<std::string> steps;
    // Per time: when the peer's read before the one that brought its first
    // piece returned, and when that read returned (ms).
    std::vector<long> beforeMs, firstMs;
};

Mtc ReadMtc(const std::string &out)
{
    Mtc m;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "mtc") {
            std::string time, direction;
            words >> time >> direction;
            m.times.push_back(time);
            m.directions.push_back(direction);
        } else if (kind == "mtc_rates") {
            std::getline(words, m.rates);
        } else if (kind == "mtc_steps") {
            std::string step;
            while (words >> step)
                m.steps.push_back(step);
        } else if (kind == "mtc_at") {
            long before = 0, first = 0;
            char slash = 0;
            while (words >> before >> slash >> first) {
                m.beforeMs.push_back(before);
                m.firstMs.push_back(first);
            }
        }
    }
    return m;
}

// The steps of a playing time code output, from time `from` on. The
// output follows the transport's time, which a loaded host can hold back:
// the transport then repeats a time and catches up, and a sender held back
// sends a time it set before and skips forward in the next. What holds all
// the same: the code never goes back; it never gets further from an earlier
// time than real time allows (the peer's reads bound it from above), with
// two frames to spare against the earlier time that allows the most (one
// sent late makes the times after it look fast) and kMostLag more against
// time `from` (so a sender that runs fast cannot drift) (a time is set once a frame, and a late simulated
// interrupt gives one more); and it never falls more than kMostLag frames
// behind the pace of its quarter frames, eight a run and two frames a run,
// more the frames of real time this reader itself was held before the read
// that brought the time: a host that holds the reader for a while holds the
// recorder's transport too, whose time then repeats in runs the reader gets
// together once it runs again. A sender paced at another rate than its
// code, or one whose time stands still, breaks these bounds within a read
// (a reader that runs gets each run as it comes, a frame or two apart).
constexpr int kMostLag = 6;

::testing::AssertionResult PaceHolds(const Mtc &m, size_t from, int fps)
{
    if (m.firstMs.size() != m.steps.size() + 1)
        return ::testing::AssertionFailure() << "no read times for every time";
    int lag = 0;
    long frames = 0;
    // The earlier time that allows the most: its frames since `from` less
    // the frames real time gave until the read before it (frame x 1000 units).
    size_t ref = from;
    long refLead = -m.beforeMs[from] * fps;
    for (size_t i = from; i < m.steps.size(); ++i) {
        const int step = std::stoi(m.steps[i]);
        if (step < 0)
            return ::testing::AssertionFailure() << "step " << i + 1 << " goes back " << -step << " frames";
        frames += step;
        if (frames * 1000 - m.firstMs[i + 1] * fps > refLead + 2000) {
            long refFrames = 0;
            for (size_t k = from; k < ref; ++k)
                refFrames += std::stoi(m.steps[k]);
            return ::testing::AssertionFailure()
                   << "time " << i + 2 << " is " << frames - refFrames << " frames on from time " << ref + 1 << ", "
                   << m.firstMs[i + 1] - m.beforeMs[ref] << " ms after it";
        }
        if (const long elapsedMs = m.firstMs[i + 1] - m.beforeMs[from]; frames > elapsedMs * fps / 1000 + 2 + kMostLag)
            return ::testing::AssertionFailure() << "time " << i + 2 << " is " << frames << " frames on from time "
                                                 << from + 1 << ", " << elapsedMs << " ms after it";
        if (const long lead = frames * 1000 - m.beforeMs[i + 1] * fps; lead > refLead) {
            refLead = lead;
            ref = i + 1;
        }
        lag = std::max(0, lag + 2 - step);
        const long heldFrames = (m.firstMs[i + 1] - m.beforeMs[i + 1]) * fps / 1000;
        if (lag > kMostLag + heldFrames)
            return ::testing::AssertionFailure() << "step " << i + 1 << " falls " << lag
                                                 << " frames behind, the reader held " << heldFrames << " frames";
    }
    return ::testing::AssertionSuccess();
}

// 30 frames a second, no drop: frames since midnight.
long FramesAt30(const std::string &time)
{
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(time.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4)
        return -1;
    return ((h * 60L + m) * 60 + s) * 30 + f;
}

// Machine control is off on a new unit; the menus switch it on (SYNC MENU,
// MACHINE CONTROL, SELECT TYPE: MMC, then ENABLE/DISABLE: YES), and a
// python peer's Locate to 00:01:00:00 and Play, built by mido, then move
// the transport. While it plays the recorder's time code output, read back
// through mido's parser, runs on from the locate point two frames a cycle;
// stopped, it holds the stop position, which the debug status line gives
// in samples. The switch is kept in the unit's preferences.
TEST(MIDIPort, MachineControlSwitchedOnInTheMenusDrivesTheTransportAndTimeCodeFollows)
{
    morva::test::TempDir home;
    WriteConf(home, "realtime");
    TerminalSession morva(home.Path());
    std::string midiPeer, panelPeer;
    ASSERT_TRUE(Peers(morva, &midiPeer, &panelPeer));

    std::string out;
    ASSERT_TRUE(SwitchOnMMC(morva, panelPeer));

    // Locate and play from the peer; the sync debug key logs each command's
    // answer.
    ASSERT_TRUE(morva::test::RunPeer(morva, panelPeer + " 'send:press SYNC DEBUG' 'send:release SYNC DEBUG'", &out));
    size_t mark = morva.Output().size();
    ASSERT_TRUE(morva::test::RunPeer(morva, midiPeer + " drain mmc:4406012001000000 mmc:02 read:3", &out)) << out;
    ASSERT_TRUE(morva.WaitFor("MMC Locate to ", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor("MMC Play returns 0", mark)) << morva.Output().substr(mark);
    const long long located = std::stoll(After(morva.Output(), "MMC Locate to ", mark), nullptr, 16);
    const Mtc playing = ReadMtc(out);
    EXPECT_EQ(playing.rates, " 3") << "30 frames a second, the project's rate\n" << out;
    for (const std::string &d : playing.directions)
        EXPECT_EQ(d, "fwd");
    // Stopped, the output holds the time of the position (the stopped
    // time, then the locate point); then it runs from just past the locate
    // point, two frames a cycle once the first two cycles of the start are
    // out (the engine's start and the controller's frame update both set
    // the first times).
    size_t run = 0;
    while (run < playing.times.size() && FramesAt30(playing.times[run]) <= FramesAt30("00:01:00:00"))
        ++run;
    ASSERT_GT(run, 0u) << out;
    // A play that follows the locate within one cycle (the peer sends both
    // at once; on a loaded host the engine may have started before the
    // stopped output's next cycle) leaves the stopped time before the
    // locate as the last one held.
    EXPECT_TRUE(playing.times[run - 1] == "00:01:00:00" || (run == 1 && playing.times[0] == "00:00:00:00"))
        << "the locate point, stopped\n"
        << out;
    ASSERT_GE(playing.times.size(), run + 20) << out;
    const long first = FramesAt30(playing.times[run]) - FramesAt30("00:01:00:00");
    EXPECT_GE(first, 1) << out;
    EXPECT_LE(first, 4) << out;
    // Each cycle's time is the controller's position of the moment (it
    // sets the next time every frame): two frames on from the last, as
    // PaceHolds judges it.
    EXPECT_TRUE(PaceHolds(playing, run + 2, 30)) << out;

    // Stopped: the output holds the stop position.
    mark = morva.Output().size();
    ASSERT_TRUE(morva::test::RunPeer(morva, midiPeer + " mmc:01 wait:0.5 drain read:1", &out)) << out;
    ASSERT_TRUE(morva.WaitFor("MMC Stop returns 0", mark)) << morva.Output().substr(mark);
    const Mtc stopped = ReadMtc(out);
    ASSERT_GE(stopped.times.size(), 4u) << out;
    for (size_t i = stopped.steps.size() - 3; i < stopped.steps.size(); ++i)
        EXPECT_EQ(stopped.steps[i], "0") << out;
    mark = morva.Output().size();
    ASSERT_TRUE(morva::test::RunPeer(morva, panelPeer + " 'send:press TASK STATUS' 'send:release TASK STATUS'", &out));
    ASSERT_TRUE(morva.WaitFor("Current sample: ", mark)) << morva.Output().substr(mark);
    const long long current = std::stoll(After(morva.Output(), "Current sample: ", mark), nullptr, 16);
    const double framesFromLocate = double(current - located) / (48000.0 / 30.0);
    const long mtcFromLocate = FramesAt30(stopped.times.back()) - FramesAt30("00:01:00:00");
    EXPECT_GT(framesFromLocate, 30) << "it played for a while";
    EXPECT_NEAR(double(mtcFromLocate), framesFromLocate, 1.0) << out;

    // Played in reverse (Ctrl-W winds back, Space plays that way): each
    // cycle runs backward, pieces 7 down to 0, two frames back from the
    // last; the pace is judged as forward, on the times mirrored.
    mark = morva.Output().size();
    morva.Type("\x17 ");
    ASSERT_TRUE(morva.WaitFor("Go: REV", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(morva::test::RunPeer(morva, midiPeer + " wait:0.3 drain read:2 mmc:01", &out)) << out;
    const Mtc reverse = ReadMtc(out);
    ASSERT_GE(reverse.times.size(), 12u) << out;
    for (size_t i = 2; i < reverse.times.size(); ++i)
        EXPECT_EQ(reverse.directions[i], "rev") << "time " << i + 1 << " of\n" << out;
    Mtc mirrored = reverse;
    for (std::string &step : mirrored.steps)
        step = std::to_string(-std::stoi(step));
    EXPECT_TRUE(PaceHolds(mirrored, 2, 30)) << out;

    ASSERT_TRUE(Quit(morva));
    // The switch was stored with the preferences.
    std::ifstream prefs(home / "home/morva/PREFS.TXT");
    std::stringstream text;
    text << prefs.rdbuf();
    EXPECT_NE(text.str().find("MMCEnableFlag=00000001"), std::string::npos) << text.str();
}

// The rate chosen on the TC RATE page (SYNC MENU, TC SETTINGS) holds on
// the time code output while the recorder plays, as mido's parser reads
// it: at 25 fps every run carries rate code 1, frames stay below 25 and
// each time is two frames on from the last; at 30 drop frame every run
// carries code 2, and the run over the minute skips the dropped numbers
// (00:00:59:28 is followed by 00:01:00:02, two frames on).
TEST(MIDIPort, TheRateChosenOnThePanelHoldsOnTheTimeCodeOutput)
{
    morva::test::TempDir home;
    WriteConf(home, "realtime");
    TerminalSession morva(home.Path());
    std::string midiPeer, panelPeer;
    ASSERT_TRUE(Peers(morva, &midiPeer, &panelPeer));
    ASSERT_TRUE(SwitchOnMMC(morva, panelPeer));

    const struct {
        const char *name;
        std::string toRate;  // from the sync menu left on MACHINE CONTROL or TC SETTINGS
        std::string choose;  // on the rate page, from the rate before
        const char *rateCode;
        int fps;
    } rows[] = {
        // The page opens on 30ND (the new project's 30 fps); UP twice is
        // 24, RIGHT 25.
        {"25", Taps("UP", 3) + Tap("ENTER") + " 'lcd:TC SETTINGS:'" + Tap("DOWN"), Taps("UP", 2) + Tap("RIGHT"), " 1",
         25},
        // From 25, DOWN twice is 30DF.
        {"30 drop", Tap("ENTER") + " 'lcd:TC SETTINGS:'", Taps("DOWN", 2), " 2", 30},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string out;
        ASSERT_TRUE(morva::test::RunPeer(morva,
                                         panelPeer + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("ENTER") +
                                             " 'lcd:MAIN/SYNC MENU:'" + row.toRate + " 'lcd1:TC RATE'" + Tap("ENTER") +
                                             " 'lcd:TC RATE:'" + row.choose + Tap("ENTER") + " 'notlcd:TC RATE:'",
                                         &out))
            << out;

        // Located just before a minute and played: the time code runs over
        // the minute.
        ASSERT_TRUE(morva::test::RunPeer(morva, midiPeer + " mmc:44060120003B0000 mmc:02 drain read:3 mmc:01", &out))
            << out;
        const Mtc played = ReadMtc(out);
        EXPECT_EQ(played.rates, row.rateCode) << out;
        ASSERT_GE(played.times.size(), 20u) << out;
        bool overTheMinute = false;
        for (size_t i = 0; i < played.times.size(); ++i) {
            int h = 0, m = 0, sec = 0, f = 0;
            ASSERT_EQ(std::sscanf(played.times[i].c_str(), "%d:%d:%d:%d", &h, &m, &sec, &f), 4);
            EXPECT_LT(f, row.fps) << played.times[i];
            if (row.fps == 30 && m == 1 && sec == 0) {
                EXPECT_GE(f, 2) << "a dropped number was sent\n" << out;
                overTheMinute = true;
            }
        }
        // From the fourth time on (the first runs carry the start).
        EXPECT_TRUE(PaceHolds(played, 2, row.fps)) << out;
        if (row.fps == 30) {
            EXPECT_TRUE(overTheMinute) << out;
        }
    }

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
