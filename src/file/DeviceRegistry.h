// The device registry of the file system manager: the table of 36 storage
// device objects (the device layer's raw devices, hot-plugged ones and
// disk images), the first optical drive among them, and how many host
// volumes the last volume scan found on each device.
//
// A rescan is one operation: every device object is deleted, the device
// layer scans its buses and fills the table from slot 0, and the optical
// drive is looked up again, so nothing refers to a device of the last scan.
// Hot plug adds a device in the lowest free slot and takes one out
// wherever it is.
//
// Ownership: the registry owns the device objects; a volume refers to one
// by slot and pointer, so whoever removes a device first detaches the
// volumes on it (VolumeTable::DetachDevice).
//
// Threads: a slot, the count and the optical drive are single words that
// readers on any task load without a lock. Every change (rescan, add,
// remove, the volume counts) requires the file system semaphore
// (FileSystemLock()); the compiler's thread-safety analysis checks every
// caller.
#pragma once

#include <atomic>

#include "filelib/FileSystemLock.h"

class SDevice;

class DeviceRegistry {
public:
    static constexpr int kNumDevices = 36;
    // The slot a lookup answers when no device matches; no slot has it.
    static constexpr int kNoDevice = -1;

    DeviceRegistry() = default;
    // Deletes every device object.
    ~DeviceRegistry();
    DeviceRegistry(const DeviceRegistry &) = delete;
    DeviceRegistry &operator=(const DeviceRegistry &) = delete;

    // ------------------------------------------------------------ reading
    // The device of a slot; null for an empty slot or one outside 0-35.
    SDevice *At(unsigned id) const;
    // One past the highest slot a scan or hot plug filled.
    int Count() const { return count.load(); }
    // The slot of the first optical drive of the last rescan, or kNoDevice.
    int Optical() const { return optical.load(); }
    // The slot of the first device (below Count) that a host device path
    // names, or kNoDevice.
    int Find(const char *hostPath) const;
    // The slot that holds a device object, or kNoDevice.
    int SlotOf(const SDevice *d) const;

    // ------------------------------------------------------------ changes
    // Deletes every device object and fills the table from the device
    // layer's scan; notes the first optical drive (logged). The number of
    // devices the scan found.
    int Rescan() REQUIRES(FileSystemLock());
    // The slot hot plug fills next: the lowest one above the last scan
    // that was never filled or was freed; kNumDevices when full. The slot
    // may be taken only when the table was filled behind the registry.
    int NextSlot() const REQUIRES(FileSystemLock());
    // Puts a device into a free slot (the registry owns it from then on);
    // false, nothing done, for a slot outside 0-35 or one already taken.
    bool Put(int id, SDevice *d) REQUIRES(FileSystemLock());
    // Takes a device out of its slot and deletes it (also when no slot
    // holds it): the slot it held, or kNoDevice.
    int Remove(SDevice *d) REQUIRES(FileSystemLock());

    // ------------------------------------------------ volume counts
    // The host volumes the running volume scan found on each device.
    void ClearVolumeCounts() REQUIRES(FileSystemLock());
    // Counts one more volume on a device: the count afterwards (0 for a
    // slot outside 0-35).
    int AddVolume(int id) REQUIRES(FileSystemLock());
    int VolumeCount(int id) const REQUIRES(FileSystemLock());

private:
    void DeleteAll() REQUIRES(FileSystemLock());

    std::atomic<SDevice *> slot[kNumDevices] = {};
    std::atomic<int> count{0};
    std::atomic<int> optical{kNoDevice};
    int nextSlot GUARDED_BY(FileSystemLock()) = 0;
    int volumeCount[kNumDevices] GUARDED_BY(FileSystemLock()) = {};
};
