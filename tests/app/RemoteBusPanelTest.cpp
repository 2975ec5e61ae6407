// The recorder with its front panel on a simulated remote bus: the panel
// peer's keys and wheel go through the bus's replies, it reads the LCD as
// the bus panel decoded it from the recorder's frames, every frame goes out
// whole ("Send FP Data" never logged), and a unit with the bus switched off
// has no simulated bus.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::TerminalSession;

::testing::AssertionResult Peer(TerminalSession &morva, const std::string &pty, const std::string &steps,
                                std::string *output)
{
    return morva::test::RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps,
                                output);
}

TEST(RemoteBusPanel, ThePeerReadsTheLcdTheBusPanelDecoded)
{
    struct Row {
        const char *conf;
        bool bus;
    } const rows[] = {
        {"card_clock = 4\nfront_panel = pty\nremote_panel_0 = sim\nremote_panel_pace = line\n", true},
        {"card_clock = 4\nfront_panel = pty\nremote_panel_0 = none\n", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.conf);
        morva::test::TempDir home;
        {
            std::ofstream conf(home / "unit.conf");
            conf << r.conf;
        }
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << morva.Output();
        EXPECT_EQ(morva.Output().find("Panel: simulated remote bus 0 on /dev/pts/") != std::string::npos, r.bus)
            << morva.Output();

        // The check ends by itself on the root page; the menu and back.
        ASSERT_TRUE(morva::test::StartupDone(morva));
        std::string out;
        ASSERT_TRUE(Peer(morva, pty,
                         "lcd: same 'send:press MENU/PREV' 'send:release MENU/PREV' lcd:MAIN 'send:press "
                         "CANCEL' 'send:release CANCEL' notlcd:MAIN 'send:wheel 20'",
                         &out));
        EXPECT_NE(out.find("lcd: |MAIN MENU:"), std::string::npos) << out;
        EXPECT_EQ(morva.Output().find("Send FP Data"), std::string::npos) << morva.Output();
        EXPECT_EQ(morva.Output().find("BAD SYSTEM BYTE"), std::string::npos) << morva.Output();
        EXPECT_TRUE(morva::test::Quit(morva));
    }
}

}  // namespace
