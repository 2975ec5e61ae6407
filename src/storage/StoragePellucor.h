// A device id (0 to 9) whose disk hangs on the DSP card's own bus, when the
// card drives the disks: every request goes to the card driver (theTovel),
// which runs it on the card. The class keeps the base geometry and fixes
// which driver operation receives which values: sense lengths are 32,
// timeouts pass through in seconds, and the cluster jobs take this device's
// cluster bytes and sectors per cluster. Without a driver every request
// answers err::NoSCSIDevice.
#pragma once

#include "storage/StorageDevice.h"

class StoragePellucor : public StorageDevice {
public:
    static constexpr int kSenseLength = 32;
    static constexpr int kTracks = 48;

    explicit StoragePellucor(int id);

    err::Code Initialize(const char *path) override;
    err::Code Shutdown() override;
    err::Code InitCopyBufferClusters(ClusterID *clusters, int count) override;
    int NumTracks() const override;
    int IsTrackValid(int track) const override;
    int CanMirrorDisks() const override;
    err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut) override;
    err::Code Direction(unsigned char direction) override;
    err::Code XfadeTime(unsigned long a, unsigned long b, unsigned long c, unsigned long d, unsigned long e,
                        unsigned long f) override;
    err::Code WriteVerify(int on) override;
    err::Code EnableCompression(int on) override;
    err::Code Cue(unsigned char track, unsigned char index, unsigned long offset) override;
    err::Code Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                  PhysicalChannelMask punchOut) override;
    err::Code Go(unsigned long word) override;
    err::Code Pause(SampleNumber sample) override;
    err::Code Jog(unsigned long factor, unsigned long counter) override;
    err::Code ScrubbingUpdate(PhysicalChannelMask tracks) override;
    err::Code Slip(PhysicalChannelMask tracks, int count, unsigned short *result) override;
    err::Code AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int unused) override;
    err::Code MorePlaylists(unsigned char track, const Playlist *lists, int flags) override;
    err::Code MoreClusters(unsigned char group, const ClusterID *clusters, int first) override;
    err::Code GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset) override;
    err::Code ComputeMungeBlock(const MungeOp *ops, unsigned short count, int limit) override;
    err::Code ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples) override;
    err::Code GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                         unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                         int samples) override;
    err::Code SetByteRatio(int ratio) override;
    err::Code DoSCSI(unsigned char id, unsigned char *cdb, unsigned long count, unsigned char *data,
                     unsigned char *sense, int timeout, int option) override;
    err::Code ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                          unsigned char *sense, unsigned short sectorSize, int timeout) override;
    err::Code WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                           unsigned char *sense, unsigned short sectorSize, int timeout) override;
    err::Code CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense,
                           int timeout) override;
    err::Code BackupClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count, unsigned short *done,
                             unsigned char *sense, int timeout) override;
    err::Code RestoreClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count, unsigned short *done,
                              unsigned char *sense, int timeout) override;
    err::Code ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout) override;
    err::Code GetSense(unsigned char *sense) override;
    err::Code FillMemory(unsigned long value) override;
    err::Code ResetSCSITransfers(int id) override;
    err::Code ResetSCSIQueue() override;
    err::Code ResetSCSIBus() override;
    // The geometry is kept first, then given to the card; the card's
    // result is returned.
    err::Code SetSectorSize(int id, unsigned long size, int allowTags) override;
    err::Code SetClusterSize(int id, int sectorsPerCluster, int firstClusterSector, int audioMegaCount) override;
    err::Code SetRecordMirror(int source, int dest, StorageDevice *destDevice) override;

private:
    err::Code SendGeometry(int id);
};
