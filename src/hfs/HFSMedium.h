// Partition map upkeep for partitioning and formatting: a blank driver
// descriptor record, a new partition map, the search for an entry by type,
// carving a partition out of free space, and zeroed boot blocks. The
// volume is opened on the whole medium (partition 0, start 0, length = the
// medium's blocks).
#pragma once

#include "hfs/HFSRecords.h"
#include "hfs/HFSVolume.h"

// Signature "ER", block size 512, block count = the volume length; all
// else 0. Written to physical block 0.
int m_zeroddr(hfsvol *vol);
// A map that may hold `maxparts` entries (its own included, at least 2):
// "Apple" of type "Apple_partition_map" in block 1, "Extra" of type
// "Apple_Free" over the rest of the medium in block 2, blocks 3 to
// maxparts zeroed. A medium of fewer than maxparts + 2 blocks, which would
// leave the free entry no block, is refused.
int m_zeropm(hfsvol *vol, unsigned int maxparts);
// Finds the next entry of `type` (exact). 1 found (the entry in *map, its
// block in *start when given), 0 not found, -1 error. With *start non-zero
// the search resumes after that block, reading the map count of the entry
// the last call left in *map.
int m_findpmentry(hfsvol *vol, const char *type, HFSPartition *map, unsigned long *start);
// Carves `len` blocks out of the first free entry large enough: the entry
// is rewritten in place, and a remainder becomes a new "Extra" entry with
// every entry's map count rewritten.
int m_mkpart(hfsvol *vol, const char *name, const char *type, unsigned long len);
// Logical blocks 0 and 1 written as zero blocks.
int m_zerobb(hfsvol *vol);
