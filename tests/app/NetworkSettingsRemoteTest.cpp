// The network remote's machine settings commands on the running recorder,
// sent by tools/netremote.py: the unit's clock set while the host's stays,
// the digital inputs against the simulated cards of unit.conf, the disks
// unmounted and mounted again and erased with the panel's pages, and the
// shut-down that leaves the power-off page while the program runs on. The
// panel peer reads the LCD; the saved files judge what was kept.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// Each test its own unit address, so it runs beside the others.
constexpr const char *kUnit = "127.0.0.61";
constexpr const char *kClient = "127.0.1.61";

// One netremote.py command against the unit, the recorder's output read on
// meanwhile; its output, and whether it ended with code 0 (a reply code
// other than 0 ends it with 3).
::testing::AssertionResult Remote(TerminalSession &morva, const std::string &args, std::string *out, int timeout = 30)
{
    return morva::test::RunPeer(morva,
                                MORVA_SOURCE_DIR "/tools/netremote.py " + args + " --unit " + kUnit + " --bind " +
                                    kClient + " --timeout " + std::to_string(timeout),
                                out);
}

// The reply code netremote.py printed ("code=N"), -1 when none.
int ReplyCode(const std::string &out)
{
    const size_t at = out.rfind("code=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
}

TEST(NetworkSettingsRemote, ClockInputsDisksAndShutdownFromTheNetwork)
{
    morva::test::TempDir home;
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\ncard_tdif = 24\ncard_adat = 0\n"
                                      << "net_remote_bind = " << kUnit << "\nnet_remote_peers = " << kClient << "\n";
    morva::test::WritePreferences(home.Path(), {{"NetworkControlFlag", "00000001"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    std::string root, out;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));

    // The clock: the unit's moves, the host's stays.
    const long long hostBefore = (long long)std::time(nullptr);
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Remote(morva, "set-date 2005 2 31", &out)) << out;
    EXPECT_TRUE(morva::test::PrintedAfter(morva, "Date set to 2005-02-31 in yyyy-mm-dd format", mark));
    EXPECT_LE(std::llabs((long long)std::time(nullptr) - hostBefore), 60);
    EXPECT_FALSE(Remote(morva, "set-time 24 0 0", &out));
    EXPECT_EQ(ReplyCode(out), 17) << out;
    ASSERT_TRUE(Remote(morva, "set-time 12:30:00", &out)) << out;
    EXPECT_TRUE(morva::test::PrintedAfter(morva, "Time set to 12:30:00", mark));

    // The digital inputs against the cards unit.conf fits: TDIF, no ADAT.
    EXPECT_FALSE(Remote(morva, "dig-in adat", &out));
    EXPECT_EQ(ReplyCode(out), 22) << out;
    EXPECT_FALSE(Remote(morva, "dig-in tdif 7", &out));
    EXPECT_EQ(ReplyCode(out), 77) << out;
    EXPECT_TRUE(Remote(morva, "dig-in tdif 1", &out)) << out;
    EXPECT_TRUE(Remote(morva, "dig-in-tracks 1-8", &out)) << out;

    // Unmount, then mount: the front panel's sequences, the project loaded
    // again and the root page back.
    mark = morva.Output().size();
    ASSERT_TRUE(Remote(morva, "unmount", &out)) << out;
    EXPECT_TRUE(morva.WaitFor("Received an UNMOUNT_DISK command", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(Remote(morva, "mount", &out, 60)) << out << morva.Output().substr(mark);
    EXPECT_TRUE(morva::test::PrintedAfter(morva, "***Loaded project 1", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(Peer(morva, pty, "'lcd:" + root + "'", &out)) << out;
    mark = morva.Output().size();
    ASSERT_TRUE(Remote(morva, "mount", &out)) << out;
    EXPECT_TRUE(morva.WaitFor("Main disk already mounted", mark)) << morva.Output().substr(mark);

    // Erase-all: an empty system with a new project.
    ASSERT_TRUE(Remote(morva, "erase-all", &out, 60)) << out;
    EXPECT_EQ(ReplyCode(out), 0) << out;

    // The shut-down leaves the power-off page; the program runs on.
    ASSERT_TRUE(Remote(morva, "shutdown", &out, 60)) << out;
    ASSERT_TRUE(Peer(morva, pty, "'lcd:YOU MAY SAFELY' 'lcd1:TURN OFF POWER'", &out)) << out;
    EXPECT_EQ(waitpid(morva.Pid(), nullptr, WNOHANG), 0) << "the program runs on until it is stopped";
    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
