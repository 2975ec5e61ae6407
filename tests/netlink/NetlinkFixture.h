// A network link on the runtime with a manual tick device, and helpers
// that feed datagrams through the receiver's path (Reset, the whole
// datagram copied in, then one AddByte per byte).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkPacket.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXQueue.h"
#include "rtx/TickFixture.h"
#include "settings/Options.h"

namespace netlinktest {

using Bytes = std::vector<unsigned char>;

// A header of the protocol's table, data and the checksum that makes the
// bytes sum to 0 modulo 256; `length` overrides the Length field.
inline Bytes Packet(unsigned long command, const Bytes &data, unsigned char flags = 0, long long length = -1)
{
    Bytes p = {0xFF, 0, 0, 0, 0, 1, 10, 0, 0x34, 0x12, flags, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        p[1 + i] = (unsigned char)(command >> (8 * i));
    const unsigned long len = length >= 0 ? (unsigned long)length : (unsigned long)data.size() + 1;
    for (int i = 0; i < 4; ++i)
        p[11 + i] = (unsigned char)(len >> (8 * i));
    p.insert(p.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned char b : p)
        sum += b;
    p.push_back((unsigned char)(0x100 - (sum & 0xFF)));
    return p;
}

// Data bytes that are not zeros: 1, 8, 15, ...
inline Bytes Signal(size_t n)
{
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = (unsigned char)(1 + 7 * i);
    return d;
}

// A link whose routing hands every complete packet on as it is: the tests on
// this fixture judge assembly, not the routing by the unit's ID.
class AssemblyLink : public NetworkLink {
public:
    using NetworkLink::NetworkLink;
    void Route(const NetworkLinkPacket &packet) override
    {
        auto *copy = new NetworkLinkPacket(packet);
        if (QueueEvent(copy, 0))
            Status(kCommandQueued);
        else
            delete copy;
    }
};

class NetlinkTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        link = std::make_unique<AssemblyLink>(8934, 8932);
    }
    void TearDown() override
    {
        link.reset();
        MORVA_DQTDebug3Flag = 0;
        MORVA_machineLinkFlag = 0;
        TickTest::TearDown();
    }

    // Feeds one datagram the way the receiver does.
    void Receive(const Bytes &datagram, ErrorTimer *errors = nullptr)
    {
        rx.Reset();
        rx.SetData(datagram.data(), int(datagram.size()), 1);
        for (unsigned char b : datagram)
            rx.AddByte(b, errors);
    }
    // The packets the receive path queued for the link, taken off the queue.
    std::vector<std::unique_ptr<NetworkLinkPacket>> Queued()
    {
        std::vector<std::unique_ptr<NetworkLinkPacket>> out;
        RTXMessage m;
        while (RTXQueue::ReceiveMessage(link->CommandQueue(), m, -1) == 0) {
            EXPECT_EQ(m.half[0], NetworkLink::kPacketEvent);
            out.emplace_back(reinterpret_cast<NetworkLinkPacket *>(m.word[2]));
        }
        return out;
    }

    std::unique_ptr<NetworkLink> link;
    NetworkLinkPacket rx{0, 0, 0};
};

}  // namespace netlinktest
