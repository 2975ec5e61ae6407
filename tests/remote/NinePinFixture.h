// The 9-pin receiver and transport task on the runtime, without a port: the
// test hands line words to the receiver, takes its replies as they are
// sent, and runs the transport task's loop on its own thread on the
// virtual clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NinePinDouble.h"
#include "remote/sony/NinePinSlavePacket.h"
#include "remote/sony/SonyPacket.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "remote/sony/SonyTransportPacket.h"
#include "rtx/RTXClock.h"
#include "rtx/TickFixture.h"
#include "support/VirtualClock.h"

namespace ninepintest {

using Bytes = std::vector<unsigned char>;

// The frame with its checksum appended.
inline Bytes Frame(Bytes b)
{
    unsigned char sum = 0;
    for (unsigned char x : b)
        sum = (unsigned char)(sum + x);
    b.push_back(sum);
    return b;
}

inline std::string Hex(const Bytes &b)
{
    std::string s;
    char t[4];
    for (unsigned char x : b) {
        std::snprintf(t, sizeof t, s.empty() ? "%02X" : " %02X", x);
        s += t;
    }
    return s;
}

class NinePinTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        clock = std::make_unique<morva::test::VirtualClock>();
        RTXClock::DriverThread(RTXTask::ActiveID());
        ninepin::Target(&target);
        tx = std::make_unique<SonyTransport>();
        rx = std::make_unique<SonyTransceiver>(nullptr);
        rx->SendHook([this](const unsigned char *b, int n) { sent.insert(sent.end(), b, b + n); });
    }
    void TearDown() override
    {
        rx.reset();
        tx.reset();
        ninepin::Target(nullptr);
        clock.reset();
        morva::test::TickTest::TearDown();
    }
    // Feeds the bytes as good line words; the replies they drew.
    Bytes Send(const Bytes &bytes)
    {
        sent.clear();
        for (unsigned char b : bytes)
            rx->ReceiveWord(0x0100 | b);
        return sent;
    }
    std::string SendHex(const Bytes &frame) { return Hex(Send(Frame(frame))); }
    // The silence of the receive time-out.
    Bytes Silence()
    {
        sent.clear();
        rx->ReceiveWord(0);
        return sent;
    }
    // Runs the transport task until nothing waits.
    void Run()
    {
        while (tx->RunOnce()) {
        }
    }
    SonyTransportPacket &X() { return *tx->TransportSlave(); }
    int QueueCount() { return RTXQueue::MessageCount(tx->TransportQueue()); }

    std::unique_ptr<morva::test::VirtualClock> clock;
    NinePinDouble target;
    std::unique_ptr<SonyTransport> tx;
    std::unique_ptr<SonyTransceiver> rx;
    Bytes sent;
};

}  // namespace ninepintest
