// The in-process table of the recorder's device files. Paths under "/dev/"
// that the runtime opens resolve here to simulated devices; a device that is
// absent (or switched missing) fails to open as a missing device file would.
//
// The table also answers for device folders: a folder exists when it was
// registered (the host bus "/dev/bus/scsi/0") or when a registered device or
// folder lies below it ("/dev/disk/scsi/0/0/0" for the disk
// "/dev/disk/scsi/0/0/0/raw"), and a folder lists its entries as a
// directory would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/InheritingMutex.h"

namespace sim {

class Device {
public:
    virtual ~Device() = default;
    // Results follow the device-file convention: a byte count or 0 on
    // success, a negative status on failure.
    virtual int64_t Read(void *buffer, size_t size);
    virtual int64_t Write(const void *data, size_t size);
    virtual int64_t ReadPos(int64_t position, void *buffer, size_t size);
    virtual int64_t WritePos(int64_t position, const void *data, size_t size);
    virtual int32_t Control(uint32_t command, void *argument, size_t size);
    virtual void Opened() {}
    virtual void Closed() {}
    // Wakes every blocked request and makes later blocking requests return
    // at once (the unit shuts down); ReopenRequests undoes it.
    virtual void StopRequests() {}
    virtual void ReopenRequests() {}
    // A missing device fails to open.
    bool Present() const { return present_; }
    void SetPresent(bool present) { present_ = present; }

private:
    bool present_ = true;
};

class DeviceTable {
public:
    static DeviceTable &Instance();

    void Register(const std::string &path, std::shared_ptr<Device> device);
    void Unregister(const std::string &path);
    std::shared_ptr<Device> Find(const std::string &path);

    // Opens a registered device; a descriptor (>= 0) or a negative status.
    int Open(const std::string &path);
    int Close(int fd);
    std::shared_ptr<Device> FromDescriptor(int fd);

    static bool IsDevicePath(const std::string &path);

    void RegisterFolder(const std::string &path);
    void UnregisterFolder(const std::string &path);
    // True for a registered folder or a folder above a registered device or
    // folder (a trailing '/' is ignored). A device path is not a folder.
    bool FolderExists(const std::string &path);
    struct FolderEntry {
        std::string name;
        bool isFolder = false;
        bool operator==(const FolderEntry &o) const { return name == o.name && isFolder == o.isFolder; }
    };
    // The entries of a folder, sorted by name; false when it is no folder.
    bool ListFolder(const std::string &path, std::vector<FolderEntry> *entries);
    // Every registered device path.
    std::vector<std::string> DevicePaths();

    // Wakes the blocked requests of every device and keeps later ones from
    // blocking (shut-down); ReopenRequests lets them block again.
    void StopRequests();
    void ReopenRequests();

private:
    DeviceTable();
    static std::string Normalise(const std::string &path);
    // Every request of every device looks its descriptor up under this
    // lock, the real-time audio thread's hundred a period among them: it
    // inherits priority, so that thread never waits behind a
    // normal-priority holder the load keeps off the processor.
    platform::InheritingMutex mutex_;
    std::map<std::string, std::shared_ptr<Device>> devices_;
    std::set<std::string> folders_;
    std::unordered_map<int, std::shared_ptr<Device>> open_;
};

}  // namespace sim
