// The end of a file's chain on a metacluster disk: the clusters of the last
// metacluster past the file's size are free in the disk's table.
#include "filelib/MetaChainEnd.h"

#include "filelib/FAT.h"

namespace metachain {

void EndAtSize(FAT &table, uint32_t first, uint32_t tail, unsigned long metaBytes, unsigned long bytes)
{
    const uint32_t M = table.MetaClusters();
    if (M < 2 || bytes == 0 || metaBytes < M || !table.IsValidCluster(first))
        return;
    const unsigned long realBytes = metaBytes / M;
    // Subtracting 1 keeps a size that is an exact multiple inside its last metacluster: with
    // metaBytes 131072, a size of 131072 gives index 0 and 131073 gives index 1.
    const unsigned long index = (bytes - 1) / metaBytes;
    const bool tailIsLast = table.IsValidCluster(tail) && table.IsLast(table.NextCluster(tail));
    const uint32_t last = tailIsLast ? tail : table.NextCluster(first, uint32_t(index));
    // A chain that stops before the size, or that goes on after this metacluster, is left as it
    // is.
    if (!table.IsValidCluster(last) || !table.IsLast(table.NextCluster(last)))
        return;
    // Rounded up to whole clusters: with M 4, metaBytes 131072 and bytes 200000, index is 1 and
    // used is 3, so r and r+1 link onward, r+2 ends the chain and r+3 becomes 0.
    const unsigned long used = (bytes - index * metaBytes + realBytes - 1) / realBytes;
    const uint32_t r = table.MetaToRealCluster(last);
    for (uint32_t k = 0; k < M; ++k) {
        const uint32_t value = k + 1 < used ? r + k + 1 : k + 1 == used ? table.LastValue() : 0;
        if (table.RealCluster(r + k) != value)
            table.SetRealClusterValue(r + k, value);
    }
}

bool EndsInside(const FAT &table, uint32_t m)
{
    const uint32_t M = table.MetaClusters();
    if (M < 2 || !table.IsValidCluster(m) || !table.IsLast(table.NextCluster(m)))
        return false;
    const uint32_t r = table.MetaToRealCluster(m);
    uint32_t k = 0;
    while (k + 1 < M && table.RealCluster(r + k) == r + k + 1)
        ++k;
    // Reaching the last cluster means the metacluster is fully chained, which is no early end.
    if (k + 1 >= M || !table.IsLast(table.RealCluster(r + k)))
        return false;
    for (++k; k < M; ++k)
        if (table.RealCluster(r + k) != 0)
            return false;
    return true;
}

}  // namespace metachain
