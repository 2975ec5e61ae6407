// A mode page held by the caller across a read, a change of its bytes and a
// write: MODE SENSE and MODE SELECT in the 6-byte form for the card's disks,
// the 10-byte form for host devices. The page keeps a copy of the mode
// header (and block descriptor) of its last read for the write.
#pragma once

#include <memory>

#include "rtx/ErrorCodes.h"
#include "scsi/SCSICommand.h"

class SensePage {
public:
    // Page code, page size in bytes including its 2-byte header, tape flag.
    SensePage(int code, int size, int tape = 0);
    virtual ~SensePage();
    SensePage(const SensePage &) = delete;
    SensePage &operator=(const SensePage &) = delete;

    int Number() const { return data[0] & 0x3F; }
    int Length() const { return data[1]; }
    int PageSize() const { return data[1] + 2; }
    unsigned char *Data() { return data.get(); }
    const unsigned char *Data() const { return data.get(); }
    const unsigned char *Header() const { return header.get(); }
    // The kept header, changed in place before a write (null before a read).
    unsigned char *Header() { return header.get(); }
    int HeaderSize() const { return headerSize; }
    int TapeFlag() const { return tape; }
    void Timeout(int seconds) { timeout = seconds; }

    // Reads the page from a device: 0 or the SCSI layer's code. The page
    // keeps its own size: a longer page of the device is cut to it (its
    // length byte too), so the bytes written back never run past it.
    err::Code Read(unsigned int id);
    // Writes it back (saving when asked and the medium is not write
    // protected): 0 or the SCSI layer's code.
    err::Code Write(unsigned int id, int save);

private:
    std::unique_ptr<unsigned char[]> data;
    int size;  // bytes of data
    std::unique_ptr<unsigned char[]> header;
    int headerSize = 0;
    int timeout = 0;
    int tape;
};

// The 4-byte mode parameter header of the 6-byte commands and one 8-byte
// block descriptor.
class SenseHeader {
public:
    explicit SenseHeader(unsigned char *bytes) : b(bytes) {}
    unsigned char ModeDataLength() const { return b[0]; }
    unsigned char MediumType() const { return b[1]; }
    unsigned char Device() const { return b[2]; }
    void Device(unsigned char v) { b[2] = v; }
    bool IsWriteProtected() const { return (b[2] & 0x80) != 0; }
    unsigned char BufferedMode() const { return (b[2] >> 4) & 0x07; }
    void BufferedMode(unsigned char v) { b[2] = (unsigned char)((b[2] & 0x8F) | ((v & 0x07) << 4)); }
    unsigned char Density() const { return b[4]; }
    void Density(unsigned char v) { b[4] = v; }
    unsigned long BlockLength() const { return Be24(&b[9]); }
    void BlockLength(unsigned long v) { PutBe24(&b[9], v); }
    // Prepares a sensed header for sending back: mode data length and medium
    // type 0; the device byte 0, or for a tape kept but its write-protect bit.
    void InitSelect(int tape)
    {
        b[0] = b[1] = 0;
        b[2] = tape ? (unsigned char)(b[2] & 0x7F) : 0;
    }

private:
    unsigned char *b;
};

// The 8-byte header of the 10-byte commands.
class SenseHeader_MMC2 {
public:
    explicit SenseHeader_MMC2(unsigned char *bytes) : b(bytes) {}
    unsigned short ModeDataLength() const { return (unsigned short)Be16(b); }
    unsigned char MediumType() const { return b[2]; }
    unsigned char Device() const { return b[3]; }
    bool IsWriteProtected() const { return (b[3] & 0x80) != 0; }

private:
    unsigned char *b;
};

// The medium partition page 11h of tapes (136 bytes).
class MediumPartitionPage : public SensePage {
public:
    MediumPartitionPage() : SensePage(0x11, 136, 1) {}
    unsigned char MaxPartitions() const { return Data()[2]; }
    unsigned char DefinedPartitions() const { return Data()[3]; }
    void DefinedPartitions(unsigned char v) { Data()[3] = v; }
    void FormatMode(unsigned char v) { Data()[4] = (unsigned char)((Data()[4] & 0x1F) | (v << 5)); }
    unsigned char SizeUnits() const { return (Data()[4] >> 3) & 0x03; }
    void SizeUnits(unsigned char v) { Data()[4] = (unsigned char)((Data()[4] & 0xE7) | ((v & 0x03) << 3)); }
    unsigned char Recognition() const { return Data()[5]; }
    // The size of partition 1 (byte 10) when the page is longer than 9
    // bytes, else of partition 0 (byte 8).
    unsigned short PartitionSize() const { return (unsigned short)Be16(&Data()[Length() > 9 ? 10 : 8]); }
    void PartitionSize(unsigned short v) { PutBe16(&Data()[Length() > 9 ? 10 : 8], v); }
};
