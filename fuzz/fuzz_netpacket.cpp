// One datagram from the network through the receiver's assembly path: the
// packet is reset, the whole datagram copied in, then every byte taken in
// turn. There is no network link in the process, so a complete packet is
// only reset where the link would take a copy. The packet is then logged
// and read to its end, as a handler would, and checked never to claim data
// beyond its buffer.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    if (size > 4 * NetworkLinkPacket::kMaxSize)
        return 0;
    static NetworkLinkPacket packet(0, 0, 0);
    packet.Reset();
    packet.SetData(data, int(size), 1);
    for (size_t i = 0; i < size; ++i)
        packet.AddByte(data[i], nullptr);
    packet.Dump("FUZZ");
    (void)NetworkLink::CommandName(packet.Command());
    while (packet.MoreBytes() && packet.BytesLeft() > 0) {
        (void)packet.GetData8();
        if (packet.StreamCount() > NetworkLinkPacket::kMaxSize)
            __builtin_trap();
    }
    unsigned char tail[8];
    packet.GetData(tail, sizeof tail);
    (void)packet.GetData32();
    return 0;
}
