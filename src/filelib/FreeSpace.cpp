#include "filelib/FreeSpace.h"

#include <cstring>

#include "filelib/LittleEndian.h"

void FreeSpace::MakeValid()
{
    std::memset(p, 0, kSize);
    le::Put32(p + 0, kLeadSig);
    le::Put32(p + 484, kStructSig);
    le::Put32(p + 508, kTrailSig);
}

bool FreeSpace::IsValid() const
{
    return LeadSig() == kLeadSig && StructSig() == kStructSig && TrailSig() == kTrailSig;
}

uint32_t FreeSpace::LeadSig() const { return le::Get32(p + 0); }
uint32_t FreeSpace::StructSig() const { return le::Get32(p + 484); }
uint32_t FreeSpace::TrailSig() const { return le::Get32(p + 508); }
uint32_t FreeSpace::FreeClusterCount() const { return le::Get32(p + 488); }
void FreeSpace::FreeClusterCount(uint32_t n) { le::Put32(p + 488, n); }
uint32_t FreeSpace::NextFreeCluster() const { return le::Get32(p + 492); }
void FreeSpace::NextFreeCluster(uint32_t n) { le::Put32(p + 492, n); }
