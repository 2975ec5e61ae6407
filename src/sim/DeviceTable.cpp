/*
 * Maps device paths to simulated devices, and descriptors to the devices opened through them: Open
 * turns a path into a descriptor, FromDescriptor finds the device again for later requests, and
 * Close ends the pairing. The path map, the folder set and the descriptor map share one mutex,
 * held just for lookups and edits; device hooks run after it is released. Folders have no device
 * behind them: they exist by registration or follow from the paths below them.
 */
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
    // Allocated once and not deleted, so the table can still be used while other static objects
    // are destroyed at exit.
    static DeviceTable *table = new DeviceTable;
    return *table;
}

DeviceTable::DeviceTable() { devices_[TickDevice::kPath] = TickDevice::Shared(); }

// A path already registered gets the new device; descriptors opened earlier keep the old one,
// because open_ holds its own reference.
void DeviceTable::Register(const std::string &path, std::shared_ptr<Device> device)
{
    std::lock_guard g(mutex_);
    devices_[path] = std::move(device);
}

void DeviceTable::Unregister(const std::string &path)
{
    std::lock_guard g(mutex_);
    devices_.erase(path);
}

std::shared_ptr<Device> DeviceTable::Find(const std::string &path)
{
    std::lock_guard g(mutex_);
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
        std::lock_guard g(mutex_);
        open_[fd] = device;
    }
    device->Opened();
    return fd;
}

int DeviceTable::Close(int fd)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard g(mutex_);
        auto it = open_.find(fd);
        if (it == open_.end())
            return B_FILE_ERROR;
        device = it->second;
        // The entry goes while the descriptor still reserves its number. Were ::close first,
        // another thread's Open could be given the same number and this erase would drop its
        // entry.
        open_.erase(it);
    }
    device->Closed();
    ::close(fd);
    return B_OK;
}

std::shared_ptr<Device> DeviceTable::FromDescriptor(int fd)
{
    std::lock_guard g(mutex_);
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : it->second;
}

bool DeviceTable::IsDevicePath(const std::string &path) { return path.compare(0, 5, "/dev/") == 0 || path == "/dev"; }

std::string DeviceTable::Normalise(const std::string &path)
{
    std::string p = path;
    // The size test keeps the root "/" from becoming empty; "/dev//" becomes "/dev".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

void DeviceTable::RegisterFolder(const std::string &path)
{
    std::lock_guard g(mutex_);
    folders_.insert(Normalise(path));
}

void DeviceTable::UnregisterFolder(const std::string &path)
{
    std::lock_guard g(mutex_);
    folders_.erase(Normalise(path));
}

namespace {
// True when `below` lies inside folder `folder` ("/dev" holds "/dev/x").
bool IsInside(const std::string &below, const std::string &folder)
{
    // The length test rules out equality and keeps the index below in range; the separator test
    // keeps "/dev/disk2" out of "/dev/disk".
    return below.size() > folder.size() && below.compare(0, folder.size(), folder) == 0 &&
           (below[folder.size()] == '/' || folder == "/");
}
}  // namespace

bool DeviceTable::FolderExists(const std::string &path)
{
    std::string folder = Normalise(path);
    std::lock_guard g(mutex_);
    if (folders_.count(folder))
        return true;
    for (auto &[p, d] : devices_)
        if (IsInside(p, folder))
            return true;
    for (auto &f : folders_)
        if (IsInside(f, folder))
            return true;
    return false;
}

bool DeviceTable::ListFolder(const std::string &path, std::vector<FolderEntry> *entries)
{
    if (!FolderExists(path))
        return false;
    std::string folder = Normalise(path);
    std::map<std::string, bool> found;  // name -> is a folder
    auto take = [&](const std::string &below, bool isLeafFolder) {
        if (!IsInside(below, folder))
            return;
        // With folder "/dev/disk", the path "/dev/disk/scsi/0/raw" leaves "scsi/0/raw": the entry
        // is "scsi", a folder because a slash follows. With folder "/dev/disk/scsi/0" just "raw"
        // is left, a device.
        std::string rest = below.substr(folder.size() + 1);
        size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        bool isFolder = slash != std::string::npos || isLeafFolder;
        // Several paths can yield one name; once one of them shows a folder, it stays a folder.
        found[name] = found[name] || isFolder;
    };
    {
        std::lock_guard g(mutex_);
        for (auto &[p, d] : devices_)
            take(p, false);
        for (auto &f : folders_)
            take(f, true);
    }
    if (entries) {
        entries->clear();
        for (auto &[name, isFolder] : found)
            entries->push_back({name, isFolder});
    }
    return true;
}

std::vector<std::string> DeviceTable::DevicePaths()
{
    std::lock_guard g(mutex_);
    std::vector<std::string> paths;
    for (auto &[p, d] : devices_)
        paths.push_back(p);
    return paths;
}

// Copies the references first and calls the devices unlocked, so a hook may use the table. Open
// descriptors are included to reach devices unregistered since they were opened; a device found in
// both maps is called more than once.
void DeviceTable::StopRequests()
{
    std::vector<std::shared_ptr<Device>> all;
    {
        std::lock_guard g(mutex_);
        for (auto &[p, d] : devices_)
            all.push_back(d);
        for (auto &[fd, d] : open_)
            all.push_back(d);
    }
    for (auto &d : all)
        d->StopRequests();
}

void DeviceTable::ReopenRequests()
{
    std::vector<std::shared_ptr<Device>> all;
    {
        std::lock_guard g(mutex_);
        for (auto &[p, d] : devices_)
            all.push_back(d);
    }
    for (auto &d : all)
        d->ReopenRequests();
}

}  // namespace sim
