// The cluster stream of one disk group: a cache of 64 free clusters
// reserved on the group's current recording volume, handed to the recording
// hardware whenever it asks for more clusters to record into and refilled
// after each send. It also tells the engine when the volume has run full.
//
// Rules:
//  - The cache holds ClusterID::NumFreeClusters() entries; entries after the
//    point where a refill stopped stay 0, so the hardware is never given a
//    cluster twice.
//  - A send that fails leaves the cache as it was (not refilled), so the
//    next request sends the same clusters again.
//  - A clearing request (the hardware starts a fresh list) first returns
//    the volume's reserved clusters that were never recorded into.
//  - The full flag is 1 when the last refill reserved no cluster at all.
//
// Threads: used by the engine on the threads that run its card callbacks;
// no lock of its own, the engine calls one group's stream one at a time.
#pragma once

#include "model/FileID.h"
#include "rtx/ErrorCodes.h"

class FileVolume;

class ClusterStream {
public:
    ClusterStream();
    ~ClusterStream();
    ClusterStream(const ClusterStream &) = delete;
    ClusterStream &operator=(const ClusterStream &) = delete;

    void Group(int group) { this->group = group; }
    int Group() const { return group; }
    // The group's recording volume (not owned); null while none is mounted.
    void Volume(FileVolume *volume) { this->volume = volume; }
    FileVolume *GetVolume() const { return volume; }
    // Clears the full flag.
    void Reset() { fullFlag = 0; }
    int FullFlag() const { return fullFlag; }

    // Sends the cache to the recording hardware and refills it; NoError or the
    // status of the send. `clear` non-zero: the hardware starts a fresh
    // list, so the unsent reservations go back to the volume first.
    err::Code MoreClusts(int clear);
    // Refills the cache from the volume.
    void FillCache();

    // The cache as it stands (ClusterID::NumFreeClusters() entries).
    const ClusterID *Clusters() const { return clusters; }

private:
    static constexpr int kCacheSize = 64;

    int group = 0;
    FileVolume *volume = nullptr;
    int fullFlag = 0;
    ClusterID *clusters;
};
