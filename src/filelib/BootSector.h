// The reserved area of a FAT volume: the boot sector with its BIOS parameter
// block and, on FAT32, the FSInfo sector, held in memory as a byte image of
// whole device sectors, together with the disk's master boot record
// (`Partition`, owned). BootSector16 serves FAT12 and FAT16, BootSector32
// FAT32. Fields are explicit little-endian reads and writes at their offsets.
//
// Besides field access the class works out the volume geometry (where the
// FATs, the root folder and the data area lie, how many clusters there are,
// how clusters and metaclusters map to sectors) and carries the volume-kind
// marks of the OEM name: "MORVA5.0" a native audio volume, "VEDEZI" and two
// digits an audio volume counting metaclusters of that many clusters,
// "DAZUVI" a native broadcast-wave volume, "MSWIN4.1" an interchange volume.
//
// A boot sector read from a disk is outside input: Read refuses geometries
// whose FATs or data area lie beyond the volume or the device, and all
// derived sector and cluster numbers are computed in 64 bits.
//
// Nothing reaches the disk until Write, UpdateSector, UpdateFreeSpace or
// UnitSerialNumber(text). One thread uses an object at a time (the file
// system semaphore, or the one format that owns it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filelib/BootSectorLayout.h"
#include "filelib/FreeSpace.h"
#include "filelib/Partition.h"
#include "rtx/ErrorCodes.h"

class SDevice;

class BootSector {
public:
    // FAT kinds (FATVersion, SetFATVersion, DesiredFATVersion).
    static constexpr int kFAT12 = 0;
    static constexpr int kFAT16 = 1;
    static constexpr int kFAT32 = 3;
    static constexpr uint32_t kBootID = 0xAA550000;
    static constexpr uint8_t kExtBootID = 0x29;
    static constexpr uint16_t kNoSector = 0xFFFF;
    // The loader's room (511 sectors) plus the most the alignment of an
    // audio volume's data area to a metacluster can add (99 clusters of 256
    // sectors).
    static constexpr uint16_t kMaxReservedSectors = 511 + 99 * 256;
    static constexpr uint32_t kFAT16SectorLimit = 0x400000;
    static constexpr uint32_t kFAT12SectorLimit = 0x5104;
    // The fewest data clusters of a FAT32 volume: other systems read a
    // volume with fewer as FAT16.
    static constexpr uint32_t kFAT32MinClusters = 65525;
    // The fewest data clusters of a FAT16 volume: every reader takes a
    // volume with fewer for FAT12 and misreads its table.
    static constexpr uint32_t kFAT16MinClusters = 4085;

    virtual ~BootSector();
    BootSector(const BootSector &) = delete;
    BootSector &operator=(const BootSector &) = delete;

    // A new BootSector32 for kind 3, else a BootSector16, each with a new
    // Partition; null when memory runs out.
    static BootSector *Create(SDevice *device, int kind, unsigned short sectorSize);
    // Reads the partition table and the reserved area of the device; on
    // success *out is the caller's. err::NoMemory, err::SectorSize,
    // err::InvalidBoot, err::InvalidPartition or the device's status.
    static err::Code Read(SDevice *device, BootSector **out, unsigned short sectorSize);
    // FAT kind for a disk of that many sectors.
    static int DesiredFATVersion(uint64_t totalSectors);

    // Reads the reserved area at the partition start (withPartition) or at
    // sector 0.
    err::Code Read(bool withPartition);
    // Writes the partition (unless withoutPartition), the image and zero
    // sectors up to min(ReservedSectors, 32).
    err::Code Write(bool withoutPartition) const;
    // Enlarges the image to n sectors (never shrinks); false when memory
    // runs out.
    bool Grow(unsigned sectorCount);
    // Sizes the FAT for the kind, aligns an audio volume's data area to a
    // metacluster and caps the cluster count at the kind's limit.
    void SetFATVersion(int kind, bool audio);
    // Lays loader code (one device sector) into image sector n, keeping
    // the parameter block of sector 0 and never touching the FSInfo sector.
    void UpdateCode(unsigned sectorNumber, const uint8_t *code);
    // Stores the counts (times the metacluster size) in the FSInfo record
    // and writes its sector; nothing without one.
    err::Code UpdateFreeSpace(uint32_t freeCount, uint32_t nextFree);
    // The same with counts of real clusters, stored as given.
    err::Code StoreFreeSpace(uint32_t freeCount, uint32_t nextFree);
    // Writes image sector n to device sector partition start + n (sector 0
    // together with its backup copy).
    err::Code UpdateSector(unsigned sectorNumber);
    // Keeps a copy of the first three reserved sectors (boot sector, FSInfo
    // and loader) at `at`, as other systems' checks expect on FAT32; false
    // when the reserved area has no room for it.
    bool MakeBackup(unsigned at = 6);
    virtual void Reset();
    virtual bool IsValid() const;
    void Dump() const;

    Partition *Part() const { return partition.get(); }
    SDevice *Device() const { return device; }
    uint8_t *DataBytes() { return image.data(); }
    const uint8_t *DataBytes() const { return image.data(); }
    // Sectors of the reserved area held in the image.
    unsigned SectorCount() const { return unsigned(image.size() / sectorSize); }
    unsigned short DeviceSectorSize() const { return sectorSize; }
    uint32_t MetaClusters() const { return metaClusters; }
    void MetaClusters(uint32_t n) { metaClusters = n; }

    // Common fields.
    std::string OEMName() const;
    void OEMName(const char *name);
    uint16_t BytesPerSector() const;
    void BytesPerSector(uint16_t n);
    uint8_t RawSectorsPerCluster() const;
    // 0 on disk reads as 256.
    uint32_t SectorsPerCluster() const;
    void SectorsPerCluster(uint32_t n);
    uint16_t ReservedSectors() const;
    void ReservedSectors(uint16_t n);
    uint8_t TrueFATCount() const;
    int FATCount() const { return 2; }
    void FATCount(int);
    uint16_t RawRootDirEntries() const;
    void RawRootDirEntries(uint16_t n);
    uint16_t OldTotalSectors() const;
    uint8_t MediaDescriptor() const;
    void MediaDescriptor(uint8_t v);
    uint16_t RawSectorsPerFAT() const;
    void RawSectorsPerFAT(uint16_t n);
    uint16_t SectorsPerTrack() const;
    void SectorsPerTrack(uint16_t n);
    uint16_t HeadCount() const;
    void HeadCount(uint16_t n);
    uint32_t ExtHiddenSectors() const;
    uint16_t OldHiddenSectors() const;
    uint32_t ExtTotalSectors() const;
    uint32_t BootID() const;
    void BootID(uint32_t id);
    bool IsValidBootSector() const { return BootID() == kBootID; }
    bool IsExtendedBootSector() const { return ExtBootID() == kExtBootID; }

    // Derived geometry (sector numbers absolute on the device).
    uint32_t TotalSectors() const;
    void TotalSectors(uint32_t n);
    uint32_t HiddenSectors() const;
    void HiddenSectors(uint32_t n);
    uint64_t FATSectors() const { return 2ull * SectorsPerFAT(); }
    uint64_t PartitionStart() const;
    uint64_t FirstFATSector(int i = 0) const;
    uint64_t FirstDirSector() const { return FirstFATSector() + FATSectors(); }
    uint64_t FirstDataSector() const { return FirstDirSector() + RootDirSectors(); }
    // The sector after the volume's last.
    uint64_t VolumeEnd() const;
    // 0 when the data area would start beyond the volume's end.
    uint64_t TotalDataSectors() const;
    // Data clusters + 2 (the two reserved FAT entries).
    uint64_t NumClusters() const { return TotalDataSectors() / SectorsPerCluster() + 2; }
    uint32_t RootDirEntries() const;
    void RootDirEntries(uint32_t n);
    uint64_t BytesPerCluster() const { return uint64_t(BytesPerSector()) * SectorsPerCluster(); }
    uint64_t SectorCount(uint64_t bytes) const;
    uint64_t FirstRFSDataCluster() const;
    bool RFSAlignedFlag() const { return FirstDataSector() % SectorsPerCluster() == 0; }
    int FATVersion() const;
    int ActiveFAT() const { return ExtendedFlags() & 0x0F; }
    bool IsFATMirrored() const { return (ExtendedFlags() & 0x80) == 0; }
    uint16_t SectorsPerCylinder() const { return uint16_t(SectorsPerTrack() * HeadCount()); }
    struct CHS {
        uint64_t cylinder;
        unsigned head;
        unsigned sector;
    };
    // Cylinder, head and sector of a block address; all 0 without geometry.
    CHS MapBIOSSector(uint64_t lba) const;
    // First sector of FAT cluster c (a metacluster number when M > 1).
    uint64_t MapCluster(uint64_t cluster) const;

    // Kind marks of the OEM name.
    bool IsMorvaVolume() const;
    bool IsVedeziVolume() const;
    bool IsDazuviVolume() const;
    bool IsInterchangeVolume() const;

    // Fields whose place or meaning differs between the kinds.
    virtual int DataSize() const = 0;
    virtual int RootDirFixedFlag() const = 0;
    virtual uint32_t RootDirCluster() const = 0;
    virtual void RootDirCluster(uint32_t n) = 0;
    virtual uint32_t RootDirSectors() const = 0;
    virtual void RootDirSectors(uint32_t n) = 0;
    virtual uint32_t SectorsPerFAT() const = 0;
    virtual void SectorsPerFAT(uint32_t n) = 0;
    virtual uint8_t DriveNumber() const = 0;
    virtual void DriveNumber(uint8_t n) = 0;
    virtual uint8_t ExtBootID() const = 0;
    virtual void ExtBootID(uint8_t n) = 0;
    virtual uint32_t VolumeNumber() const = 0;
    virtual void VolumeNumber(uint32_t n) = 0;
    virtual std::string VolumeLabel() const = 0;
    virtual void VolumeLabel(const char *text) = 0;
    virtual std::string SystemName() const = 0;
    virtual void SystemName(const char *text) = 0;
    virtual uint16_t FileSysVersion() const = 0;
    virtual void FileSysVersion(uint16_t n) = 0;
    virtual uint16_t ExtendedFlags() const = 0;
    virtual void ExtendedFlags(uint16_t n) = 0;
    virtual uint16_t FreeSpaceSector() const = 0;
    virtual void FreeSpaceSector(uint16_t n) = 0;
    virtual uint16_t BackupBootSector() const = 0;
    virtual void BackupBootSector(uint16_t n) = 0;
    virtual ::FreeSpace FreeSpace() = 0;
    virtual const ::FreeSpace FreeSpace() const = 0;
    virtual std::string UnitSerialNumber() const = 0;
    virtual err::Code UnitSerialNumber(const char *text) = 0;

protected:
    BootSector(SDevice *device, Partition *partition, unsigned short sectorSize);
    // Lays a template into the first sectors and sets ReservedSectors to
    // their count.
    void LayTemplate(const uint8_t *bytes, size_t size);
    uint8_t *At(size_t offset) { return image.data() + offset; }
    const uint8_t *At(size_t offset) const { return image.data() + offset; }
    std::string Text(size_t offset, int width) const;
    void Text(size_t offset, const char *text, int width);
    ::FreeSpace DefaultFreeSpace() const { return ::FreeSpace(const_cast<uint8_t *>(defaultFreeSpace)); }

private:
    // Checks an image just read: err::SectorSize for the sector fields, err::InvalidBoot for an
    // impossible geometry or metacluster mark.
    err::Code CheckGeometry() const;
    err::Code CheckParameters() const;
    // Refreshes the backup copy of sector `n` (0 or the FSInfo sector) in
    // the image; the backup's sector number, or 0 when there is none.
    unsigned SyncBackup(unsigned n);

    std::unique_ptr<Partition> partition;
    SDevice *device;
    unsigned short sectorSize;
    std::vector<uint8_t> image;
    uint32_t metaClusters = 1;
    uint8_t defaultFreeSpace[::FreeSpace::kSize];
};

class BootSector16 : public BootSector {
public:
    BootSector16(SDevice *device, Partition *partition, unsigned short sectorSize);

    bool IsValid() const override;
    int DataSize() const override { return int(bootlayout::fat16::kEnd - bootlayout::kParameters); }
    int RootDirFixedFlag() const override { return 1; }
    uint32_t RootDirCluster() const override { return 0; }
    void RootDirCluster(uint32_t) override {}
    uint32_t RootDirSectors() const override;
    void RootDirSectors(uint32_t n) override;
    uint32_t SectorsPerFAT() const override { return RawSectorsPerFAT(); }
    void SectorsPerFAT(uint32_t n) override { RawSectorsPerFAT(uint16_t(n)); }
    uint8_t DriveNumber() const override { return *At(bootlayout::fat16::kDriveNumber); }
    void DriveNumber(uint8_t n) override { *At(bootlayout::fat16::kDriveNumber) = n; }
    uint8_t ExtBootID() const override { return *At(bootlayout::fat16::kExtBootID); }
    void ExtBootID(uint8_t n) override { *At(bootlayout::fat16::kExtBootID) = n; }
    uint32_t VolumeNumber() const override;
    void VolumeNumber(uint32_t n) override;
    std::string VolumeLabel() const override { return Text(bootlayout::fat16::kVolumeLabel, bootlayout::kLabelSize); }
    void VolumeLabel(const char *text) override { Text(bootlayout::fat16::kVolumeLabel, text, bootlayout::kLabelSize); }
    std::string SystemName() const override
    {
        return Text(bootlayout::fat16::kSystemName, bootlayout::kSystemNameSize);
    }
    void SystemName(const char *text) override
    {
        Text(bootlayout::fat16::kSystemName, text, bootlayout::kSystemNameSize);
    }
    uint16_t FileSysVersion() const override { return 0; }
    void FileSysVersion(uint16_t) override {}
    uint16_t ExtendedFlags() const override { return 0; }
    void ExtendedFlags(uint16_t) override {}
    uint16_t FreeSpaceSector() const override { return kNoSector; }
    void FreeSpaceSector(uint16_t) override {}
    uint16_t BackupBootSector() const override { return kNoSector; }
    void BackupBootSector(uint16_t) override {}
    ::FreeSpace FreeSpace() override { return DefaultFreeSpace(); }
    const ::FreeSpace FreeSpace() const override { return DefaultFreeSpace(); }
    std::string UnitSerialNumber() const override { return std::string(); }
    // FAT12 and FAT16 keep no unit mark: nothing to store.
    err::Code UnitSerialNumber(const char *) override { return err::NoError; }
};

class BootSector32 : public BootSector {
public:
    // The unit's open mark for record recovery, in the reserved area.
    static constexpr size_t kUnitSerialOffset = 1472;
    static constexpr int kUnitSerialSize = 32;

    BootSector32(SDevice *device, Partition *partition, unsigned short sectorSize);

    bool IsValid() const override;
    int DataSize() const override { return int(bootlayout::fat32::kEnd - bootlayout::kParameters); }
    int RootDirFixedFlag() const override { return 0; }
    uint32_t RootDirCluster() const override;
    void RootDirCluster(uint32_t n) override;
    uint32_t RootDirSectors() const override { return 0; }
    void RootDirSectors(uint32_t) override {}
    uint32_t SectorsPerFAT() const override;
    void SectorsPerFAT(uint32_t n) override;
    uint8_t DriveNumber() const override { return *At(bootlayout::fat32::kDriveNumber); }
    void DriveNumber(uint8_t n) override { *At(bootlayout::fat32::kDriveNumber) = n; }
    uint8_t ExtBootID() const override { return *At(bootlayout::fat32::kExtBootID); }
    void ExtBootID(uint8_t n) override { *At(bootlayout::fat32::kExtBootID) = n; }
    uint32_t VolumeNumber() const override;
    void VolumeNumber(uint32_t n) override;
    std::string VolumeLabel() const override { return Text(bootlayout::fat32::kVolumeLabel, bootlayout::kLabelSize); }
    void VolumeLabel(const char *text) override { Text(bootlayout::fat32::kVolumeLabel, text, bootlayout::kLabelSize); }
    std::string SystemName() const override
    {
        return Text(bootlayout::fat32::kSystemName, bootlayout::kSystemNameSize);
    }
    void SystemName(const char *text) override
    {
        Text(bootlayout::fat32::kSystemName, text, bootlayout::kSystemNameSize);
    }
    uint16_t FileSysVersion() const override;
    void FileSysVersion(uint16_t n) override;
    uint16_t ExtendedFlags() const override;
    void ExtendedFlags(uint16_t n) override;
    uint16_t FreeSpaceSector() const override;
    void FreeSpaceSector(uint16_t n) override;
    uint16_t BackupBootSector() const override;
    void BackupBootSector(uint16_t n) override;
    ::FreeSpace FreeSpace() override;
    const ::FreeSpace FreeSpace() const override;
    std::string UnitSerialNumber() const override;
    // Stores the text (at most 32 characters, none for null) and writes the
    // whole boot area; err::InvalidBoot when the reserved area is too small to hold it,
    // else the write's status.
    err::Code UnitSerialNumber(const char *text) override;

private:
    // The FSInfo record inside the image, or null when it has none.
    uint8_t *FreeSpaceBytes() const;
};
