// How many chains hold each cluster of a volume, counted before a repairing
// check changes anything. The check's repairs cut and free chains; a chain
// another entry also passes through must never be cut or freed under it,
// and which later entry passes through a cluster is not known while the
// folders are still being walked. So the repairing check first walks every
// folder once and counts here each cluster of each chain an entry (or the
// root folder) holds; a repair then touches only clusters one chain holds.
//
// Chains are walked on the volume's table, each cluster once: a chain that
// comes back to a cluster it already passed (a loop) ends there.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

class FAT;

class ChainCensus {
public:
    explicit ChainCensus(uint32_t clusters);

    // The distinct clusters of the chain from `first`, in chain order, and
    // the value the last one links to (an end mark, a value that is no
    // cluster, or, for a loop, the cluster it comes back to).
    struct Chain {
        std::vector<uint32_t> clusters;
        uint32_t end = 0;
        bool looped = false;
    };
    Chain Walk(const FAT &table, uint32_t first);

    // One more claim on each cluster of the chain from `first`.
    void Count(const FAT &table, uint32_t first);
    // Held by more than one chain.
    bool IsShared(uint32_t c) const { return c < claims.size() && claims[c] > 1; }
    // True the first time a folder's first cluster is offered: the census
    // walks each folder once, so a looped folder tree ends.
    bool FirstVisit(uint32_t folderCluster) { return folders.insert(folderCluster).second; }

private:
    std::vector<uint8_t> claims;  // saturating at 255
    std::vector<bool> seen;       // clusters of the walk in progress
    std::unordered_set<uint32_t> folders;
};
