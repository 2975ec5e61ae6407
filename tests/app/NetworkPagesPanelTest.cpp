// The network interface and server pages walked over the simulated front
// panel of the whole program: a python peer goes to the entries by their
// menu labels, reads the exact LCD lines and presses the keys; the effect
// is judged in the unit's network files ("/boot/beos/etc" in its home),
// in "PREFS.TXT" and in the menu entries the choices show or hide.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::RunPeer;
using morva::test::SavedPreference;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

std::string ReadFile(const std::string &path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

class NetworkPagesPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\nnet_card = testnic\n";
        std::filesystem::create_directories(Etc(""));
        std::ofstream(Etc("network.conf")) << "IF_LIST=\"interface0\"\n"
                                              "IF_interface0_DEV=\"/dev/net/testnic/0\"\n"
                                              "IF_interface0_TYPE=\"static\"\n"
                                              "IF_interface0_IP_ADDR=\"192.168.1.20\"\n"
                                              "IF_interface0_IP_MASK=\"255.255.255.0\"\n"
                                              "IF_interface0_IP_GW=\"192.168.1.1\"\n"
                                              "ID_USER=\"morva\"\n";
        std::ofstream(Etc("resolv.conf")) << "nameserver 192.168.1.1\n";
        std::ofstream(Etc("hostname")) << "morva\n";
        // CIFS stored (the factory value is FTP), so choosing FTP is a change.
        morva::test::WritePreferences(home.Path(), {{"NetworkTransferProtocolFlag", "00000000"}});
    }
    std::string Etc(const std::string &name) const { return home.Path() + "/boot/beos/etc/" + name; }
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        std::string root;
        return morva::test::PassSystemCheck(morva, pty, &root);
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }

    morva::test::TempDir home{"morva-network"};
    std::string pty;
};

TEST_F(NetworkPagesPanel, TheInterfaceChainWritesTheNetworkFilesAndTheServerChainThePrefs)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;

    // The host name typed over the old one with two trailing blanks, DHCP,
    // no FTP server, saved.
    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>NETWORK PREFS>INTERFACE PREFS>HOST NAME' 'page:HOST NAME:|morva' "
                     "'keys:S,T,U,D,I,O,SPACE,SPACE' 'page:HOST NAME:|studio' 'keys:ENTER' "
                     "'page:DHCP SERVER:|DISABLED ENABLED' 'keys:RIGHT,ENTER' 'page:SMTP HOST:|' 'keys:ENTER' "
                     "'page:FTP SERVER:|DISABLED ENABLED' 'keys:LEFT,ENTER' 'page: SAVE CHANGES?|    NO    YES' "
                     "'keys:RIGHT,ENTER' 'page:REBOOT TO ENABLE|NETWORK CHANGES' 'keys:ENTER' "
                     "'notlcd:REBOOT TO ENABLE'",
                     &out))
        << out;
    EXPECT_EQ(ReadFile(Etc("hostname")), "studio\n");
    EXPECT_NE(ReadFile(Etc("network.conf")).find("IF_interface0_TYPE=\"dhcp\""), std::string::npos)
        << ReadFile(Etc("network.conf"));
    // The state was saved at once.
    EXPECT_EQ(SavedPreference(home.Path(), "NetworkInterfaceConfigFlag"), "NetworkInterfaceConfigFlag=00000001");

    // With DHCP the address entries are gone; DHCP DISABLED brings the
    // address pages, where a digit past 255 is refused and the focus
    // stays on the octet (cursor at its last column).
    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>NETWORK PREFS>INTERFACE PREFS>DHCP SERVER' "
                     "'page:DHCP SERVER:|DISABLED ENABLED' 'keys:MENU/PREV' 'page:INTERFACE PREFS:|DHCP SERVER' "
                     "'absent:LOCAL IP ADDRESS' 'keys:CANCEL' 'notlcd:INTERFACE PREFS:' "
                     "'menu:PREFERENCES MENU>NETWORK PREFS>INTERFACE PREFS>DHCP SERVER' 'keys:LEFT,ENTER' "
                     "'page:LOCAL IP ADDRESS| 192.168.  1. 20' 'keys:3,0,0' 'page:LOCAL IP ADDRESS|  30.168.  1. 20' "
                     "'keys:CANCEL' 'notlcd:LOCAL IP ADDRESS'",
                     &out))
        << out;
    EXPECT_NE(out.find("|  30.168.  1. 20| cursor 3 1 on"), std::string::npos) << out;
    EXPECT_NE(out.find("seen: DHCP SERVER, SMTP HOST"), std::string::npos) << out;

    // The server: FTP, 127.0.0.1, a name, saved; the share and workgroup
    // entries are hidden after it.
    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>NETWORK PREFS>SERVER PREFS>NETWORK PROTOCOL' "
                     "'page:NETWORK PROTOCOL|   CIFS   FTP' 'keys:RIGHT,ENTER' 'page:SERVER IP ADDR:|   0.  0.  0.  0' "
                     "'keys:1,2,7,FASTFWD (FP),FASTFWD (FP),1' 'page:SERVER IP ADDR:| 127.  0.  0.  1' 'keys:ENTER' "
                     "'page:SERVER NAME:|' 'keys:N,A,S,ENTER' 'page: SAVE CHANGES?|    NO    YES' 'keys:RIGHT,ENTER' "
                     "'notlcd: SAVE CHANGES?' "
                     "'menu:PREFERENCES MENU>NETWORK PREFS>SERVER PREFS>SERVER NAME' 'page:SERVER NAME:|nas' "
                     "'keys:MENU/PREV' 'page:SERVER PREFS:|SERVER NAME' 'absent:SERVER SHARE'",
                     &out))
        << out;
    EXPECT_EQ(SavedPreference(home.Path(), "NetworkTransferProtocolFlag"), "NetworkTransferProtocolFlag=00000001");
    EXPECT_EQ(SavedPreference(home.Path(), "NetworkServer0IP"), "NetworkServer0IP=127.0.0.1");
    EXPECT_EQ(SavedPreference(home.Path(), "NetworkServerConfiguredFlag"), "NetworkServerConfiguredFlag=00000001");
    EXPECT_EQ(out.find("CLIENT WORKGROUP", out.find("seen:")), std::string::npos) << out;
    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
