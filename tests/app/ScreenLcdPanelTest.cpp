// The on-screen LCD and the shuttle hint of the running recorder, headless,
// worked by the python peer of the simulated front panel: a menu opened on
// the panel shows the on-screen LCD with the panel's own two lines, the
// root page hides it again, and SHUTTLE on the root page shows the
// shuttle hint for about 90 page ticks. The screen's side is read from the
// recorder's debug log, which names what the page shows and draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::PrintedAfter;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

const std::string kShown = "SCREEN: the on-screen LCD shows";
const std::string kHidden = "SCREEN: the on-screen LCD is hidden";

// The two lines of the last LCD the panel peer settled on, as the log's
// line of the on-screen LCD would name them.
std::string PeerLcdAsLogged(const std::string &peer)
{
    const size_t at = peer.rfind("lcd: |");
    if (at == std::string::npos)
        return "no LCD in the peer's output";
    const size_t end = peer.find("| cursor", at);
    if (end == std::string::npos)
        return "a cut LCD answer";
    return "SCREEN: the on-screen LCD reads " + peer.substr(at + 5, end + 1 - (at + 5));
}

// The last "SCREEN: the on-screen LCD reads |...|...|" after `mark`.
std::string LastDrawn(const std::string &log, size_t mark)
{
    const std::string reads = "SCREEN: the on-screen LCD reads |";
    const size_t at = log.rfind(reads);
    if (at == std::string::npos || at < mark)
        return "nothing drawn";
    const size_t second = log.find('|', at + reads.size());
    const size_t end = second == std::string::npos ? second : log.find('|', second + 1);
    return end == std::string::npos ? "a cut line" : log.substr(at, end + 1 - at);
}

// Whether the on-screen LCD was last logged as hidden (or never shown).
bool LcdHidden(const std::string &log)
{
    const size_t shown = log.rfind(kShown);
    return shown == std::string::npos || log.rfind(kHidden) > shown;
}

// Waits, for two minutes at the most, until the on-screen LCD is hidden.
bool WaitLcdHidden(TerminalSession &morva)
{
    for (int i = 0; i < 120 && !LcdHidden(morva.Output()); ++i)
        (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
    return LcdHidden(morva.Output());
}

// The page tick a "SCREEN: tick N, ..." line ending in `what` names, the
// first such line after `mark`; -1 when there is none.
long TickOf(const std::string &log, const std::string &what, size_t mark)
{
    const size_t at = log.find(what, mark);
    if (at == std::string::npos)
        return -1;
    const std::string tick = "SCREEN: tick ";
    const size_t line = log.rfind(tick, at);
    return line == std::string::npos || line < mark ? -1 : std::strtol(log.c_str() + line + tick.size(), nullptr, 10);
}

TEST(ScreenLcdPanel, AMenuShowsThePanelsLinesOnScreenAndShuttleShowsItsHint)
{
    morva::test::TempDir home;
    std::ofstream(home / "unit.conf") << "card_clock = 4\nscreen = headless\nfront_panel = pty\nremote_panel_0 = sim\n";
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    std::string root;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    // The system check's page is a menu page too: the root page after it
    // hides the on-screen LCD.
    ASSERT_TRUE(WaitLcdHidden(morva)) << morva.Output();

    // MENU/PREV: the LCD on screen shows, with the panel's two lines.
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, Tap("MENU/PREV") + " 'lcd:MAIN MENU:'", &out)) << morva.Output();
    EXPECT_TRUE(PrintedAfter(morva, kShown, mark)) << morva.Output().substr(mark);
    // The panel's LCD and the screen's are asked again until the screen's
    // last drawn pair is the panel's (a page may write its two lines one at
    // a time, so one answer may fall between them).
    std::string panelLines, screenLines;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(Peer(morva, pty, "'lcd:MAIN MENU:'", &out)) << morva.Output();
        panelLines = PeerLcdAsLogged(out);
        (void)morva.WaitFor(panelLines, mark, 1);
        screenLines = LastDrawn(morva.Output(), mark);
        if (screenLines == panelLines)
            break;
    }
    EXPECT_EQ(screenLines, panelLines) << morva.Output().substr(mark);

    // CANCEL back to the root page hides it.
    mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, Tap("CANCEL") + " 'lcd:" + root + "'", &out)) << morva.Output();
    EXPECT_TRUE(PrintedAfter(morva, kHidden, mark)) << morva.Output().substr(mark);
    EXPECT_TRUE(WaitLcdHidden(morva)) << morva.Output().substr(mark);

    // SHUTTLE on the root page: the hint shows and goes about 90 page
    // ticks later (a transport state that ends the shuttle would take it
    // away at once).
    mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, Tap("SHUTTLE"), &out)) << morva.Output();
    const std::string shows = ", the hint shows ||Swipe track view to shuttle!||";
    const std::string gone = ", the hint is gone";
    ASSERT_TRUE(PrintedAfter(morva, shows, mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(PrintedAfter(morva, gone, mark)) << morva.Output().substr(mark);
    const long shown = TickOf(morva.Output(), shows, mark);
    const long hidden = TickOf(morva.Output(), gone, mark);
    ASSERT_GE(shown, 0) << morva.Output().substr(mark);
    EXPECT_GE(hidden - shown, 88) << morva.Output().substr(mark);
    EXPECT_LE(hidden - shown, 92) << morva.Output().substr(mark);
    // The root page stayed on top: the on-screen LCD stayed hidden.
    EXPECT_TRUE(LcdHidden(morva.Output())) << morva.Output().substr(mark);

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
