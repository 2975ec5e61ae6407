// The simulated front panel of `make run`, judged by a python peer on its
// pseudo-terminal: the start-up check on the LCD until "ENTER", the root
// page after it, bad lines refused with the LCD unchanged, and the four
// keys of the shutdown page; PLAY and STOP move the transport.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::Shell;
using morva::test::TerminalSession;

// Runs the peer with the steps while the recorder's own output is read on
// (so its log never stalls it); the peer's output, and whether every step
// passed.
::testing::AssertionResult Peer(TerminalSession &morva, const std::string &pty, const std::string &steps,
                                std::string *output)
{
    int status = -1;
    auto peer = std::async(std::launch::async, [&] {
        return Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps,
                     &status);
    });
    while (peer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
    *output = peer.get();
    if (status != 0)
        return ::testing::AssertionFailure() << *output;
    return ::testing::AssertionSuccess();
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
    const std::string announce = "Panel: simulated front panel on ";
    ASSERT_TRUE(morva.WaitFor(announce)) << morva.Output();
    ASSERT_TRUE(morva.WaitFor("Disk 0: audio volume")) << morva.Output();
    const size_t at = morva.Output().find(announce) + announce.size();
    const std::string pty = morva.Output().substr(at, morva.Output().find_first_of("\r\n", at) - at);
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;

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

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

}  // namespace
