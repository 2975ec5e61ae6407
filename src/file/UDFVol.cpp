// Optical volume recognition: descriptor tags and CRCs, d-strings, the
// volume recognition sequence, the volume descriptor sequence, and the
// disc names of the file system manager.
#include "file/UDFVol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "file/FileSystem.h"
#include "file/UDFLayout.h"
#include "filelib/BootSectorLayout.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "util/AllZero.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"

namespace udf {

namespace {
// Recognises optical discs by their descriptors and finds the volume name. VerifyVRS walks the
// recognition descriptors from byte 32768, while ReadVDS walks the sequence that the anchor in
// sector 256 points to and keeps one descriptor of each kind; GetCDDeviceVolName draws the name
// from these or from a boot sector. Tag and extent checks report through this one record per
// thread. CheckTag tests nothing while the record holds an error, so ClearError or DumpError has
// to run before the next check.
thread_local ErrorRecord record;

void Record(uint32_t code, uint32_t sector, uint32_t expected, uint32_t found)
{
    record = {code, sector, expected, found};
}
}  // namespace

// Bitwise CRC with polynomial 0x1021, high bit first, starting from 0. The single byte 01 enters
// as 0x0100, reaches 0x8000 after seven shifts and ends as 0x1021. Null data or a length of 0 or
// less gives 0.
uint16_t DoCRC(const unsigned char *data, int len)
{
    if (len > 2032)
        return 0xFFFF;
    uint16_t crc = 0;
    for (int i = 0; data && i < len; i++) {
        crc ^= uint16_t(data[i]) << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// Only decodes, checks nothing; d must hold at least the 16 tag bytes.
Tag ReadTag(const unsigned char *d)
{
    Tag t;
    using namespace udflayout::tag;
    t.identifier = le::Get16(d + kIdentifier);
    t.version = le::Get16(d + kVersion);
    t.checksum = d[kChecksum];
    t.reserved = d[kReserved];
    t.serial = le::Get16(d + kSerial);
    t.crc = le::Get16(d + kCRC);
    t.crcLength = le::Get16(d + kCRCLength);
    t.location = le::Get32(d + kLocation);
    return t;
}

// Tests run in the order checksum, identifier, CRC length, CRC, location, and the first failure is
// recorded and stops the others. With an error already in the record nothing is tested and the
// result is kTagOK, so callers clear it first.
int CheckTag(const unsigned char *d, unsigned long location, uint16_t id, int minLen, int maxLen)
{
    if (!d)
        return kTagCorrupt;
    Tag t = ReadTag(d);
    int result = kTagOK;
    if (record.code == kErrNone) {
        unsigned sum = 0;
        // The checksum byte is left out of its own sum, and only the low 8 bits count: a sum of
        // 0x1A3 must be stored as 0xA3.
        for (size_t i = 0; i < udflayout::tag::kSize; i++)
            if (i != udflayout::tag::kChecksum)
                sum += d[i];
        sum &= 0xFF;
        if (sum != t.checksum) {
            Record(kErrTagChecksum, uint32_t(location), sum, t.checksum);
            result = kTagCorrupt;
        }
    }
    if (record.code == kErrNone && id != kAnyTag && t.identifier != id) {
        Record(kErrTagID, uint32_t(location), id, t.identifier);
        result = kTagWrongID;
    }
    if (record.code == kErrNone) {
        // This range must pass before the CRC is computed, because the length comes from the disc
        // and decides how far DoCRC reads. A maxLen of 496 plus the 16 tag bytes stays within a
        // 512-byte sector.
        if (t.crcLength < minLen || t.crcLength > maxLen) {
            Record(kErrCRCLength, uint32_t(location), uint32_t(maxLen), t.crcLength);
            result = kTagBadCRCLength;
        } else {
            uint16_t crc = DoCRC(d + udflayout::tag::kSize, t.crcLength);
            if (crc != t.crc) {
                Record(kErrDescriptorCRC, uint32_t(location), crc, t.crc);
                result = kTagCorrupt;
            }
        }
    }
    // A wrong location is recorded but does not change the result, so a caller that cares must
    // look at LastError as well.
    if (record.code == kErrNone && t.location != uint32_t(location))
        Record(kErrTagLocation, uint32_t(location), uint32_t(location), t.location);
    return result;
}

// The reference is to the live record of the calling thread, so later checks change what it shows.
const ErrorRecord &LastError() { return record; }
void ClearError() { record = ErrorRecord(); }

// Prints the pending error, if there is one, and clears it, which lets CheckTag test again.
void DumpError()
{
    if (record.code == kErrNone)
        return;
    Printf("**[%08x] VSD Error Code %d Expected %d Found %d.\n", record.sector, int(record.code) - 1,
           int(record.expected), int(record.found));
    ClearError();
}

// The first byte gives the character width, 8 or 16 bits, and is counted in len. With any other
// first byte the whole input is copied as it stands. The output is cut to dstSize - 1 characters
// and terminated.
void convertDchars(const char *text, const unsigned char *src, unsigned char len, char *dst, int dstSize)
{
    if (!dst || dstSize <= 0)
        return;
    int out = 0;
    if (src && len > 0 && (src[0] == 8 || src[0] == 16)) {
        if (src[0] == 16) {
            // Pairs are high byte first: 16, 00 41, 00 42 with len 5 gives "AB". An odd byte at
            // the end is dropped.
            for (int i = 1; i + 1 < len && out < dstSize - 1; i += 2) {
                unsigned c = unsigned(src[i]) << 8 | src[i + 1];
                // Codes outside printable ASCII become '.', but a zero stays zero and so ends the
                // text for string functions.
                dst[out++] = c == 0 ? 0 : (c >= 32 && c <= 126) ? char(c) : '.';
            }
        } else {
            for (int i = 1; i < len && out < dstSize - 1; i++)
                dst[out++] = char(src[i]);
        }
    } else {
        for (int i = 0; src && i < len && out < dstSize - 1; i++)
            dst[out++] = char(src[i]);
    }
    dst[out] = 0;
    if (text && FILESYS_DebugFlag)
        Printf("%s'%s'", text, dst);
}

// The last byte of the field holds the used length, so a 128-byte field has at most 127 bytes of
// text and a claim of 200 is cut to 127. A missing field gives an empty string.
void convertDstring(const char *text, const unsigned char *field, unsigned char fieldLen, char *dst, int dstSize)
{
    if (!field || fieldLen == 0) {
        if (dst && dstSize > 0)
            dst[0] = 0;
        return;
    }
    // The length byte of a damaged field may claim more than the field.
    unsigned char len = std::min<unsigned char>(field[fieldLen - 1], (unsigned char)(fieldLen - 1));
    convertDchars(text, field, len, dst, dstSize);
}

}  // namespace udf

using namespace udf;

namespace {
// This is a byte position, since the sector depends on the sector size: 16 with 2048-byte sectors,
// 64 with 512-byte ones.
constexpr unsigned long kVRSStart = 32768;
constexpr int kVRDSize = 2048;

// The identifier on disc has no terminator, so exactly five bytes are compared.
bool Identifier(const unsigned char *d, const char *id)
{
    return std::memcmp(d + udflayout::vrd::kIdentifier, id, udflayout::vrd::kIdentifierSize) == 0;
}

}  // namespace

UDFVol::UDFVol(FileVolume *volume, unsigned short size, unsigned long sectors)
    : volume(volume), sectorSize(size), lastSector(sectors ? sectors - 1 : 0)
{
    // Finds the lowest set bit, which for a power of two is its logarithm: 2048 gives 11.
    for (int bit = 0; bit < 16; bit++) {
        if (size & (1u << bit)) {
            sectorShift = bit;
            break;
        }
    }
    // The record belongs to the thread, not to this object, so a new reader also drops an error
    // left by an earlier one.
    ClearError();
}

UDFVol::~UDFVol() = default;

err::Code UDFVol::ReadSector(int deviceID, unsigned long sector, unsigned char *buf)
{
    // A negative id is turned away before the cast, which would make it a large unsigned number.
    SDevice *device = deviceID >= 0 ? SDevice::Lookup(unsigned(deviceID)) : nullptr;
    if (!device)
        return err::NoSCSIDevice;
    return device->ReadSectors(buf, sector, sectorSize, 1);
}

// Fills buf with the 2048 bytes of descriptor n, whatever the sector size. A non-null text, even
// an empty one, turns on the log line. After a failed read buf may be only partly filled.
err::Code UDFVol::ReadVRD(int deviceID, const char *text, unsigned char *buf, int n)
{
    if (sectorSize == 0)
        return err::SectorSize;
    unsigned long byte = kVRSStart + (unsigned long)kVRDSize * unsigned(n);
    unsigned long sector = byte / sectorSize;
    if (text)
        Printf("  VRS %d (sector %ld): ", n, long(sector));
    // Small sectors: the descriptor spans several; large ones: it is a part.
    std::vector<unsigned char> sectorBuf(sectorSize);
    int done = 0;
    while (done < kVRDSize) {
        // Each pass locates its sector from the byte position. For n = 1 the byte is 34816: with
        // 512-byte sectors that takes four reads from sector 68, with 4096-byte sectors one read
        // of sector 8 at offset 2048.
        unsigned long at = byte + unsigned(done);
        err::Code rc = ReadSector(deviceID, at / sectorSize, sectorBuf.data());
        if (rc != 0)
            return rc;
        unsigned long offset = at % sectorSize;
        int take = int(std::min<unsigned long>(sectorSize - offset, unsigned(kVRDSize - done)));
        std::memcpy(buf + done, sectorBuf.data() + offset, size_t(take));
        done += take;
    }
    return err::NoError;
}

// Returns 0 after a walk without read errors, 1 when sector 0 opens with FA 33, else the error. A
// missing BEA01, NSR0x or TEA01 is only logged and leaves the result 0.
int UDFVol::VerifyVRS(int deviceID)
{
    if (sectorSize == 0)
        return err::SectorSize;
    std::vector<unsigned char> first(std::max<size_t>(kVRDSize, sectorSize));
    int rc = ReadSector(deviceID, 0, first.data());
    if (rc != 0)
        return rc;
    if (first[0] == 0xFA && first[1] == 0x33)
        return 1;

    Printf("--Verifying the Volume Recognition Sequence.\n");
    unsigned char d[kVRDSize];
    int n = 0;
    rc = ReadVRD(deviceID, "", d, n);
    // Judged on the first descriptor alone; IsMediaUDF uses it to tell an empty area from a filled
    // one.
    recognitionAreaZero = rc == 0 && AllZero(d, sizeof d);
    long iso = 0;
    int lastType = -1;
    // When this loop ends without an error, d holds the first descriptor that is not CD001 and n
    // is its index; the BEA01 test below relies on that.
    while (rc == 0 && Identifier(d, "CD001") && n < kMaxVRSDescriptors) {
        switch (d[udflayout::vrd::kType]) {
        case 0: Printf("ISO 9660 Boot Record\n"); break;
        case 1: Printf("ISO 9660 Primary Volume Descriptor\n"); break;
        case 2: Printf("ISO 9660 Supplementary Volume Descriptor\n"); break;
        case 3: Printf("ISO 9660 Volume Partition Descriptor\n"); break;
        case 255: Printf("ISO 9660 Volume Descriptor Set Terminator\n"); break;
        default: Printf("9660 VRS (code %u)\n", unsigned(d[udflayout::vrd::kType])); break;
        }
        lastType = d[udflayout::vrd::kType];
        iso++;
        rc = ReadVRD(deviceID, "", d, ++n);
    }
    if (rc == 0) {
        if (iso > 0) {
            Printf(" %ld ISO 9660 descriptors found.\n", iso);
            if (lastType != 255)
                Printf("**However, it was not terminated!\n");
        } else {
            Printf(" No ISO 9660 descriptors found.\n");
        }
        if (Identifier(d, "BEA01")) {
            Printf("  VRS %ld            : Beginning Extended Area descriptor found.\n", long(n));
            bool terminated = false;
            while (rc == 0 && n < kMaxVRSDescriptors) {
                rc = ReadVRD(deviceID, "", d, ++n);
                if (rc != 0)
                    break;
                if (Identifier(d, "TEA01")) {
                    terminated = true;
                    break;
                }
                // Four characters are compared so that any version matches; the digit after them
                // becomes the number, '2' giving 2.
                if (std::memcmp(d + udflayout::vrd::kIdentifier, "NSR0", 4) == 0) {
                    if (nsrFound) {
                        Printf("**Found an extra NSR descriptor.\n");
                    } else {
                        nsrFound = true;
                        nsrVersion = d[udflayout::vrd::kNSRVersion] - '0';
                        Printf("NSR0%d descriptor found.\n", nsrVersion);
                    }
                } else if (AllZero(d, udflayout::vrd::kHeaderSize)) {
                    break;  // a blank descriptor ends the sequence
                }
            }
            if (rc == 0) {
                if (!nsrFound)
                    Printf("**NSR0x is not present in the VRS!\n");
                Printf(terminated ? "VRS sequence was terminated.\n" : "**TEA01 is not present in the VRS!\n");
            }
        } else {
            Printf("**BEA01 is not present, skipping remaining VRS.\n");
            Printf("**No Extended VRS found.\n");
        }
    }
    unsigned long firstSector = kVRSStart / sectorSize;
    // n is the index of the last descriptor tried, so n + 1 are counted and rounded up to whole
    // sectors: n = 3 is 8192 bytes, 4 sectors of 2048 or 2 of 4096. This also runs after a read
    // error.
    unsigned long sectors = ((unsigned long)(n + 1) * kVRDSize + sectorSize - 1) / sectorSize;
    TrackVolSpace(firstSector, sectors, "Volume Recognition Sequence");
    return rc;
}

bool UDFVol::IsMediaUDF(int deviceID)
{
    // Cleared first because VerifyVRS can return before it sets the flag, which would leave the
    // value of an earlier disc.
    recognitionAreaZero = false;
    return VerifyVRS(deviceID) == 0 && !recognitionAreaZero;
}

// Keeps the extents sorted by first sector, so comparing a new one with its two neighbours is
// enough while the list is free of overlaps. An overlap is recorded, yet the extent is still
// added.
void UDFVol::TrackVolSpace(unsigned long first, unsigned long count, const char *name)
{
    int at = 0;
    while (at < extentCount && extents[at].first < first)
        at++;
    // Extents that only touch are accepted: 4 sectors from 16 end at 20, so a new one may start at
    // 20 but not at 18.
    if (at > 0 && extents[at - 1].first + extents[at - 1].count > first)
        Record(kErrVolumeOverlap, uint32_t(first), uint32_t(extents[at - 1].first), uint32_t(first));
    else if (at < extentCount && first + count > extents[at].first)
        Record(kErrVolumeOverlap, uint32_t(first), uint32_t(extents[at].first), uint32_t(first));
    if (extentCount > kMaxExtents - 1) {
        Printf("**Too many volume extents.\n");
        return;
    }
    // Opens a gap at the insert position; source and target overlap, hence memmove. At the end of
    // the list it moves nothing.
    std::memmove(&extents[at + 1], &extents[at], sizeof(Extent) * size_t(extentCount - at));
    extents[at].first = first;
    extents[at].count = count;
    std::snprintf(extents[at].name, sizeof extents[at].name, "%s", name ? name : "");
    extentCount++;
}

namespace {
// The kept descriptors in the caller's five buffers.
enum Kept { kPVD = 0, kLVD = 1, kIUVD = 2, kUSD = 3, kPD = 4 };

// The volume descriptor sequence number of a descriptor.
uint32_t SequenceNumber(const unsigned char *d) { return le::Get32(d + udflayout::kSequenceNumber); }

// Compares raw bytes, so padding and the length byte of a d-string count too.
bool SameField(const unsigned char *a, const unsigned char *b, size_t at, size_t size)
{
    return std::memcmp(a + at, b + at, size) == 0;
}

// Whether a later descriptor describes the same thing as the kept one.
bool SameIdentity(int kind, const unsigned char *kept, const unsigned char *d)
{
    using namespace udflayout;
    // The kinds without a case, IUVD and USD, always count as the same, so each has one slot
    // whatever its contents.
    switch (kind) {
    case kPVD:
        return SameField(kept, d, pvd::kVolumeIdentifier, pvd::kVolumeIdentifierSize) &&
               SameField(kept, d, pvd::kVolumeSetIdentifier, pvd::kVolumeSetIdentifierSize);
    case kLVD: return SameField(kept, d, lvd::kIdentifier, lvd::kIdentifierSize);
    case kPD: return le::Get16(kept + pd::kPartitionNumber) == le::Get16(d + pd::kPartitionNumber);
    default: return true;
    }
}
}  // namespace

// out must hold five slots of size bytes in the order of Kept. A slot whose kind is not found is
// left untouched, so the caller should zero the buffer to tell. A terminator, a used-up extent,
// the sector limit and a pointer loop all return 0 with what was kept so far.
int UDFVol::ReadVDS(int deviceID, unsigned char *out, const char *which, unsigned long first, unsigned long length,
                    unsigned long size)
{
    Printf("--Reading the %s Volume Descriptor Sequence.\n", which ? which : "");
    ClearError();
    // The 512-byte minimum matches the check below, where 16 tag bytes and a CRC length of up to
    // 496 must fit in the sector buffer.
    if (!out || size == 0 || size != sectorSize || size < 512) {
        Record(kErrNoMemory, uint32_t(first), 0, 0);
        return kErrNoMemory;
    }
    static const char *const kNames[] = {"PVD", "LVD", "IUVD", "USD", "PD"};
    bool have[5] = {};
    std::vector<unsigned char> d(size);
    std::set<unsigned long> visited{first};
    int redirects = 0;
    unsigned long walked = 0;
    // Only whole sectors count: 32768 bytes in 2048-byte sectors make 16.
    unsigned long count = length / size;
    unsigned long sector = first;
    int rc = 0;
    // walked is not reset by a redirect, so the limit covers all the extents together.
    while (count > 0 && walked < kMaxVDSSectors && rc == 0) {
        count--;
        walked++;
        unsigned long here = sector++;
        rc = ReadSector(deviceID, here, d.data());
        if (rc != 0)
            break;
        Tag t = ReadTag(d.data());
        // A zeroed tag skips the check so that it reaches case 0 and ends the walk. Checked, its
        // location 0 would not match the sector, and it would be passed over as damaged.
        if (!AllZero(d.data(), udflayout::tag::kSize)) {
            CheckTag(d.data(), here, kAnyTag, 0, 496);
            // Tests the record, not the return value, because a wrong location still returns
            // kTagOK. DumpError then clears it, so the next sector is really checked.
            if (LastError().code != kErrNone) {
                DumpError();
                continue;
            }
        }
        Printf("  %s VDS (%08lx): ", which ? which : "", here);
        int kind = -1;
        switch (t.identifier) {
        case 0: Printf("terminated by blank or zeroed sector.\n"); return 0;
        case kTerminating: Printf("terminated by a Terminating Descriptor.\n"); return 0;
        case kPrimaryVolume: kind = kPVD; break;
        case kLogicalVolume: kind = kLVD; break;
        case kImplementationUse: kind = kIUVD; break;
        case kUnallocatedSpace: kind = kUSD; break;
        case kPartition: kind = kPD; break;
        case kVolumePointer: {
            unsigned long bytes = le::Get32(d.data() + udflayout::pointer::kNextLength);
            unsigned long next = le::Get32(d.data() + udflayout::pointer::kNextLocation);
            Printf("Redirecting to 0x%08lx (%lx bytes).\n", next, bytes);
            // A pointer back into an extent already walked, or too many
            // pointers, would loop for ever on a damaged disc.
            if (++redirects > kMaxRedirects || !visited.insert(next).second) {
                Printf("**Descriptor pointer loop at 0x%08lx, walk ended.\n", here);
                return 0;
            }
            // The new extent replaces what is left of the current one; the walk does not come back
            // to it.
            sector = next;
            count = bytes / size;
            continue;
        }
        default: Printf("**Unknown Tag (%d) found in VDS!\n", int(t.identifier)); continue;
        }
        unsigned char *kept = out + size_t(kind) * size;
        if (!have[kind]) {
            std::memcpy(kept, d.data(), size);
            have[kind] = true;
            Printf("Found first %s.\n", kNames[kind]);
            continue;
        }
        // On a mismatch the first descriptor stays, whatever the sequence numbers say.
        if (!SameIdentity(kind, kept, d.data())) {
            if (kind == kPVD)
                Printf("**A PVD that doesn't match the previous one was found.\n");
            else if (kind == kLVD)
                Printf("\n**A LVD that doesn't match the previous one was found.\n");
            else
                Printf("**A PD that doesn't match the previous one was found.\n"
                       "                 Only one partition allowed per volume.\n");
            continue;
        }
        if (kind == kUSD)
            continue;  // nothing reads the kept USD: the first stays
        uint32_t keptSeq = SequenceNumber(kept), seq = SequenceNumber(d.data());
        // The higher sequence number wins: 5 replaces 3, while an equal number keeps the earlier
        // copy.
        if (seq > keptSeq) {
            std::memcpy(kept, d.data(), size);
            Printf("Replaced %s seq. %ld with %ld.\n", kNames[kind], long(keptSeq), long(seq));
        } else {
            Printf("Not replacing %s seq. %ld with %ld.\n", kNames[kind], long(keptSeq), long(seq));
        }
    }
    return rc;
}

// ------------------------------------------------------- disc names

namespace {
// Copies an 11-byte name field, terminated, without trailing blanks.
void NameField(char *name, const unsigned char *field)
{
    // Needs 12 bytes at name: 11 characters and the terminator.
    std::memcpy(name, field, 11);
    name[11] = 0;
    FileSystem::StripTrailingBlanks(name, 11);
}
}  // namespace

// Tries the ISO 9660 descriptor, then the anchor, then a boot sector. err::NoError does not
// promise a name: name stays untouched when none is found, so the caller should preset it. It must
// hold 12 bytes.
err::Code FileSystem::GetCDDeviceVolName(long deviceID, long sectorSize, char *name)
{
    constexpr long kMaxSector = 65536;
    SDevice *device = deviceID >= 0 ? SDevice::Lookup(unsigned(deviceID)) : nullptr;
    if (!name || !device || sectorSize < 512 || sectorSize > kMaxSector)
        return err::NoSCSIDevice;
    unsigned short size = (unsigned short)sectorSize;
    std::vector<unsigned char> d(size_t(std::max(sectorSize, 2048L)));
    // Sector 16 is where the recognition sequence starts only with 2048-byte sectors.
    err::Code rc = device->ReadSectors(d.data(), 16, size, 1);
    if (rc != 0)
        return rc;
    if (Identifier(d.data(), "CD001")) {
        NameField(name, d.data() + udflayout::vrd::kVolumeName);
        return err::NoError;
    }
    if (Identifier(d.data(), "BEA01")) {
        rc = device->ReadSectors(d.data(), 256, size, 1);
        if (rc != 0)
            return rc;
        // An older error in the record would make CheckTag skip its tests and return kTagOK.
        ClearError();
        // A minimum CRC length of 16 makes the CRC cover the main sequence's length and location,
        // which lie in the first 8 bytes after the tag.
        int tag = CheckTag(d.data(), 256, kAnchorPointer, 16, 496);
        DumpError();
        if (tag > 9)
            return err::NoError;
        unsigned long length = le::Get32(d.data() + udflayout::anchor::kMainLength);
        unsigned long location = le::Get32(d.data() + udflayout::anchor::kMainLocation);
        unsigned long sectors = 0, bytes = 0;
        (void)device->GetDriveSize(&sectors, &bytes);  // an unknown size stays 0 and skips the check below
        UDFVol reader(nullptr, size, sectors);
        // The vector starts zeroed, and the test below depends on it: without a logical volume
        // descriptor its slot reads as identifier 0. That is why the status of ReadVDS is not
        // needed.
        std::vector<unsigned char> kept(size_t(size) * 5);
        reader.ReadVDS(int(deviceID), kept.data(), "Main", location, length, size);
        // Slot 1 is kLVD, the descriptor whose identifier names the volume.
        const unsigned char *lvd = kept.data() + size_t(size) * 1;
        if (ReadTag(lvd).identifier == kLogicalVolume) {
            char text[129];
            convertDstring(nullptr, lvd + udflayout::lvd::kIdentifier, udflayout::lvd::kIdentifierSize, text,
                           sizeof text);
            // A shorter name already ends at its own terminator, so strlen copies the right amount
            // either way.
            text[11] = 0;  // the name field holds 11 characters
            std::memcpy(name, text, std::strlen(text) + 1);
            Printf("True UDF 1.5 volume named: %s", name);
        }
        return err::NoError;
    }
    rc = device->ReadSectors(d.data(), 0, size, 1);
    if (rc != 0)
        return rc;
    // A FAT32 boot sector (its jump opens EB 58 90) names the disc in its label.
    if (std::memcmp(d.data() + bootlayout::kJump, "\xEB\x58\x90", 3) == 0)
        NameField(name, d.data() + bootlayout::fat32::kVolumeLabel);
    return err::NoError;
}

// Without a DVD drive this returns err::NoError and leaves name as it was.
err::Code FileSystem::GetHostConnectedDVDVolName(char *name)
{
    SDevice *device = DeviceForVolume(kDVDID);
    if (!device || !device->IsDVD())
        return err::NoError;
    unsigned long count = 0, size = 512;
    err::Code rc = device->GetDriveSize(&count, &size);
    if (rc == 0)
        rc = GetCDDeviceVolName(long(device->ID()), long(size), name);
    return rc;
}
