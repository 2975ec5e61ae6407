// The device registry: the device table, its rescan, hot plug and the
// per-device volume counts of the volume scan.
#include "file/DeviceRegistry.h"

#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"

static_assert(DeviceRegistry::kNumDevices == SDevice::kMaxDevices, "a scan fills at most the whole table");

DeviceRegistry::~DeviceRegistry()
{
    RTXSemaphoreBlock hold(FileSystemLock());
    DeleteAll();
}

SDevice *DeviceRegistry::At(unsigned id) const { return id < unsigned(kNumDevices) ? slot[id].load() : nullptr; }

int DeviceRegistry::Find(const char *hostPath) const
{
    int n = Count();
    for (int i = 0; hostPath && i < n && i < kNumDevices; i++) {
        SDevice *d = slot[i].load();
        if (d && d->Matches(hostPath))
            return i;
    }
    return kNoDevice;
}

int DeviceRegistry::SlotOf(const SDevice *d) const
{
    for (int i = 0; d && i < kNumDevices; i++)
        if (slot[i].load() == d)
            return i;
    return kNoDevice;
}

void DeviceRegistry::DeleteAll()
{
    for (auto &s : slot)
        SDevice::DeleteDevice(s.exchange(nullptr));
    count = 0;
    nextSlot = 0;
    optical = kNoDevice;
}

int DeviceRegistry::Rescan()
{
    DeleteAll();
    SDevice *found[kNumDevices] = {};
    int n = SDevice::ScanDevices(found);
    for (int id = 0; id < kNumDevices; id++)
        slot[id].store(found[id]);
    count = n;
    nextSlot = n;
    for (int id = 0; id < kNumDevices; id++) {
        if (found[id] && found[id]->IsDVD()) {
            optical = id;
            RTXDebug::Printf("SCAN: Device %d is optical device", id);
            break;
        }
    }
    return n;
}

int DeviceRegistry::NextSlot() const { return nextSlot; }

bool DeviceRegistry::Put(int id, SDevice *d)
{
    if (id < 0 || id >= kNumDevices || slot[id].load())
        return false;
    slot[id].store(d);
    // The next empty slot above, within the table (kNumDevices when full).
    if (id == nextSlot) {
        int next = id + 1;
        while (next < kNumDevices && slot[next].load())
            next++;
        nextSlot = next;
    }
    if (count.load() <= id)
        count = id + 1;
    return true;
}

int DeviceRegistry::Remove(SDevice *d)
{
    if (!d)
        return kNoDevice;
    int id = SlotOf(d);
    SDevice::DeleteDevice(d);
    if (id < 0)
        return kNoDevice;
    slot[id].store(nullptr);
    if (id < nextSlot)
        nextSlot = id;
    if (id == count.load() - 1)
        count = id;
    // The optical drive's slot is kept: a drive plugged in again lands in
    // the slot it left and is the optical drive again.
    return id;
}

void DeviceRegistry::ClearVolumeCounts()
{
    for (int &n : volumeCount)
        n = 0;
}

int DeviceRegistry::AddVolume(int id) { return id >= 0 && id < kNumDevices ? ++volumeCount[id] : 0; }

int DeviceRegistry::VolumeCount(int id) const { return id >= 0 && id < kNumDevices ? volumeCount[id] : 0; }
