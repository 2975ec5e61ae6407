// The disk streaming engine: one instance, theStorage, the single door
// through which the engine, the SCSI layer and the device objects reach a
// disk. It owns the 36 storage devices (one per device id) and forwards each
// request to the device it concerns: transport-wide requests to device 0,
// rendering to the current audio device, per-device requests to their id.
//
// With the disks on the host bus every id is a host device (StorageSCSI);
// when the card drives the disks, ids 0 to 9 are the card's. The streaming
// side (track buffers, cluster queue, storage thread) comes with its own
// work.
#pragma once

#include <atomic>
#include <memory>

#include "storage/StorageDevice.h"

class Storage {
public:
    static constexpr int kNumDevices = 36;
    enum Mode { Automatic = 0, CardDrivesDisks = 1, HostDrivesDisks = 2 };

    // Makes theStorage (once); mode 0 decides by what is found.
    static Storage *Create(int mode);
    explicit Storage(int mode);
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    // Every device's Initialize with no path (host devices stay closed);
    // the start-up status.
    int Initialize();
    // Initialize(path) of one device: the device objects open and close
    // raw devices through it.
    int InitializeID(int id, const char *path);
    void Shutdown();
    void Dump(unsigned long flags);

    // Per-device requests.
    int DriverID(int id) const;
    int DoSCSI(unsigned char id, unsigned char *cdb, unsigned long length, unsigned char *data, unsigned char *sense,
               int timeout, int option);
    int ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                    unsigned char *sense, unsigned short sectorSize, int timeout);
    int WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                     unsigned char *sense, unsigned short sectorSize, int timeout);
    int BackupClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                       unsigned char *sense, int timeout);
    int RestoreClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                        unsigned char *sense, int timeout);
    int SetSectorSize(int id, unsigned long size, int allowTags);
    int SetClusterSize(int id, int sectorsPerCluster, int firstClusterSector, int audioMegaCount);
    void SetByteRatio(int ratio);
    int SetRecordMirror(int source, int dest);

    // Copies and zeroes clusters, each entry on the device of its own disk;
    // a device that cannot do it itself (4096) is served through a cluster
    // buffer. 0 or the first failure (the entries after it are left).
    int CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense, int timeout);
    int ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout);
    // The most clusters one copy, zero, reverse or gain request carries.
    static constexpr int kMaxClusters = 32;
    static int MaxClusters() { return kMaxClusters; }

    // Transport-wide requests (device 0).
    int FillMemory(unsigned long value);
    int ResetSCSITransfers(int id);
    int ResetSCSIQueue();
    int ResetSCSIBus();
    int GetSense(unsigned char *sense);
    int CanMirrorDisks() const;

    // A sample count brought down onto a cluster boundary the card accepts:
    // its 16-sample cluster grid.
    unsigned long ValidClusterBoundary(unsigned long samples) const { return samples & ~15ul; }

    StorageDevice *Device(int id) const;
    // Puts another device object at an id (the card's disk interface, or a
    // test's scripted device); the old one is deleted.
    void SetDevice(int id, std::unique_ptr<StorageDevice> device);
    static int FirstHostDevice() { return firstHostDevice; }
    int SilentDiskMode() const { return silentDiskMode.load(std::memory_order_relaxed); }
    void SilentDiskMode(int on) { silentDiskMode.store(on, std::memory_order_relaxed); }
    // Live recording above 96 kHz: recording streams while fewer tracks play.
    int LiveRecordMode() const { return liveRecordMode.load(std::memory_order_relaxed); }
    void LiveRecordMode(int on) { liveRecordMode.store(on, std::memory_order_relaxed); }
    int ByteRatio() const { return byteRatio; }
    void CurrentAudioDeviceID(int id) { currentAudioDeviceID = id; }
    int ResolvedMode() const { return mode; }

private:
    bool ValidID(int id) const { return id >= 0 && id < kNumDevices; }

    static int firstHostDevice;
    int initStatus = 0;
    int mode;
    std::unique_ptr<StorageDevice> devices[kNumDevices];
    int currentAudioDeviceID = 0;
    int byteRatio = 3;
    std::atomic<int> silentDiskMode{0};
    std::atomic<int> liveRecordMode{0};
};

// Null until Storage::Create.
extern Storage *theStorage;
