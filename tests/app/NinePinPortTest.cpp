// The 9-pin line of `make run` (unit.conf ninepin_port = pty): a python
// edit controller on the pseudo-terminal the log names polls status thirty
// times a second and every reply arrives whole with a good sum; the golden frames come back byte for byte over the real
// line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

}  // namespace
