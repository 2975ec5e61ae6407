/*
 * Stores where a cluster was and went, with the caller's level pointer; the levels are not copied,
 * so their buffer must outlive use.
 */
#include "file/CWaveClusterData.h"

CWaveClusterData::CWaveClusterData(int disk, int newDisk, unsigned long oldFile, unsigned long newFile,
                                   unsigned long oldCluster, unsigned long newCluster, unsigned long position,
                                   unsigned char *levels)
    : disk(disk), newDisk(newDisk), oldFile(oldFile), newFile(newFile), oldCluster(oldCluster), newCluster(newCluster),
      position(position), levels(levels)
{}
