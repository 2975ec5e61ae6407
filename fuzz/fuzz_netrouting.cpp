// Complete packets with any header and data through the receive routing, in
// each of its three states (normal, duplicate ID, serial-link slave), with a
// recording link behind the command queue, the acknowledgements and the
// poll answer. The first byte picks the state and the unit's ID, the rest is
// the packet (its Length made to fit). A first byte of 0xFF instead reads
// the rest as the two access settings of unit.conf, split at the first
// newline.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkPacket.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"

namespace {

class RecordingLink : public NetworkLink {
public:
    using NetworkLink::NetworkLink;
    int PreQueueEvent(NetworkLinkPacket *packet, int) override
    {
        // A handler reads the copy from its first data byte to its end.
        while (packet->MoreBytes())
            (void)packet->GetData8();
        if (packet->StreamCount() > NetworkLinkPacket::kMaxSize + 1)
            __builtin_trap();
        delete packet;
        ++queued;
        return 1;
    }
    int SendAck(unsigned, uint32_t) override
    {
        ++acks;
        return 0;
    }
    // The answer is built (and dropped: no transmitter here); it must fit a
    // packet whatever the poll's flags.
    void RespondToPoll(const NetworkLinkPacket &poll) override
    {
        ++polls;
        std::unique_ptr<NetworkLinkPacket> answer(BuildPollAnswer(poll.Flags(), Status()));
        if (answer->ErrorFlag() || answer->PacketSize() > NetworkLinkPacket::kMaxSize)
            __builtin_trap();
        NetworkLink::RespondToPoll(poll);
    }
    long queued = 0, acks = 0, polls = 0;
};

// One link for the normal and duplicate-ID states, one that a serial link
// made its slave (a flag the link never clears).
RecordingLink &Link(bool serialSlave)
{
    static bool runtime = [] {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        return true;
    }();
    (void)runtime;
    // Port 0: the sockets are made but never bound.
    static RecordingLink *normal = new RecordingLink(0, 0);
    static RecordingLink *serial = [] {
        auto *link = new RecordingLink(0, 0);
        NetworkLink::AcceptanceInputs in;
        in.networkControlOn = in.serialLinkOn = in.serialSlave = true;
        (void)link->AcceptIncomingPacket(in, 1, 10, 0, 0);
        return link;
    }();
    return serialSlave ? *serial : *normal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    if (size < 1 || size > 1 + NetworkLinkPacket::kMaxSize)
        return 0;
    if (data[0] == 0xFF) {
        const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        const size_t newline = text.find('\n');
        const NetworkAccess access =
            NetworkAccess::Parse(text.substr(0, newline), newline == std::string::npos ? "" : text.substr(newline + 1));
        (void)access.Allows(0x7F000001);
        (void)access.Allows(0xC0A80114);
        return 0;
    }
    // Once: POLL_SLAVES with every flag byte, in each state.
    static bool swept = [] {
        for (int state = 0; state < 3; ++state)
            for (int flags = 0; flags < 256; ++flags) {
                RecordingLink &link = Link(state == 2);
                link.DuplicateIDdisableFlag(state == 1);
                NetworkLinkPacket poll(0xFF, nlcmd::POLL_SLAVES, 0);
                poll.Flags((unsigned char)flags);
                poll.ComputeChecksum();
                link.Route(poll);
            }
        return true;
    }();
    (void)swept;
    const int state = data[0] % 3;
    RecordingLink &link = Link(state == 2);
    link.LinkID((unsigned char)((data[0] >> 2) % 9));
    link.DuplicateIDdisableFlag(state == 1);
    NetworkLinkPacket packet(0, 0, 0);
    packet.SetData(data + 1, int(size - 1), 1);
    // A complete packet: Length says how many bytes follow the header.
    const long long body = (long long)(size - 1) - NetworkLinkPacket::kHeaderSize;
    packet.Length((unsigned long)(body >= 1 ? body : 1));
    if (data[0] & 0x80)
        packet.UniqueTag(link.UniqueTag());
    packet.ReplyTo(0x0100007F);
    link.Route(packet);
    return 0;
}
