/*
 * Builds outgoing link frames, assembles incoming ones byte by byte and finds the frame boundaries
 * again after an error. A sender appends data through the SetData calls, which advance one stream
 * position, and ComputeChecksum then turns that position into the length byte and closes the
 * frame. On the receive side RovazUrizReceiveByte picks the path by the packet's error flag:
 * AddByte while it is clear, the rephaser once it is set. The flag stays set until Reset, so later
 * bytes cannot be taken for part of a good frame.
 */
#include "remote/link/RovazUrizPacket.h"

#include <cstring>

#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/LittleEndian.h"

namespace {
constexpr unsigned char kPollSlave = 9;
constexpr unsigned char kSlaveStatus = 10;
}  // namespace

RovazUrizPacket::RovazUrizPacket(unsigned char dest, unsigned char cmd)
{
    buffer[0] = dest;
    buffer[1] = cmd;
}

RovazUrizPacket::RovazUrizPacket(const RovazUrizPacket &other)
    : streamPos(other.streamPos), expectedSize(other.expectedSize), stillExpected(other.stillExpected),
      runningSum(other.runningSum), writeOffset(other.writeOffset), errorFlag(other.errorFlag)
{
    std::memcpy(buffer, other.buffer, kMaxSize);
}

void RovazUrizPacket::Length(unsigned char length)
{
    if (length > kMaxLength) {
        RTXDebug::Printf("MPKT: Command length=%02xH exceeds data size\n", length);
        errorFlag = 1;
        return;
    }
    buffer[2] = length;
}

void RovazUrizPacket::Reset()
{
    writeOffset = 0;
    // Until the third byte brings the real length, the full size stands in, so the destination and
    // command bytes cannot run the count down to zero.
    expectedSize = kMaxSize;
    stillExpected = kMaxSize;
    runningSum = 0;
    errorFlag = 0;
}

unsigned char RovazUrizPacket::GetCommand()
{
    streamPos = kFirstData;
    return buffer[1];
}

// Makes room for `width` bytes at the stream position, or marks the packet
// in error when they would leave the buffer.
bool RovazUrizPacket::Claim(int width)
{
    // Does not move streamPos; the caller does that after its access, so a refused one leaves the
    // position where it was.
    if (Fits(streamPos, width))
        return true;
    errorFlag = 1;
    return false;
}

void RovazUrizPacket::SetData8(unsigned char v)
{
    if (Claim(1))
        buffer[streamPos++] = v;
}
void RovazUrizPacket::SetData16(unsigned short v)
{
    if (Claim(2))
        le::Put16(buffer + streamPos, v), streamPos += 2;
}
void RovazUrizPacket::SetData24(unsigned long v)
{
    if (Claim(3))
        le::Put24(buffer + streamPos, uint32_t(v)), streamPos += 3;
}
void RovazUrizPacket::SetData32(unsigned long v)
{
    if (Claim(4))
        le::Put32(buffer + streamPos, uint32_t(v)), streamPos += 4;
}
void RovazUrizPacket::SetData(const void *bytes, int n)
{
    if (n > 0 && Claim(n))
        std::memcpy(buffer + streamPos, bytes, size_t(n)), streamPos += n;
}

unsigned char RovazUrizPacket::GetData8() { return Claim(1) ? buffer[streamPos++] : 0; }
unsigned short RovazUrizPacket::GetData16()
{
    if (!Claim(2))
        return 0;
    streamPos += 2;
    return le::Get16(buffer + streamPos - 2);
}
unsigned long RovazUrizPacket::GetData24()
{
    if (!Claim(3))
        return 0;
    streamPos += 3;
    return le::Get24(buffer + streamPos - 3);
}
unsigned long RovazUrizPacket::GetData32()
{
    if (!Claim(4))
        return 0;
    streamPos += 4;
    return le::Get32(buffer + streamPos - 4);
}
void RovazUrizPacket::GetData(void *bytes, int n)
{
    if (n <= 0)
        return;
    if (!Claim(n)) {
        // A refused read still fills the caller's whole buffer, matching the 0 the fixed-width
        // reads return.
        std::memset(bytes, 0, size_t(n));
        return;
    }
    std::memcpy(bytes, buffer + streamPos, size_t(n));
    streamPos += n;
}

// Offsets count from the start of the frame, so the first data byte is at 3. Unlike the stream
// calls, these accessors leave streamPos and errorFlag alone.
unsigned char RovazUrizPacket::Data8(int at) const { return Fits(at, 1) ? buffer[at] : 0; }
unsigned short RovazUrizPacket::Data16(int at) const { return Fits(at, 2) ? le::Get16(buffer + at) : 0; }
unsigned long RovazUrizPacket::Data24(int at) const { return Fits(at, 3) ? le::Get24(buffer + at) : 0; }
unsigned long RovazUrizPacket::Data32(int at) const { return Fits(at, 4) ? le::Get32(buffer + at) : 0; }
void RovazUrizPacket::Data8(int at, unsigned char v)
{
    if (Fits(at, 1))
        buffer[at] = v;
}
void RovazUrizPacket::Data16(int at, unsigned short v)
{
    if (Fits(at, 2))
        le::Put16(buffer + at, v);
}
void RovazUrizPacket::Data24(int at, unsigned long v)
{
    if (Fits(at, 3))
        le::Put24(buffer + at, uint32_t(v));
}
void RovazUrizPacket::Data32(int at, unsigned long v)
{
    if (Fits(at, 4))
        le::Put32(buffer + at, uint32_t(v));
}

void RovazUrizPacket::ComputeChecksum()
{
    // With two data bytes the stream stands at 5, so L is 4: length byte, data and checksum. Bytes
    // 0 to 4 are summed and the checksum goes to byte 5.
    unsigned char length = uint8_t(streamPos - 1);
    Length(length);
    // A full buffer (streamPos 128) gives L 127, whose checksum would land at byte 128, one past
    // the end.
    if (length > kMaxLength)
        return;
    uint8_t sum = 0;
    for (int i = 0; i <= length; ++i)
        sum = uint8_t(sum + buffer[i]);
    buffer[length + 1] = uint8_t(-sum);
}

RovazUrizPacket::Step RovazUrizPacket::AddByte(unsigned char b, ErrorTimer *errors)
{
    // A whole frame (or a frame in error that ran to the buffer's end)
    // leaves no room: the byte is refused rather than written past it.
    bool room = writeOffset < kMaxSize;
    if (room)
        buffer[writeOffset] = b;
    if (room && writeOffset == 2) {
        expectedSize = b + 2;
        // L counts its own byte, which the shared decrement below takes off: for L = 4, three
        // bytes remain, two of data and the checksum.
        stillExpected = b;
        if (expectedSize > kMaxSize) {
            RTXDebug::Printf("MPKT: Command length %02xH exceeds data size\n", b);
            stillExpected = 0;
            errorFlag = 1;
        }
    }
    // A length of 0 also ends here, before the decrement could take the count below zero.
    if (errorFlag || stillExpected == 0 || !room) {
        if (errors)
            errors->Error(ErrorTimer::Protocol);
        RTXDebug::Printf("Protocol %02xH\n", b);
        errorFlag = 1;
        return kFailed;
    }
    ++writeOffset;
    --stillExpected;
    runningSum += b;
    if (stillExpected > 0)
        return kPending;
    if ((runningSum & 0xFF) == 0) {
        Dump("Recd Packet");
        return kComplete;
    }
    if (errors)
        errors->Error(ErrorTimer::Checksum);
    if (MORVA_linkCommDebugFlag)
        DumpBuffer("CSUM", buffer, expectedSize);
    else
        RTXDebug::Printf("Checksum error\n");
    errorFlag = 1;
    return kFailed;
}

void RovazUrizPacket::Dump(const unsigned char *frame, const char *label)
{
    int level = MORVA_linkCommDebugFlag;
    bool quiet = frame[1] == kPollSlave || frame[1] == kSlaveStatus;
    if (level > 1 || (level != 0 && !quiet))
        RTXDebug::Printf("%s: %02x %02x %02x %02x %s\n", label, frame[0], frame[1], frame[2], frame[3],
                         RovazUriz::CommandName(frame[1]));
}

void RovazUrizRephaser::Reset()
{
    inPhase = false;
    oldest = 0;
    // The first AddByte increments this before storing, so it wraps to 0 and meets oldest there.
    newest = 255;
    count = 0;
    std::memset(candidate, 0, sizeof candidate);
    std::memset(sum, 0, sizeof sum);
    std::memset(expected, 0, sizeof expected);
}

void RovazUrizRephaser::AddByte(unsigned char b)
{
    // The 8-bit index wraps from 255 to 0 by itself, which holds only while kRing is 256.
    ++newest;
    ring[newest] = b;
    // The position is reused: whatever candidate started there has left
    // the ring with its byte.
    candidate[newest] = false;
    if (count == kRing)
        ++oldest;
    else
        ++count;
    if (count < 2)
        return;
    // Every open candidate takes the byte; one whose count runs out with a
    // zero sum marks the end of a good frame.
    for (uint8_t i = oldest; i != newest; ++i) {
        if (!candidate[i])
            continue;
        sum[i] = uint8_t(sum[i] + b);
        if (--expected[i] != 0)
            continue;
        // A wrong sum closes just this candidate; overlapping ones stay open, since a false start
        // may lie across the real frame.
        if (sum[i] == 0) {
            inPhase = true;
            return;
        }
        candidate[i] = false;
    }
    // The newest byte as the length byte of a frame two bytes back.
    if (count < 3)
        return;
    uint8_t cmdAt = uint8_t(newest - 1), destAt = uint8_t(newest - 2);
    // Opened after the loop above, so the length byte, already in the starting sum, is not added
    // twice. The lower limit of 2 keeps the expected count at 1 or more.
    if (b >= 2 && b <= RovazUrizPacket::kMaxLength && ring[cmdAt] <= kLastCommand && ring[destAt] < kUnits) {
        candidate[destAt] = true;
        // For 01 05 02 F8, the 02 opens a candidate with sum 08 and one byte expected; F8 then
        // brings the sum to 0 and the link is in phase.
        sum[destAt] = uint8_t(ring[destAt] + ring[cmdAt] + b);
        expected[destAt] = uint8_t(b - 1);
    }
}

RovazUrizPacket::Step RovazUrizReceiveByte(RovazUrizPacket &packet, RovazUrizRephaser &rephaser, unsigned char b,
                                           ErrorTimer *errors)
{
    if (!packet.ErrorFlag())
        return packet.AddByte(b, errors);
    rephaser.AddByte(b);
    if (rephaser.InPhaseFlag()) {
        RTXDebug::Printf("We have rephased again.\n");
        // The frame that proved the phase is not delivered: the caller sees kPending, and the next
        // byte is assembled as a destination.
        rephaser.Reset();
        packet.Reset();
    }
    return RovazUrizPacket::kPending;
}
