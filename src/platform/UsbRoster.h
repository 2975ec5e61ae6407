// The host's roster of USB devices as the device layer sees it: a watcher
// is told of every device present when it starts watching and of each one
// added or removed later. A device is described by its class and subclass
// (of the device, or of its first interface when the device class is 0),
// its strings and its location on the bus.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct UsbDevice {
    int deviceClass = 0;
    int deviceSubclass = 0;
    int interfaceClass = 0;  // of the first interface of the first configuration
    int interfaceSubclass = 0;
    bool hub = false;
    bool statusOK = true;  // the device answers its status request
    std::string manufacturer, product, serial;
    std::string location;  // unique while plugged in
};

class UsbWatcher {
public:
    virtual ~UsbWatcher() = default;
    virtual void DeviceAdded(const UsbDevice &device) = 0;
    virtual void DeviceRemoved(const UsbDevice &device) = 0;
};

class UsbRoster {
public:
    virtual ~UsbRoster() = default;
    // Reports every device present through DeviceAdded, then each change.
    virtual void Start(UsbWatcher *watcher) = 0;
    virtual void Stop() = 0;
};

// The roster the program uses: the simulated USB bus of the unit (sim)
// unless one was installed.
UsbRoster *TheUsbRoster();
void InstallUsbRoster(UsbRoster *roster);

}  // namespace platform
