/*
 * Reads and writes the fields of a FAT32 FSInfo sector in place, in little-endian order, in a
 * buffer the caller owns and must keep alive at full sector size.
 */
#include "filelib/FreeSpace.h"

#include <cstring>

#include "filelib/BootSectorLayout.h"
#include "util/LittleEndian.h"

using bootlayout::fsinfo::kFreeCount;
using bootlayout::fsinfo::kNextFree;

void FreeSpace::MakeValid()
{
    // Clearing comes first because it covers the whole sector. It also sets both cluster fields to
    // 0, so they must be filled in afterwards.
    std::memset(p, 0, kSize);
    le::Put32(p + bootlayout::fsinfo::kLeadSig, FreeSpace::kLeadSig);
    le::Put32(p + bootlayout::fsinfo::kStructSig, FreeSpace::kStructSig);
    le::Put32(p + bootlayout::fsinfo::kTrailSig, FreeSpace::kTrailSig);
}

bool FreeSpace::IsValid() const
{
    // One wrong signature is enough to reject the sector.
    return LeadSig() == kLeadSig && StructSig() == kStructSig && TrailSig() == kTrailSig;
}

uint32_t FreeSpace::LeadSig() const { return le::Get32(p + bootlayout::fsinfo::kLeadSig); }
uint32_t FreeSpace::StructSig() const { return le::Get32(p + bootlayout::fsinfo::kStructSig); }
uint32_t FreeSpace::TrailSig() const { return le::Get32(p + bootlayout::fsinfo::kTrailSig); }
uint32_t FreeSpace::FreeClusterCount() const { return le::Get32(p + kFreeCount); }
void FreeSpace::FreeClusterCount(uint32_t n) { le::Put32(p + kFreeCount, n); }
uint32_t FreeSpace::NextFreeCluster() const { return le::Get32(p + kNextFree); }
void FreeSpace::NextFreeCluster(uint32_t n) { le::Put32(p + kNextFree, n); }
