// One audio cluster whose waveform overview bytes follow the audio when a
// volume is copied: the source and destination cluster numbers (the FAT's
// own numbers) and the waveform bytes of the cluster (one per KiB, at most
// 128), filled during the copy. A volume's waveform cache holds one byte
// per KiB of its data area, so cluster c's bytes start at (c - 2) times
// the table cluster's KiB.
#pragma once

#include <cstdint>

#include "util/CDList.h"

class VolumeWaveClusterData : public CDListNode {
public:
    static constexpr int kWaveBytes = 128;

    VolumeWaveClusterData(uint32_t source, uint32_t destination) : srcCluster(source), destCluster(destination) {}

    uint32_t srcClusterID() const { return srcCluster; }
    uint32_t destClusterID() const { return destCluster; }
    unsigned char *WaveData() { return waveData; }

    // Orders for the list's sort: by source or by destination cluster
    // (negative, 0 or positive, never overflowing).
    static int srcCmpClusterID(VolumeWaveClusterData *a, VolumeWaveClusterData *b)
    {
        return Compare(a->srcCluster, b->srcCluster);
    }
    static int destCmpClusterID(VolumeWaveClusterData *a, VolumeWaveClusterData *b)
    {
        return Compare(a->destCluster, b->destCluster);
    }

private:
    static int Compare(uint32_t x, uint32_t y) { return x < y ? -1 : x > y ? 1 : 0; }

    uint32_t srcCluster;
    uint32_t destCluster;
    unsigned char waveData[kWaveBytes] = {};
};
