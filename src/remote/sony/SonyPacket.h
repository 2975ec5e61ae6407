// One 9-pin command on its way from the receiver to the transport task: the
// frame's bytes without the checksum (CMD-1, CMD-2, data), with the frame's
// stamp (receive time, engine count and the position at decode).
#pragma once

#include <cstdint>

#include "remote/sony/FrameStamp.h"

class SonyPacket {
public:
    static constexpr int kBytes = 32;

    SonyPacket(unsigned char cmd1, unsigned char cmd2)
    {
        bytes[0] = cmd1;
        bytes[1] = cmd2;
    }

    // Sequential accessors at the stream position (kept inside the bytes).
    void SetData8(unsigned char b)
    {
        if (streamPos < kBytes)
            bytes[streamPos++] = b;
    }
    unsigned char GetData8() { return streamPos < kBytes ? bytes[streamPos++] : 0; }
    void StreamCount(unsigned int pos) { streamPos = pos < kBytes ? int(pos) : kBytes; }
    unsigned char Data8(int i) const { return i >= 0 && i < kBytes ? bytes[i] : 0; }
    void Data8(int i, unsigned char b)
    {
        if (i >= 0 && i < kBytes)
            bytes[i] = b;
    }
    unsigned char Cmd1()
    {
        streamPos = 1;
        return bytes[0];
    }
    unsigned char Cmd2()
    {
        streamPos = 2;
        return bytes[1];
    }
    int DataLength() const { return bytes[0] & 0x0F; }
    uint16_t PacketLength() const { return uint16_t(DataLength() + 2); }
    const unsigned char *Bytes() const { return bytes; }

    const FrameStamp &Stamp() const { return stamp; }
    void Stamp(const FrameStamp &s) { stamp = s; }

private:
    int streamPos = 0;
    unsigned char bytes[kBytes] = {};
    FrameStamp stamp;
};
