// The clusters already named in the munge block being built, so that each
// is loaded into card memory once per block. A block holds at most 32.
#pragma once

#include <memory>

#include "model/FileID.h"

class MungeOp;

class OverlapClusterCache {
public:
    static constexpr int kSlots = 32;

    OverlapClusterCache();

    void Reset() { count = 0; }
    // Appends the cluster: its index, or -1 when the cache is full.
    int Add(const ClusterID &cluster);
    // The first index from `from` on holding the cluster, else -1.
    int Find(const ClusterID &cluster, int from) const;
    int Count() const { return count; }
    bool IsValid() const { return clusters != nullptr; }
    // The clusters, beyond the destination and the sources, that rendering
    // `op` adds to the block: its underlay when not cached; each source's
    // underlay when not cached and named by neither the op's underlay nor
    // an earlier source (its source, underlay or continuation); and each
    // continuation of a source that crosses the end of its cluster
    // (`clusterSamples` long; positions are offset by `base`).
    int ExtraCount(const MungeOp *op, unsigned long clusterSamples, int base) const;
    // Prints the cluster ids, eight a line.
    void Dump() const;

private:
    int count = 0;
    std::unique_ptr<ClusterID[]> clusters;
};

// Whether a source of `op` (positions offset by `base`) runs past the end
// of its cluster while the destination still wants samples.
bool MungeSourceCrosses(const MungeOp &op, int source, unsigned long clusterSamples, int base);
