// The network settings: address texts, the edits of the host's network
// files (golden before/after texts), the network card check and the server
// settings check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "file/NetInterface.h"
#include "file/NetServer.h"
#include "platform/Folders.h"
#include "sim/DeviceTable.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/RecordingRunner.h"
#include "support/TempHome.h"

using morva::test::LogCapture;
using morva::test::ReadFile;
using morva::test::WriteFile;

namespace {

// Has neither a gateway nor a password line, so the saves below must insert them rather than
// change a value.
const char kNetworkConf[] = "IF_LIST=\"interface0 interface1\"\n"
                            "IF_interface0_DEV=\"/dev/net/ether/0\"\n"
                            "IF_interface0_IP_ADDR=\"192.168.1.20\"\n"
                            "IF_interface0_IP_MASK=\"255.255.255.0\"\n"
                            "IF_interface0_TYPE=\"static\"\n"
                            "ID_USER=\"studio\"\n";

// One name server and no options: the save adds the second server and both option lines.
const char kResolvConf[] = "domain studio.lan\nnameserver 10.0.0.1\n";

// Gives each test a fresh set of the three settings files below a temporary home.
class NetInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before the files can be written into it.
        platform::MakeFolders(home.Path() + "/boot/beos/etc");
        WriteFile(Path(NetInterface::kNetworkConf), kNetworkConf);
        WriteFile(Path(NetInterface::kResolvConf), kResolvConf);
        // Longer than the name saved later, so that left-over bytes of the old text would show.
        WriteFile(Path(NetInterface::kHostName), "longhostname01\n");
    }
    // The device table is shared by the whole process, so the cards a test registers must not
    // reach the next one.
    void TearDown() override { sim::DeviceTable::Instance().UnregisterFolder("/dev/net"); }

    // Turns a path of the unit into the place where the test finds the file below the temporary
    // home.
    static std::string Path(const char *file) { return platform::MapPath(file); }

    // Members are built before SetUp() runs, so the paths mapped there already lead into this
    // home.
    morva::test::ScopedUnitHome home;
    morva::test::RecordingRunner runner;  // the disk flush after a save
};

TEST(NetAddress, ParsingAndFormatting)
{
    // The octets are listed as written. Missing ones count as 0, so an empty text is a valid
    // address of zeros. Leading blanks are skipped and a quote ends the text. Five parts, a part
    // above 255, a letter or a number too long for an int are refused.
    struct {
        const char *text;
        bool ok;
        int first, second, third, fourth;
    } cases[] = {
        {"192.168.1.20", true, 192, 168, 1, 20},
        {"192.168.1", true, 192, 168, 1, 0},
        {"10.1", true, 10, 1, 0, 0},
        {" 10.0.0.1\"rest", true, 10, 0, 0, 1},
        {"", true, 0, 0, 0, 0},
        {"1.2.3.4.5", false, 0, 0, 0, 0},
        {"256.1.1.1", false, 0, 0, 0, 0},
        {"1.2.x.4", false, 0, 0, 0, 0},
        {"99999999999999999999", false, 0, 0, 0, 0},
    };
    for (auto c : cases) {
        // Starts at -1 so that a missing octet must really be written as 0.
        int o[4] = {-1, -1, -1, -1};
        EXPECT_EQ(NetInterface::ParseAddress(c.text, o), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(o[3], c.first) << c.text;
            EXPECT_EQ(o[2], c.second) << c.text;
            EXPECT_EQ(o[1], c.third) << c.text;
            EXPECT_EQ(o[0], c.fourth) << c.text;
        }
    }
    int good[4] = {1, 0, 168, 192}, bad[4] = {256, 0, 0, 0};
    char text[17];
    ASSERT_TRUE(NetInterface::FormatAddress(good, text, sizeof text));
    EXPECT_STREQ(text, "192.168.0.1");
    EXPECT_FALSE(NetInterface::FormatAddress(bad, text, sizeof text));
}

TEST_F(NetInterfaceTest, ReadsTheThreeFiles)
{
    NetInterface net;
    ASSERT_EQ(net.GetInterfaceData(), 0);
    EXPECT_EQ(net.LocalIPOctet()[3], 192);
    EXPECT_EQ(net.LocalIPOctet()[0], 20);
    EXPECT_EQ(net.SubnetMaskOctet()[3], 255);
    EXPECT_STREQ(net.DHCPEnabled(), "0");  // TYPE "static"
    EXPECT_STREQ(net.LocalUserName(), "studio");
    EXPECT_STREQ(net.DomainName(), "studio.lan");
    EXPECT_EQ(net.PrimaryDNSOctet()[3], 10);
    EXPECT_STREQ(net.HostName(), "longhostname01");
    // None of the three files has a line for this, so it is the default.
    EXPECT_STREQ(net.FTPEnabled(), "1");
    char ip[17];
    // Success is 1 here, not 0 as for GetInterfaceData().
    EXPECT_EQ(net.GetLocalIPAddress(ip), 1);
    EXPECT_STREQ(ip, "192.168.1.20");
}

TEST_F(NetInterfaceTest, MissingKeysGiveEmptyTextsAndDHCPOn)
{
    WriteFile(Path(NetInterface::kNetworkConf), "IF_LIST=\"interface0\"\nID_USER=\"studio\"\n");
    // A long domain name and no second name server.
    WriteFile(Path(NetInterface::kResolvConf), "domain seventeen-chars.x\nnameserver 10.0.0.1\n");
    LogCapture log;
    NetInterface net;
    ASSERT_EQ(net.GetInterfaceData(), 0);
    EXPECT_STREQ(net.DHCPEnabled(), "1");  // no TYPE: not "static"
    // "seventeen-chars.x" has 17 characters. It is dropped whole and logged, not cut, and the read
    // as a whole still succeeds.
    EXPECT_STREQ(net.DomainName(), "");
    EXPECT_EQ(log.Count("NetInterface::GetInterfaceData()  Domain name too big"), 1);
    EXPECT_EQ(net.SecondaryDNSOctet()[3], 0);

    // A missing user name is empty, not the text read before it.
    WriteFile(Path(NetInterface::kNetworkConf), "IF_LIST=\"interface0\"\nIF_interface0_TYPE=\"static\"\n");
    NetInterface other;
    ASSERT_EQ(other.GetInterfaceData(), 0);
    EXPECT_STREQ(other.LocalUserName(), "");
    EXPECT_STREQ(other.DHCPEnabled(), "0");
}

TEST_F(NetInterfaceTest, MissingFileGivesItsCode)
{
    ::unlink(Path(NetInterface::kNetworkConf).c_str());
    NetInterface net;
    // The code of the missing file is returned, but the other files are read all the same, so the
    // domain name is there.
    EXPECT_EQ(net.GetInterfaceData(), 21);
    EXPECT_STREQ(net.DomainName(), "studio.lan");
}

TEST_F(NetInterfaceTest, SaveWritesTheGoldenFiles)
{
    NetInterface net;
    // The save writes what the object holds, so the present settings are read first and then
    // changed.
    ASSERT_EQ(net.GetInterfaceData(), 0);
    // Set before each save in these tests; the edits alone do not mark the data as valid.
    net.ValidDataFlag(1);
    int gw[4] = {1, 1, 168, 192}, dns2[4] = {2, 0, 0, 10};
    std::memcpy(net.GatewayOctet(), gw, sizeof gw);
    std::memcpy(net.SecondaryDNSOctet(), dns2, sizeof dns2);
    std::strcpy(net.HostName(), "short");
    ASSERT_EQ(net.SaveInterfaceData(), 0);

    // The new gateway line goes in behind the mask, and every other line keeps its text and its
    // place.
    EXPECT_EQ(ReadFile(Path(NetInterface::kNetworkConf)), "IF_LIST=\"interface0 interface1\"\n"
                                                          "IF_interface0_DEV=\"/dev/net/ether/0\"\n"
                                                          "IF_interface0_IP_ADDR=\"192.168.1.20\"\n"
                                                          "IF_interface0_IP_MASK=\"255.255.255.0\"\n"
                                                          "IF_interface0_IP_GW=\"192.168.1.1\"\n"
                                                          "IF_interface0_TYPE=\"static\"\n"
                                                          "ID_USER=\"studio\"\n");
    // The option lines go to the top, and the second server goes behind the first, since resolvers
    // try them in file order.
    EXPECT_EQ(ReadFile(Path(NetInterface::kResolvConf)), "options attempts:1\n"
                                                         "options timeout:3\n"
                                                         "domain studio.lan\n"
                                                         "nameserver 10.0.0.1\n"
                                                         "nameserver 10.0.0.2\n");
    // Exactly the new text: no terminator and no old tail.
    EXPECT_EQ(ReadFile(Path(NetInterface::kHostName)), "short\n");
    ASSERT_FALSE(runner.Calls().empty());
    // The runner only records the command; the last one must be the flush to disk.
    EXPECT_EQ(runner.Calls().back().argv[0], "sync");

    // Saving again changes nothing.
    NetInterface again;
    // A new object reads the files just written, so this also shows that the reader understands
    // what the save produced.
    ASSERT_EQ(again.GetInterfaceData(), 0);
    again.ValidDataFlag(1);
    ASSERT_EQ(again.SaveInterfaceData(), 0);
    EXPECT_EQ(ReadFile(Path(NetInterface::kHostName)), "short\n");
    EXPECT_NE(ReadFile(Path(NetInterface::kResolvConf)).find("nameserver 10.0.0.2\n"), std::string::npos);
}

TEST_F(NetInterfaceTest, PasswordIsStoredAsASaltedHashAndNeverLogged)
{
    NetInterface net;
    ASSERT_EQ(net.GetInterfaceData(), 0);
    net.ValidDataFlag(1);
    std::strcpy(net.LocalUserPassword(), "Tr0ub4dor&3");
    // Set together with the text, to tell the save that there is a new password to store.
    net.LocalUserPasswordChangedFlag(1);
    // Starts before the save, so that every line the save logs is searched below.
    LogCapture log;
    ASSERT_EQ(net.SaveInterfaceData(), 0);
    std::string conf = ReadFile(Path(NetInterface::kNetworkConf));
    // The line must follow the user name directly, and its value must start with "$", as
    // crypt-style hashes do.
    size_t at = conf.find("ID_USER=\"studio\"\nID_PASSWD=\"$");
    ASSERT_NE(at, std::string::npos) << conf;
    EXPECT_EQ(conf.find("Tr0ub4dor"), std::string::npos);
    EXPECT_EQ(log.Text().find("Tr0ub4dor"), std::string::npos);
    // Two saves give two different salts.
    std::string first = conf.substr(at);
    ASSERT_EQ(net.SaveInterfaceData(), 0);
    // The password is unchanged and so is the text before `at`, which keeps the position valid.
    // Only the salt can make the two hashes differ.
    EXPECT_NE(ReadFile(Path(NetInterface::kNetworkConf)).substr(at), first);
}

TEST_F(NetInterfaceTest, FailedEditLeavesTheFileUnwritten)
{
    NetInterface net;
    ASSERT_EQ(net.GetInterfaceData(), 0);
    net.ValidDataFlag(1);
    // An octet above 255 cannot be formatted, and the save must stop before it writes: the file is
    // compared with its complete starting text.
    net.LocalIPOctet()[0] = 300;  // no valid address
    int rc = net.SaveInterfaceData();
    EXPECT_EQ(rc, NetInterface::kTooLong);
    EXPECT_EQ(ReadFile(Path(NetInterface::kNetworkConf)), kNetworkConf);
}

TEST_F(NetInterfaceTest, EditsStayInsideTheFileBuffer)
{
    // A file that fills the buffer: an inserted line cannot fit.
    std::string big(NetInterface::kDataSize - 4, 'x');
    WriteFile(Path(NetInterface::kResolvConf), big);
    NetInterface net;
    ASSERT_EQ(net.ReadFile(NetInterface::kResolvConf), int(big.size()));
    // Only 4 bytes are free, while the line with its newline needs 18.
    EXPECT_EQ(net.WriteTextToNetFile("options timeout:", "3", 16, "", ""), NetInterface::kTooLong);
    // One byte more than the buffer is refused at reading.
    WriteFile(Path(NetInterface::kResolvConf), std::string(NetInterface::kDataSize + 1, 'y'));
    // An oversized file gives an error and not a shortened text, which a later save could write
    // back.
    EXPECT_EQ(net.ReadFile(NetInterface::kResolvConf), -18);
    EXPECT_EQ(net.WriteTextToNetFile("k", nullptr, 16, "", ""), NetInterface::kNoData);
    // The text has 20 characters against a limit of 16. A null text, as above, has a code of its
    // own.
    EXPECT_EQ(net.WriteTextToNetFile("k", "much too long a text", 16, "", ""), NetInterface::kTooLong);
}

TEST_F(NetInterfaceTest, UnchangedCardLeavesNetworkConfUntouched)
{
    // An entry beside the card that is not a card itself; the check must pass over it and still
    // report "ether".
    sim::DeviceTable::Instance().RegisterFolder("/dev/net/api");
    sim::DeviceTable::Instance().RegisterFolder("/dev/net/ether/0");
    struct stat before {
    }, after{};
    ::stat(Path(NetInterface::kNetworkConf).c_str(), &before);
    LogCapture log;
    NetInterface net;
    // 1 means there was nothing to rewrite; 0, as in the next test, means the file was changed.
    EXPECT_EQ(net.VerifyNICData(), 1);
    EXPECT_EQ(log.Count("Check for Changed NIC: old 'ether' new 'ether'"), 1);
    ::stat(Path(NetInterface::kNetworkConf).c_str(), &after);
    // The same inode shows that the file was not replaced by a new copy, which equal text alone
    // could not prove.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadFile(Path(NetInterface::kNetworkConf)), kNetworkConf);
    sim::DeviceTable::Instance().UnregisterFolder("/dev/net/api");
    sim::DeviceTable::Instance().UnregisterFolder("/dev/net/ether/0");
}

TEST_F(NetInterfaceTest, ChangedCardRewritesTheDriverName)
{
    sim::DeviceTable::Instance().RegisterFolder("/dev/net/fastnic/0");
    NetInterface net;
    EXPECT_EQ(net.VerifyNICData(), 0);
    std::string conf = ReadFile(Path(NetInterface::kNetworkConf));
    EXPECT_NE(conf.find("IF_interface0_DEV=\"/dev/net/fastnic/0\"\n"), std::string::npos);
    // The old driver name must be gone from the whole file, not just from the line checked above.
    EXPECT_EQ(conf.find("ether"), std::string::npos);
    sim::DeviceTable::Instance().UnregisterFolder("/dev/net/fastnic/0");
    // No card at all: nothing to check.
    EXPECT_EQ(net.VerifyNICData(), 1);
}

TEST(NetServerTest, CheckConfigTable)
{
    // One row for each reason to refuse, plus two that pass. Protocol 0 is CIFS, which also needs
    // a workgroup and a share; protocol 1 is FTP, where address and user are enough.
    struct Case {
        const char *name;
        int valid;
        const char *ip;
        int protocol;
        const char *workgroup, *server, *share, *user;
        int expected;
    } cases[] = {
        {"not valid", 0, "10.0.0.5", 0, "WG", "srv", "audio", "u", NetServer::kIncomplete},
        {"no address", 1, "", 0, "WG", "srv", "audio", "u", NetServer::kBadServer},
        {"zero address", 1, "0.0.0.0", 1, "", "", "", "u", NetServer::kBadServer},
        {"CIFS without share", 1, "10.0.0.5", 0, "WG", "srv", "", "u", NetServer::kIncomplete},
        {"CIFS without workgroup", 1, "10.0.0.5", 0, "", "srv", "audio", "u", NetServer::kIncomplete},
        {"no user", 1, "10.0.0.5", 0, "WG", "srv", "audio", "", NetServer::kNoValidLogin},
        {"CIFS complete", 1, "10.0.0.5", 0, "WG", "srv", "audio", "u", 0},
        {"FTP with only a user", 1, "10.0.0.5", 1, "", "", "", "u", 0},
    };
    for (const Case &c : cases) {
        // A new object for each row, so nothing set by an earlier row can fill a gap.
        NetServer s;
        s.ValidDataFlag(c.valid);
        // An empty address is left unset rather than passed to the setter, whose result must be 0
        // here.
        if (*c.ip) {
            ASSERT_EQ(s.ServerIP(c.ip), 0) << c.name;
        }
        s.Protocol(c.protocol);
        s.ClientWorkgroup(c.workgroup);
        s.ServerName(c.server);
        s.ShareName(c.share);
        s.UserName(c.user);
        EXPECT_EQ(s.CheckConfig(), c.expected) << c.name;
    }
    NetServer s;
    EXPECT_EQ(s.ServerIP("10.0.0.300"), -1);
    EXPECT_EQ(s.ServerIP("not an address"), -1);
    // Refused texts leave no trace: the address is still empty after both calls.
    EXPECT_STREQ(s.ServerIP(), "");
    std::strcpy(s.TempUserName(), "typed");
    NetServer copy(s);
    // A copy does not take over the name that was only typed in.
    EXPECT_STREQ(copy.TempUserName(), "");
}

}  // namespace
