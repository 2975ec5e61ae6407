// One frame from another unit through every command's decoder: the input's
// bytes are the frame (its own length byte decides how much is data) and
// each command code in turn is written into byte 1. A frame that decodes
// must encode again into a valid frame.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    if (size > RovazUrizPacket::kMaxSize)
        return 0;
    uint8_t *frame = new uint8_t[size ? size : 1];
    std::memcpy(frame, data, size);
    for (int command = 0; command <= linkcodec::kCommands; ++command) {
        if (size > 1)
            frame[1] = uint8_t(command);
        linkcodec::Message m;
        if (linkcodec::Decode(frame, int(size), &m) != err::NoError)
            continue;
        (void)linkcodec::Format(m);
        RovazUrizPacket again(0, 0);
        if (linkcodec::Encode(m, again) != err::NoError || again.PacketSize() > RovazUrizPacket::kMaxSize)
            __builtin_trap();
    }
    delete[] frame;
    return 0;
}
