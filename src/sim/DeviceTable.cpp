#include "sim/DeviceTable.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Status.h"
#include "sim/TickDevice.h"

namespace sim {

int64_t Device::Read(void *, size_t) { return B_DEV_INVALID_IOCTL; }
int64_t Device::Write(const void *, size_t) { return B_DEV_INVALID_IOCTL; }
int64_t Device::ReadPos(int64_t, void *, size_t) { return B_DEV_INVALID_IOCTL; }
int64_t Device::WritePos(int64_t, const void *, size_t) { return B_DEV_INVALID_IOCTL; }
int32_t Device::Control(uint32_t, void *, size_t) { return B_DEV_INVALID_IOCTL; }

DeviceTable &DeviceTable::Instance()
{
    static DeviceTable *table = new DeviceTable;
    return *table;
}

DeviceTable::DeviceTable()
{
    devices_[TickDevice::kPath] = TickDevice::Shared();
}

void DeviceTable::Register(const std::string &path, std::shared_ptr<Device> device)
{
    std::lock_guard<std::mutex> g(mutex_);
    devices_[path] = std::move(device);
}

void DeviceTable::Unregister(const std::string &path)
{
    std::lock_guard<std::mutex> g(mutex_);
    devices_.erase(path);
}

std::shared_ptr<Device> DeviceTable::Find(const std::string &path)
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = devices_.find(path);
    return it == devices_.end() ? nullptr : it->second;
}

int DeviceTable::Open(const std::string &path)
{
    auto device = Find(path);
    if (!device || !device->Present())
        return B_ENTRY_NOT_FOUND;
    // A real descriptor on /dev/null reserves a number no host file can share.
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return B_NO_MORE_FDS;
    {
        std::lock_guard<std::mutex> g(mutex_);
        open_[fd] = device;
    }
    device->Opened();
    return fd;
}

int DeviceTable::Close(int fd)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = open_.find(fd);
        if (it == open_.end())
            return B_FILE_ERROR;
        device = it->second;
        open_.erase(it);
    }
    device->Closed();
    ::close(fd);
    return B_OK;
}

std::shared_ptr<Device> DeviceTable::FromDescriptor(int fd)
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : it->second;
}

bool DeviceTable::IsDevicePath(const std::string &path)
{
    return path.compare(0, 5, "/dev/") == 0;
}

}  // namespace sim
