// The whole front-panel menu tree walked over the simulated panel of a
// unit with the Plus card (both hardware-dependent entries built), every
// option of the groups typed on the panel's option line, a static network
// address (DHCP off; the FTP server is on) and the CIFS transfer protocol
// in the preferences, so that the network entries show: a python peer goes
// through every list with "DOWN", "ENTER" and "MENU/PREV" only, reading
// the LCD, against the tree's golden listing; every leaf's dialog shell
// must show its class, log the arguments the leaves' golden listing gives
// and close back to the list or the root page by its level.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::kCtrlC;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const char kListing[] = MORVA_SOURCE_DIR "/tests/menu/data/menu_tree_full.txt";
const char kLeaves[] = MORVA_SOURCE_DIR "/tests/menu/data/menu_leaf_dialogs.txt";

// The unit's network settings: one interface with a static address.
void StaticNetwork(const std::string &home)
{
    fs::create_directories(home + "/boot/beos/etc");
    std::ofstream(home + "/boot/beos/etc/network.conf")
        << "IF_LIST=\"interface0\"\nIF_interface0_TYPE=\"static\"\nIF_interface0_IP_ADDR=\"127.0.0.2\"\n";
}

// The preferences file of the application folder: the reset record with
// the CIFS transfer protocol (0).
void CifsPreferences(const std::string &home)
{
    morva::test::WritePreferences(home, {{"NetworkTransferProtocolFlag", "00000000"}});
}

// The last lines of the recorder's log from `from` on, for a failure.
std::string LogTail(const std::string &log, size_t from)
{
    constexpr size_t kTail = 6000;
    const size_t start = log.size() - from > kTail ? log.size() - kTail : from;
    return log.substr(start);
}

// The last non-empty line of a peer's output.
std::string LastLine(const std::string &out)
{
    const size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    const size_t newline = out.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return out.substr(start, end + 1 - start);
}

TEST(MenuWalk, EveryShownEntryOfTheTreeIsReachedFromTheRootPage)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        // The walk's keys take the panel's own road, through the simulated
        // remote bus at the line's pace: each key waits for a poll, each
        // page for a frame.
        conf << "card_clock = 4\ncard_kind = plus\nfront_panel = pty\nremote_panel_0 = sim\nremote_panel_pace = line\n";
    }
    StaticNetwork(home.Path());
    CifsPreferences(home.Path());
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();

    std::string out;
    ASSERT_TRUE(morva::test::StartupDone(morva));
    ASSERT_TRUE(RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " lcd:", &out));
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
            ASSERT_TRUE(RunPeer(morva,
                                MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " +
                                    morva::test::OptionLineSteps(o.option),
                                &out));
            ASSERT_TRUE(morva.WaitFor(o.flag, mark)) << morva.Output().substr(mark);
            const size_t at = morva.Output().find(o.flag, mark) + std::string(o.flag).size();
            if (morva.Output().compare(at, 1, "1") == 0)
                break;
        }
    }
    // On a failure the walk's reason (its last line) goes first, since a
    // long report may be cut in the middle where it is shown; then the
    // recorder's last log lines (the keys it took, "DOWN PRESS", show where
    // one went missing) and the whole walk.
    const size_t walkStart = morva.Output().size();
    const bool walked = static_cast<bool>(RunPeer(
        morva, MORVA_SOURCE_DIR "/tests/app/scripts/menu_walk.py " + pty + " " + kListing + " " + kLeaves, &out));
    ASSERT_TRUE(walked) << "the walk: " << LastLine(out) << "\nrecorder's log, the end:\n"
                        << LogTail(morva.Output(), walkStart) << "\nthe whole walk:\n"
                        << out;

    // Every shell the peer opened logged its class and arguments, in the
    // order of the walk (a built dialog shows its own page instead).
    std::istringstream lines(out);
    std::string line;
    size_t from = 0;
    int entries = 0;
    int leaves = 0;
    while (std::getline(lines, line)) {
        entries += line.rfind("entry: ", 0) == 0;
        leaves += line.rfind("shell: ", 0) == 0 || line.rfind("message: ", 0) == 0 || line.rfind("page: ", 0) == 0;
        if (line.rfind("shell: ", 0) != 0)
            continue;
        const std::string logged = line.substr(7);
        ASSERT_TRUE(morva.WaitFor(logged, from)) << logged;
        from = morva.Output().find(logged, from) + logged.size();
    }
    // Every group shown makes 323 steps (297 entries, 26 of them walked
    // twice: the three shared lists are reached from two entries each),
    // 287 of them leaves.
    EXPECT_EQ(entries, 323) << out;
    EXPECT_EQ(leaves, 287) << out;
    EXPECT_EQ(entries - leaves, 36) << "every sub-list entry reached\n" << out;
    for (const char *shown : {"entry: KEYLOG:|DUMP KEYLOG|", "entry: MAIN/EXPERTMENU:|FORMAT DISK|",
                              "entry: MAIN/SYS MENU:|PING - WAY COOL!|", "entry: MAIN/PREFS MENU:|SYNC MRK TRIGGER|",
                              "entry: MAIN/I/O MENU:|TDIF SETTINGS|", "entry: RECORD PREFS:|24 TRKS AT 192K|",
                              "entry: MAIN/PREFS MENU:|MAX JOG RATE|", "entry: INTERFACE PREFS:|LOCAL IP ADDRESS|"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    EXPECT_NE(out.find("\nroot: "), std::string::npos) << out;

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
