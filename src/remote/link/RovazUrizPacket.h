// One frame of the multi-unit link and the receive side's framing.
//
// Frame: [dest][cmd][L][data: L-2 bytes][sum], L counting the length byte,
// the data and the checksum (2 to 126), so a frame is L+2 bytes, at most
// 128. The checksum makes the 8-bit sum of the whole frame 0. Multi-byte
// values are little-endian.
//
// A packet never reads or writes outside its 128 bytes: a sequential or
// random access that would leave the buffer writes nothing, reads 0 and
// marks the packet in error. Not thread-safe: one task owns a packet.
#pragma once

#include <cstdint>

class ErrorTimer;

class RovazUrizPacket {
public:
    static constexpr int kMaxSize = 128;
    static constexpr int kFirstData = 3;
    // The most data one frame carries (L at most 126).
    static constexpr int kMaxData = 124;
    // The highest length byte a frame may carry.
    static constexpr int kMaxLength = 126;

    RovazUrizPacket(unsigned char dest, unsigned char cmd);
    RovazUrizPacket(const RovazUrizPacket &other);
    RovazUrizPacket &operator=(const RovazUrizPacket &) = delete;

    unsigned char DestID() const { return buffer[0]; }
    void DestID(unsigned char id) { buffer[0] = id; }
    unsigned char Command() const { return buffer[1]; }
    void Command(unsigned char cmd) { buffer[1] = cmd; }
    bool IsBroadcast() const { return buffer[0] == 0; }
    unsigned char Length() const { return buffer[2]; }
    // Stores L below 127; otherwise logs the refusal, marks the packet in
    // error and leaves the length byte as it was.
    void Length(unsigned char length);
    unsigned char PacketSize() const { return uint8_t(buffer[2] + 2); }

    // Clears the assembly state (write pointer, counts, sum, error); the
    // stream position and the bytes stay.
    void Reset();
    int StreamCount() const { return streamPos; }
    void StreamCount(unsigned int pos) { streamPos = int(pos > kMaxSize ? kMaxSize : pos); }
    // Reads the command byte and leaves the stream at the first data byte.
    unsigned char GetCommand();

    void SetData8(unsigned char v);
    void SetData16(unsigned short v);
    void SetData24(unsigned long v);
    void SetData32(unsigned long v);
    void SetData(const void *bytes, int n);
    unsigned char GetData8();
    unsigned short GetData16();
    unsigned long GetData24();
    unsigned long GetData32();
    void GetData(void *bytes, int n);

    unsigned char Data8(int at) const;
    unsigned short Data16(int at) const;
    unsigned long Data24(int at) const;
    unsigned long Data32(int at) const;
    void Data8(int at, unsigned char v);
    void Data16(int at, unsigned short v);
    void Data24(int at, unsigned long v);
    void Data32(int at, unsigned long v);
    const unsigned char *Data() const { return buffer; }

    // Stores L from the stream position and the checksum after the data.
    void ComputeChecksum();

    // The receive assembler, one call per byte.
    enum Step { kPending, kComplete, kFailed };
    Step AddByte(unsigned char b, ErrorTimer *errors);
    int ErrorFlag() const { return errorFlag; }

    // The debug line of a frame ("label: b0 b1 b2 b3 name") under the link
    // debug level: printed above 1, or when non-zero for commands other
    // than the poll and the status reply.
    static void Dump(const unsigned char *frame, const char *label);
    void Dump(const char *label) const { Dump(buffer, label); }

private:
    bool Fits(int at, int width) const { return at >= 0 && at + width <= kMaxSize; }
    bool Claim(int width);

    int streamPos = kFirstData;
    int expectedSize = kMaxSize;
    int stillExpected = kMaxSize;
    int runningSum = 0;
    int writeOffset = 0;
    unsigned char buffer[kMaxSize] = {};
    int errorFlag = 0;
};

// Finds frame boundaries again after a framing error: it watches the
// bytes for a destination, command and length that start a frame whose
// checksum then comes out right, and comes into phase at that frame's end.
class RovazUrizRephaser {
public:
    static constexpr int kRing = 256;
    static constexpr int kUnits = 8;
    static constexpr int kLastCommand = 65;

    RovazUrizRephaser() { Reset(); }
    void Reset();
    void AddByte(unsigned char b);
    bool InPhaseFlag() const { return inPhase; }
    int Held() const { return count; }

private:
    unsigned char ring[kRing];
    bool candidate[kRing];
    uint8_t sum[kRing];
    uint8_t expected[kRing];
    uint8_t oldest = 0;
    uint8_t newest = 255;
    int count = 0;
    bool inPhase = false;
};

// The receiver's per-byte step: while the packet is in error the byte goes
// to the rephaser, and when that comes into phase both start afresh
// ("We have rephased again."); otherwise the packet assembles it. Returns
// kComplete when the packet holds a whole valid frame (the caller handles
// it and resets the packet).
RovazUrizPacket::Step RovazUrizReceiveByte(RovazUrizPacket &packet, RovazUrizRephaser &rephaser, unsigned char b,
                                           ErrorTimer *errors);
