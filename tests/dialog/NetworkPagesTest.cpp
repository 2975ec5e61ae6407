// The network interface and server pages on the in-process dialog manager:
// keys in, LCD lines out, and the edited copies' state after. The copies'
// ownership rules are one table; the interface save is judged by the
// network files it writes, the server save by the preferences, the live
// server and the network drive it unmounts.
#include <gtest/gtest.h>

#include <crypt.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "NetworkPagesFixture.h"
#include "control/Controller.h"
#include "dialog/FieldDialog.h"
#include "dialog/NumericField.h"
#include "file/FtpTestServer.h"
#include "model/Prefs.h"
#include "panel/LongOpBlock.h"
#include "sim/NetworkMountTools.h"

namespace dialogtest {
namespace {

using namespace panelkey;

// ---- the edited copies' ownership -------------------------------------------

TEST_F(NetworkPagesTest, TheCopyIsTakenKeptAndDroppedByTheRules)
{
    // Each row opens one page, plays its keys, then has the LCD, both copies' valid flags and any
    // extra state compared. The page comes from a function, not a ready pointer, so that it is
    // built after the loop has put the settings back.
    const struct {
        const char *what;
        std::function<Dialog *()> open;  // the page a menu entry opens
        std::function<void()> keys;
        const char *screen;  // the LCD after the keys
        bool interfaceValid, serverValid;
        std::function<void()> check;  // the copy's content after
    } rows[] = {
        {"SUBNET MASK from the menu takes the copy; MENU/PREV drops it", [] { return new NetworkSubnetMaskDialog(0); },
         [this] {
             EXPECT_EQ(Screen(), "SUBNET MASK:| 255.255.255.  0");
             EXPECT_TRUE(M_NetInterface.ValidDataFlag());
             // The digit makes an unfinished edit, so the row also covers leaving a page with a
             // changed field: the copy goes and the menu's root shows.
             Tap(kDigit0 + 1);
             Tap(kMenuPrev);
         },
         "", false, false, nullptr},
        {"MENU/PREV from the gateway page keeps its value and shows the subnet page",
         [] { return new NetworkLocalIPDialog(0); },
         [this] {
             EXPECT_EQ(Screen(), "LOCAL IP ADDRESS| 192.168.  1. 20");
             Tap(kEnter);
             EXPECT_EQ(Screen(), "SUBNET MASK:| 255.255.255.  0");
             Tap(kEnter);
             EXPECT_EQ(Screen(), "GATEWAY:| 192.168.  1.  1");
             Type("10");
             Tap(kMenuPrev);
         },
         "SUBNET MASK:| 255.255.255.  0", true, false,
         [] {
             EXPECT_EQ(M_NetInterface.GatewayOctet()[3], 10);
             EXPECT_EQ(M_NetInterface.ChangedFlag(), 1);
         }},
        {"CANCEL on a later page discards the chain's values", [] { return new NetworkHostNameDialog(0); },
         [this] {
             EXPECT_EQ(Screen(), "HOST NAME:|morva");
             Type("x");
             Tap(kEnter);
             EXPECT_EQ(Screen(), "DHCP SERVER:|DISABLED ENABLED");
             Tap(kCancel);
         },
         "", false, false, nullptr},
        {"MENU/ESC (FP) on a page that did not take the copy keeps it", [] { return new NetworkLocalIPDialog(0); },
         [this] {
             Tap(kEnter);
             Type("128");
             Tap(kMenuEscFP);
         },
         "", true, false,
         [this] {
             EXPECT_EQ(M_NetInterface.SubnetMaskOctet()[3], 128);
             // The next network page shows the kept value.
             OpenPage(new NetworkSubnetMaskDialog(0));
             EXPECT_EQ(Screen(), "SUBNET MASK:| 128.255.255.  0");
             Tap(kCancel);
         }},
        {"the server chain from NETWORK PROTOCOL owns no copy", [] { return new NetworkTransferProtocolDialog(0); },
         [this] {
             EXPECT_EQ(Screen(), "NETWORK PROTOCOL|   CIFS   FTP");
             Tap(kEnter);
             EXPECT_EQ(Screen(), "SERVER IP ADDR:|   0.  0.  0.  0");
             Tap(kMenuPrev);
             EXPECT_EQ(Screen(), "NETWORK PROTOCOL|   CIFS   FTP");
             // The first MENU/PREV steps back to the protocol page and the second leaves the
             // chain. The server copy is still valid afterwards, unlike the interface copy in the
             // SUBNET MASK row.
             Tap(kMenuPrev);
         },
         "", false, true, nullptr},
        {"SERVER NAME goes on to the share with CIFS in the copy", [] { return new NetworkServerNameDialog(0); },
         [this] {
             EXPECT_EQ(Screen(), "SERVER NAME:|");
             Type("nas");
             Tap(kEnter);
         },
         "SERVER SHARE:|", false, true, [] { EXPECT_STREQ(M_NetServer.ServerName(), "nas"); }},
        {"SERVER NAME ends the chain with FTP in the copy",
         [] {
             // FTP is set here because the loop sets the live protocol to 0 just before it calls
             // this function; a value set any earlier would be lost.
             theFileSystem->NetVolume(0)->Server()->Protocol(1);
             return new NetworkServerNameDialog(0);
         },
         [this] {
             Type("nas");
             Tap(kEnter);
         },
         " SAVE CHANGES?|    NO    YES", false, true, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // A row may end with a valid interface copy, as the gateway row does. Without this reset
        // the next page could open on values edited by the row before.
        M_ResetNetInterface();
        theFileSystem->NetVolume(0)->Server()->Protocol(0);
        OpenPage(r.open());
        r.keys();
        // An empty screen text means that the chain has closed, so the current dialog must be the
        // root instead of some LCD text.
        if (*r.screen)
            EXPECT_EQ(Screen(), r.screen);
        else
            EXPECT_EQ(manager->CurDialog(), root) << Top();
        EXPECT_EQ(M_NetInterface.ValidDataFlag() != 0, r.interfaceValid);
        EXPECT_EQ(M_NetServer.ValidDataFlag() != 0, r.serverValid);
        // The check runs after the flags are compared because it may open and cancel another page,
        // as the MENU/ESC (FP) row does, and so change the state being judged.
        if (r.check)
            r.check();
        // Some rows end on an open page or on the save question, which must not stay under the
        // next row's page.
        CloseAll();
    }
}

// ---- the octet fields --------------------------------------------------------

TEST_F(NetworkPagesTest, AnOctetRefusesADigitPast255AndAnInvalidOctetKeepsThePage)
{
    OpenPage(new NetworkLocalIPDialog(0));
    auto *page = dynamic_cast<FieldDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    const int first = page->Focus();
    // The entry goes 3, then 30; 300 is above 255, so the last digit is dropped and the octet
    // stays 30.
    Type("300");
    EXPECT_EQ(Screen(), "LOCAL IP ADDRESS|  30.168.  1. 20");
    EXPECT_EQ(page->Focus(), first) << "the refused third digit keeps the focus";
    Tap(kFastFwdFP);
    // The same at the second octet: 2, 25, and 256 is refused. The 5 typed next is judged against
    // the 25 that stayed and gives 255, which is taken.
    Type("256");
    EXPECT_EQ(Screen(), "LOCAL IP ADDRESS|  30. 25.  1. 20");
    EXPECT_EQ(page->Focus(), first + 1);
    Tap(kDigit0 + 5);
    EXPECT_EQ(Screen(), "LOCAL IP ADDRESS|  30.255.  1. 20");
    EXPECT_EQ(page->Focus(), first + 2) << "a third digit taken moves on";

    // An octet outside 0 to 255 (the field stores it unclamped) is refused
    // at ENTER with an unchained message; the page stays with its values.
    static_cast<NumericField *>(page->Field(1))->Value(256);
    Tap(kEnter);
    Tick();
    EXPECT_EQ(Screen(), "    INVALID|   IP ADDRESS");
    Tap(kCancel);
    // CANCEL closes the message alone; the same page object is current again.
    EXPECT_EQ(manager->CurDialog(), page);
    // Index 3 is the leftmost octet. It holds neither the 30 typed nor the 256 put in the field,
    // so the refusal came before that octet was stored.
    EXPECT_EQ(M_NetInterface.LocalIPOctet()[3], 192) << "nothing stored";
}

// ---- the interface chain -------------------------------------------------------

TEST_F(NetworkPagesTest, DhcpAndNoFtpServerSaveTheHostNameAndTheDhcpSetting)
{
    // The machine name preference differs from the name typed below, so the check after the save
    // can tell that the host name did not overwrite it.
    P()->NetworkMachineName("unit-a");
    OpenPage(new NetworkHostNameDialog(0));
    // Typing overwrites the name from the first column.
    Type("studio  ");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "DHCP SERVER:|DISABLED ENABLED");
    Tap(kRight);
    Tap(kEnter);
    // With DHCP enabled the chain skips the address, mask, gateway and DNS pages, which the
    // DHCP-off chain in the next test walks through.
    EXPECT_EQ(Screen(), "SMTP HOST:|");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "FTP SERVER:|DISABLED ENABLED");
    Tap(kLeft);
    Tap(kEnter);
    // A disabled FTP server likewise skips the log-in name and password pages, so the save
    // question follows at once.
    EXPECT_EQ(Screen(), " SAVE CHANGES?|    NO    YES");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "REBOOT TO ENABLE/NETWORK CHANGES");
    EXPECT_EQ(manager->CurDialog(), root) << Top();

    // The two blanks typed after the name are trimmed, in the file and in the live setting.
    EXPECT_EQ(ReadEtc("hostname"), "studio\n");
    EXPECT_NE(ReadEtc("network.conf").find("IF_interface0_TYPE=\"dhcp\""), std::string::npos)
        << ReadEtc("network.conf");
    EXPECT_STREQ(theFileSystem->NetSettings()->HostName(), "studio");
    EXPECT_EQ(P()->NetworkInterfaceConfiguredFlag(), 1);
    EXPECT_STREQ(P()->NetworkMachineName(), "unit-a");
    // Comparing the whole list also fixes the order of the two calls and rules out a third.
    EXPECT_EQ((std::vector<std::string>{"interface 0", "ftp 0"}), MenuCalls());
    EXPECT_FALSE(M_NetInterface.ValidDataFlag());
}

TEST_F(NetworkPagesTest, AnUnchangedChainEndsQuietlyUnlessItReachesTheFtpPassword)
{
    // DHCP off, the FTP server off and every page accepted as it is: no
    // question.
    std::strcpy(theFileSystem->NetSettings()->FTPEnabled(), "0");
    OpenPage(new NetworkDHCPEnabledDialog(0));
    EXPECT_EQ(Screen(), "DHCP SERVER:|DISABLED ENABLED");
    // ENTER is tapped before each comparison, so the list starts with the page after DHCP SERVER.
    // One more ENTER, on FTP SERVER, ends the chain.
    for (const char *page : {"LOCAL IP ADDRESS", "SUBNET MASK:", "GATEWAY:", "PRIMARY DNS:", "SECONDARY DNS:",
                             "SMTP HOST:", "FTP SERVER:"}) {
        Tap(kEnter);
        EXPECT_EQ(Screen().substr(0, Screen().find('|')), page);
    }
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_FALSE(M_NetInterface.ValidDataFlag());
    EXPECT_EQ(ReadEtc("network.conf"), kNetworkConf) << "nothing written";

    // The FTP password page with an empty password counts as a change.
    OpenPage(new NetworkLocalUserNameDialog(0));
    EXPECT_EQ(Screen(), "FTP LOGIN NAME:|morva");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "FTP PASSWORD:|");
    Tap(kEnter);
    EXPECT_EQ(Screen(), " SAVE CHANGES?|    NO    YES");
    // NO discards it: nothing written, the copy dropped.
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_FALSE(M_NetInterface.ValidDataFlag());
    EXPECT_EQ(ReadEtc("network.conf"), kNetworkConf);
}

// The hash is cut out of the written file and checked by hashing the typed password again, since
// its text cannot be known beforehand.
TEST_F(NetworkPagesTest, TheFtpPasswordIsWrittenOnlyAsACryptHashAndNeverLogged)
{
    OpenPage(new NetworkLocalUserPasswordDialog(0));
    Type("secret9");
    EXPECT_EQ(Screen(), "FTP PASSWORD:|*******");
    Tap(kEnter);
    // The question opens on NO, so a plain ENTER would discard the password; RIGHT moves to YES.
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "REBOOT TO ENABLE/NETWORK CHANGES");
    const std::string conf = ReadEtc("network.conf");
    EXPECT_EQ(conf.find("secret9"), std::string::npos) << conf;
    const size_t at = conf.find("ID_PASSWD=\"");
    ASSERT_NE(at, std::string::npos) << conf;
    // ID_PASSWD=" is 11 characters long, so the hash starts at at + 11 and runs up to the next
    // quote.
    const std::string hash = conf.substr(at + 11, conf.find('"', at + 11) - at - 11);
    // crypt(3) of the typed password with the stored setting gives the hash.
    crypt_data work{};
    const char *again = crypt_r("secret9", hash.c_str(), &work);
    // A successful result points into work, which therefore has to stay in scope until the
    // comparison below.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(hash, again);
    EXPECT_EQ(log.Text().find("secret9"), std::string::npos);
}

TEST_F(NetworkPagesTest, AFileThatCannotBeWrittenSaysSoAndStillMarksTheInterfaceConfigured)
{
    // The save does not make up for a missing hostname file: taking it away is what brings the
    // error message below.
    std::remove(EtcFile("hostname").c_str());
    OpenPage(new NetworkHostNameDialog(0));
    Type("x");
    Tap(kEnter);
    Tap(kCancel);
    // The copy was dropped by CANCEL; a new chain from the FTP page.
    OpenPage(new NetworkLocalUserPasswordDialog(0));
    // The password is left empty, which still counts as a change, so the save question comes up
    // without typing.
    Tap(kEnter);
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "ERROR SAVING/NETWORK FILE");
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(P()->NetworkInterfaceConfiguredFlag(), 1);
}

// ---- the server chain ---------------------------------------------------------------

// The unmount tool run while the save page blinks: what the block shows.
class WatchedMounts : public sim::NetworkMountTools {
public:
    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv) override
    {
        // The text is read before the base class runs the tool, while the block is still up. With
        // no block current, unmountText stays empty and the test's comparison fails.
        if (!argv.empty() && argv[0] == "umount")
            if (LongOpBlock *block = LongOpBlock::Current())
                unmountText = block->CurrentText();
        return sim::NetworkMountTools::Run(argv, extraEnv);
    }
    std::string unmountText;
};

TEST_F(NetworkPagesTest, SavingAnFtpServerWritesThePrefsAndUnmountsTheDrive)
{
    morva::test::FtpTestServer ftp;
    ASSERT_TRUE(ftp.Running());
    WatchedMounts mounts;
    mounts.AddServer("127.0.0.1", ftp.Port());
    // The preference starts at CIFS, so the 1 found after the save must come from the page.
    P()->NetworkTransferProtocolFlag(0);
    // A drive mounted with a log-in of the old settings.
    NetServer *live = theFileSystem->NetVolume(0)->Server();
    live->ValidDataFlag(1);
    live->Protocol(1);
    ASSERT_EQ(live->ServerIP("127.0.0.1"), 0);
    live->UserName(morva::test::FtpTestServer::kUser);
    live->UserPassword(morva::test::FtpTestServer::kPassword);
    live->ValidUserLoginFlag(1);
    ASSERT_EQ(theFileSystem->MountNetVolume(0), err::NoError) << log.Text();
    ASSERT_TRUE(theFileSystem->IsNetVolumeMounted(0));
    live->Protocol(0);
    ASSERT_EQ(live->ServerIP("10.0.0.9"), 0);

    OpenPage(new NetworkTransferProtocolDialog(0));
    EXPECT_EQ(Screen(), "NETWORK PROTOCOL|   CIFS   FTP");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(Screen(), "SERVER IP ADDR:|  10.  0.  0.  9");
    Type("127");
    EXPECT_EQ(Screen(), "SERVER IP ADDR:| 127.  0.  0.  9");
    // The third digit of 127 has already moved the focus to the second octet, so two moves reach
    // the fourth, where 1 completes 127.0.0.1.
    Tap(kFastFwdFP);
    Tap(kFastFwdFP);
    Type("1");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "SERVER NAME:|");
    Type("backup box  ");
    Tap(kEnter);
    // With FTP chosen the share and workgroup pages are left out; the CIFS chain in the next test
    // shows both.
    EXPECT_EQ(Screen(), " SAVE CHANGES?|    NO    YES");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();

    EXPECT_EQ(P()->NetworkTransferProtocolFlag(), 1);
    EXPECT_STREQ(P()->NetworkServerIP(), "127.0.0.1");
    // Trailing blanks are trimmed but the blank inside the name is kept.
    EXPECT_STREQ(P()->NetworkServerName(), "backup box");
    EXPECT_EQ(P()->NetworkServerConfiguredFlag(), 1);
    EXPECT_EQ(live->Protocol(), 1);
    EXPECT_STREQ(live->ServerIP(), "127.0.0.1");
    EXPECT_EQ(live->ValidUserLoginFlag(), 0) << "a new log-in is needed";
    EXPECT_FALSE(theFileSystem->IsNetVolumeMounted(0));
    EXPECT_EQ(mounts.unmountText, "   UNMOUNTING   ");
    EXPECT_EQ((std::vector<std::string>{"cifs 0"}), MenuCalls());
    EXPECT_FALSE(M_NetServer.ValidDataFlag());
}

TEST_F(NetworkPagesTest, NoLeavesTheServerSettingsAsTheyWereButTheEntriesAsChosen)
{
    P()->NetworkTransferProtocolFlag(1);
    OpenPage(new NetworkTransferProtocolDialog(0));
    // LEFT picks CIFS against the stored FTP preference, so a discarded choice can be told from a
    // saved one.
    Tap(kLeft);
    Tap(kEnter);
    Tap(kEnter);
    Tap(kEnter);
    EXPECT_EQ(Screen(), "SERVER SHARE:|");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "CLIENT WORKGROUP|");
    Tap(kEnter);
    EXPECT_EQ(Screen(), " SAVE CHANGES?|    NO    YES");
    // The question opens on NO, so ENTER alone discards the edits.
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(P()->NetworkTransferProtocolFlag(), 1);
    EXPECT_EQ(P()->NetworkServerConfiguredFlag(), 0);
    // The menu entries follow the protocol chosen on the page even though the preference stays at
    // FTP: "cifs 1" here, against "cifs 0" after choosing FTP in the test above.
    EXPECT_EQ((std::vector<std::string>{"cifs 1"}), MenuCalls());
}

}  // namespace
}  // namespace dialogtest
