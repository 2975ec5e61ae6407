/*
 * Holds the reserved area of a FAT volume as a byte image in memory and reads and changes its
 * little-endian fields in place. A new image is laid from a template, while an existing one is
 * loaded from the device, where the partition entry decides between the FAT12/16 and the FAT32
 * class. Field setters change only the image; Write puts all of it on the device and UpdateSector
 * a single sector, with its backup copy. Sector positions are worked out afresh from the image,
 * the partition start and metaClusters on each call, so a changed field moves everything behind
 * it. Growing the image may move it, so pointers into it must not be kept across a Grow or a Read.
 */
#include "filelib/BootSector.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "file/FileSystem.h"
#include "filelib/BootSectorLayout.h"
#include "filelib/BootTemplates.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "util/LittleEndian.h"

namespace {

// Offsets of the common parameter block (filelib/BootSectorLayout.h).
using namespace bootlayout;
// The offset gets a name of its own because the methods below use plain kBootID for the value the
// field must hold (see Reset and IsValid).
constexpr size_t kBootIDOffset = bootlayout::kBootID;

// A null device counts as not a floppy, so callers still have to test for null themselves.
bool IsFloppyDevice(const SDevice *device) { return device && FileSystem::IsFloppy(int(device->ID())); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the static entry points.

BootSector::BootSector(SDevice *device, Partition *part, unsigned short sectorSize)
    : partition(part ? part : new Partition(device, sectorSize)), device(device), sectorSize(sectorSize),
      image(sectorSize, 0)
{
    ::FreeSpace(defaultFreeSpace).MakeValid();
}

BootSector::~BootSector() = default;

// The template is made of 512-byte sectors (boot sector, FSInfo, loader):
// each starts a sector of its own, so on a device of larger sectors the
// FSInfo record still sits in sector 1, where the boot sector points, and
// the rest of each sector is zero.
void BootSector::LayTemplate(const uint8_t *bytes, size_t size)
{
    // A 1536-byte template makes three pieces. With 2048-byte sectors they land at 0, 2048 and
    // 4096 in a 6144-byte image; with 512-byte sectors they lie end to end. Sectors smaller than a
    // piece take several each: at 256 bytes, two per piece and six in all.
    constexpr size_t kPiece = 512;
    const size_t pieces = (size + kPiece - 1) / kPiece;
    const size_t perSector = sectorSize >= kPiece ? 1 : kPiece / sectorSize;
    const size_t sectors = pieces * perSector;
    image.assign(sectors * sectorSize, 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t n = std::min(kPiece, size - i * kPiece);
        const size_t at = sectorSize >= kPiece ? i * sectorSize : i * kPiece;
        std::memcpy(image.data() + at, bytes + i * kPiece, n);
    }
    // Set after the copying, which would overwrite the field with the template's own count.
    ReservedSectors(uint16_t(sectors));
}

BootSector16::BootSector16(SDevice *device, Partition *partition, unsigned short sectorSize)
    : BootSector(device, partition, sectorSize)
{
    uint8_t bytes[boottemplate::kBoot16Size];
    boottemplate::MakeBoot16(bytes);
    LayTemplate(bytes, sizeof bytes);
}

BootSector32::BootSector32(SDevice *device, Partition *partition, unsigned short sectorSize)
    : BootSector(device, partition, sectorSize)
{
    uint8_t bytes[boottemplate::kBoot32Size];
    boottemplate::MakeBoot32(bytes);
    LayTemplate(bytes, sizeof bytes);
    // The field starts as "no sector" and is then pointed at the first template sector after the
    // boot sector that passes as a valid free-space record. If none does, it stays kNoSector and
    // StoreFreeSpace has nothing to update.
    FreeSpaceSector(kNoSector);
    for (unsigned s = 1; s < SectorCount(); ++s) {
        if (::FreeSpace(At(size_t(s) * sectorSize)).IsValid()) {
            FreeSpaceSector(uint16_t(s));
            break;
        }
    }
    // A fresh image has no backup copy; MakeBackup sets this field once the reserved area has room
    // for one.
    BackupBootSector(kNoSector);
}

// Any kind but kFAT32 gives a BootSector16, which serves FAT12 and FAT16 alike. The caller owns
// the result, and running out of memory gives nullptr instead of an exception.
BootSector *BootSector::Create(SDevice *device, int kind, unsigned short sectorSize)
{
    try {
        if (kind == kFAT32)
            return new BootSector32(device, new Partition(device, sectorSize), sectorSize);
        return new BootSector16(device, new Partition(device, sectorSize), sectorSize);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// On success the caller owns *out; on every failure after the first check it is null. The
// partition table is read first, because its first valid entry tells which class can interpret the
// boot sector. A floppy skips that step and is read as FAT12/16.
err::Code BootSector::Read(SDevice *device, BootSector **out, unsigned short sectorSize)
{
    if (!out)
        return err::UnknownError;
    *out = nullptr;
    if (!device)
        return err::NoSCSIDevice;
    if (sectorSize < 512)
        return err::SectorSize;
    try {
        auto part = std::make_unique<Partition>(device, sectorSize);
        bool fat32 = false;
        if (!IsFloppyDevice(device)) {
            err::Code rc = part->Read();
            if (rc != 0) {
                if (!(device->IsDVD() && device->IsWriteableDisk()))
                    return rc;
                // A writeable DVD carries its FAT32 volume without a table.
                std::unique_ptr<BootSector> bs(new BootSector32(device, part.release(), sectorSize));
                // Read(false) takes the boot sector from sector 0. Whatever goes wrong there is
                // reported as an invalid partition, since the table could not be read either.
                if (bs->Read(false) != 0)
                    return err::InvalidPartition;
                *out = bs.release();
                return err::NoError;
            }
            // Only these two entry types select the FAT32 layout; any other type is read with the
            // FAT12/16 field offsets.
            uint8_t type = part->GetValidEntry(0).SysType();
            fat32 = type == 0x0B || type == 0x0C;
        }
        std::unique_ptr<BootSector> bs;
        if (fat32)
            bs.reset(new BootSector32(device, part.release(), sectorSize));
        else
            bs.reset(new BootSector16(device, part.release(), sectorSize));
        // A floppy has no partition table: its boot sector is sector 0.
        err::Code rc = bs->Read(!IsFloppyDevice(device));
        if (rc == 0)
            *out = bs.release();
        return rc;
    } catch (const std::bad_alloc &) {
        return err::NoMemory;
    }
}

// Both limits are inclusive: a volume of exactly kFAT16SectorLimit sectors is still FAT16, and one
// sector more makes it FAT32.
int BootSector::DesiredFATVersion(uint64_t totalSectors)
{
    if (totalSectors > kFAT16SectorLimit)
        return kFAT32;
    if (totalSectors > kFAT12SectorLimit)
        return kFAT16;
    return kFAT12;
}

// ---------------------------------------------------------------------------
// Reading and writing the reserved area.

err::Code BootSector::CheckParameters() const
{
    // The image is cut into sectors of sectorSize, so a volume that declares another size would
    // have every later offset and sector count wrong.
    if (BytesPerSector() != sectorSize) {
        RTXDebug::Printf("BootSector::Read(): BytesPerSector() = %04xH\n", unsigned(BytesPerSector()));
        return err::SectorSize;
    }
    // Another FAT count is only logged and does not stop the volume from being read.
    if (TrueFATCount() != 2)
        RTXDebug::Printf("BootSector::Read(): TrueFATCount() = %02xH\n", unsigned(TrueFATCount()));
    // Read sizes the image from this field right after the check, so the bounds keep that
    // allocation limited and make sure there is at least the boot sector itself.
    if (ReservedSectors() == 0 || ReservedSectors() > kMaxReservedSectors) {
        RTXDebug::Printf("BootSector::Read(): ReservedSectors() = %04xH\n", unsigned(ReservedSectors()));
        return err::SectorSize;
    }
    return err::NoError;
}

// The metacluster mark's digits must give a count of at least 1, and the
// FATs, root folder and data area must lie inside the volume and the device:
// otherwise the data-sector count would wrap or a divisor would be 0.
err::Code BootSector::CheckGeometry() const
{
    if (metaClusters < 1) {
        RTXDebug::Printf("BootSector::Read(): bad metacluster mark '%s'\n", OEMName().c_str());
        return err::InvalidBoot;
    }
    uint64_t volumeEnd = VolumeEnd();
    uint64_t firstData = FirstDataSector();
    bool beyond = firstData > volumeEnd;
    unsigned long count = 0, size = 0;
    // The device's size counts only if it can be read and is given in the same sector size;
    // otherwise the two numbers could not be compared and the volume's own end is the sole limit.
    // A data area starting exactly at the end passes and just holds no sectors.
    if (!beyond && device->GetDriveSize(&count, &size) == 0 && size == sectorSize)
        beyond = firstData > count;
    if (beyond) {
        RTXDebug::Printf("BootSector::Read(): data area at %llxH beyond the volume or device\n",
                         (unsigned long long)firstData);
        return err::InvalidBoot;
    }
    return err::NoError;
}

// Loads the area in two steps: the boot sector alone, since only it tells how many reserved
// sectors there are, then the rest. A failure on the way leaves the image partly loaded, so the
// object should be used only after NoError.
err::Code BootSector::Read(bool withPartition)
{
    if (!device)
        return err::NoSCSIDevice;
    uint64_t start = 0;
    if (withPartition) {
        if (IsFloppyDevice(device) || partition->ValidEntryCount() == 0)
            return err::InvalidPartition;
        start = partition->Bias();
    }
    image.assign(sectorSize, 0);
    err::Code rc = device->ReadSectors(image.data(), (unsigned long)start, sectorSize, 1);
    if (rc != 0)
        return rc;
    if ((rc = CheckParameters()) != 0)
        return rc;
    // A mark of "VEDEZI03" gives 3 table clusters per metacluster and any other name gives 1. If
    // the last two characters are not both digits the count becomes 0, which CheckGeometry turns
    // into InvalidBoot, as it does for "VEDEZI00".
    metaClusters = 1;
    std::string oem = OEMName();
    if (oem.compare(0, 6, "VEDEZI") == 0) {
        bool digits = oem[6] >= '0' && oem[6] <= '9' && oem[7] >= '0' && oem[7] <= '9';
        metaClusters = digits ? uint32_t((oem[6] - '0') * 10 + (oem[7] - '0')) : 0;
    }
    // The image holds exactly the reserved area, so that a Write never
    // reaches past it into the FAT.
    unsigned reserved = ReservedSectors();
    try {
        image.resize(size_t(reserved) * sectorSize, 0);
    } catch (const std::bad_alloc &) {
        return err::NoMemory;
    }
    if (reserved > 1) {
        rc = device->ReadSectors(image.data() + sectorSize, (unsigned long)(start + 1), sectorSize, int(reserved - 1));
        if (rc != 0)
            return rc;
    }
    return CheckGeometry();
}

// The partition table goes out first, and if that fails the boot sector is left as it was. With
// withoutPartition the table is not touched and the image goes to sector 0.
err::Code BootSector::Write(bool withoutPartition) const
{
    if (!device)
        return err::NoSCSIDevice;
    if (!withoutPartition && !IsFloppyDevice(device)) {
        // A table without its volume entry is not written over the disk's.
        if (partition->ValidEntryCount() == 0)
            return err::InvalidPartition;
        err::Code rc = partition->Write();
        if (rc != 0)
            return rc;
    }
    uint64_t start = withoutPartition ? 0 : PartitionStart();
    // Brings the backup of the boot sector up to date in the image before the image is written as
    // a whole. The cast is needed because this changes the image inside a const method.
    const_cast<BootSector *>(this)->SyncBackup(0);
    unsigned count = SectorCount();
    err::Code rc = device->WriteSectors(image.data(), (unsigned long)start, sectorSize, int(count));
    if (rc != 0)
        return rc;
    // Reserved sectors behind the image are zeroed, but only up to sector 32 of the volume. With a
    // 3-sector image and 40 reserved sectors, 29 zero sectors follow from start + 3; after a Read
    // the image already fills the reserved area and nothing is added.
    int fill = int(std::min<unsigned>(ReservedSectors(), 32)) - int(count);
    if (fill > 0) {
        std::vector<uint8_t> zeros(size_t(fill) * sectorSize, 0);
        rc = device->WriteSectors(zeros.data(), (unsigned long)(start + count), sectorSize, fill);
    }
    return rc;
}

// Only ever enlarges the image, with zeros, and does not change the ReservedSectors field, so the
// caller has to keep the image within it. When memory runs out the image keeps its old size and
// contents.
bool BootSector::Grow(unsigned sectorCount)
{
    if (sectorCount <= SectorCount())
        return true;
    try {
        image.resize(size_t(sectorCount) * sectorSize, 0);
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("BootSector::Grow( newSectorCount=%d ) NO MEMORY!", int(sectorCount));
        return false;
    }
    return true;
}

// Replaces boot code in the image only; a Write or UpdateSector has to follow. The buffer at code
// must hold a full sector, also for sector 0.
void BootSector::UpdateCode(unsigned sectorNumber, const uint8_t *code)
{
    if (sectorNumber >= SectorCount()) {
        RTXDebug::Printf("BootSector::UpdateCode(): sectorNumber=%02xH >= sectorCount=%02xH\n", sectorNumber,
                         SectorCount());
        return;
    }
    // The free-space sector holds live counts rather than code, so it is never replaced.
    if (!code || (FreeSpaceSector() != kNoSector && sectorNumber == FreeSpaceSector()))
        return;
    uint8_t *sector = At(size_t(sectorNumber) * sectorSize);
    if (sectorNumber != 0) {
        std::memcpy(sector, code, sectorSize);
        return;
    }
    // In sector 0 the parameter block describes this very volume. The code is therefore copied
    // around it: the bytes before kParameters, then everything from the end of the block to the
    // end of the sector.
    size_t keepEnd = kParameters + size_t(DataSize());
    std::memcpy(sector, code, kParameters);
    std::memcpy(sector + keepEnd, code + keepEnd, sectorSize - keepEnd);
}

err::Code BootSector::UpdateFreeSpace(uint32_t freeCount, uint32_t nextFree)
{
    // The caller counts in metaclusters, the record on the disk in table clusters. With
    // metaClusters at 3, a free count of 100 is stored as 300 and a next free cluster of 10 as 30.
    if (metaClusters >= 2) {
        freeCount *= metaClusters;
        nextFree *= metaClusters;
    }
    return StoreFreeSpace(freeCount, nextFree);
}

// A volume without a free-space record is no error; there is simply nothing to store. Otherwise
// the record is changed in the image and its sector is written at once.
err::Code BootSector::StoreFreeSpace(uint32_t freeCount, uint32_t nextFree)
{
    uint16_t fs = FreeSpaceSector();
    if (fs == kNoSector || fs >= SectorCount())
        return err::NoError;
    ::FreeSpace info = FreeSpace();
    info.FreeClusterCount(freeCount);
    info.NextFreeCluster(nextFree);
    return UpdateSector(fs);
}

err::Code BootSector::UpdateSector(unsigned sectorNumber)
{
    if (!device)
        return err::NoSCSIDevice;
    if (sectorNumber >= SectorCount())
        return err::InvalidBoot;
    err::Code rc = device->WriteSectors(At(size_t(sectorNumber) * sectorSize),
                                        (unsigned long)(PartitionStart() + sectorNumber), sectorSize, 1);
    // The image's backup copy is refreshed even if the first write failed, but it goes to the
    // device only after the main sector was written.
    unsigned backup = SyncBackup(sectorNumber);
    if (rc == 0 && backup)
        rc = device->WriteSectors(At(size_t(backup) * sectorSize), (unsigned long)(PartitionStart() + backup),
                                  sectorSize, 1);
    return rc;
}

// Returns the image sector that received the copy, or 0 when none was made; 0 cannot be mistaken
// for a copy because a backup at sector 0 is ruled out. With the backup at 6 and the free-space
// record in sector 1, n = 1 is copied to sector 7. Copies that would fall outside the image or the
// reserved area are dropped, as the FAT begins there.
unsigned BootSector::SyncBackup(unsigned n)
{
    uint16_t backup = BackupBootSector();
    if (backup == kNoSector || backup == 0 || n > 2 || (n != 0 && n != FreeSpaceSector()))
        return 0;
    unsigned copy = backup + n;
    if (copy >= SectorCount() || copy >= ReservedSectors())
        return 0;
    std::memcpy(At(size_t(copy) * sectorSize), At(size_t(n) * sectorSize), sectorSize);
    return copy;
}

// The backup is three sectors long and must fit in the reserved area: at = 6 needs at least 9
// reserved sectors. It is made in the image only, and false leaves the fields as they were.
bool BootSector::MakeBackup(unsigned at)
{
    if (FATVersion() != kFAT32 || at == 0 || at + 3 > ReservedSectors() || SectorCount() < 3 || !Grow(at + 3))
        return false;
    // Set before the copying, so that the copy of sector 0 carries the backup's position too.
    BackupBootSector(uint16_t(at));
    for (unsigned n = 0; n < 3; ++n)
        std::memcpy(At(size_t(at + n) * sectorSize), At(size_t(n) * sectorSize), sectorSize);
    return true;
}

// Clears the parameter block in the image. The two IDs are written after the clearing, which would
// wipe any of them lying inside the block.
void BootSector::Reset()
{
    std::memset(At(kParameters), 0, size_t(DataSize()));
    BootID(kBootID);
    ExtBootID(kExtBootID);
}

// Tests the image as it stands, without reading the device. Read does not call it, so a volume
// that was read without error can still fail here.
bool BootSector::IsValid() const
{
    return BootID() == kBootID && BytesPerSector() == sectorSize && SectorsPerFAT() != 0 && ReservedSectors() != 0 &&
           TotalSectors() != 0;
}

// ---------------------------------------------------------------------------
// Sizing the FAT.

void BootSector::SetFATVersion(int kind, bool audio)
{
    // TotalSectors, SectorsPerCluster and ReservedSectors must be set before this call, since the
    // FAT size and the volume's limit are worked out from them.
    OEMName("MORVA5.0");
    // Counts clusters over the whole volume, reserved area and FATs included, so the FAT comes out
    // slightly larger than needed, never too small. For FAT16, 1,000,000 sectors at 16 per cluster
    // give 62,500 clusters, 125,000 bytes and 245 sectors of 512 bytes.
    uint64_t clusters = TotalSectors() / SectorsPerCluster();
    uint64_t bytes = 0;
    uint64_t limit = 0;
    switch (kind) {
    case kFAT12:
        SystemName("FAT12");
        bytes = clusters * 3 / 2;
        limit = 0xFEE;
        break;
    case kFAT16:
        SystemName("FAT16");
        bytes = clusters * 2;
        limit = 0xFFEE;
        break;
    default:
        SystemName("FAT32");
        bytes = clusters * 4;
        limit = 0xFFFFFEE;
        break;
    }
    uint64_t bps = BytesPerSector() ? BytesPerSector() : sectorSize;
    SectorsPerFAT(uint32_t((bytes + bps - 1) / bps));
    // Audio volumes start their data area on a multiple of the audio cluster, and extra reserved
    // sectors push it there. With 64 sectors per cluster and 3 metaclusters the unit is 192: a
    // data area at 1000 leaves 40 over, so 152 sectors are added and it starts at 1152. This must
    // follow the sizing of the FAT, which also moves the data area.
    if (audio) {
        uint64_t unit = uint64_t(SectorsPerCluster()) * std::max<uint32_t>(metaClusters, 1);
        uint64_t r = FirstDataSector() % unit;
        if (r != 0)
            ReservedSectors(uint16_t(ReservedSectors() + (unit - r)));
    }
    // Cuts the volume so that it has no more clusters than the FAT kind can number; on FAT16 with
    // 64 sectors per cluster that is 65,518 clusters, or 4,193,152 data sectors. It comes last
    // because the alignment above may have raised ReservedSectors.
    uint64_t cap = uint64_t(ReservedSectors()) + FATSectors() + RootDirSectors() + limit * SectorsPerCluster();
    if (TotalSectors() > cap)
        TotalSectors(uint32_t(cap));
}

// ---------------------------------------------------------------------------
// Common fields.

std::string BootSector::Text(size_t offset, int width) const
{
    // The string has exactly width characters, padding and zero bytes included, so a comparison
    // with a whole name must match all of them.
    return std::string(reinterpret_cast<const char *>(At(offset)), size_t(width));
}

void BootSector::Text(size_t offset, const char *text, int width)
{
    FileSystem::TextCopy(reinterpret_cast<char *>(At(offset)), text, width);
}

std::string BootSector::OEMName() const { return Text(kOEMName, kOEMNameSize); }
void BootSector::OEMName(const char *name) { Text(kOEMName, name, kOEMNameSize); }
uint16_t BootSector::BytesPerSector() const { return le::Get16(At(kBytesPerSector)); }
void BootSector::BytesPerSector(uint16_t n) { le::Put16(At(kBytesPerSector), n); }
uint8_t BootSector::RawSectorsPerCluster() const { return *At(kSectorsPerCluster); }
// The field is one byte, so 256 is stored as 0 and read back here as 256. The result is therefore
// never 0 and can be used as a divisor.
uint32_t BootSector::SectorsPerCluster() const
{
    uint8_t raw = RawSectorsPerCluster();
    return raw ? raw : 256;
}
void BootSector::SectorsPerCluster(uint32_t n) { *At(kSectorsPerCluster) = uint8_t(n); }
uint16_t BootSector::ReservedSectors() const { return le::Get16(At(kReservedSectors)); }
void BootSector::ReservedSectors(uint16_t n) { le::Put16(At(kReservedSectors), n); }
uint8_t BootSector::TrueFATCount() const { return *At(kFATCount); }
// The argument has no effect: the field is set to 2, the count CheckParameters expects.
void BootSector::FATCount(int) { *At(kFATCount) = 2; }
uint16_t BootSector::RawRootDirEntries() const { return le::Get16(At(kRootEntries)); }
void BootSector::RawRootDirEntries(uint16_t n) { le::Put16(At(kRootEntries), n); }
uint16_t BootSector::OldTotalSectors() const { return le::Get16(At(kOldTotalSectors)); }
uint8_t BootSector::MediaDescriptor() const { return *At(kMediaDescriptor); }
void BootSector::MediaDescriptor(uint8_t v) { *At(kMediaDescriptor) = v; }
uint16_t BootSector::RawSectorsPerFAT() const { return le::Get16(At(kSectorsPerFAT16)); }
void BootSector::RawSectorsPerFAT(uint16_t n) { le::Put16(At(kSectorsPerFAT16), n); }
uint16_t BootSector::SectorsPerTrack() const { return le::Get16(At(kSectorsPerTrack)); }
void BootSector::SectorsPerTrack(uint16_t n) { le::Put16(At(kSectorsPerTrack), n); }
uint16_t BootSector::HeadCount() const { return le::Get16(At(kHeadCount)); }
void BootSector::HeadCount(uint16_t n) { le::Put16(At(kHeadCount), n); }
uint32_t BootSector::ExtHiddenSectors() const { return le::Get32(At(kHiddenSectors)); }
uint16_t BootSector::OldHiddenSectors() const { return le::Get16(At(kHiddenSectors)); }
uint32_t BootSector::ExtTotalSectors() const { return le::Get32(At(kExtTotalSectors)); }
uint32_t BootSector::BootID() const { return le::Get32(At(kBootIDOffset)); }
void BootSector::BootID(uint32_t id) { le::Put32(At(kBootIDOffset), id); }

// ---------------------------------------------------------------------------
// Derived geometry.

uint32_t BootSector::TotalSectors() const { return OldTotalSectors() ? OldTotalSectors() : ExtTotalSectors(); }

// Exactly one of the two fields carries the count: 65,535 still goes into the 16-bit field, 65,536
// into the 32-bit one. The other must be 0, because the getter takes the 16-bit field whenever it
// is not 0.
void BootSector::TotalSectors(uint32_t n)
{
    bool wide = n > 0xFFFF;
    le::Put32(At(kExtTotalSectors), wide ? n : 0);
    le::Put16(At(kOldTotalSectors), wide ? 0 : n);
}

uint32_t BootSector::HiddenSectors() const { return IsExtendedBootSector() ? ExtHiddenSectors() : OldHiddenSectors(); }

// Both forms share one offset. The short form writes two bytes there and leaves the two after them
// alone.
void BootSector::HiddenSectors(uint32_t n)
{
    if (IsExtendedBootSector())
        le::Put32(At(kHiddenSectors), n);
    else
        le::Put16(At(kHiddenSectors), n);
}

uint64_t BootSector::PartitionStart() const { return partition->Bias(); }

// Counts from the start of the device. With the partition at 63, 32 reserved sectors and 1000
// sectors per FAT, copy 0 starts at 95 and copy 1 at 1095.
uint64_t BootSector::FirstFATSector(int i) const
{
    return PartitionStart() + ReservedSectors() + uint64_t(i) * SectorsPerFAT();
}

// The volume ends TotalSectors after its own start. The start is where the
// partition table puts it, not the hidden-sector field, which other
// formatters often leave 0 and a damaged disk may hold anything in.
uint64_t BootSector::VolumeEnd() const { return PartitionStart() + TotalSectors(); }

// Gives 0 when the data area starts at or beyond the volume's end, where the unsigned subtraction
// would wrap to a huge count.
uint64_t BootSector::TotalDataSectors() const
{
    uint64_t end = VolumeEnd();
    uint64_t first = FirstDataSector();
    return end > first ? end - first : 0;
}

uint32_t BootSector::RootDirEntries() const { return RootDirSectors() * (sectorSize / 32u); }

// A directory entry takes 32 bytes and the root folder fills whole sectors, so the count is
// rounded up: 500 entries at 16 per sector become 32 sectors, and the getter then reports 512.
void BootSector::RootDirEntries(uint32_t n)
{
    uint32_t perSector = sectorSize / 32u;
    RootDirSectors((n + perSector - 1) / perSector);
}

// Rounds up, so 1025 bytes need 3 sectors of 512. Unlike the form without an argument, which
// counts the image's sectors, this one goes by the volume's own BytesPerSector field and gives 0
// while that is unset.
uint64_t BootSector::SectorCount(uint64_t bytes) const
{
    uint64_t bps = BytesPerSector();
    return bps ? (bytes + bps - 1) / bps : 0;
}

// The start of the data area counted in audio clusters; the division is exact only if that start
// was aligned as SetFATVersion does for audio. The lower bound of 1 keeps a bad metacluster mark
// from making the divisor 0.
uint64_t BootSector::FirstRFSDataCluster() const
{
    return FirstDataSector() / (uint64_t(SectorsPerCluster()) * std::max<uint32_t>(metaClusters, 1));
}

// Goes by the name text in the boot sector, not by the cluster count. Case and anything after the
// fifth character do not matter, and an unknown name counts as FAT12.
int BootSector::FATVersion() const
{
    std::string name = SystemName().substr(0, 5);
    for (char &c : name)
        c = char(std::toupper((unsigned char)c));
    if (name == "FAT16")
        return kFAT16;
    if (name == "FAT32")
        return kFAT32;
    return kFAT12;
}

// Cylinders and heads count from 0, sectors from 1. With 63 sectors per track and 16,065 per
// cylinder, sector 20,000 is cylinder 1, head 62, sector 30. An unset geometry gives all zeros,
// which no real position does, as its sector is at least 1.
BootSector::CHS BootSector::MapBIOSSector(uint64_t lba) const
{
    uint16_t perCylinder = SectorsPerCylinder();
    uint16_t perTrack = SectorsPerTrack();
    if (perCylinder == 0 || perTrack == 0)
        return CHS{0, 0, 0};
    uint64_t rest = lba % perCylinder;
    return CHS{lba / perCylinder, unsigned(rest / perTrack), unsigned(rest % perTrack + 1)};
}

// Cluster numbers start at 2, so cluster must not be smaller. On volumes with metaclusters it
// counts those: with data from 1152 and a unit of 192 sectors, cluster 5 starts at 1728.
uint64_t BootSector::MapCluster(uint64_t cluster) const
{
    uint64_t unit = uint64_t(SectorsPerCluster()) * std::max<uint32_t>(metaClusters, 1);
    return FirstDataSector() + (cluster - 2) * unit;
}

bool BootSector::IsMorvaVolume() const { return OEMName() == "MORVA5.0"; }
bool BootSector::IsVedeziVolume() const { return OEMName().compare(0, 6, "VEDEZI") == 0; }
bool BootSector::IsDazuviVolume() const { return OEMName().compare(0, 6, "DAZUVI") == 0; }
bool BootSector::IsInterchangeVolume() const { return OEMName() == "MSWIN4.1"; }

// ---------------------------------------------------------------------------
// The dump.

void BootSector::Dump() const
{
    // The parameter widens each value to the 64 bits that %llx reads; passed straight to Printf,
    // the smaller fields would not match the format.
    auto line = [](const char *name, unsigned long long v) { RTXDebug::Printf("%-25s = %8llxH\n", name, v); };
    RTXDebug::Printf("\nBOOT SECTOR\n");
    RTXDebug::Printf("%-25s = %8s\n", "OEMName", OEMName().c_str());
    line("BytesPerSector", BytesPerSector());
    line("SectorsPerCluster", SectorsPerCluster());
    line("ReservedSectors", ReservedSectors());
    line("FATCount", TrueFATCount());
    line("RootDirEntries", RootDirEntries());
    line("TotalSectors", TotalSectors());
    line("MediaDescriptor", MediaDescriptor());
    line("SectorsPerFAT", SectorsPerFAT());
    line("SectorsPerTrack", SectorsPerTrack());
    line("HeadCount", HeadCount());
    line("HiddenSectors", HiddenSectors());
    line("DriveNumber", DriveNumber());
    line("ExtBootID", ExtBootID());
    line("VolumeNumber", VolumeNumber());
    RTXDebug::Printf("%-25s = %11s\n", "VolumeLabel", VolumeLabel().c_str());
    RTXDebug::Printf("%-25s = %8s\n", "SystemName", SystemName().c_str());
    if (FATVersion() == kFAT32) {
        line("ExtendedFlags", ExtendedFlags());
        line("FileSysVersion", FileSysVersion());
        line("RootDirCluster", RootDirCluster());
        line("FreeSpaceSector", FreeSpaceSector());
        line("BackupBootSector", BackupBootSector());
    }
    line("BootID", BootID());
    line("MetaClusters", metaClusters);
    line("FirstFATSector", FirstFATSector());
    line("FirstDirSector", FirstDirSector());
    line("FirstDataSector", FirstDataSector());
    line("TotalDataSectors", TotalDataSectors());
    line("NumClusters", NumClusters());
    line("BytesPerCluster", BytesPerCluster());
    line("FirstRFSDataCluster", FirstRFSDataCluster());
    line("RFSAlignedFlag", RFSAlignedFlag());
}

// ---------------------------------------------------------------------------
// FAT12 and FAT16 fields.

uint32_t BootSector16::RootDirSectors() const { return RawRootDirEntries() / (DeviceSectorSize() / 32u); }
// Stores entries, not sectors: 32 sectors of 512 bytes become 512 entries. The getter divides by
// the same number and drops any part of a sector.
void BootSector16::RootDirSectors(uint32_t n) { RawRootDirEntries(uint16_t(n * (DeviceSectorSize() / 32u))); }
uint32_t BootSector16::VolumeNumber() const { return le::Get32(At(fat16::kVolumeNumber)); }
void BootSector16::VolumeNumber(uint32_t n) { le::Put32(At(fat16::kVolumeNumber), n); }

// On FAT12 and FAT16 the root folder is a fixed area in front of the data, so a volume without
// root sectors could hold no files.
bool BootSector16::IsValid() const
{
    if (!BootSector::IsValid())
        return false;
    if (RootDirSectors() == 0) {
        RTXDebug::Printf("BootSector16 not valid! RootDirSectors=0\n");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// FAT32 fields.

uint32_t BootSector32::SectorsPerFAT() const { return le::Get32(At(fat32::kSectorsPerFAT)); }
void BootSector32::SectorsPerFAT(uint32_t n) { le::Put32(At(fat32::kSectorsPerFAT), n); }
uint16_t BootSector32::ExtendedFlags() const { return le::Get16(At(fat32::kExtendedFlags)); }
void BootSector32::ExtendedFlags(uint16_t n) { le::Put16(At(fat32::kExtendedFlags), n); }
uint16_t BootSector32::FileSysVersion() const { return le::Get16(At(fat32::kFileSysVersion)); }
void BootSector32::FileSysVersion(uint16_t n) { le::Put16(At(fat32::kFileSysVersion), n); }
uint32_t BootSector32::RootDirCluster() const { return le::Get32(At(fat32::kRootDirCluster)); }
void BootSector32::RootDirCluster(uint32_t n) { le::Put32(At(fat32::kRootDirCluster), n); }
uint16_t BootSector32::FreeSpaceSector() const { return le::Get16(At(fat32::kFreeSpaceSector)); }
void BootSector32::FreeSpaceSector(uint16_t n) { le::Put16(At(fat32::kFreeSpaceSector), n); }
uint16_t BootSector32::BackupBootSector() const { return le::Get16(At(fat32::kBackupBootSector)); }
void BootSector32::BackupBootSector(uint16_t n) { le::Put16(At(fat32::kBackupBootSector), n); }
uint32_t BootSector32::VolumeNumber() const { return le::Get32(At(fat32::kVolumeNumber)); }
void BootSector32::VolumeNumber(uint32_t n) { le::Put32(At(fat32::kVolumeNumber), n); }

// Points straight into the image, so changes made through it reach the disk with the next write of
// that sector. It is null when the field names no sector, the boot sector itself or one outside
// the image.
uint8_t *BootSector32::FreeSpaceBytes() const
{
    uint16_t fs = FreeSpaceSector();
    if (fs == kNoSector || fs == 0 || fs >= SectorCount())
        return nullptr;
    return const_cast<uint8_t *>(At(size_t(fs) * DeviceSectorSize()));
}

::FreeSpace BootSector32::FreeSpace()
{
    uint8_t *bytes = FreeSpaceBytes();
    // Without a usable record in the image the caller gets the object's own default record, made
    // valid in the constructor, and so need not test for a missing one.
    return bytes ? ::FreeSpace(bytes) : DefaultFreeSpace();
}

const ::FreeSpace BootSector32::FreeSpace() const
{
    uint8_t *bytes = FreeSpaceBytes();
    return bytes ? ::FreeSpace(bytes) : DefaultFreeSpace();
}

// Having no free-space record or no backup is allowed. If the fields name a sector, it must lie
// inside the reserved area and not be the boot sector, and the free-space record must carry its
// signatures.
bool BootSector32::IsValid() const
{
    if (!BootSector::IsValid())
        return false;
    uint16_t fs = FreeSpaceSector();
    if (fs != kNoSector) {
        if (fs == 0 || fs >= ReservedSectors()) {
            RTXDebug::Printf("BootSector32 not valid! FreeSpaceSector=%04xH >= ReservedSectors=%04xH\n", unsigned(fs),
                             unsigned(ReservedSectors()));
            return false;
        }
        const ::FreeSpace info = FreeSpace();
        if (!info.IsValid()) {
            if (FILESYS_DebugFlag >= 1)
                RTXDebug::Printf("FreeSpace invalid! sizeof( FreeSpace )=%03xH extBootSig=%08xH fsStartSig=%08xH "
                                 "fsEndSig=%08xH\n",
                                 unsigned(::FreeSpace::kSize), unsigned(info.LeadSig()), unsigned(info.StructSig()),
                                 unsigned(info.TrailSig()));
            return false;
        }
    }
    uint16_t backup = BackupBootSector();
    if (backup != kNoSector && (backup == 0 || backup >= ReservedSectors())) {
        RTXDebug::Printf("BootSector32 not valid! BackupBootSector=%04xH >= ReservedSectors=%04xH\n", unsigned(backup),
                         unsigned(ReservedSectors()));
        return false;
    }
    return true;
}

std::string BootSector32::UnitSerialNumber() const
{
    if ((size_t(SectorCount()) * DeviceSectorSize()) < kUnitSerialOffset + kUnitSerialSize)
        return std::string();
    const char *p = reinterpret_cast<const char *>(At(kUnitSerialOffset));
    // A serial number that fills the field has no closing zero, so the length is limited to the
    // field's size.
    return std::string(p, strnlen(p, kUnitSerialSize));
}

err::Code BootSector32::UnitSerialNumber(const char *text)
{
    // The field lies in the fourth sector of a 512-byte reserved area; a
    // smaller area has no room for it, and growing the image would make
    // Write reach into the FAT.
    if ((size_t(SectorCount()) * DeviceSectorSize()) < kUnitSerialOffset + kUnitSerialSize ||
        ReservedSectors() < SectorCount())
        return err::InvalidBoot;
    uint8_t *field = At(kUnitSerialOffset);
    // The whole field is cleared first, so that a shorter text leaves no tail of the old one.
    // Longer text is cut to the field, and null leaves it empty.
    std::memset(field, 0, kUnitSerialSize);
    if (text)
        std::memcpy(field, text, strnlen(text, kUnitSerialSize));
    RTXDebug::Printf("CFT: Writing open flag %s", text ? text : "");
    // Takes effect on the disk at once, and not only for this field: the partition table and the
    // whole image are written, along with any other pending changes in them.
    return Write(false);
}
