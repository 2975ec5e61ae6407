#include "scsi/SDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

int FILESCSI_driveTooLargeFlag = 0;

namespace {

const char *TypeText(unsigned int type)
{
    switch (type) {
    case SDevice::kTypeDisk: return "DISK";
    case SDevice::kTypeTape: return "TAPE";
    case SDevice::kTypeDVD: return "DVD ";
    case SDevice::kTypeOptical: return "MO  ";
    default: return "????";
    }
}

// Moves all `size` bytes at `offset`, going on after short transfers and
// interrupted calls; false on any failure.
template <typename Op, typename Ptr>
bool TransferAll(Op op, int fd, Ptr buffer, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = op(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

SDevice::SDevice(unsigned int id, const char *path, unsigned int type, int removable)
    : id(id), deviceType(type), removable(removable)
{
    std::memset(driverPath, 0, sizeof driverPath);
    if (path)
        std::strncpy(driverPath, path, sizeof driverPath - 1);
}

SDevice::~SDevice()
{
    if (fd >= 0)
        ::close(fd);
}

void SDevice::Initialize()
{
    SetMediaType();
    RTXDebug::Printf("SCAN: Device %d (%d:%s) %s %s(%s)", int(id), int(deviceType), TypeText(deviceType),
                     "????", removable ? "Removable " : "", driverPath);
}

bool SDevice::Matches(const char *path) const
{
    return path && std::strncmp(driverPath, path, 21) == 0;
}

int SDevice::Descriptor()
{
    std::lock_guard<std::mutex> guard(openLock);
    if (!tried) {
        tried = true;
        fd = ::open(driverPath, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(driverPath, O_RDONLY | O_CLOEXEC);
    }
    return fd;
}

int SDevice::GetDriveSize(unsigned long *count, unsigned long *size)
{
    int d = Descriptor();
    struct stat st;
    if (d < 0 || ::fstat(d, &st) != 0)
        return err::NoSCSIDevice;
    if (blockSize == 0)
        return err::SectorSize;
    blockCount = (unsigned long)(st.st_size / (off_t)blockSize);
    if (count)
        *count = blockCount;
    if (size)
        *size = blockSize;
    return err::NoError;
}

int SDevice::CheckDrive(unsigned long *count, unsigned long *size, int *type, int *tagged)
{
    if (!IsRWDrive())
        return err::NoVolume;
    if (type)
        *type = int(deviceType);
    if (tagged)
        *tagged = 0;
    int rc = GetMediaStatus(30000, nullptr);
    if (rc != 0)
        return rc;
    unsigned long c = 0, s = 0;
    rc = GetDriveSize(&c, &s);
    if (rc != 0)
        return rc;
    if (count)
        *count = c;
    if (size)
        *size = s;
    bool optical = deviceType == kTypeDVD || deviceType == kTypeOptical;
    if (s != 512 && !(s == 2048 && optical))
        return err::SectorSize;
    return err::NoError;
}

int SDevice::ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count)
{
    int d = Descriptor();
    if (d < 0)
        return err::NoSCSIDevice;
    if (count <= 0)
        return err::NoError;
    size_t bytes = size_t(count) * sectorSize;
    off_t offset = off_t(lba) * sectorSize;
    if (!TransferAll(::pread, d, static_cast<char *>(buffer), bytes, offset))
        return err::FileReadError;
    return err::NoError;
}

int SDevice::WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count)
{
    int d = Descriptor();
    if (d < 0)
        return err::NoSCSIDevice;
    if (count <= 0)
        return err::NoError;
    size_t bytes = size_t(count) * sectorSize;
    off_t offset = off_t(lba) * sectorSize;
    if (!TransferAll(::pwrite, d, static_cast<const char *>(data), bytes, offset))
        return err::FileWriteError;
    return err::NoError;
}

int SDevice::SetDriveParameters(unsigned long clusterSize, unsigned long sectorSize, int firstClusterSector,
                                int allowTags, int audioMegaCount)
{
    if (sectorSize == 0)
        return err::SectorSize;
    RTXDebug::Printf("Device %X: sectorSize = %lxH, clusterSize = %lxH (x%d), firstClusterLBA = %xH, %stagged commands\n",
                     id, sectorSize, clusterSize, audioMegaCount, unsigned(firstClusterSector), allowTags ? "" : "NO ");
    return err::NoError;
}
