// The end of a file's chain on a metacluster disk.
//
// The table on the disk chains every cluster of a metacluster, so the
// chain of a file whose last metacluster is only partly filled would run
// past the file's size, which other systems' checks take for a broken
// file. There the chain ends with the last cluster the size reaches and
// the clusters after it are free in the disk's table; the metacluster
// itself stays taken in the metacluster table. Linking a further
// metacluster after it (SetNextCluster) chains all its clusters again.
//
// | call         | effect                                                   |
// |--------------|----------------------------------------------------------|
// | EndAtSize    | the last metacluster of the chain from `first` keeps the |
// |              | clusters `bytes` reaches; nothing without metaclusters,  |
// |              | for an empty file, or when the chain is shorter          |
// | EndsInside   | true when metacluster m ends its chain early that way    |
//
// Both run under the file system semaphore of their callers.
#pragma once

#include <cstdint>

class FAT;

namespace metachain {

// `tail`, when it is the chain's last metacluster, spares the walk from
// `first`; 0 when unknown.
void EndAtSize(FAT &table, uint32_t first, uint32_t tail, unsigned long metaBytes, unsigned long bytes);

bool EndsInside(const FAT &table, uint32_t m);

}  // namespace metachain
