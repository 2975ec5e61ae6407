// The whole front-panel menu tree walked over the simulated panel of a
// unit with the Plus card (both hardware-dependent entries built) and every
// option of the groups typed on the panel's option line: a python
// peer goes through every list with "DOWN", "ENTER" and "MENU/PREV" only,
// reading the LCD, against the tree's golden listing; every entry of no
// hidden group must show, and every leaf's shell page must log its class
// and the level the listing gives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const char kListing[] = MORVA_SOURCE_DIR "/tests/menu/data/menu_tree_full.txt";

// The panel peer's steps that type a run-time option line: "#" (code 145)
// with SHIFT held starts it, the letters ("A" is code 119, "Z" 144) fill
// it, ENTER runs it.
std::string OptionSteps(const std::string &option)
{
    std::string steps = "'send:press SHIFT' 'send:press 145' 'send:release 145' 'send:release SHIFT'";
    for (char c : option) {
        const std::string code = std::to_string(119 + (c - 'A'));
        steps += " 'send:press " + code + "' 'send:release " + code + "'";
    }
    return steps + " 'send:press ENTER' 'send:release ENTER'";
}

TEST(MenuWalk, EveryShownEntryOfTheTreeIsReachedFromTheRootPage)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\ncard_kind = plus\nfront_panel = pty\n";
    }
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();

    std::string out;
    ASSERT_TRUE(RunPeer(morva,
                        MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty +
                            " clear:SystemCheck 'send:press ENTER' 'send:release ENTER' notlcd:SystemCheck",
                        &out));
    // Every option of the groups on, typed on the panel: their entries show.
    // An option toggles its flag, so one found on is typed once more.
    const struct {
        const char *option;
        const char *flag;
    } options[] = {{"IODEBUG", "MORVA_ioDebugFlag = "},
                   {"EXPERT", "MORVA_expertFlag = "},
                   {"GAMES", "MORVA_gamesFlag = "},
                   {"CLAP", "MORVA_clapperFlag = "}};
    for (const auto &o : options) {
        for (int typed = 0; typed < 2; ++typed) {
            const size_t mark = morva.Output().size();
            ASSERT_TRUE(RunPeer(
                morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + OptionSteps(o.option), &out));
            ASSERT_TRUE(morva.WaitFor(o.flag, mark)) << morva.Output().substr(mark);
            const size_t at = morva.Output().find(o.flag, mark) + std::string(o.flag).size();
            if (morva.Output().compare(at, 1, "1") == 0)
                break;
        }
    }
    ASSERT_TRUE(RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/menu_walk.py " + pty + " " + kListing, &out));

    // Every leaf the peer opened logged its class and level, in the order
    // of the walk.
    std::istringstream lines(out);
    std::string line;
    size_t from = 0;
    int leaves = 0;
    int entries = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("entry: ", 0) != 0)
            continue;
        ++entries;
        const size_t level = line.rfind('|');
        if (level + 1 == line.size())
            continue;  // a sub-list entry
        const size_t cls = line.rfind('|', level - 1);
        const std::string logged =
            "Menu leaf: " + line.substr(cls + 1, level - cls - 1) + " level " + line.substr(level + 1);
        ASSERT_TRUE(morva.WaitFor(logged, from)) << logged;
        from = morva.Output().find(logged, from) + logged.size();
        ++leaves;
    }
    // The entries of no group alone make 241 steps of the walk (211 of them
    // leaves), the three shared lists walked from both their entries; every
    // group shown makes 323 (297 entries, 26 of them twice).
    EXPECT_GE(entries, 241) << out;
    EXPECT_GE(leaves, 211) << out;
    EXPECT_LE(entries, 323) << out;
    for (const char *shown : {"entry: KEYLOG:|DUMP KEYLOG|", "entry: MAIN/EXPERTMENU:|FORMAT DISK|",
                              "entry: MAIN/SYS MENU:|PING - WAY COOL!|", "entry: MAIN/PREFS MENU:|SYNC MRK TRIGGER|",
                              "entry: MAIN/I/O MENU:|TDIF SETTINGS|", "entry: RECORD PREFS:|24 TRKS AT 192K|",
                              "entry: MAIN/PREFS MENU:|MAX JOG RATE|"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    EXPECT_NE(out.find("\nroot: "), std::string::npos) << out;

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

}  // namespace
