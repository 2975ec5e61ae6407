// The command dispatch over a running controller (engine double) whose
// commands are stubbed and recorded in its call log; the link's replies are
// kept instead of queued to a transmitter.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetlinkFixture.h"
#include "control/ControllerFixture.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "rtx/RTXQueue.h"
#include "settings/Options.h"

namespace netlinktest {

// A link whose acknowledgements and return data are kept, in order.
class ReplyLink : public NetworkLink {
public:
    ReplyLink() : NetworkLink(8934, 8932) {}
    int SendAck(unsigned command, uint32_t) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        acks.push_back(command);
        order.push_back("ack");
        return 0;
    }
    int SendReturnData(NetworkLinkPacket *reply) override
    {
        if (!reply)
            return 0;
        reply->ComputeChecksum();
        std::lock_guard<std::mutex> hold(mutex);
        replies.emplace_back(reply);
        order.push_back("data");
        return 1;
    }
    std::mutex mutex;
    std::vector<unsigned> acks;
    std::vector<std::unique_ptr<NetworkLinkPacket>> replies;
    std::vector<std::string> order;
};

// A 32-bit word of a reply's data at `offset` (0: the first data byte).
inline unsigned long Word(const NetworkLinkPacket &p, int offset)
{
    return p.Data32(NetworkLinkPacket::kHeaderSize + offset);
}
// The data bytes of a reply.
inline int DataBytes(const NetworkLinkPacket &p) { return int(p.Length()) - 1; }

class DispatchTest : public controltest::ControllerTest {
protected:
    // The controller commands the handlers call, all stubbed: recorded,
    // answering 0, running nothing.
    static constexpr const char *kObserved[] = {"Play",     "Record",     "Rewind",      "FastForward", "Stop",
                                                "TrackArm", "MuteTracks", "SetSoloMask", "TrackSolo",   "DirtyState"};
    void SetUp() override
    {
        controltest::ControllerTest::SetUp();
        Start();
        link = std::make_unique<ReplyLink>();
        Stub();
    }
    // Stubs every observed command afresh and empties the call log.
    virtual void Stub()
    {
        controller->ClearStubs();
        for (const char *name : kObserved)
            controller->StubResult(name, err::NoError);
        controller->ClearCalls();
    }
    void TearDown() override
    {
        link.reset();
        if (controller)
            controller->ClearStubs();
        MORVA_DQTDebug2Flag = 0;
        MORVA_DQTDebug3Flag = 0;
        controltest::ControllerTest::TearDown();
    }
    // A received packet: the whole datagram copied in, the stream at the
    // first data byte.
    static std::unique_ptr<NetworkLinkPacket> Received(unsigned long command, const Bytes &data = {},
                                                       unsigned char flags = 0)
    {
        const Bytes raw = Packet(command, data, flags);
        auto p = std::make_unique<NetworkLinkPacket>(0, 0, 0);
        p->Reset();
        p->SetData(raw.data(), int(raw.size()), 1);
        return p;
    }
    // Runs one command through ProcessPacket; its result.
    int Run(unsigned long command, const Bytes &data = {}, unsigned char flags = 0)
    {
        auto p = Received(command, data, flags);
        return link->ProcessPacket(p.get());
    }
    // Runs one command as the link task does (queue, then RunOne): the
    // command status it leaves.
    int RunQueued(unsigned long command, const Bytes &data = {}, unsigned char flags = 0)
    {
        auto p = Received(command, data, flags);
        EXPECT_EQ(link->QueueEvent(p.release(), 0), 1);
        EXPECT_EQ(link->RunOne(-1), 0);
        return link->Status();
    }
    // The stubbed commands the controller ran, by name, with their words.
    std::vector<Controller::Call> Observed() const
    {
        std::vector<Controller::Call> out;
        for (const auto &call : controller->Calls())
            for (const char *name : kObserved)
                if (call.name == name)
                    out.push_back(call);
        return out;
    }
    std::vector<std::string> ObservedNames() const
    {
        std::vector<std::string> names;
        for (const auto &call : Observed())
            names.push_back(call.name);
        return names;
    }

    std::unique_ptr<ReplyLink> link;
};

}  // namespace netlinktest
