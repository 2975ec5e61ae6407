// The simulated front panel of `make run`, judged by a python peer on its
// pseudo-terminal: the start-up check on the LCD until "ENTER", the root
// page after it, bad lines refused with the LCD unchanged, the four keys of
// the shutdown page, PLAY and STOP moving the transport, and a run-time
// option line typed on the keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::TerminalSession;

// Runs the panel peer with the steps.
::testing::AssertionResult Peer(TerminalSession &morva, const std::string &pty, const std::string &steps,
                                std::string *output)
{
    return morva::test::RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps,
                                output);
}

TEST(FrontPanel, APeerOnThePseudoTerminalWorksTheDialogs)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\n";
    }
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << morva.Output();

    // The check page (under any message page start-up posted); lines the
    // panel cannot read change nothing; ENTER shows the root page.
    std::string out;
    ASSERT_TRUE(Peer(morva, pty,
                     "clear:SystemCheck lcd:SystemCheck 'refuse:press NO SUCH KEY' same 'refuse:press 602' "
                     "'refuse:strip 1 128' same 'send:press ENTER' 'send:release ENTER' notlcd:SystemCheck",
                     &out));
    EXPECT_NE(out.find("refused: unknown key name 'NO SUCH KEY'"), std::string::npos) << out;
    EXPECT_NE(out.find("refused: key code 602 above 601"), std::string::npos) << out;
    EXPECT_NE(out.find("refused: strip position 128 above 127"), std::string::npos) << out;
    ASSERT_TRUE(morva.WaitFor("SystemCheck: accepted")) << morva.Output();
    EXPECT_NE(morva.Output().find("ENTER PRESS"), std::string::npos);

    // The four keys held together open the shutdown page; ENTER closes it.
    ASSERT_TRUE(Peer(morva, pty,
                     "'send:press TRACK 1' 'send:press TRACK 2' 'send:press REWIND' 'send:press FASTFWD' "
                     "lcd:ShutdownDialog 'send:release FASTFWD' 'send:release REWIND' 'send:release TRACK 2' "
                     "'send:release TRACK 1' 'send:press ENTER' 'send:release ENTER' notlcd:ShutdownDialog lights",
                     &out));

    // The transport from the root page: PLAY plays, STOP stops, as the
    // play and stop key lights show.
    ASSERT_TRUE(Peer(morva, pty,
                     "'send:press PLAY' 'send:release PLAY' lit:49 unlit:52 'send:press STOP' 'send:release STOP' "
                     "lit:52 unlit:49",
                     &out));

    // "SHIFT" held with "#" starts an option line, the letter keys fill it
    // and "ENTER" hands it to the option parser, which echoes the flag it
    // toggled; every key still reaches the dialogs (logged as it is given
    // to the top dialog, until the option switches that log off).
    std::string line = "'send:press SHIFT' 'send:press #' 'send:release #' 'send:release SHIFT'";
    for (const char *letter : {"B", "U", "T", "T", "O", "N", "S"})
        line += std::string(" 'send:press ") + letter + "' 'send:release " + letter + "'";
    line += " 'send:press ENTER' 'send:release ENTER'";
    const size_t before = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, line, &out));
    ASSERT_TRUE(morva.WaitFor("ParseOption: '/BUTTONS'", before)) << morva.Output().substr(before);
    ASSERT_TRUE(morva.WaitFor("MORVA_buttonsFlag = 0", before)) << morva.Output().substr(before);
    const std::string typed = morva.Output().substr(before);
    const size_t parsed = typed.find("ParseOption: '/BUTTONS'");
    for (const char *seen : {"# PRESS", "B PRESS", "U PRESS", "T PRESS", "O PRESS", "N PRESS", "S PRESS"}) {
        const size_t at = typed.find(seen);
        EXPECT_NE(at, std::string::npos) << seen;
        EXPECT_LT(at, parsed) << seen;
    }

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

// The keys of an option line: SHIFT with "#", the letters, ENTER.
std::string OptionLine(const std::string &word)
{
    std::string line = "'send:press SHIFT' 'send:press #' 'send:release #' 'send:release SHIFT'";
    for (char letter : word)
        line += std::string(" 'send:press ") + letter + "' 'send:release " + letter + "'";
    return line + " 'send:press ENTER' 'send:release ENTER'";
}

std::string Tap(const std::string &key) { return " 'send:press " + key + "' 'send:release " + key + "'"; }

// The last LCD the peer settled on: its two lines.
std::pair<std::string, std::string> LastLcd(const std::string &out)
{
    const size_t at = out.rfind("lcd: |");
    if (at == std::string::npos)
        return {};
    const size_t bar = out.find('|', at + 6);
    const size_t end = out.find('|', bar + 1);
    return {out.substr(at + 6, bar - at - 6), out.substr(bar + 1, end - bar - 1)};
}

// The start-up check accepted; the root page's LCD.
std::pair<std::string, std::string> ToRoot(TerminalSession &morva, const std::string &pty)
{
    std::string out;
    EXPECT_TRUE(Peer(morva, pty, "clear:SystemCheck lcd:SystemCheck" + Tap("ENTER") + " notlcd:SystemCheck", &out));
    EXPECT_TRUE(morva.WaitFor("SystemCheck: accepted")) << morva.Output();
    return LastLcd(out);
}

TEST(FrontPanel, KeyLoggingAndAMacroOnThePanel)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\n";
    }
    std::pair<std::string, std::string> leaf;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        const auto root = ToRoot(morva, pty);
        ASSERT_FALSE(root.first.empty());

        // "/KEYLOG" switches logging on; keys and a menu list; "/KEYLOG"
        // again switches it off and appends what was logged.
        std::string out;
        size_t mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, OptionLine("KEYLOG"), &out));
        ASSERT_TRUE(morva.WaitFor("Keylog enabled", mark)) << morva.Output().substr(mark);
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("ENTER") + " 'lcd:MAIN/SYS MENU:'" +
                             Tap("CANCEL") + Tap("CANCEL") + " 'lcd:" + root.first + "'",
                         &out))
            << out;
        mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, OptionLine("KEYLOG"), &out));
        ASSERT_TRUE(morva.WaitFor("Keylog disabled", mark)) << morva.Output().substr(mark);
        std::string keylog;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(home.Path()))
            if (entry.path().filename() == "KEYLOG.TXT")
                keylog = entry.path();
        ASSERT_FALSE(keylog.empty());
        int status = -1;
        const std::string checked =
            morva::test::Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/keylog_check.py '" + keylog +
                                   "' MENU/PREV ENTER 'path:SYSTEM MENU' CANCEL CANCEL",
                               &status);
        EXPECT_EQ(status, 0) << checked;

        // Macro 1: into a list and ENTER on a leaf; back at the root (ENTER
        // closes the leaf's page), "MACRO 1" opens the same leaf page.
        mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, Tap("RECORD MACRO 1"), &out));
        ASSERT_TRUE(morva.WaitFor("MacroManager::Recording Macro 1", mark)) << morva.Output().substr(mark);
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("ENTER") + " 'lcd:MAIN/SYS MENU:'" +
                             Tap("ENTER") + " 'notlcd:MAIN/SYS MENU:'",
                         &out));
        leaf = LastLcd(out);
        ASSERT_FALSE(leaf.first.empty()) << out;
        ASSERT_NE(leaf.first, root.first);
        mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, Tap("MACRO 1") + Tap("ENTER") + " 'clear:" + root.first + "'", &out));
        ASSERT_TRUE(morva.WaitFor("MACROS.TXT", mark)) << "the macros are saved at the root";
        ASSERT_TRUE(Peer(morva, pty, Tap("MACRO 1") + " 'lcd:" + leaf.first + "' 'lcd1:" + leaf.second + "'", &out));
        morva.Type(kCtrlC);
        ASSERT_EQ(morva.Wait(), 0) << morva.Output();
    }
    // After a restart "MACRO 1" still replays it.
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    (void)ToRoot(morva, pty);
    std::string out;
    ASSERT_TRUE(Peer(morva, pty, Tap("MACRO 1") + " 'lcd:" + leaf.first + "' 'lcd1:" + leaf.second + "'", &out));
    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

}  // namespace
