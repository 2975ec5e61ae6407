/*
 * Builds, reads and assembles the link's packets in one fixed buffer. Writers and readers share a
 * single position, streamCount, which starts behind the header; ComputeChecksum derives the Length
 * from it and so belongs after the last write and before any read. On the way in, AddByte follows
 * the packet with its own pointer, checks length and sum, and calls Process, which sets
 * streamCount back, lets NetworkLink route the packet and then resets it. An error stays in
 * errorFlag until Reset.
 */
#include "netlink/NetworkLinkPacket.h"

#include <algorithm>
#include <cstring>

#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/LittleEndian.h"

NetworkLinkPacket::NetworkLinkPacket(unsigned char destID, unsigned long command, unsigned short tag)
    : NetworkLinkPacket(destID, command, (unsigned char)NetworkLink::GetCurrentMajorDQTversion(),
                        (unsigned char)NetworkLink::GetCurrentMinorDQTversion(), 0, tag)
{}

NetworkLinkPacket::NetworkLinkPacket(unsigned char destID, unsigned long command, unsigned char major,
                                     unsigned char minor, unsigned char build, unsigned short tag)
{
    // Has to come first, as it zeroes the buffer and with it any header field already written.
    Reset();
    DestID(destID);
    Command(command);
    SetSWversion(major, minor, build);
    UniqueTag(tag);
    Flags(0);
}

// nextByte points into the packet's own buffer, so the copy takes its offset and not its value; a
// plain copy would go on writing into the other packet.
NetworkLinkPacket::NetworkLinkPacket(const NetworkLinkPacket &other)
    : CDListNode(other), streamCount(other.streamCount), datasize(other.datasize), recCount(other.recCount),
      checkSum(other.checkSum), nextByte(buffer + (other.nextByte - other.buffer)), errorFlag(other.errorFlag),
      replyTo(other.replyTo)
{
    std::memcpy(buffer, other.buffer, sizeof buffer);
}

NetworkLinkPacket::~NetworkLinkPacket() = default;

void NetworkLinkPacket::Reset()
{
    nextByte = buffer;
    // Until TakeLength has read the real size, the packet expects as many bytes as the buffer
    // holds.
    datasize = kMaxSize;
    recCount = kMaxSize;
    checkSum = 0;
    errorFlag = 0;
    std::memset(buffer, 0, sizeof buffer);
    streamCount = kHeaderSize;
    replyTo = 0;
}

// ---- header -----------------------------------------------------------------------------------

void NetworkLinkPacket::SetSWversion(unsigned major, unsigned minor, unsigned build)
{
    buffer[kMajorAt] = (unsigned char)major;
    buffer[kMinorAt] = (unsigned char)minor;
    buffer[kBuildAt] = (unsigned char)build;
}

unsigned short NetworkLinkPacket::UniqueTag() const { return le::Get16(buffer + kTagAt); }

void NetworkLinkPacket::Length(unsigned long length)
{
    // A length that is too large leaves the field as it was and only marks the packet.
    if (length > (unsigned long)kMaxLength) {
        RTXDebug::Printf("NPKT: Command length=%04lxH exceeds data size\n", length);
        errorFlag = 1;
        return;
    }
    Data32(kLengthAt, length);
}

// ---- writers ----------------------------------------------------------------------------------

void NetworkLinkPacket::Put(unsigned long value, int n)
{
    // Comparing with kMaxSize - n avoids adding n to the position before it is known to fit.
    if (streamCount < 0 || streamCount > kMaxSize - n) {
        // Past the buffer's end: nothing is written, the packet is spoilt.
        errorFlag = 1;
        // The position moves on even so. It now lies past the buffer, so later writes are refused
        // too and a short value cannot slip in behind a missing one.
        streamCount += n;
        return;
    }
    // Lowest byte first, whatever the processor's own order: 0x1234 in two bytes is stored as 34,
    // 12. Bits above the n bytes are dropped.
    for (int i = 0; i < n; ++i)
        buffer[streamCount + i] = (unsigned char)(value >> (8 * i));
    streamCount += n;
}

void NetworkLinkPacket::SetData8(unsigned char value) { Put(value, 1); }
void NetworkLinkPacket::SetData16(unsigned short value) { Put(value, 2); }
void NetworkLinkPacket::SetData24(unsigned long value) { Put(value, 3); }
void NetworkLinkPacket::SetData32(unsigned long value) { Put(value, 4); }

void NetworkLinkPacket::SetData(const void *src, int n)
{
    // Nothing to write is not an error, and the position stays where it is. An empty reply text
    // ends here.
    if (n <= 0 || !src)
        return;
    if (streamCount < 0 || streamCount > kMaxSize - n) {
        errorFlag = 1;
        streamCount += n;
        return;
    }
    std::memcpy(buffer + streamCount, src, size_t(n));
    streamCount += n;
}

void NetworkLinkPacket::SetData(const void *src, int n, unsigned mode)
{
    // Mode 1 lays a received datagram over the buffer from its very start, header included, and
    // leaves streamCount alone. Any other mode appends like the plain SetData.
    if (mode != 1) {
        SetData(src, n);
        return;
    }
    // A datagram longer than the largest packet: only what fits is kept;
    // assembly then refuses the bytes past the packet's own size.
    if (n > 0 && src)
        std::memcpy(buffer, src, size_t(std::min(n, kMaxSize)));
}

// ---- random access ----------------------------------------------------------------------------

namespace {
// Whether n bytes at offset lie inside a buffer of `size` bytes.
bool Inside(int offset, int n, int size) { return offset >= 0 && offset <= size - n; }
}  // namespace

void NetworkLinkPacket::Data8(int offset, unsigned char value)
{
    // Unlike the stream writers, access by offset ignores a position outside the buffer without
    // setting errorFlag, and it does not move streamCount.
    if (Inside(offset, 1, kMaxSize))
        buffer[offset] = value;
}

void NetworkLinkPacket::Data16(int offset, unsigned short value)
{
    if (Inside(offset, 2, kMaxSize))
        le::Put16(buffer + offset, value);
}

void NetworkLinkPacket::Data24(int offset, unsigned long value)
{
    if (Inside(offset, 3, kMaxSize))
        le::Put24(buffer + offset, uint32_t(value));
}

void NetworkLinkPacket::Data32(int offset, unsigned long value)
{
    if (Inside(offset, 4, kMaxSize))
        le::Put32(buffer + offset, uint32_t(value));
}

// An offset outside the buffer reads as 0, which a caller cannot tell from a stored 0.
unsigned char NetworkLinkPacket::Data8(int offset) const { return Inside(offset, 1, kMaxSize) ? buffer[offset] : 0; }

unsigned long NetworkLinkPacket::Data24(int offset) const
{
    return Inside(offset, 3, kMaxSize) ? le::Get24(buffer + offset) : 0;
}

unsigned long NetworkLinkPacket::Data32(int offset) const
{
    return Inside(offset, 4, kMaxSize) ? le::Get32(buffer + offset) : 0;
}

// ---- readers ----------------------------------------------------------------------------------

int NetworkLinkPacket::DataEnd() const
{
    // The checksum byte is at PacketSize - 1; the data end there, and never
    // past the buffer whatever the Length field holds.
    return int(std::clamp<long long>(PacketSize() - 1, 0, kMaxSize));
}

// The readers may move the position past the end of the data, so the difference can be negative;
// it is then reported as 0.
int NetworkLinkPacket::BytesLeft() const { return std::max(0, DataEnd() - streamCount); }

unsigned long NetworkLinkPacket::Get(int n)
{
    const int end = DataEnd();
    unsigned long value = 0;
    // Bytes past the end of the data read as 0, and the position still moves by n. With only 34,
    // 12 (hex) left, Get(4) returns 0x1234 and BytesLeft is 0 afterwards. A handler that must tell
    // a missing value from a zero has to ask BytesLeft first.
    for (int i = 0; i < n; ++i) {
        const int at = streamCount + i;
        if (at >= 0 && at < end)
            value |= (unsigned long)buffer[at] << (8 * i);
    }
    streamCount += n;
    return value;
}

unsigned char NetworkLinkPacket::GetData8() { return (unsigned char)Get(1); }
unsigned long NetworkLinkPacket::GetData24() { return Get(3); }
unsigned long NetworkLinkPacket::GetData32() { return Get(4); }

void NetworkLinkPacket::GetData(void *dst, int n)
{
    if (n <= 0 || !dst)
        return;
    auto *out = static_cast<unsigned char *>(dst);
    const int end = DataEnd();
    // The same rule as Get: the destination is filled to its full n bytes, with zeros where the
    // data have run out.
    for (int i = 0; i < n; ++i) {
        const int at = streamCount + i;
        out[i] = at >= 0 && at < end ? buffer[at] : 0;
    }
    streamCount += n;
}

// ---- checksum and assembly --------------------------------------------------------------------

void NetworkLinkPacket::ComputeChecksum()
{
    // Length covers the data and the checksum byte. An acknowledgement has 5 data bytes, so its
    // Length is 6 and the checksum sits at data offset 5.
    Length((unsigned long)(streamCount - (kHeaderSize - 1)));
    const long long size = PacketSize();
    if (size < kHeaderSize + 1 || size > kMaxSize)
        return;  // a spoilt Length (already logged): no checksum byte to stamp
    // The header is part of the sum, so a tag, flag or destination changed after this makes the
    // checksum wrong.
    unsigned sum = 0;
    for (long long i = 0; i < size - 1; ++i)
        sum += buffer[i];
    // Chosen so that all bytes together end in 00: a sum of 0x234 gives 0xCC, and the total is
    // 0x300. When the sum already ends in 00, the cast turns 0x100 into 0.
    const unsigned char check = (unsigned char)(0x100 - (sum & 0xFF));
    buffer[size - 1] = check;
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NPKT: CheckSum = %04x (%04u)  sum=%04x (%04u)\n", unsigned(check), unsigned(check), sum, sum);
}

void NetworkLinkPacket::TakeLength()
{
    // Reads all four Length bytes when AddByte has only come to the first. The other three must
    // already be in the buffer, as they are when SetData with mode 1 has put the datagram there.
    const unsigned long length = Length();
    // Worked out in 64 bits: a Length near 2^32 must not wrap to a small
    // size, and one of 0 would make a packet without a checksum byte.
    const long long size = (long long)length + kHeaderSize;
    if (length < 1 || size > kMaxSize) {
        RTXDebug::Printf("NPKT: Command length %02lxH exceeds data size\n", length);
        recCount = 0;
        errorFlag = 1;
        return;
    }
    datasize = int32_t(size);
    // Counts the bytes still due, including the one AddByte is handling now, which it subtracts
    // right afterwards.
    recCount = datasize - kLengthAt;
}

int NetworkLinkPacket::AddByte(unsigned char byte, ErrorTimer *errors)
{
    // The byte goes in only while the packet still expects bytes, so the
    // position never leaves the buffer.
    const bool taking = !errorFlag && recCount > 0;
    if (taking)
        *nextByte = byte;
    // Must run before the test below, as TakeLength can set the error or change recCount.
    if (taking && nextByte - buffer == kLengthAt)
        TakeLength();
    // Once errorFlag is set, each further byte ends here until Reset. The return value is 0 on
    // every path, so a caller learns of a failure from errorFlag or the error timer.
    if (errorFlag || recCount <= 0) {
        if (errors)
            errors->Error(ErrorTimer::Protocol);
        RTXDebug::Printf("Protocol %02xH\n", unsigned(byte));
        errorFlag = 1;
        return 0;
    }
    ++nextByte;
    --recCount;
    // The checksum byte is added like the others, which is why the low byte of a sound packet's
    // total is 0.
    checkSum += byte;
    if (recCount != 0) {
        if (MORVA_DQTDebug3Flag)
            RTXDebug::Printf("NetworkLinkPacket::AddByte():  Not finished receiving packet. recCount=%u datasize=%u "
                             "checkSum=%04x (%04u)\n",
                             unsigned(recCount), unsigned(datasize), unsigned(checkSum), unsigned(checkSum));
        return 0;
    }
    if ((checkSum & 0xFF) != 0) {
        if (errors)
            errors->Error(ErrorTimer::Checksum);
        DumpBuffer("CSUM", buffer, datasize);
        errorFlag = 1;
        return 0;
    }
    if (MORVA_DQTDebug3Flag) {
        RTXDebug::Printf("Recd DQT Packet\n");
        RTXDebug::Printf("NetworkLinkPacket::AddByte():  Finished receiving packet!! recCount=%u datasize=%u "
                         "checkSum=%04x (%04u)\n",
                         unsigned(recCount), unsigned(datasize), unsigned(checkSum), unsigned(checkSum));
    }
    Process();
    return 0;
}

int NetworkLinkPacket::Process()
{
    // Without a link the packet is simply dropped by the Reset below.
    if (NetworkLink *link = theNetworkLink) {
        // The handlers read from the first data byte.
        streamCount = kHeaderSize;
        link->Route(*this);
    }
    // Makes the object ready for the first byte of the next packet. It clears the buffer and
    // replyTo, so whatever is needed later must have been copied in Route.
    Reset();
    return 0;
}

// ---- log --------------------------------------------------------------------------------------

void NetworkLinkPacket::Dump(const unsigned char *p, const char *title)
{
    // The caller's buffer must reach at least 13 bytes past the header, because a return-data
    // packet is read that far whatever its Length says.
    if (!p)
        return;
    const unsigned long command = le::Get32(p + kCommandAt);
    // Polls and status packets are left out of the log.
    if (command == nlcmd::POLL_SLAVES || command == nlcmd::SLAVE_STATUS)
        return;
    if (!title)
        title = "";
    const unsigned dest = p[kDestIDAt], major = p[kMajorAt], minor = p[kMinorAt], build = p[kBuildAt];
    const unsigned tag = le::Get16(p + kTagAt), flags = p[kFlagsAt];
    const unsigned long length = le::Get32(p + kLengthAt);
    const char *name = NetworkLink::CommandName(command);
    const unsigned first = p[kHeaderSize];
    if (command == nlcmd::SLAVE_ACK) {
        RTXDebug::Printf("%s: %03u %04lu %02u %02u %02u %05u %02u %04lu slaveID=%02u CMD=%04lu %s\n", title, dest,
                         command, major, minor, build, tag, flags, length, first,
                         (unsigned long)le::Get32(p + kHeaderSize + 1), name);
    } else if (command == nlcmd::SLAVE_RETURN_DATA) {
        // DT and DS are the type and size words as the reply builders in the dispatch write them;
        // a change to that layout has to be made here too.
        RTXDebug::Printf("%s:\t%03u %04lu %02u %02u %02u %05u %02u %04lu slaveID=%02u CMD=%04lu DT=%04lu DS=%04lu ... "
                         "%s\n",
                         title, dest, command, major, minor, build, tag, flags, length, first,
                         (unsigned long)le::Get32(p + kHeaderSize + 1), (unsigned long)le::Get32(p + kHeaderSize + 5),
                         (unsigned long)le::Get32(p + kHeaderSize + 9), name);
    } else {
        RTXDebug::Printf("%s: %03u %04lu %02u %02u %02u %05u %02u %04lu %02u %s\n", title, dest, command, major, minor,
                         build, tag, flags, length, first, name);
    }
}
