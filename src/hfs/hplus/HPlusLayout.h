// The on-disk layouts the HFS+ engine reads beyond those it shares with the
// classic HFS engine (the driver descriptor map, the partition map entry and
// the MDB are hfs::ddr, hfs::pm and hfs::mdb of hfs/HFSLayout.h): the HFS+
// volume header and its fork data, as TN1150 publishes them. Offsets are
// named and pinned by static_asserts; every integer is big-endian.
#pragma once

#include <cstddef>

#include "hfs/HFSLayout.h"

namespace hplus {

// Fork data: 80 bytes.
namespace fork {
constexpr size_t kLogicalSize = 0, kClumpSize = 8, kTotalBlocks = 12, kExtents = 16, kExtentSize = 8, kExtentCount = 8,
                 kSize = 80;
static_assert(kExtents + kExtentCount * kExtentSize == kSize);
}  // namespace fork

// Volume header, 512 bytes at byte 1024 of the volume.
namespace vh {
constexpr size_t kSignature = 0, kVersion = 2, kAttributes = 4, kLastMountedVersion = 8, kJournalInfoBlock = 12,
                 kCreateDate = 16, kModifyDate = 20, kBackupDate = 24, kCheckedDate = 28, kFileCount = 32,
                 kFolderCount = 36, kBlockSize = 40, kTotalBlocks = 44, kFreeBlocks = 48, kNextAllocation = 52,
                 kRsrcClumpSize = 56, kDataClumpSize = 60, kNextCatalogID = 64, kWriteCount = 68, kEncodingsBitmap = 72,
                 kFinderInfo = 80, kAllocationFile = 112, kExtentsFile = 192, kCatalogFile = 272, kAttributesFile = 352,
                 kStartupFile = 432, kSize = 512;
constexpr size_t kFinderInfoSize = 32;
static_assert(kFinderInfo == kEncodingsBitmap + 8 && kAllocationFile == kFinderInfo + kFinderInfoSize);
static_assert(kExtentsFile == kAllocationFile + fork::kSize && kCatalogFile == kExtentsFile + fork::kSize);
static_assert(kAttributesFile == kCatalogFile + fork::kSize && kStartupFile == kAttributesFile + fork::kSize);
static_assert(kStartupFile + fork::kSize == kSize);
}  // namespace vh

// The volume header and the MDB both sit at byte 1024 of their volume: the
// third 512-byte unit.
constexpr unsigned long kVolInfoUnit = 2;

}  // namespace hplus
