// The interface through which the streaming engine reaches one device id:
// transport requests, raw SCSI commands, sector and cluster transfers,
// cluster rendering, tape backup and restore, and the device's geometry.
// The streaming engine owns 36, one per device id. The base class keeps the
// geometry and answers every request harmlessly; StorageSCSI drives a device
// on the host through its raw device file.
//
// Timeouts are in seconds. The count word of DoSCSI carries the data length
// in its low bits and, in bit 19, the direction: set for data going to the
// device.
#pragma once

#include <atomic>

#include "engine/Playlist.h"
#include "model/ChannelMask.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"

class MungeOp;

class StorageDevice {
public:
    static constexpr unsigned long kDataOut = 0x80000;
    static constexpr unsigned long kCountMask = 0x7FFFF;

    explicit StorageDevice(int id);
    virtual ~StorageDevice();
    StorageDevice(const StorageDevice &) = delete;
    StorageDevice &operator=(const StorageDevice &) = delete;

    // The 49 operations, in slot order.
    virtual void Dump(unsigned long flags);
    virtual int Initialize(const char *path);
    virtual int Shutdown();
    virtual int InitCopyBufferClusters(ClusterID *clusters, int count);
    virtual int NumTracks() const;
    virtual int IsTrackValid(int track) const;
    virtual int CanMirrorDisks() const;
    virtual int ClusterSize() const;
    virtual int DriverID() const;
    virtual int DiskActivity();
    virtual int SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut);
    virtual int Direction(unsigned char direction);
    virtual int XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long);
    virtual int WriteVerify(int on);
    virtual int EnableCompression(int on);
    virtual int Cue(unsigned char track, unsigned char index, unsigned long offset);
    virtual int Arm(SampleNumber sample, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask);
    virtual int Go(unsigned long speed);
    virtual int Pause(SampleNumber sample);
    virtual int Jog(unsigned long, unsigned long);
    virtual int ScrubbingUpdate(PhysicalChannelMask tracks);
    virtual int Slip(PhysicalChannelMask tracks, int count, unsigned short *result);
    virtual int AssignChannels(PhysicalChannelMask, PhysicalChannelMask, int);
    virtual int MorePlaylists(unsigned char track, const Playlist *lists, int flags);
    virtual int MoreClusters(unsigned char group, const ClusterID *clusters, int first);
    virtual int GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset);
    virtual int ComputeMungeBlock(const MungeOp *ops, unsigned short count, int limit);
    virtual int ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples);
    virtual int GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                           unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count, int samples);
    virtual int SetPlaybackFile(int track, const char *path);
    virtual int SetRecordFile(int track, const char *path);
    virtual int SetByteRatio(int ratio);
    virtual int DoSCSI(unsigned char id, unsigned char *cdb, unsigned long count, unsigned char *data,
                       unsigned char *sense, int timeout, int option);
    virtual int ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                            unsigned char *sense, unsigned short sectorSize, int timeout);
    virtual int ReadCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                            int timeout);
    virtual int WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                             unsigned char *sense, unsigned short sectorSize, int timeout);
    virtual int WriteCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                             int timeout);
    virtual int CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense, int timeout);
    virtual int BackupClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count, unsigned short *done,
                               unsigned char *sense, int timeout);
    virtual int RestoreClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                unsigned short *done, unsigned char *sense, int timeout);
    virtual int ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout);
    virtual int GetSense(unsigned char *sense);
    virtual int FillMemory(unsigned long value);
    virtual int ResetSCSITransfers(int id);
    virtual int ResetSCSIQueue();
    virtual int ResetSCSIBus();
    virtual int SetSectorSize(int id, unsigned long size, int allowTags);
    virtual int SetClusterSize(int id, int sectorsPerCluster, int firstClusterSector, int audioMegaCount);
    virtual int SetRecordMirror(int source, int dest, StorageDevice *destDevice);

    int ID() const { return id; }
    int SectorSize() const { return sectorSize; }
    int SectorsPerCluster() const { return sectorsPerCluster; }
    int FirstClusterSector() const { return firstClusterSector; }
    int AudioMegaCount() const { return audioMegaCount; }
    int MegaClusterSectors() const { return megaClusterSectors; }
    int MegaClusterBytes() const { return megaClusterBytes; }
    int AllowTags() const { return allowTags; }
    int WriteVerifyFlag() const { return writeVerify; }
    int MirrorDest() const { return mirrorDest; }
    StorageDevice *MirrorDevice() const { return mirrorDevice; }

protected:
    int id;
    int sectorSize = 512;
    int clusterBytes = 98304;
    int sectorsPerCluster = 192;
    int firstClusterSector = 0;
    int audioMegaCount = 1;
    int megaClusterSectors = 192;
    int megaClusterBytes = 98304;
    int allowTags = 1;
    int writeVerify = 0;
    std::atomic<int> activity{0};  // counted by the storage thread, read-and-cleared by the engine
    int mirrorDest = -1;
    StorageDevice *mirrorDevice = nullptr;
};
