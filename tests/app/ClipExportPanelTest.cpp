// "CLIP EXPORT" to the network drive on the running recorder, worked by the
// python peer of the simulated front panel: with the marks set from the
// panel and the network drive chosen as the export device, a server without
// a saved login (a new unit has none) asks for one on the login page before
// any mount tool runs, whatever its address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The preferences: the network drive (14) as the export device, mono
// broadcast-wave files, and server slot 0 at `address`.
void NetworkExportPreferences(const std::string &home, const std::string &address)
{
    morva::test::WritePreferences(home, {{"ArchiveDevice", "0000000e"}, {"ExportFileFormat", "00000001"}});
    const std::string path = home + "/home/morva/PREFS.TXT";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string prefs = text.str();
    const std::string key = "NetworkServer0IP=0.0.0.0";
    ASSERT_NE(prefs.find(key), std::string::npos);
    prefs.replace(prefs.find(key), key.size(), "NetworkServer0IP=" + address);
    std::ofstream(path) << prefs;
}

TEST(ClipExportPanel, TheNetworkDriveAsksForALoginFirst)
{
    morva::test::TempDir home;
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    ASSERT_NO_FATAL_FAILURE(NetworkExportPreferences(home.Path(), "127.0.0.1"));
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();

    std::string start, out;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &start));
    // Without marks the key says why and does nothing else.
    ASSERT_TRUE(Peer(morva, pty,
                     Tap("CLIP EXPORT") + " 'lcd:IN NOT DEFINED' 'lcd1:EXPORT CANCELLED'" + Tap("CANCEL") +
                         " 'lcd:" + start + "'",
                     &out))
        << morva.Output();
    // Mark in at the start, mark out after some play (each mark key acts on
    // the root page's third tick after it: the next key waits for its log
    // line), then the key: the login page, and no mount tool ran.
    size_t from = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN"), &out)) << morva.Output();
    ASSERT_TRUE(morva.WaitFor("***Mark key: MARK IN", from)) << morva.Output();
    from = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty,
                     Tap("PLAY") + " lit:49 'notlcd:" + start + "'" + Tap("STOP") + " lit:52" + Tap("MARK OUT"), &out))
        << morva.Output();
    ASSERT_TRUE(morva.WaitFor("***Mark key: MARK OUT", from)) << morva.Output();
    ASSERT_TRUE(Peer(morva, pty, Tap("CLIP EXPORT") + " 'lcd:USER NAME:'", &out)) << morva.Output();
    EXPECT_NE(morva.Output().find("MountNetVolume( 0 ): No valid user name/password"), std::string::npos)
        << morva.Output();
    EXPECT_EQ(morva.Output().find("curlftpfs"), std::string::npos) << "no mount tool ran";
    EXPECT_EQ(morva.Output().find("mount -t cifs"), std::string::npos) << "no mount tool ran";
    // The page closes back to the root page.
    ASSERT_TRUE(Peer(morva, pty, Tap("MENU/PREV") + " notlcd:ServerExportUser", &out)) << morva.Output();

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
