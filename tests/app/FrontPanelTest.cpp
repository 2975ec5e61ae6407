// The simulated front panel of `make run`, judged by a python peer on its
// pseudo-terminal: the start-up check on the LCD until "ENTER", the root
// page after it, bad lines refused with the LCD unchanged, the four keys of
// the shutdown page, PLAY and STOP moving the transport, and a run-time
// option line typed on the keys; and a record refused on a full disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::Shell;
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

    // The check ends by itself on the root page; lines the panel cannot
    // read change nothing; ENTER reaches the dialogs.
    ASSERT_TRUE(morva::test::StartupDone(morva));
    std::string out;
    ASSERT_TRUE(Peer(morva, pty,
                     "lcd: 'refuse:press NO SUCH KEY' same 'refuse:press #602' "
                     "'refuse:strip 1 128' same 'send:press ENTER' 'send:release ENTER'",
                     &out));
    EXPECT_NE(out.find("refused: unknown key name 'NO SUCH KEY'"), std::string::npos) << out;
    EXPECT_NE(out.find("refused: key code 602 above 601"), std::string::npos) << out;
    EXPECT_NE(out.find("refused: strip position 128 above 127"), std::string::npos) << out;
    ASSERT_TRUE(morva.WaitFor("ENTER RELEASE")) << morva.Output();

    // The four keys held together open the shutdown page; ENTER closes it.
    ASSERT_TRUE(Peer(morva, pty,
                     "'send:press TRACK 1' 'send:press TRACK 2' 'send:press REWIND' 'send:press FASTFWD' "
                     "'lcd:SYSTEM SHUTDOWN' 'send:release FASTFWD' 'send:release REWIND' 'send:release TRACK 2' "
                     "'send:release TRACK 1' 'send:press ENTER' 'send:release ENTER' 'notlcd:SYSTEM SHUTDOWN' lights",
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
    const std::string line = morva::test::OptionLineSteps("BUTTONS");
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

    ASSERT_TRUE(Quit(morva));
}

using morva::test::Tap;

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
    EXPECT_TRUE(morva::test::StartupDone(morva));
    EXPECT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps(), &out));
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
        ASSERT_TRUE(Peer(morva, pty, morva::test::OptionLineSteps("KEYLOG"), &out));
        ASSERT_TRUE(morva.WaitFor("Keylog enabled", mark)) << morva.Output().substr(mark);
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("ENTER") + " 'lcd:MAIN/SYS MENU:'" +
                             Tap("CANCEL") + Tap("CANCEL") + " 'lcd:" + root.first + "'",
                         &out))
            << out;
        mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, morva::test::OptionLineSteps("KEYLOG"), &out));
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
                             Tap("ENTER") +
                             " 'notlcd:MAIN/SYS MENU:' 'notlcd:                ' 'notlcd1:                '",
                         &out));
        leaf = LastLcd(out);
        ASSERT_FALSE(leaf.first.empty()) << out;
        ASSERT_NE(leaf.first, root.first);
        mark = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, Tap("MACRO 1") + Tap("ENTER") + " 'clear:" + root.first + "'", &out));
        ASSERT_TRUE(morva.WaitFor("MACROS.TXT", mark)) << "the macros are saved at the root";
        ASSERT_TRUE(Peer(morva, pty, Tap("MACRO 1") + " 'lcd:" + leaf.first + "' 'lcd1:" + leaf.second + "'", &out));
        ASSERT_TRUE(Quit(morva));
    }
    // After a restart "MACRO 1" still replays it.
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    (void)ToRoot(morva, pty);
    std::string out;
    ASSERT_TRUE(Peer(morva, pty, Tap("MACRO 1") + " 'lcd:" + leaf.first + "' 'lcd1:" + leaf.second + "'", &out));
    ASSERT_TRUE(Quit(morva));
}

// mdir's listing of the recording disk's audio folder, and its free bytes.
std::string AudioFolder(const std::string &image, long long *freeBytes)
{
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << listing;
    *freeBytes = -1;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.find("bytes free") != std::string::npos) {
            std::string digits;
            for (char ch : line.substr(0, line.find("bytes free")))
                if (ch >= '0' && ch <= '9')
                    digits += ch;
            *freeBytes = std::atoll(digits.c_str());
        }
    // The free count changes with nothing but a take: leave it out.
    return listing.substr(0, listing.find("bytes free"));
}

// A unit whose recording disk (disk 0, made small) the test fills with a
// file of its own: PLAY with RECORD held shows "NO DISK SPACE" / "CAN'T
// RECORD" until a key closes the page, the transport stays stopped, and
// the audio folder holds the same files before and after.
TEST(FrontPanel, RecordOnAFullDiskShowsNoDiskSpaceAndAddsNoTake)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\ndisk0_size_mb = 2100\n";
    }
    const std::string image = home / "devices/disk0.img";
    {
        // The first start makes the recording disk.
        TerminalSession morva(home.Path());
        ASSERT_FALSE(morva::test::PanelPath(morva).empty()) << morva.Output();
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // Fill the volume to within a few megabytes, far below the space the
    // unit keeps free on a recording disk.
    long long freeBytes = 0;
    (void)AudioFolder(image, &freeBytes);
    ASSERT_GT(freeBytes, 16ll << 20);
    const std::string filler = home / "filler.bin";
    int status = 0;
    const std::string filled =
        Shell("truncate -s " + std::to_string(freeBytes - (8ll << 20)) + " '" + filler +
                  "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "@@16384' '" + filler + "' ::/FILLER.BIN",
              &status);
    ASSERT_EQ(status, 0) << filled;
    std::remove(filler.c_str());
    const std::string before = AudioFolder(image, &freeBytes);
    ASSERT_LT(freeBytes, 16ll << 20);

    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << morva.Output();
        std::string out;
        // Once the check has ended, TRACK 1 arms track 1.
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Peer(morva, pty, "'send:press TRACK 1' 'send:release TRACK 1'", &out));
        ASSERT_TRUE(morva.WaitFor("MON=000001")) << morva.Output();
        // PLAY with RECORD held: the refusal page stays through the keys'
        // releases until CANCEL is pressed, and the play light stays off.
        ASSERT_TRUE(Peer(morva, pty,
                         "'send:press RECORD' 'send:press PLAY' 'lcd:NO DISK SPACE' \"lcd1:CAN'T RECORD\" "
                         "'send:release PLAY' 'send:release RECORD' unlit:49 same "
                         "'send:press CANCEL' 'send:release CANCEL' 'notlcd:NO DISK SPACE' unlit:49",
                         &out));
        EXPECT_NE(out.find("|NO DISK SPACE   |CAN'T RECORD    |"), std::string::npos) << out;
        EXPECT_EQ(morva.Output().find("Go: FOR"), std::string::npos) << morva.Output();
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // No take was made: mdir lists the same files.
    EXPECT_EQ(AudioFolder(image, &freeBytes), before);
}

}  // namespace
