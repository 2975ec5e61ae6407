// The least forms of the set-up of a mounted volume's allocation bitmap and
// B-trees and of the engine's shared tables, until the bitmap, B-tree and
// catalog code takes them over. The mounts already check what they can
// without reading the structures: every extent of the special files lies
// inside the volume, so a volume header that points outside it is not
// mounted.
#include <cstring>

#include "hfs/hplus/HPlusMount.h"

namespace hplus {

namespace {

bool ForkInside(const UForkData &f, uint32_t totalBlocks)
{
    for (const LargeExtentDesc &e : f.extents)
        if (e.blockCount != 0 && (e.startBlock >= totalBlocks || e.blockCount > totalBlocks - e.startBlock))
            return false;
    return true;
}

}  // namespace

int BMapMount(HMNT_RECORD *record)
{
    if (record == nullptr)
        return cInvalidValue;
    if (!ForkInside(record->vh.allocationFile, record->vh.totalBlocks))
        return cBadExtent;
    record->bitmap.freeBlocks = record->vh.freeBlocks;
    return 0;
}

void BMapUnMount(HMNT_RECORD *record)
{
    if (record != nullptr)
        record->bitmap.freeBlocks = 0;
}

void DeAllocateBitMapCache(HMNT_RECORD *record)
{
    if (record != nullptr) {
        record->bitmap.cache = nullptr;
        record->bitmap.cacheBlocks = 0;
    }
}

int BTreeMount(HMNT_RECORD *record)
{
    if (record == nullptr)
        return cInvalidValue;
    if (record->volumeKind == kKindHFS)
        return 0;
    if (!ForkInside(record->vh.catalogFile, record->vh.totalBlocks) ||
        !ForkInside(record->vh.extentsFile, record->vh.totalBlocks))
        return cBadExtent;
    return 0;
}

int BTreeUnmount(HMNT_RECORD *record) { return record == nullptr ? cInvalidValue : 0; }

void DeleteHashTable(HMNT_RECORD *record)
{
    if (record != nullptr)
        std::memset(record->nameHash, 0, sizeof record->nameHash);
}

void InitByteMaskArray() {}
void InitDirectoryCache() {}
void InitOpenCatRecTable() {}

}  // namespace hplus
