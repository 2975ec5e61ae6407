// The layout of a FAT boot sector and of the FAT32 FSInfo sector: the
// byte offset of every field the volume code reads or writes, with its
// width. All integers are little-endian (util/LittleEndian.h); texts
// are blank padded. No code outside this table names a numeric offset
// into these sectors.
#pragma once

#include <cstddef>

namespace bootlayout {

// The common parameter block (every FAT kind).
constexpr size_t kJump = 0;                // 3: jump to the loader
constexpr size_t kOEMName = 3;             // 8
constexpr size_t kBytesPerSector = 11;     // 16-bit
constexpr size_t kSectorsPerCluster = 13;  // 8-bit
constexpr size_t kReservedSectors = 14;    // 16-bit
constexpr size_t kFATCount = 16;           // 8-bit
constexpr size_t kRootEntries = 17;        // 16-bit
constexpr size_t kOldTotalSectors = 19;    // 16-bit
constexpr size_t kMediaDescriptor = 21;    // 8-bit
constexpr size_t kSectorsPerFAT16 = 22;    // 16-bit
constexpr size_t kSectorsPerTrack = 24;    // 16-bit
constexpr size_t kHeadCount = 26;          // 16-bit
constexpr size_t kHiddenSectors = 28;      // 32-bit (16-bit in old blocks)
constexpr size_t kExtTotalSectors = 32;    // 32-bit
constexpr size_t kParameters = kOEMName;   // where the fields a copy takes begin

// The extended block of FAT12 and FAT16.
namespace fat16 {
constexpr size_t kDriveNumber = 36;   // 8-bit
constexpr size_t kExtBootID = 38;     // 8-bit
constexpr size_t kVolumeNumber = 39;  // 32-bit
constexpr size_t kVolumeLabel = 43;   // 11
constexpr size_t kSystemName = 54;    // 8
constexpr size_t kEnd = 62;
}  // namespace fat16

// The extended block of FAT32.
namespace fat32 {
constexpr size_t kSectorsPerFAT = 36;     // 32-bit
constexpr size_t kExtendedFlags = 40;     // 16-bit
constexpr size_t kFileSysVersion = 42;    // 16-bit
constexpr size_t kRootDirCluster = 44;    // 32-bit
constexpr size_t kFreeSpaceSector = 48;   // 16-bit: the FSInfo sector
constexpr size_t kBackupBootSector = 50;  // 16-bit
constexpr size_t kDriveNumber = 64;       // 8-bit
constexpr size_t kExtBootID = 66;         // 8-bit
constexpr size_t kVolumeNumber = 67;      // 32-bit
constexpr size_t kVolumeLabel = 71;       // 11
constexpr size_t kSystemName = 82;        // 8
constexpr size_t kEnd = 90;
}  // namespace fat32

constexpr size_t kLabelSize = 11;
constexpr size_t kSystemNameSize = 8;
constexpr size_t kOEMNameSize = 8;
constexpr size_t kBootID = 508;     // 32-bit: the signature word 0xAA55 in its high half
constexpr size_t kSignature = 510;  // 0x55 0xAA

static_assert(fat16::kVolumeLabel + kLabelSize == fat16::kSystemName, "FAT16 label then system name");
static_assert(fat16::kSystemName + kSystemNameSize == fat16::kEnd, "FAT16 block ends after the system name");
static_assert(fat32::kVolumeLabel + kLabelSize == fat32::kSystemName, "FAT32 label then system name");
static_assert(fat32::kSystemName + kSystemNameSize == fat32::kEnd, "FAT32 block ends after the system name");
static_assert(kBootID + 2 == kSignature, "the signature is the high half of the boot id word");

// The FSInfo sector (512 bytes).
namespace fsinfo {
constexpr size_t kLeadSig = 0;      // 32-bit
constexpr size_t kStructSig = 484;  // 32-bit
constexpr size_t kFreeCount = 488;  // 32-bit
constexpr size_t kNextFree = 492;   // 32-bit
constexpr size_t kTrailSig = 508;   // 32-bit
constexpr size_t kSize = 512;
static_assert(kTrailSig + 4 == kSize, "the trail signature ends the sector");
}  // namespace fsinfo

}  // namespace bootlayout
