// A byte stream off the link line: every byte goes through the receive
// assembler, or the rephaser while the assembler is in error, as the
// receiver feeds them. A complete frame must have a good checksum and fit
// the 128-byte buffer, and it is decoded as the dispatcher would.
#include <cstdint>

#include "FuzzSupport.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    RovazUrizPacket packet(0, 0);
    RovazUrizRephaser rephaser;
    for (size_t i = 0; i < size; ++i) {
        if (RovazUrizReceiveByte(packet, rephaser, data[i], nullptr) != RovazUrizPacket::kComplete)
            continue;
        int frameSize = packet.PacketSize();
        if (packet.Length() < 1 || frameSize > RovazUrizPacket::kMaxSize)
            __builtin_trap();
        uint8_t sum = 0;
        for (int k = 0; k < frameSize; ++k)
            sum = uint8_t(sum + packet.Data()[k]);
        if (sum != 0)
            __builtin_trap();
        linkcodec::Message m;
        (void)linkcodec::Decode(packet, &m);
        (void)linkcodec::Format(m);
        packet.Reset();
    }
    if (rephaser.Held() > RovazUrizRephaser::kRing)
        __builtin_trap();
    return 0;
}
