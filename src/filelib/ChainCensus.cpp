/*
 * Follows cluster chains with one shared scratch bitmap and adds each walk's clusters to counters
 * kept per cluster.
 */
#include "filelib/ChainCensus.h"

#include "filelib/FAT.h"

ChainCensus::ChainCensus(uint32_t clusters) : claims(clusters, 0), seen(clusters, false) {}

ChainCensus::Chain ChainCensus::Walk(const FAT &table, uint32_t first)
{
    Chain chain;
    uint32_t cur = first;
    while (table.IsValidCluster(cur) && cur < seen.size()) {
        if (seen[cur]) {
            chain.looped = true;
            break;
        }
        seen[cur] = true;
        chain.clusters.push_back(cur);
        cur = table.NextCluster(cur);
    }
    chain.end = cur;
    // Clears just the marks this walk set, so the next starts fresh without touching the whole
    // bitmap.
    for (uint32_t c : chain.clusters)
        seen[c] = false;
    return chain;
}

void ChainCensus::Count(const FAT &table, uint32_t first)
{
    for (uint32_t c : Walk(table, first).clusters)
        if (claims[c] < 255)
            ++claims[c];
}
