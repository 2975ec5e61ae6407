// The interchange engine's volume manager: owns every volume the engine can
// reach (the memory volume, host volumes, Mac partitions and the recorder's
// own volumes), one table per volume kind; finds them by name or device,
// picks default volumes, and runs a loop (every period) that brings the free
// space of mounted Mac volumes up to date. It is also the engine's project
// manager. One exists between the engine's start-up and shut-down
// (gVolumeManager).
//
// Locks, in the order they are taken: the mount gate (VolumeMountGate.h), the
// table lock (the nine tables), the device lock (the device list and the
// handles' states, names and counters). A bus I/O lock (one per bus kind) is
// taken inside any of them or alone, around every SCSI command. Table walks
// hold the table lock only while fetching the first or next volume.
//
// The loop thread runs only DoLoopStuff; everything else runs on the
// caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "zu2424/DeviceHandle.h"
#include "zu2424/EngineTypes.h"
#include "zu2424/ProjectManager.h"
#include "zu2424/Volume.h"
#include "zu2424/VolumeMountGate.h"
#include "zu2424rt/OsSync.h"
#include "zu2424rt/SimpleThread.h"

class VolumeManager : public ProjectManager, public SleepyLoop {
public:
    explicit VolumeManager(unsigned long periodMs);
    ~VolumeManager() override;

    // A host volume manager with the given loop period, its default volumes
    // mounted.
    static VolumeManager *Creator(unsigned long periodMs);

    // The memory volume "MEMORY", the host's default volumes, and both
    // system defaults set to the default host volume.
    void MountDefaultVolumes();
    virtual int32_t MountDefaultNativeVols();
    virtual int32_t MountUserNativeVols() { return 0; }
    virtual int32_t DismountUserNativeVols() { return 0; }
    virtual void SetSystemDefaultVolumes();
    virtual void CheckAndSetSystemDefaultVolume(const char *name, unsigned long slot);
    Volume *GetSystemDefaultVolume(unsigned long slot);

    // Makes a volume of kind 0, 1, 3 or 8 and adds it to its table; null
    // (nothing added) for any other kind. The last argument is not used.
    Volume *NewVolume(VolumeType type, const char *name, DeviceHandle *handle, unsigned char partition,
                      void *unused = nullptr);

    // Mounts the SCSI devices' volumes, then starts the loop (a loop that
    // was terminated is not started again).
    void DetectVolumes();
    // The number of volumes mounted. This form mounts what the mount hook
    // gives; with none, nothing.
    uint8_t MountSCSIVolumes();
    // Dismounts every volume that has a SCSI device: their projects and
    // catalogue entries go, the volumes are deleted, removable media are
    // let go. Closes the mount gate until the next mount that finds volumes.
    uint8_t DismountSCSIVolumes();

    Volume *GetDefaultVolume(VolumeType type);
    Volume *FindVolume(const char *name);
    Volume *FindVolume(unsigned char address, HybStorageDeviceBusType bus, unsigned char adapter,
                       unsigned char partition);
    Volume *FindVolume(HybStorageDeviceSpec &spec);
    DeviceHandle *FindDeviceHandle(const char *volumeName);
    // Adds an existing volume to its table; the result of its waveform
    // preparation.
    int32_t AddDynamicVolume(VolumeType type, Volume *volume);
    // Takes the volume's projects and catalogue entries out and the volume
    // out of its table; the volume is not deleted.
    void RemoveDynamicVolume(VolumeType type, Volume *volume);
    // Adds the volume's tracks to the catalogue.
    void FillVolumeQueryList(Volume *volume);

    void SetNumWorkingVolumes(unsigned char n) { mWorkingVolumes.store(n); }
    unsigned char GetNumWorkingVolumes() { return mWorkingVolumes.load(); }

    void DoLoopStuff() override;
    void ResizeMountedVolumes();
    long long ResizeMACVolume(Volume *volume);
    void SpinDownNonRemovables() {}

    VolumeList *GetVolTable(VolumeType type);
    CMutex *GetBusIOResource(HybStorageDeviceBusType bus);
    CMutex &TableLock() { return mTableLock; }
    CMutex &DeviceLock() { return mDeviceLock; }
    VolumeMountGate &MountLock() { return mMountGate; }
    // The device list (under the device lock); the manager owns the handles.
    DeviceList &Devices() { return mDevices; }
    // Rounds of ResizeMountedVolumes so far.
    uint32_t ResizeRounds() { return mResizeRounds.load(); }

    // Until device detection is built, MountSCSIVolumes asks this hook (when
    // set) to mount volumes; it answers how many it mounted.
    using MountHook = std::function<uint8_t(VolumeManager &)>;
    static void SetMountHook(MountHook hook);

private:
    static bool InRange(VolumeType type) { return int(type) >= 0 && int(type) < kVolumeTypeCount; }
    bool HasScsiHandle(Volume *volume);
    void RemoveAllProjectsFromSCSIVolumes();
    uint8_t DismountTable(VolumeType type);
    Volume *FirstVolume(VolumeType type);
    Volume *NextVolume(VolumeType type, Volume *volume);

    VolumeList *mTables[kVolumeTypeCount];  // guarded by mTableLock
    CMutex mTableLock;
    Volume *mSystemDefaults[2] = {nullptr, nullptr};  // guarded by mTableLock
    DeviceList mDevices;                              // guarded by mDeviceLock
    CMutex mDeviceLock;
    std::atomic<unsigned char> mWorkingVolumes{0};
    VolumeMountGate mMountGate;
    CMutex mBusIO[kBusTypeCount];
    std::atomic<uint32_t> mResizeRounds{0};
};

// The host variant, the kind the engine creates; its host-volume handling
// comes with the host volume layer.
class BeVolumeManager : public VolumeManager {
public:
    explicit BeVolumeManager(unsigned long periodMs) : VolumeManager(periodMs) {}
};

extern VolumeManager *gVolumeManager;
