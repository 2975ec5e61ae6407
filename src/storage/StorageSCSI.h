// A disk, tape or optical drive on the host, driven through its raw device
// file: raw SCSI commands (with the retry on a recoverable check condition),
// positioned sector transfers and the record mirror; crossfades rendered on
// the host (StorageSCSIMunge.cpp); clusters reversed and gain-changed on the
// host (StorageSCSIRewrite.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/StorageDevice.h"

class StorageSCSI : public StorageDevice {
public:
    StorageSCSI(int id, int padTo12);
    ~StorageSCSI() override;

    // Opens the raw device (after closing an open one); an empty or null
    // path leaves it closed. err::NoError, the platform's open status
    // (err::EntryNotFound, err::PermissionDenied, ...), or err::Failed for
    // no path.
    err::Code Initialize(const char *path) override;
    err::Code Shutdown() override;
    int CanMirrorDisks() const override { return 1; }
    int DriverID() const override { return driverFd; }
    err::Code DoSCSI(unsigned char id, unsigned char *cdb, unsigned long count, unsigned char *data,
                     unsigned char *sense, int timeout, int option) override;
    err::Code ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                          unsigned char *sense, unsigned short sectorSize, int timeout) override;
    err::Code WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                           unsigned char *sense, unsigned short sectorSize, int timeout) override;
    // Renders count crossfade operations, each destination cluster the sum
    // of its source blocks, sources read from the samples at or below
    // `limit`. err::NoError, or the first failure: a source that cannot be
    // read fails its operation before the destination is written.
    err::Code ComputeMungeBlock(const MungeOp *ops, unsigned short count, int limit) override;
    // Writes each source cluster's first `samples` samples in reverse order
    // to its destination cluster. err::NoError, or the first failure: a
    // source that cannot be read fails the batch before its destination is
    // written.
    err::Code ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples) override;
    // Writes each source cluster's first `samples` samples times a gain
    // that starts at `gain` (a signed 24-bit fraction of 16) and moves by
    // the signed 24.24-bit slope `slopeWhole`.`slopeFraction` per sample,
    // continuing from cluster to cluster. Failures as ReverseAudio.
    err::Code GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                         unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                         int samples) override;
    // Not done by host devices: the streaming engine falls back.
    err::Code CopyClusters(ClusterID *, ClusterID *, unsigned short, unsigned char *, int) override;
    err::Code ZeroClusters(ClusterID *, unsigned short, unsigned char *, int) override;
    err::Code ResetSCSIBus() override { return err::NoError; }
    // Disk clusters to and from this tape, one WRITE(6) or READ(6) of the
    // cluster's sectors each; a count with bit 15 set moves one cluster of
    // that many sectors. *done: the clusters moved whole.
    err::Code BackupClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count, unsigned short *done,
                             unsigned char *sense, int timeout) override;
    err::Code RestoreClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count, unsigned short *done,
                              unsigned char *sense, int timeout) override;

    const char *DevicePath() const { return devicePath; }
    int PadTo12() const { return padTo12; }
    // Command bytes for an opcode: 6, 10, 16 or 12.
    static int CommandLength(unsigned char opcode);

private:
    // A source cluster read and its destination being built, each through
    // the device of its own disk.
    struct RewritePair {
        StorageDevice *from = nullptr;
        StorageDevice *to = nullptr;
        std::vector<unsigned char> in, out;
    };
    err::Code LoadPair(const Playlist &source, ClusterID destination, RewritePair *pair);
    err::Code StorePair(ClusterID destination, RewritePair *pair);
    err::Code RenderMunge(const MungeOp &op, int limit, int ratio, std::vector<unsigned char> *buffers);
    // This device for its own disk, else the streaming engine's device of
    // that id; null when there is none.
    StorageDevice *DeviceOfDisk(unsigned long disk);
    // One send of a prepared request: err::NoError, or err::NoSCSIDevice
    // when the request fails.
    err::Code Send(void *request);
    bool ShouldRetry(unsigned char *sense, unsigned char opcode, int64_t timeoutUs);
    err::Code Retry(void *request, unsigned char *sense, int target);
    err::Code Transfer(bool write, unsigned long lba, unsigned short count, unsigned char *data, unsigned short size);

    int driverFd = -1;
    int padTo12;
    char devicePath[256] = {};
};
