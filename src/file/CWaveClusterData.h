// One audio cluster's waveform levels on their way through an archive
// backup, a restore or the making of waveforms: where the cluster was (disk,
// file, cluster), where it went, its running position and its level buffer.
// The buffer belongs to whoever filled it: the destructor leaves it alone.
// Lists of these records are sorted by the old cluster (ClusterID).
#pragma once

#include "util/CDList.h"

class CWaveClusterData : public CDListNode {
public:
    CWaveClusterData(int disk, int newDisk, unsigned long oldFile, unsigned long newFile, unsigned long oldCluster,
                     unsigned long newCluster, unsigned long position, unsigned char *levels);
    ~CWaveClusterData() override = default;

    // The old cluster.
    unsigned long ClusterID() const { return oldCluster; }

    int Disk() const { return disk; }
    int NewDisk() const { return newDisk; }
    unsigned long OldFile() const { return oldFile; }
    unsigned long NewFile() const { return newFile; }
    unsigned long OldCluster() const { return oldCluster; }
    unsigned long NewCluster() const { return newCluster; }
    unsigned long Position() const { return position; }
    unsigned char *Levels() const { return levels; }
    void Levels(unsigned char *buffer) { levels = buffer; }

private:
    int disk;
    int newDisk;
    unsigned long oldFile;
    unsigned long newFile;
    unsigned long oldCluster;
    unsigned long newCluster;
    unsigned long position;
    unsigned char *levels;
};
