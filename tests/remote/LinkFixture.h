// The link's three parts without their tasks: the link object, the
// transmitter writing into a captured line and the receiver fed word by
// word, on the virtual clock. The test steps the transmitter and hands
// frames to the receiver, so every poll, reply and time-out happens at a
// time the test chose.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../rtx/TickFixture.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizReceiver.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXClock.h"
#include "support/VirtualClock.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

inline Bytes Frame(const linkcodec::Message &m)
{
    RovazUrizPacket p(m.dest, m.command);
    EXPECT_EQ(linkcodec::Encode(m, p), err::NoError);
    return Bytes(p.Data(), p.Data() + p.PacketSize());
}

// A frame from raw data bytes with a right length and checksum.
inline Bytes RawFrame(uint8_t dest, uint8_t cmd, const Bytes &data)
{
    Bytes f = {dest, cmd, uint8_t(data.size() + 2)};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : f)
        sum = uint8_t(sum + b);
    f.push_back(uint8_t(-sum));
    return f;
}

inline linkcodec::Message Status(int unit, int status, int flags)
{
    linkcodec::Message m;
    m.command = 10;
    m.value[1] = unit;
    m.value[2] = status;
    m.value[4] = flags;
    return m;
}

class LinkTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        clock = std::make_unique<morva::test::VirtualClock>();
        // The test's own sleeps (a mode change's settling) move the clock.
        RTXClock::DriverThread(RTXTask::ActiveID());
        link = std::make_unique<RovazUriz>();
        link->OpenQueues();
        tx = std::make_unique<RovazUrizTransmitter>(nullptr);
        tx->OpenQueue();
        tx->LineSink([this](const uint8_t *b, int n) {
            line.emplace_back(b, b + n);
            return n;
        });
        rx = std::make_unique<RovazUrizReceiver>(nullptr);
    }
    void TearDown() override
    {
        RovazUriz::InstallPeers({});
        rx.reset();
        tx.reset();
        link.reset();
        clock.reset();
        morva::test::TickTest::TearDown();
    }
    void Master(std::initializer_list<int> slaves)
    {
        link->LinkFlag(true);
        link->SlaveModeFlag(false);
        link->SoloMode(false, 1);
        link->IsPolling(true);
        for (int id : slaves)
            link->SlaveActive(id, true);
        link->FindLowestActiveSlave();
    }
    void Slave(int id)
    {
        link->LinkFlag(true);
        link->SlaveModeFlag(true);
        link->GrantedID(id);
        link->ConfiguredID(id);
        link->SoloMode(false, 1);
    }
    void Feed(const Bytes &bytes)
    {
        for (uint8_t b : bytes)
            rx->OnWord(0x100 | b);
    }
    // Sends what waits in the transmitter's queue; the frames written.
    std::vector<linkcodec::Message> Drain()
    {
        line.clear();
        while (tx->QueuedCount() > 0)
            tx->RunOne(-1);
        return Written();
    }
    std::vector<linkcodec::Message> Written()
    {
        std::vector<linkcodec::Message> out;
        for (const Bytes &f : line) {
            linkcodec::Message m;
            EXPECT_EQ(linkcodec::Decode(f.data(), int(f.size()), &m), err::NoError);
            out.push_back(m);
        }
        return out;
    }

    std::unique_ptr<morva::test::VirtualClock> clock;
    std::unique_ptr<RovazUriz> link;
    std::unique_ptr<RovazUrizTransmitter> tx;
    std::unique_ptr<RovazUrizReceiver> rx;
    std::vector<Bytes> line;
};

}  // namespace linktest
