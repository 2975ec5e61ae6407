// One cluster of a flattened output file: the controller's flatten builds a
// list of these for each file it makes (one node per cluster it relinks or
// takes for silence), sorts it by cluster and hands it to the engine's
// waveform fix-up (RI8::SaveFlattenedWaveEntries), which completes the
// overview slots of the clusters whose kind is above Interior.
//
// Cluster numbers in one list are distinct, so the order has no ties.
#pragma once

#include <cstdint>

#include "util/CDList.h"

class FlattenCluster : public CDListNode {
public:
    // What the waveform fix-up does with a cluster's slot.
    enum Kind : int {
        Interior = 0,     // an audio cluster inside a region: left alone
        Fix = 1,          // a region's first or last cluster, silence, or a slot with unknown levels
        FilledFront = 2,  // first cluster of a file whose front was filled with silence
        Last = 3,         // last cluster of the file
        Front = 4,        // first cluster of a file whose front was not filled
    };

    FlattenCluster(unsigned long file, unsigned long cluster, unsigned long next, int kind)
        : file(file), cluster(cluster), next(next), kind(kind)
    {}
    ~FlattenCluster() override = default;

    // The whole FileID word of the cluster's audio file; 0 for a cluster
    // taken for silence.
    unsigned long File() const { return file; }
    unsigned long Cluster() const { return cluster; }
    unsigned long Next() const { return next; }
    void Next(unsigned long n) { next = n; }
    int Kind() const { return kind; }
    void Kind(int k) { kind = k; }

private:
    unsigned long file;
    unsigned long cluster;
    unsigned long next;
    int kind;
};

// The list's order: ascending cluster number (the signed 32-bit difference).
inline int flattenClusterCmp(FlattenCluster *a, FlattenCluster *b)
{
    return int(uint32_t(a->Cluster()) - uint32_t(b->Cluster()));
}
