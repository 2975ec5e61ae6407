// The 9-pin line of `make run` (unit.conf ninepin_port = pty): a python
// edit controller on the pseudo-terminal the log names polls status thirty
// times a second and every reply arrives whole with a good sum; the golden
// frames come back byte for byte over the real line. With 9-pin switched
// on from the panel's menus, the controller cues, plays and stops the
// recorder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::TerminalSession;

std::string NinePinPath(TerminalSession &morva)
{
    const std::string announce = "SONY: 9-pin port on ";
    if (!morva.WaitFor(announce))
        return {};
    const size_t at = morva.Output().find(announce) + announce.size();
    return morva.Output().substr(at, morva.Output().find_first_of("\r\n", at) - at);
}

TEST(NinePinPort, AnEditControllerPollsAndGetsEveryReply)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nninepin_port = pty\n";
    }
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string line = NinePinPath(morva);
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << morva.Output();
    ASSERT_TRUE(morva.WaitFor("Disk 0: audio volume")) << morva.Output();

    std::string out;
    ASSERT_TRUE(morva::test::RunPeer(morva,
                                     MORVA_SOURCE_DIR "/tests/app/scripts/ninepin_peer.py " + line +
                                         " send:0011 send:612000 send:2003 send:61200A silence:2001 poll:3",
                                     &out));
    EXPECT_NE(out.find("reply 12 11 d"), std::string::npos) << out;  // the device type by the preferences
    EXPECT_NE(out.find("reply 70 20 90"), std::string::npos) << out;
    EXPECT_NE(out.find("reply 11 12 01 24"), std::string::npos) << out;
    // The slave starts disabled: the local bit is set (the motion bits follow
    // what the unit is doing at start-up).
    EXPECT_NE(out.find("reply 7a 20 01 "), std::string::npos) << out;
    EXPECT_NE(out.find("reply 11 12 80 a3"), std::string::npos) << out;
    // Every poll answered whole with a good sum (how late is the bench's).
    EXPECT_NE(out.find(" bad 0 "), std::string::npos) << out;

    ASSERT_TRUE(Quit(morva));
}

using morva::test::Tap;
using morva::test::Taps;

// The words after `key` on the first line of `text` that starts with it.
std::string Line(const std::string &text, const std::string &key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + " ", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

// 30 frames a second: frames since midnight of "HH:MM:SS:FF", -1 if not one.
long Frames(const std::string &time)
{
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(time.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4)
        return -1;
    return ((h * 60L + m) * 60 + s) * 30 + f;
}

// 9-pin is off on a new unit; the panel switches it on (SYNC MENU,
// MACHINE CONTROL, ENABLE/DISABLE: YES). A python edit controller then
// cues to 01:00:00:00, waits for cue complete, plays, reads the current
// time every frame for two seconds and stops: every command is
// acknowledged, the times run on from the cue point, the stop holds, and
// the log shows the play and then the stop with nothing deleted.
TEST(NinePinPort, AnEditControllerCuesPlaysAndStopsTheRecorder)
{
    morva::test::TempDir home;
    std::ofstream(home / "unit.conf") << "card_clock = realtime\nfront_panel = pty\nninepin_port = pty\n";
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string line = NinePinPath(morva);
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << morva.Output();
    const std::string panel = morva::test::PanelPath(morva);
    ASSERT_EQ(panel.rfind("/dev/pts/", 0), 0u) << morva.Output();
    const std::string panelPeer = MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + panel;

    std::string out;
    ASSERT_TRUE(morva::test::StartupDone(morva));
    ASSERT_TRUE(morva::test::RunPeer(morva, panelPeer + " " + morva::test::PassSystemCheckSteps(), &out));
    size_t mark = morva.Output().size();
    ASSERT_TRUE(morva::test::RunPeer(morva,
                                     panelPeer + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Taps("DOWN", 2) +
                                         Tap("ENTER") + " 'lcd:MAIN/SYNC MENU:'" + Taps("DOWN", 3) + Tap("ENTER") +
                                         " 'lcd:MACHINE CONTROL:'" + Tap("ENTER") + " 'lcd:ENABLE 9-PIN?'" +
                                         Tap("ENTER") + " 'lcd:9-PIN CONTROL' 'lcd1:MODE ENABLED'",
                                     &out))
        << out;
    ASSERT_TRUE(morva.WaitFor("Starting SONY !!", mark)) << morva.Output().substr(mark);

    mark = morva.Output().size();
    ASSERT_TRUE(
        morva::test::RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/ninepin_peer.py " + line + " edit:2", &out))
        << out;
    const std::string ack = "100111";
    EXPECT_EQ(Line(out, "cue"), ack) << out;
    EXPECT_NE(out.find("\ncued\n"), std::string::npos) << out;
    EXPECT_EQ(Line(out, "play"), ack) << out;
    EXPECT_EQ(Line(out, "stop"), ack) << out;

    // The times run on from the cue point and never back, and never further
    // than the real time from the play command going out to the reply
    // coming in, with two frames spare (the recorder runs on real time; a
    // loaded host may hold a reply back, never the time ahead): no jump
    // ahead while the engine starts. Stopped, the time holds near the last
    // one read.
    std::istringstream words(Line(out, "times"));
    std::vector<long> times;
    for (std::string t; words >> t;)
        times.push_back(Frames(t));
    std::istringstream spanWords(Line(out, "times_at"));
    std::vector<std::pair<long, long>> at;  // ms the read went out, ms its reply came in
    for (std::string t; spanWords >> t;)
        at.emplace_back(std::stol(t), std::stol(t.substr(t.find('/') + 1)));
    ASSERT_GE(times.size(), 20u) << out;
    ASSERT_EQ(at.size(), times.size()) << out;
    EXPECT_GE(times.front(), Frames("01:00:00:00")) << out;
    EXPECT_LE(times.front(), Frames("01:00:00:10")) << out;
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_LE(times[i] - Frames("01:00:00:00"), at[i].second * 30 / 1000 + 2) << "poll " << i << "\n" << out;
        if (i > 0) {
            EXPECT_GE(times[i] - times[i - 1], 0) << "poll " << i << "\n" << out;
        }
    }
    EXPECT_GE(times.back() - times.front(), 15) << out;
    // "74 00 ff ss mm hh sum": the current time after the stop.
    unsigned f = 0, s = 0, m = 0, h = 0;
    ASSERT_EQ(std::sscanf(Line(out, "stopped at").c_str(), "74 00 %x %x %x %x", &f, &s, &m, &h), 4) << out;
    const auto bcd = [](unsigned b) { return long((b >> 4) * 10 + (b & 0x0F)); };
    const long stopped = ((bcd(h) * 60 + bcd(m)) * 60 + bcd(s)) * 30 + bcd(f & 0x3F);
    EXPECT_GE(stopped, times.back()) << out;
    EXPECT_LE(stopped, times.back() + 10) << out;

    // The log: the play, then the stop (the cue showed as cue complete in
    // the status); nothing was pruned.
    const std::string log = morva.Output().substr(mark);
    const size_t play = log.find("Go: FOR");
    ASSERT_NE(play, std::string::npos) << log;
    EXPECT_NE(log.find("STOP EXEC", play), std::string::npos) << log;
    EXPECT_EQ(log.find("Deleted command"), std::string::npos) << log;

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
