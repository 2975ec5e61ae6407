// One packet of the network remote control, carried in one UDP datagram:
// a 15-byte header, 0 to 1474 data bytes and one checksum byte that makes
// the sum of all the packet's bytes 0 modulo 256. Every multi-byte field,
// in the header and in the data, is little-endian.
//
// Header layout (offsets from the first byte, named in Header below):
//   0 DestID (1)  0xFF every unit, else a mask of unit IDs 1..7 (bit n-1)
//   1 Command (4), 5 major, 6 minor, 7 build (1 each): the sender's
//     protocol version (this unit sends 1.10 build 0)
//   8 UniqueTag (2), 10 Flags (1): bit 0 acknowledgement wanted, bit 1
//     return data wanted, bits 2..5 status blocks of a poll
//   11 Length (4): the number of data bytes plus 1 (the checksum byte)
// PacketSize = Length + 15, never above 1490.
//
// Rules of the room:
// - The packet owns nothing; whoever holds the pointer deletes it.
// - One thread at a time uses a packet; it has no lock.
// - Nothing reads or writes outside the 1490-byte buffer. The stream
//   readers never read past the packet's data: a byte due beyond the last
//   data byte reads as 0 (the position still advances), so a handler that
//   tests MoreBytes or BytesLeft before each field sees a missing field, and
//   one that forgets gets zeros, never bytes of another packet. A writer
//   that would pass the buffer's end writes nothing and sets the error flag.
// - Assembly (AddByte) refuses a Length below 1 or above 1475 before it
//   counts a byte more: the expected size is worked out in 64 bits, so no
//   received Length can wrap it.
#pragma once

#include <cstdint>

#include "util/CDList.h"

class ErrorTimer;

class NetworkLinkPacket : public CDListNode {
public:
    static constexpr int kMaxSize = 1490;                      // the largest packet, header to checksum
    static constexpr int kHeaderSize = 15;                     // the first data byte's offset
    static constexpr int kMaxLength = kMaxSize - kHeaderSize;  // 1475: 1474 data bytes and the checksum
    static constexpr int kMaxData = kMaxLength - 1;

    // The header's fields, by offset.
    enum Header : int {
        kDestIDAt = 0,
        kCommandAt = 1,
        kMajorAt = 5,
        kMinorAt = 6,
        kBuildAt = 7,
        kTagAt = 8,
        kFlagsAt = 10,
        kLengthAt = 11,
    };
    // Flags bits.
    enum FlagBits : unsigned char { kWantsAck = 0x01, kWantsReturnData = 0x02 };
    static constexpr unsigned char kBroadcast = 0xFF;

    // A packet of this unit's protocol version (build 0), no data.
    NetworkLinkPacket(unsigned char destID, unsigned long command, unsigned short tag);
    // The same with the version bytes given.
    NetworkLinkPacket(unsigned char destID, unsigned long command, unsigned char major, unsigned char minor,
                      unsigned char build, unsigned short tag);
    // Copies the counters, the error flag and all 1490 bytes; the copy's
    // next receive position is at the same offset in its own buffer.
    NetworkLinkPacket(const NetworkLinkPacket &other);
    NetworkLinkPacket &operator=(const NetworkLinkPacket &) = delete;
    ~NetworkLinkPacket() override;

    // Empty, ready to receive: buffer zeroed, counters reset, error clear,
    // stream position at the first data byte.
    void Reset();

    // ---- header --------------------------------------------------------------------------------
    unsigned char DestID() const { return buffer[kDestIDAt]; }
    void DestID(unsigned char id) { buffer[kDestIDAt] = id; }
    bool IsBroadcast() const { return DestID() == kBroadcast; }
    unsigned long Command() const { return Data32(kCommandAt); }
    void Command(unsigned long command) { Data32(kCommandAt, command); }
    unsigned char Major() const { return buffer[kMajorAt]; }
    unsigned char Minor() const { return buffer[kMinorAt]; }
    unsigned char Build() const { return buffer[kBuildAt]; }
    void SetSWversion(unsigned major, unsigned minor, unsigned build);
    unsigned short UniqueTag() const;
    void UniqueTag(unsigned short tag) { Data16(kTagAt, tag); }
    unsigned char Flags() const { return buffer[kFlagsAt]; }
    void Flags(unsigned char flags) { buffer[kFlagsAt] = flags; }
    void SetFlag(unsigned char bits) { buffer[kFlagsAt] |= bits; }
    unsigned long Length() const { return Data32(kLengthAt); }
    // Sets Length; a value above 1475 logs "NPKT: Command length=%04xH
    // exceeds data size", sets the error flag and leaves the field.
    void Length(unsigned long length);
    // Length + 15, in 64 bits so that no Length wraps it.
    long long PacketSize() const { return (long long)Length() + kHeaderSize; }
    // The first header byte: a sender sends PacketSize() bytes from here.
    const unsigned char *Data() const { return buffer; }
    unsigned char *Data() { return buffer; }

    // ---- writers at the stream position -----------------------------------------------------
    void SetData8(unsigned char value);
    void SetData16(unsigned short value);
    void SetData24(unsigned long value);  // the three low bytes
    void SetData32(unsigned long value);
    void SetData(const void *src, int n);
    // Mode 1: copies n bytes (a whole raw packet, header included, at most
    // 1490) to the start of the buffer and leaves the stream position; any
    // other mode is SetData(src, n).
    void SetData(const void *src, int n, unsigned mode);

    // ---- random access, stream position unchanged (outside the buffer:
    // nothing written, 0 read) -----------------------------------------------------------------
    void Data8(int offset, unsigned char value);
    void Data16(int offset, unsigned short value);
    void Data24(int offset, unsigned long value);
    void Data32(int offset, unsigned long value);
    unsigned char Data8(int offset) const;
    unsigned long Data24(int offset) const;
    unsigned long Data32(int offset) const;

    // ---- readers at the stream position -----------------------------------------------------
    unsigned char GetData8();
    unsigned long GetData24();
    unsigned long GetData32();
    // Copies n bytes out; bytes past the data are 0.
    void GetData(void *dst, int n);
    int StreamCount() const { return streamCount; }
    // True while at least one data byte is left before the checksum byte.
    bool MoreBytes() const { return PacketSize() > (long long)streamCount + 1; }
    // The data bytes left before the checksum byte (0 when none); a field
    // of n bytes is whole when BytesLeft() >= n.
    int BytesLeft() const;

    // ---- checking and logging ---------------------------------------------------------------
    // Sets Length from the stream position and stamps the checksum byte;
    // computing it twice gives the same byte.
    void ComputeChecksum();
    // One received byte of assembly (the receiver has copied the whole
    // datagram in with SetData(…, 1) before the first); a complete packet
    // with a good checksum is handed on by Process. Returns 0.
    int AddByte(unsigned char byte, ErrorTimer *errors);
    // The receive routing of a complete packet (NetworkLink::Route: ID
    // grants and duplicates, polls, commands for the link task by the
    // unit's ID state and the destination), then this packet is reset.
    // Returns 0.
    int Process();
    // Answers this packet, a received POLL_SLAVES, with the unit's status
    // (NetworkLink::RespondToPoll). Returns 0.
    int RespondToPoll() const;
    bool ErrorFlag() const { return errorFlag != 0; }
    // Where the packet came from or goes to (IPv4 address in network byte
    // order; 0: none). Not part of the wire form: a received packet carries
    // its sender, so the replies to it go back there; an outgoing one
    // carries its destination (0: the last sender the link took).
    uint32_t ReplyTo() const { return replyTo; }
    void ReplyTo(uint32_t address) { replyTo = address; }

    // One log line for the packet (nothing for POLL_SLAVES and
    // SLAVE_STATUS). `packetBytes` is a whole packet buffer (1490 bytes).
    static void Dump(const unsigned char *packetBytes, const char *title);
    void Dump(const char *title) const { Dump(buffer, title); }

    // Counters of assembly, for tests and the receiver's log.
    int DataSize() const { return datasize; }
    int RecCount() const { return recCount; }
    int CheckSum() const { return checkSum; }

private:
    // Writes n little-endian bytes of value at the stream position.
    void Put(unsigned long value, int n);
    // Reads n little-endian bytes at the stream position (0 past the data).
    unsigned long Get(int n);
    // The offset just past the last data byte the readers may take.
    int DataEnd() const;
    // Assembly's check of the Length field once its first byte is in.
    void TakeLength();

    int32_t streamCount;
    int32_t datasize;
    int32_t recCount;
    int32_t checkSum;
    unsigned char *nextByte;
    unsigned char buffer[kMaxSize];
    int32_t errorFlag;
    uint32_t replyTo = 0;
};
