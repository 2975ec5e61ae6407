// The in-process table of the recorder's device files. Paths under "/dev/"
// that the runtime opens resolve here to simulated devices; a device that is
// absent (or switched missing) fails to open as a missing device file would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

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

private:
    DeviceTable();
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Device>> devices_;
    std::unordered_map<int, std::shared_ptr<Device>> open_;
};

}  // namespace sim
