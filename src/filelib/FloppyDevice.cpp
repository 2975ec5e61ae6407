/*
 * Turns sector numbers into byte positions on one descriptor of the raw device. The first call
 * that needs the medium opens it, later calls share that descriptor, and the destructor closes it.
 * A transfer counts as done when its full byte count moved; a short one is an error.
 */
#include "filelib/FloppyDevice.h"

#include <atomic>

#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDriver.h"

FloppyDevice::FloppyDevice(const char *path) : DiskDevice(unsigned(FileSystem::kFloppyID), path, kTypeDisk, 1)
{
    writeable = 1;
}

FloppyDevice::~FloppyDevice()
{
    if (fd >= 0)
        RTXDriver::Close(fd);
}

int FloppyDevice::Open()
{
    // The lock covers test and open together, so two threads arriving first cannot both open the
    // device and lose a descriptor. A failed open leaves fd negative, and the next call tries
    // again.
    CheckedLock hold(lock);
    if (fd < 0)
        fd = RTXDriver::Open(DriverString(), 2);
    return fd;
}

err::Code FloppyDevice::GetDriveSize(unsigned long *count, unsigned long *size)
{
    int d = Open();
    if (d < 0)
        return err::NoSCSIDevice;
    err::Code rc = TakeGeometry(d);
    if (rc != 0)
        return rc;
    if (count)
        *count = blockCount;
    if (size)
        *size = blockSize;
    return err::NoError;
}

err::Code FloppyDevice::CheckDrive(unsigned long *count, unsigned long *size, int *type, int *typeTagged)
{
    if (type)
        *type = int(deviceType);
    if (typeTagged)
        *typeTagged = 0;
    unsigned long c = 0, s = 0;
    err::Code rc = GetDriveSize(&c, &s);
    if (rc != 0)
        return rc;
    if (count)
        *count = c;
    if (size)
        *size = s;
    return s == 512 ? err::NoError : err::SectorSize;
}

err::Code FloppyDevice::ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count)
{
    int d = Open();
    if (d < 0)
        return err::NoSCSIDevice;
    if (count <= 0)
        return err::NoError;
    unsigned long bytes = (unsigned long)count * sectorSize;
    // The sector number is widened before the multiplication, so the position does not wrap where
    // unsigned long has 32 bits.
    long got = RTXDriver::ReadPos(d, (long long)lba * sectorSize, buffer, bytes);
    return got == long(bytes) ? err::NoError : err::FileReadError;
}

namespace {
std::atomic<long> failWritesFrom{-1};
}  // namespace

void FloppyDevice::FailWritesFrom(long lba) { failWritesFrom.store(lba); }

err::Code FloppyDevice::WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count)
{
    int d = Open();
    if (d < 0)
        return err::NoSCSIDevice;
    if (count <= 0)
        return err::NoError;
    const long failFrom = failWritesFrom.load();
    // The end of the transfer decides: with failFrom 10, four sectors from 6 end at 10 and pass,
    // while four from 7 include sector 10 and are refused.
    if (failFrom >= 0 && (long long)lba + count > failFrom)
        return err::FileWriteError;
    unsigned long bytes = (unsigned long)count * sectorSize;
    long put = RTXDriver::WritePos(d, (long long)lba * sectorSize, data, bytes);
    return put == long(bytes) ? err::NoError : err::FileWriteError;
}

int FloppyDevice::IsWriteProtected()
{
    int d = Open();
    return d >= 0 ? GeometryReadOnly(d) : 0;
}
