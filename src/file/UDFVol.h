// Optical volume recognition: the readers of the descriptors at the start
// of an optical disc (or any medium with 2,048-byte sectors, which carries
// no FAT boot sector). Type detection asks whether the medium is UDF, and
// the archiver asks for the name of the disc in the host-connected DVD
// drive. The readers follow the published formats: the ISO 9660 volume
// descriptors, the volume recognition sequence and volume descriptor
// sequence of UDF with their descriptor tags and CRCs, the compressed
// character strings of UDF, and the FAT32 boot sector. They log what they
// find at length; the results the system relies on are small: whether the
// medium is UDF and an 11-character volume name.
//
// Every sector comes from the device object of the id given
// (SDevice::ReadSectors). A disc is outside input: every length, count and
// pointer read from it is bounded, and the descriptor walk follows a fixed
// number of pointer redirects and never an extent twice.
//
// Threads: a UDFVol is used by one thread; the verification error record
// is kept per thread.
#pragma once

#include <cstdint>

#include "rtx/ErrorCodes.h"

class FileVolume;

namespace udf {

// The 16-byte tag at the start of every descriptor (little-endian).
struct Tag {
    uint16_t identifier;
    uint16_t version;
    uint8_t checksum;
    uint8_t reserved;
    uint16_t serial;
    uint16_t crc;
    uint16_t crcLength;
    uint32_t location;
};

// Tag identifiers of the volume descriptor sequence.
enum TagID : uint16_t {
    kPrimaryVolume = 1,
    kAnchorPointer = 2,
    kVolumePointer = 3,
    kImplementationUse = 4,
    kPartition = 5,
    kLogicalVolume = 6,
    kUnallocatedSpace = 7,
    kTerminating = 8,
    kAnyTag = 0xFFFF,
};

// The results of CheckTag.
enum TagResult {
    kTagOK = 0,
    kTagBadCRCLength = 1,
    kTagWrongID = 11,
    kTagCorrupt = 12,
};

// The codes of the verification error record.
enum VerifyError {
    kErrNone = 0,
    kErrTagID = 1,
    kErrTagLocation = 2,
    kErrTagChecksum = 3,
    kErrDescriptorCRC = 4,
    kErrCRCLength = 14,
    kErrVolumeOverlap = 17,
    kErrNoMemory = 23,
};

struct ErrorRecord {
    uint32_t code = 0, sector = 0, expected = 0, found = 0;
};

// The CRC of descriptors: CRC-16, polynomial 0x1021, initial value 0, most
// significant bit first, no final inversion. 0xFFFF for a length above
// 2,032 bytes (more than a descriptor can cover), 0 for none.
uint16_t DoCRC(const unsigned char *data, int len);

// Checks the tag at the start of `descriptor`, which holds at least 16 +
// maxLen bytes: checksum, identifier (unless kAnyTag), CRC length within
// minLen..maxLen and the CRC over that many bytes, and the location. Each
// test runs only while no error is recorded; kTagOK or a TagResult.
int CheckTag(const unsigned char *descriptor, unsigned long location, uint16_t id, int minLen, int maxLen);
Tag ReadTag(const unsigned char *descriptor);

// The calling thread's error record.
const ErrorRecord &LastError();
void ClearError();
// Logs the recorded error, if any, and clears it.
void DumpError();

// Converts `len` bytes of a compressed string (a first byte 8 or 16 is the
// compression identifier and counts in len; 16 means 16-bit big-endian
// characters, each becoming one byte: 32-126 kept, 0 kept, others '.').
// `dst` holds dstSize bytes and is always terminated.
void convertDchars(const char *text, const unsigned char *src, unsigned char len, char *dst, int dstSize);
// Converts a d-string field: its length is its last byte, clamped to the
// field.
void convertDstring(const char *text, const unsigned char *field, unsigned char fieldLen, char *dst, int dstSize);

}  // namespace udf

class UDFVol {
public:
    static constexpr int kMaxExtents = 99;
    // Bounds of the walks over a disc.
    static constexpr int kMaxVRSDescriptors = 64;
    static constexpr int kMaxRedirects = 8;
    static constexpr unsigned long kMaxVDSSectors = 512;

    UDFVol(FileVolume *volume, unsigned short sectorSize, unsigned long sectors);
    virtual ~UDFVol();
    UDFVol(const UDFVol &) = delete;
    UDFVol &operator=(const UDFVol &) = delete;

    // True when the volume recognition sequence reads back without error
    // and its first descriptor holds anything: a recognition area of zeros
    // (a disc written with nothing, a blank one read as zeros) has no
    // sequence to recognise.
    bool IsMediaUDF(int deviceID);
    // Walks the volume recognition sequence: 1 at once for a first sector
    // of x86 boot code (0xFA 0x33), else the last read result (0 when every
    // read succeeded).
    int VerifyVRS(int deviceID);
    // Reads the 2,048-byte recognition descriptor n into buf (which holds
    // 2,048 bytes) and logs its prefix: err::NoError, err::SectorSize for
    // a reader without a sector size, else the device's read status.
    err::Code ReadVRD(int deviceID, const char *text, unsigned char *buf, int n);
    // Records the extent first..first+count-1 under a name; an overlap with
    // a neighbour records error 17.
    void TrackVolSpace(unsigned long first, unsigned long count, const char *name);
    int ExtentCount() const { return extentCount; }

    // Reads the volume descriptor sequence of `length` bytes at sector
    // `first` into `out`: five sector buffers of sectorSize bytes each (the
    // kept PVD, LVD, IUVD, USD and PD). 0, the read error that ended the
    // walk, or 23 without buffers.
    int ReadVDS(int deviceID, unsigned char *out, const char *which, unsigned long first, unsigned long length,
                unsigned long sectorSize);

    int NSRVersion() const { return nsrFound ? nsrVersion : 0; }

private:
    struct Extent {
        unsigned long first, count;
        char name[40];
    };
    // err::NoSCSIDevice for an unknown device, else the read's status.
    err::Code ReadSector(int deviceID, unsigned long sector, unsigned char *buf);

    FileVolume *volume;
    int sectorShift = 0;
    unsigned short sectorSize;
    unsigned long lastSector;
    int nsrVersion = 0;
    bool nsrFound = false;
    bool recognitionAreaZero = false;  // the first descriptor VerifyVRS read was all zeros
    Extent extents[kMaxExtents] = {};
    int extentCount = 0;
};
