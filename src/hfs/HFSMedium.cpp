// Driver descriptor record, partition map and boot block upkeep.
#include "hfs/HFSMedium.h"

#include <cerrno>
#include <cstring>

#include "hfs/HFSBlock.h"
#include "hfs/HFSError.h"
#include "hfs/HFSLow.h"

namespace {

// Searches compare types with strcmp, so the spelling and case must match the entries on the
// medium exactly.
constexpr const char *kMapType = "Apple_partition_map";
constexpr const char *kFreeType = "Apple_Free";

// A map entry over [start, start + count) with its name and type; every
// other field 0.
HFSPartition Entry(unsigned long mapCount, unsigned long start, unsigned long count, const char *name, const char *type)
{
    // Zeroing the record also supplies the terminators, since each strncpy below stops one byte
    // before the end of its array.
    HFSPartition map{};
    map.pmSig = hfs::kPMSignature;
    map.pmMapBlkCnt = uint32_t(mapCount);
    map.pmPyPartStart = uint32_t(start);
    map.pmPartBlkCnt = uint32_t(count);
    std::strncpy(map.pmPartName, name, sizeof map.pmPartName - 1);
    std::strncpy(map.pmParType, type, sizeof map.pmParType - 1);
    // The data area is given the full length of the partition.
    map.pmDataCnt = uint32_t(count);
    return map;
}

// Rewrites the map count of every entry in blocks 1 to count.
int RewriteMapCounts(hfsvol *vol, unsigned long count)
{
    // Each entry holds its own copy of the count, so all have to be updated. Entry `count` must
    // already be on the medium, because it is read back here like the others.
    for (unsigned long bnum = 1; bnum <= count; ++bnum) {
        HFSPartition map;
        if (l_getpmentry(vol, &map, bnum) == -1)
            return -1;
        map.pmMapBlkCnt = uint32_t(count);
        if (l_putpmentry(vol, &map, bnum) == -1)
            return -1;
    }
    return 0;
}

}  // namespace

int m_zeroddr(hfsvol *vol)
{
    Block0 ddr{};
    ddr.sbSig = hfs::kDDRSignature;
    ddr.sbBlkSize = 512;
    ddr.sbBlkCount = uint32_t(vol->vlen);
    return l_putddr(vol, &ddr);
}

int m_zeropm(hfsvol *vol, unsigned int maxparts)
{
    // One entry describes the map itself and one the free space.
    if (maxparts < 2)
        return hfs::Fail("must allow at least 2 partitions", EINVAL);
    // The free entry's length would wrap on a medium that the map fills:
    // it would promise blocks the medium does not have.
    if (vol->vlen < 2ul + maxparts)
        return hfs::Fail("medium too small for the partition map", EINVAL);
    // The count of 2 is the number of entries in use, while the length `maxparts` is the room
    // reserved for later ones. m_mkpart compares the two.
    HFSPartition map = Entry(2, 1, maxparts, "Apple", kMapType);
    if (l_putpmentry(vol, &map, 1) == -1)
        return -1;
    // The free space starts behind the block 0 record and the map. With 1600 blocks and maxparts
    // 63 it starts at 64 and has 1536 blocks.
    map = Entry(2, 1 + maxparts, vol->vlen - 1 - maxparts, "Extra", kFreeType);
    if (l_putpmentry(vol, &map, 2) == -1)
        return -1;
    // Clears whatever an earlier use of the medium left in the unused map blocks.
    block zero{};
    for (unsigned long bnum = 3; bnum <= maxparts; ++bnum)
        if (b_writepb(vol, bnum, zero, 1) == -1)
            return -1;
    return 0;
}

int m_findpmentry(hfsvol *vol, const char *type, HFSPartition *map, unsigned long *start)
{
    unsigned long bnum = 1;
    // A null `start` or a zero in it begins at block 1, and *map is then only written to, not read
    // beforehand.
    if (start && *start) {
        // The last hit was the final entry, so nothing is left to search.
        if (*start >= map->pmMapBlkCnt) {
            hfs::Fail("partition not found", EINVAL);
            return 0;
        }
        bnum = *start + 1;
    }
    for (;; ++bnum) {
        if (l_getpmentry(vol, map, bnum) == -1)
            return -1;
        if (map->pmSig != hfs::kPMSignature)
            return hfs::Fail(map->pmSig == hfs::kOldPMSignature ? "old partition map format not supported"
                                                                : "invalid partition map",
                             EINVAL);
        if (std::strcmp(map->pmParType, type) == 0) {
            if (start)
                *start = bnum;
            return 1;
        }
        // Tested after the comparison so that the last entry can still match. The limit is the
        // count of the entry just read.
        if (bnum >= map->pmMapBlkCnt) {
            hfs::Fail("partition not found", EINVAL);
            return 0;
        }
    }
}

int m_mkpart(hfsvol *vol, const char *name, const char *type, unsigned long len)
{
    // 32 is the on-disk width of both text fields.
    if (std::strlen(name) > 32 || std::strlen(type) > 32)
        return hfs::Fail("partition name/type can each be at most 32 chars", EINVAL);
    if (len == 0)
        return hfs::Fail("partition length must be > 0", EINVAL);
    HFSPartition map;
    unsigned long bnum = 0;
    // The map's own entry tells how many entries are in use and how many blocks are reserved for
    // them.
    int found = m_findpmentry(vol, kMapType, &map, &bnum);
    if (found == -1)
        return -1;
    if (found == 0)
        return hfs::Fail("cannot find partition map's partition", EIO);
    // Saved now, because the search below overwrites `map`.
    const unsigned long entries = map.pmMapBlkCnt, most = map.pmPartBlkCnt;
    bnum = 0;
    // First fit: free entries that are too small are passed over. `map` and `bnum` must stay
    // untouched between calls, as the search resumes from them.
    for (;;) {
        found = m_findpmentry(vol, kFreeType, &map, &bnum);
        if (found == -1)
            return -1;
        if (found == 0)
            return hfs::Fail("no available partitions", ENOSPC);
        if (map.pmPartBlkCnt >= len)
            break;
    }
    const unsigned long remainder = map.pmPartBlkCnt - len;
    // A remainder needs a map block of its own. Once the map is full, only a free entry of exactly
    // `len` blocks can be used.
    if (remainder && entries >= most)
        return hfs::Fail("must allocate all blocks in free space", EINVAL);
    // The partition is cut from the front, so this entry keeps its start and only the remainder
    // moves.
    const unsigned long start = map.pmPyPartStart;
    map.pmPartBlkCnt = uint32_t(len);
    std::memset(map.pmPartName, 0, sizeof map.pmPartName);
    std::memset(map.pmParType, 0, sizeof map.pmParType);
    std::strncpy(map.pmPartName, name, sizeof map.pmPartName - 1);
    std::strncpy(map.pmParType, type, sizeof map.pmParType - 1);
    map.pmLgDataStart = 0;
    map.pmDataCnt = uint32_t(len);
    map.pmPartStatus = 0;
    if (l_putpmentry(vol, &map, bnum) == -1)
        return -1;
    if (remainder == 0)
        return 0;
    // Taking 1000 blocks from a free entry of 1536 at 64 leaves 536 at 1064.
    HFSPartition extra = Entry(entries + 1, start + len, remainder, "Extra", kFreeType);
    // The new entry is written before the counts, which are rewritten by reading entries back,
    // this one included.
    if (l_putpmentry(vol, &extra, entries + 1) == -1)
        return -1;
    return RewriteMapCounts(vol, entries + 1);
}

int m_zerobb(hfsvol *vol)
{
    // One zero block serves both writes; the second happens only if the first succeeds.
    block zero{};
    if (b_writelb(vol, 0, zero) == -1)
        return -1;
    return b_writelb(vol, 1, zero);
}
