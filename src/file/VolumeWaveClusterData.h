// One audio cluster whose waveform overview bytes follow the audio when a
// volume is copied: the source and destination cluster ids and the 128
// waveform bytes of the cluster, filled during the copy.
#pragma once

#include <cstdint>

#include "util/CDList.h"

class VolumeWaveClusterData : public CDListNode {
public:
    static constexpr int kWaveBytes = 128;

    VolumeWaveClusterData(uint32_t source, uint32_t destination)
        : srcCluster(source), destCluster(destination)
    {
    }

    uint32_t srcClusterID() const { return srcCluster; }
    uint32_t destClusterID() const { return destCluster; }
    unsigned char *WaveData() { return waveData; }

private:
    uint32_t srcCluster;
    uint32_t destCluster;
    unsigned char waveData[kWaveBytes] = {};
};
