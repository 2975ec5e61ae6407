// The unit's simulated USB bus: tests plug and unplug devices. A mass-storage
// device plugged into slot N brings its raw disk "/dev/disk/scsi/6/N/0/raw"
// (an image in the unit's devices folder) into the device table before the
// roster reports it, and unplugging reports it and then takes the disk away.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/UsbRoster.h"
#include "sim/DiskImageDevice.h"

namespace sim {

class SimUsbBus : public platform::UsbRoster {
public:
    static SimUsbBus &Instance();

    void Start(platform::UsbWatcher *watcher) override;
    void Stop() override;

    // Plugs a device; with a disk, its raw device appears at target `slot`.
    void Plug(const platform::UsbDevice &device, const DiskConfig *disk = nullptr, int slot = -1);
    // Unplugs the device at a location (an unknown location changes nothing).
    void Unplug(const std::string &location);
    void Clear();

private:
    struct Entry {
        platform::UsbDevice device;
        std::string rawPath;
    };
    std::mutex mutex;
    std::vector<Entry> entries;               // guarded by mutex
    platform::UsbWatcher *watcher = nullptr;  // guarded by mutex
};

}  // namespace sim
