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

#include "audio/Playlist.h"
#include "model/ChannelMask.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

// A forward declaration is enough, since MungeOp is only passed by pointer here.
class MungeOp;

// Callers hold a StorageDevice pointer and rely on virtual dispatch, so a derived class must match
// these signatures exactly to replace a default. Geometry is read through the plain accessors,
// which return the stored fields and never ask the hardware.
class StorageDevice {
public:
    // Direction flag, placed just above the length bits so that both fit in one word. Sending
    // 98304 bytes (0x18000) to the device gives a count word of 0x98000.
    static constexpr unsigned long kDataOut = 0x80000;
    // Limits one command to 524287 bytes. Five default clusters (491520 bytes) fit; six make
    // 0x90000, whose top bit would be read as the direction flag and leave a length of 65536.
    static constexpr unsigned long kCountMask = 0x7FFFF;
    // The driver id of a device with no raw device open.
    static constexpr int kNoDriver = -1;

    explicit StorageDevice(int id);
    virtual ~StorageDevice();
    // Copying is ruled out because an object stands for one device id and holds an atomic counter;
    // a copy would split the activity count between two objects.
    StorageDevice(const StorageDevice &) = delete;
    StorageDevice &operator=(const StorageDevice &) = delete;

    // The 49 operations, in slot order.
    virtual void Dump(unsigned long flags);
    virtual err::Code Initialize(const char *path);
    virtual err::Code Shutdown();
    virtual err::Code InitCopyBufferClusters(ClusterID *clusters, int count);
    virtual int NumTracks() const;
    // Answers 1 or 0 rather than bool, measured against the NumTracks() of the actual class.
    virtual int IsTrackValid(int track) const;
    virtual int CanMirrorDisks() const;
    virtual int ClusterSize() const;
    virtual int DriverID() const;
    // Reading also resets, so the value is the activity since the previous call. Keep to a single
    // reader: two callers would each see only part of the count.
    virtual int DiskActivity();
    virtual err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut);
    virtual err::Code Direction(unsigned char direction);
    virtual err::Code XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                                unsigned long);
    virtual err::Code WriteVerify(int on);
    virtual err::Code EnableCompression(int on);
    virtual err::Code Cue(unsigned char track, unsigned char index, unsigned long offset);
    virtual err::Code Arm(SampleNumber sample, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask);
    virtual err::Code Go(unsigned long speed);
    virtual err::Code Pause(SampleNumber sample);
    virtual err::Code Jog(unsigned long, unsigned long);
    virtual err::Code ScrubbingUpdate(PhysicalChannelMask tracks);
    virtual err::Code Slip(PhysicalChannelMask tracks, int count, unsigned short *result);
    virtual err::Code AssignChannels(PhysicalChannelMask, PhysicalChannelMask, int);
    virtual err::Code MorePlaylists(unsigned char track, const Playlist *lists, int flags);
    virtual err::Code MoreClusters(unsigned char group, const ClusterID *clusters, int first);
    virtual err::Code GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset);
    virtual err::Code ComputeMungeBlock(const MungeOp *ops, unsigned short count, int limit);
    virtual err::Code ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples);
    virtual err::Code GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                                 unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                                 int samples);
    virtual err::Code SetPlaybackFile(int track, const char *path);
    virtual err::Code SetRecordFile(int track, const char *path);
    virtual err::Code SetByteRatio(int ratio);
    // The length and direction travel together in count, so mask with kCountMask before using it
    // as a byte count.
    virtual err::Code DoSCSI(unsigned char id, unsigned char *cdb, unsigned long count, unsigned char *data,
                             unsigned char *sense, int timeout, int option);
    // The sector size is passed per call and hides the member of the same name. ReadCluster passes
    // the stored one, but a direct caller may use another.
    virtual err::Code ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                                  unsigned char *sense, unsigned short sectorSize, int timeout);
    // Takes a cluster number, not a sector address, and the data buffer must hold ClusterSize()
    // bytes. The work ends in ReadSectors, so overriding that also serves this call.
    virtual err::Code ReadCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                                  int timeout);
    virtual err::Code WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                                   unsigned char *sense, unsigned short sectorSize, int timeout);
    virtual err::Code WriteCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                                   int timeout);
    virtual err::Code CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense,
                                   int timeout);
    // Progress comes back through done, separately from the error code; the base version writes
    // neither done nor sense.
    virtual err::Code BackupClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                     unsigned short *done, unsigned char *sense, int timeout);
    virtual err::Code RestoreClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                      unsigned short *done, unsigned char *sense, int timeout);
    virtual err::Code ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout);
    virtual err::Code GetSense(unsigned char *sense);
    virtual err::Code FillMemory(unsigned long value);
    virtual err::Code ResetSCSITransfers(int id);
    virtual err::Code ResetSCSIQueue();
    virtual err::Code ResetSCSIBus();
    // Keeps the cluster's byte size and adjusts the sectors per cluster. A size of 0 returns
    // err::SectorSize and changes nothing.
    virtual err::Code SetSectorSize(int id, unsigned long size, int allowTags);
    // Replaces the whole cluster layout, with the byte sizes derived from the sector size in force
    // at the time of the call.
    virtual err::Code SetClusterSize(int id, int sectorsPerCluster, int firstClusterSector, int audioMegaCount);
    // destDevice is kept as a plain pointer and not owned, so it must outlive its use through
    // MirrorDevice().
    virtual err::Code SetRecordMirror(int source, int dest, StorageDevice *destDevice);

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
    // The size fields from here to megaClusterBytes are tied together: clusterBytes =
    // sectorsPerCluster * sectorSize, and the mega values are audioMegaCount times the cluster's.
    // The defaults agree, as 192 * 512 = 98304. Code that sets one directly must update the
    // others.
    int sectorSize = 512;
    int clusterBytes = 98304;
    int sectorsPerCluster = 192;
    int firstClusterSector = 0;
    // Clusters per mega cluster. At 1 the mega sizes equal the cluster sizes; at 4 the default
    // cluster would give 768 sectors and 393216 bytes.
    int audioMegaCount = 1;
    int megaClusterSectors = 192;
    int megaClusterBytes = 98304;
    int allowTags = 1;
    int writeVerify = 0;
    // Atomic because two threads change it: a count added while the engine is clearing is either
    // returned by that exchange or kept for the next one, never lost.
    std::atomic<int> activity{0};  // counted by the storage thread, read-and-cleared by the engine
    // Stays at -1, with a null mirrorDevice, until SetRecordMirror is called; that call sets both
    // together.
    int mirrorDest = -1;
    StorageDevice *mirrorDevice = nullptr;
};
