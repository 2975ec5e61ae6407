#include "sim/DiskImageDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Status.h"

namespace sim {

DiskImageDevice::DiskImageDevice(const DiskConfig &config) : config(config)
{
    // Read-write error recovery (retry count 8), control mode (queue
    // algorithm modifier 1) and the vendor page, as a new drive has them.
    pages[0x01] = {0x01, 0x0A, 0x00, 0x08, 0, 0, 0, 0, 0x08, 0, 0, 0};
    pages[0x0A] = {0x0A, 0x0A, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    pages[0x00] = {0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A disk array's vendor pages: 3Ah to 3Ch of 40 bytes, 3Dh and 3Eh of
    // 16, each its code and length then zeros.
    if (config.diskArray)
        for (uint8_t code = 0x3A; code <= 0x3E; ++code) {
            std::vector<uint8_t> page(code <= 0x3C ? 40 : 16, 0);
            page[0] = code;
            page[1] = uint8_t(page.size() - 2);
            pages[code] = page;
        }
}

DiskImageDevice::~DiskImageDevice()
{
    if (fd >= 0)
        ::close(fd);
}

bool DiskImageDevice::OpenImage()
{
    if (fd >= 0)
        return true;
    fd = ::open(config.image.c_str(), O_RDWR | O_CLOEXEC);
    // A write-protected disk may stand on a read-only image.
    if (fd < 0 && config.writeProtected && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(config.image.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

namespace {
// Clamps a transfer to the medium; -1 when it starts outside it.
int64_t Span(int64_t position, size_t size, uint64_t medium)
{
    if (position < 0 || uint64_t(position) > medium)
        return -1;
    return int64_t(std::min<uint64_t>(size, medium - uint64_t(position)));
}
}  // namespace

int64_t DiskImageDevice::ReadPos(int64_t position, void *buffer, size_t size)
{
    LogTransfer(DeviceRequest::ReadPos, position, size);
    int64_t n = Span(position, size, config.sizeBytes);
    if (n < 0 || fd < 0)
        return B_DEV_READ_ERROR;
    if (n > 0) {
        // An unreadable block fails a positioned read over it as well.
        std::lock_guard<std::mutex> g(lock);
        const uint64_t sector = config.sectorSize ? config.sectorSize : 512;
        const uint64_t first = uint64_t(position) / sector;
        const uint64_t last = (uint64_t(position) + uint64_t(n) - 1) / sector;
        auto it = badBlocks.lower_bound(uint32_t(std::min<uint64_t>(first, UINT32_MAX)));
        if (it != badBlocks.end() && it->first <= last)
            return B_DEV_READ_ERROR;
    }
    ssize_t got = ::pread(fd, buffer, size_t(n), off_t(position));
    return got < 0 ? platform::StatusFromErrno(errno) : int64_t(got);
}

int64_t DiskImageDevice::WritePos(int64_t position, const void *data, size_t size)
{
    LogTransfer(DeviceRequest::WritePos, position, size);
    int64_t n = Span(position, size, config.sizeBytes);
    bool writeProtected;
    {
        std::lock_guard<std::mutex> g(lock);
        writeProtected = config.writeProtected;
    }
    if (n < 0 || fd < 0 || writeProtected)
        return B_DEV_WRITE_ERROR;
    ssize_t put = ::pwrite(fd, data, size_t(n), off_t(position));
    return put < 0 ? platform::StatusFromErrno(errno) : int64_t(put);
}

std::string DiskImageDevice::RawPath(int bus, int target)
{
    return "/dev/disk/scsi/" + std::to_string(bus) + "/" + std::to_string(target) + "/0/raw";
}

}  // namespace sim
