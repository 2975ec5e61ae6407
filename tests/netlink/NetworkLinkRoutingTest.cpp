// The receive routing by the unit's ID and state, with a recording link
// behind the command queue, the acknowledgements and the poll answer; the
// sender table; the socket set-up and its failures; the DHCP set-up again.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "NetlinkFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkReceiver.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "rtx/RTXSocket.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using morva::test::LogCapture;
using morva::test::WaitUntil;

namespace {

// Records what the routing hands on instead of doing it.
class RecordingLink : public NetworkLink {
public:
    using NetworkLink::NetworkLink;
    // The packet belongs to this override once it is handed over, so it is deleted here, after its
    // command has been noted. Without the delete each routed command would leak.
    int PreQueueEvent(NetworkLinkPacket *packet, int) override
    {
        queued.push_back(packet->Command());
        delete packet;
        return 1;
    }
    int SendAck(unsigned command, uint32_t) override
    {
        acks.push_back(command);
        return 0;
    }
    // The destination byte is kept, not the packet, which is only borrowed for the call. It is
    // enough to tell which of several polls was answered.
    void RespondToPoll(const NetworkLinkPacket &packet) override { polls.push_back(packet.DestID()); }
    std::vector<unsigned long> queued;
    std::vector<unsigned> acks;
    std::vector<unsigned> polls;
};

// Builds a packet without data. The checksum comes last because it covers the fields set by the
// constructor.
NetworkLinkPacket Make(unsigned char dest, unsigned long command, unsigned short tag)
{
    NetworkLinkPacket p(dest, command, tag);
    p.ComputeChecksum();
    return p;
}

class RoutingTest : public morva::test::TickTest {
protected:
    // The address and DHCP sources are static and outlive a test, while the functions installed
    // below refer to local variables of the test body. They are taken out here so that a later
    // link cannot call into variables that are gone.
    void TearDown() override
    {
        NetworkLink::InstallAddressSource(nullptr);
        NetworkLink::InstallDHCPSource(nullptr);
        MORVA_DQTDebug3Flag = 0;
        TickTest::TearDown();
    }
};

}  // namespace

TEST_F(RoutingTest, TheDestinationDecidesWhichUnitTakesACommand)
{
    RecordingLink link(8934, 8932);
    struct Case {
        int id;
        unsigned char dest;
        bool taken;
    };
    // A unit with an ID from 1 to 7 answers to bit ID - 1, so ID 3 takes 0x04 and leaves 0x02 to
    // unit 2. IDs 0 and 8 have no bit of their own: 0x7F does not reach ID 0, nor 0x80 ID 8. The
    // broadcast 0xFF reaches them all the same.
    const Case cases[] = {
        {3, 0x04, true},  {3, 0xFF, true},  {3, 0x02, false}, {3, 0x80, false}, {1, 0x01, true}, {7, 0x40, true},
        {0, 0x01, false}, {0, 0x7F, false}, {0, 0xFF, true},  {8, 0x80, false}, {8, 0xFF, true},
    };
    // One link serves all the cases, so its ID is set and its record emptied before each;
    // otherwise the commands taken earlier would be counted again.
    for (const Case &c : cases) {
        link.LinkID((unsigned char)c.id);
        link.queued.clear();
        link.Route(Make(c.dest, nlcmd::PLAY, 0));
        EXPECT_EQ(link.queued.size(), c.taken ? 1u : 0u) << "ID " << c.id << " dest " << int(c.dest);
    }
    // The unit's tag and ID decide grants; a poll is answered whatever its
    // tag.
    link.LinkID(3);
    // The grant carries the link's own tag and the bit of ID 3, so it is acknowledged. Of the two
    // polls, both with tag 0, the one for 0x02 is meant for another unit and leaves no entry.
    link.Route(Make(0x04, nlcmd::GRANT_SLAVE_ID, link.UniqueTag()));
    link.Route(Make(0x04, nlcmd::POLL_SLAVES, 0));
    link.Route(Make(0x02, nlcmd::POLL_SLAVES, 0));
    EXPECT_EQ(link.acks, std::vector<unsigned>{nlcmd::GRANT_SLAVE_ID});
    EXPECT_EQ(link.polls, std::vector<unsigned>{0x04});
    // Eight digits, highest bit first, and the terminating zero.
    char text[9];
    NetworkLink::DisplayDestIDBinaryFormat(0x05, text);
    EXPECT_STREQ(text, "00000101");
    NetworkLink::DisplayDestIDBinaryFormat(0xFF, text);
    EXPECT_STREQ(text, "11111111");
}

TEST_F(RoutingTest, ASerialLinkSlaveAnswersEveryPollAndDropsTheRest)
{
    RecordingLink link(8934, 8932);
    link.LinkID(3);
    // The acceptance check of a datagram sees the serial link making the unit
    // its slave.
    NetworkLink::AcceptanceInputs in;
    // These inputs describe a unit that the serial link controls. The acceptance call is made for
    // its side effect: it sets the slave flag, and the routing below then behaves differently.
    in.serialLinkOn = in.serialSlave = in.networkControlOn = true;
    ASSERT_EQ(link.AcceptIncomingPacket(in, 1, 10, 0, nlcmd::POLL_SLAVES), 0);
    ASSERT_EQ(link.GetMvlinkSlaveFlag(), 1);
    // Destination 0x02 is not the bit of ID 3, and in normal routing this poll would be ignored; a
    // serial slave answers it. The broadcast PLAY and the grant with the right ID and tag, both
    // accepted otherwise, are now dropped.
    link.Route(Make(0x02, nlcmd::POLL_SLAVES, 0));
    link.Route(Make(0xFF, nlcmd::PLAY, 0));
    link.Route(Make(0x04, nlcmd::GRANT_SLAVE_ID, link.UniqueTag()));
    link.Route(Make(0xFF, nlcmd::SCAN_ALL_SLAVES, 0));
    EXPECT_EQ(link.polls, std::vector<unsigned>{0x02});
    EXPECT_TRUE(link.queued.empty());
    EXPECT_TRUE(link.acks.empty());
}

TEST_F(RoutingTest, TheSenderTableTakesLocalAnyOrAList)
{
    auto ip = [](const char *text) {
        in_addr a{};
        inet_pton(AF_INET, text, &a);
        return ntohl(a.s_addr);
    };
    struct Case {
        const char *peers;
        const char *sender;
        bool taken;
    };
    const Case cases[] = {
        {"local", "127.0.0.1", true},
        {"", "127.5.6.7", true},
        {"local", "192.168.1.20", false},
        {"any", "192.168.1.20", true},
        {"any", "10.0.0.1", true},
        {"192.168.1.20, 10.0.0.1", "10.0.0.1", true},
        {"192.168.1.20,10.0.0.1", "192.168.1.20", true},
        {"192.168.1.20", "192.168.1.21", false},
        {"192.168.1.20", "127.0.0.1", false},
        // Not readable: the default (this machine only) stays.
        {"192.168.1.x", "192.168.1.20", false},
        {"192.168.1.x", "127.0.0.1", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetworkAccess::Parse("local", c.peers).Allows(ip(c.sender)), c.taken) << c.peers << " " << c.sender;
    // The text that could not be read is kept in peersProblem, so the fallback to the default can
    // be reported. A bind text that is neither a keyword nor an address, such as "eth0", falls
    // back to the local binding.
    EXPECT_EQ(NetworkAccess::Parse("local", "192.168.1.x").peersProblem, "192.168.1.x");
    EXPECT_EQ(NetworkAccess::Parse("unit", "").bind, NetworkAccess::kBindUnit);
    EXPECT_EQ(NetworkAccess::Parse("0.0.0.0", "").bind, NetworkAccess::kBindAddress);
    EXPECT_EQ(NetworkAccess::Parse("eth0", "").bind, NetworkAccess::kBindLocal);
}

TEST_F(RoutingTest, TheSocketsAreUDPDatagramSocketsOnTheBindAddress)
{
    LogCapture log;
    NetworkLink link(18934, 18932, NetworkAccess::Parse("127.0.0.21", "local"));
    ASSERT_EQ(link.GetNetFlag(), 1);
    for (RTXSocket *s : {theNetReceiveSocket, theNetSendSocket}) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetUseProtocol(), 1);
        EXPECT_EQ(s->GetUseType(), RTXSocket::kDatagram);
    }
    EXPECT_EQ(theNetReceiveSocket->GetUsePort(), 18934);
    EXPECT_EQ(theNetSendSocket->GetUsePort(), 18932);
    EXPECT_EQ(link.GetLocalIPAddressAndRecvPort(), "127.0.0.21:18934");
    EXPECT_EQ(link.GetLocalIPAddressAndSendPort(), "127.0.0.21:18932");
    EXPECT_EQ(log.Count("NetworkLink Initialization: LOCAL IP=127.0.0.21, RECV PORT=18934"), 1) << log.Text();
    EXPECT_EQ(log.Count("Network recv socket support type 1 is installed"), 1);
    // The default binds to this machine only.
    NetworkLink local(18934, 18932);
    EXPECT_EQ(local.GetLocalIPAddressAndRecvPort(), "127.0.0.1:18934");
}

TEST_F(RoutingTest, AFailedSetUpStopsBothTasksAndAnUnbindableAddressStopsTheReceiver)
{
    {
        // The socket layer refuses the set-up.
        LogCapture log;
        // The protocol type is a global that the link reads while it is constructed. It is put
        // back right after, before any check can end the test, so that later links are set up
        // normally.
        defaultSlaveSocketProtocolType = 7;
        NetworkLink link(18934, 18932, NetworkAccess::Parse("127.0.0.22", "local"));
        defaultSlaveSocketProtocolType = 1;
        EXPECT_EQ(link.GetNetFlag(), 0);
        EXPECT_EQ(log.Count("ERROR: Network setup failed. ERRORSTR="), 1) << log.Text();
        EXPECT_EQ(log.Count("Creation of network socket support failed"), 1);
        // Declared after the link, the two tasks are destroyed before it. Scheduling them succeeds
        // even though the set-up failed; the failure shows in the flag and the log.
        NetworkLinkReceiver rx;
        NetworkLinkTransmitter tx;
        ASSERT_EQ(rx.Schedule(), 0);
        ASSERT_EQ(tx.Schedule(), 0);
        EXPECT_EQ(link.GetSocketsInitializedFlag(), 0);
        EXPECT_EQ(log.Count("We startup as a slave"), 0);
    }
    {
        // An address that is not this machine's: the receiver's listen fails.
        LogCapture log;
        NetworkLink link(18934, 18932, NetworkAccess::Parse("192.0.2.1", "local"));
        EXPECT_EQ(link.GetNetFlag(), 1);
        NetworkLinkReceiver rx;
        ASSERT_EQ(rx.Schedule(), 0);
        // The receiver runs as a task of its own, so its message has to be waited for.
        ASSERT_TRUE(WaitUntil([&] { return log.Count("NetworkLinkReceiver::Main() DQT will be disabled.") == 1; }))
            << log.Text();
        EXPECT_EQ(log.Count("NetworkLinkReceiver::Main() socket listen failed. ERRORSTR="), 1);
    }
}

TEST_F(RoutingTest, TheReceiveSocketFollowsANewDHCPAddressOnce)
{
    std::string address = "127.0.0.23";
    int dhcp = 1;
    // Both functions capture by reference, so assigning to address or dhcp below changes what the
    // link sees at its next call.
    NetworkLink::InstallAddressSource([&] { return address; });
    NetworkLink::InstallDHCPSource([&] { return dhcp; });
    NetworkLink link(18934, 18932, NetworkAccess::Parse("unit", "local"));
    ASSERT_EQ(link.GetLocalIPAddressAndRecvPort(), "127.0.0.23:18934");
    address = "127.0.0.24";
    // Before the transmitter ran: nothing.
    link.DHCPresetReceiveSocket();
    EXPECT_EQ(link.DHCPResets(), 0);
    link.SetSocketsInitializedFlag(1);
    // Before the socket listens: nothing.
    link.DHCPresetReceiveSocket();
    EXPECT_EQ(link.DHCPResets(), 0);
    theNetReceiveSocket->Bind();
    // DHCP off, no lease yet, the address unchanged: nothing.
    dhcp = 0;
    link.DHCPresetReceiveSocket();
    dhcp = 1;
    address = "0.0.0.0";
    link.DHCPresetReceiveSocket();
    address = "127.0.0.23";
    link.DHCPresetReceiveSocket();
    EXPECT_EQ(link.DHCPResets(), 0);
    // A new address: set up once; the same address again: nothing.
    LogCapture log;
    address = "127.0.0.24";
    link.DHCPresetReceiveSocket();
    link.DHCPresetReceiveSocket();
    EXPECT_EQ(link.DHCPResets(), 1);
    EXPECT_EQ(link.GetLocalIPAddress(), "127.0.0.24");
    EXPECT_EQ(link.GetLocalIPAddressAndRecvPort(), "127.0.0.24:18934");
    // The test does not bind again after the reset: the reset itself has to leave the socket
    // listening on the new address.
    EXPECT_TRUE(theNetReceiveSocket->GetListenInitialized());
    EXPECT_EQ(log.Count("Network recv socket support type 1 is re-initialzed because of DHCP."), 1) << log.Text();
}
