// One 9-pin command on its way from the receiver to the transport task: the
// frame's bytes without the checksum (CMD-1, CMD-2, data), with the frame's
// receive time, engine count and the position stamped at decode.
#pragma once

#include <cstdint>

#include "model/SampleNumber.h"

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

    long long SysTimestamp() const { return receiveTime; }
    void SysTimestamp(long long t) { receiveTime = t; }
    unsigned long ReceivedCount() const { return engineCount; }
    void ReceivedCount(unsigned long c) { engineCount = uint32_t(c); }
    SampleNumber ReceivedSample() const { return receivedSample; }
    void ReceivedSample(SampleNumber s) { receivedSample = s; }

private:
    int streamPos = 0;
    unsigned char bytes[kBytes] = {};
    long long receiveTime = 0;
    uint32_t engineCount = 0;
    SampleNumber receivedSample;
};
