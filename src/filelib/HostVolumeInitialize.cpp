// HostVolume: re-initialising the FAT32 file system on the volume's device.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/DirEntry.h"
#include "filelib/HostVolume.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"

namespace {

constexpr unsigned long kFlushCache = 20;

// Positioned writes of whole sectors; false (logged by the caller) when one
// comes up short.
bool WriteAt(int fd, uint64_t sector, unsigned short sectorSize, const void *data, size_t bytes)
{
    return RTXDriver::WritePos(fd, (long long)(sector * sectorSize), data, bytes) == long(bytes);
}

// Zeros over both FATs (and a fixed root area), one cluster per write.
err::Code ZeroTables(int fd, const BootSector &bs, unsigned short sectorSize, std::vector<uint8_t> &buffer)
{
    uint64_t first = bs.FirstFATSector();
    uint64_t count = uint64_t(bs.TrueFATCount()) * bs.SectorsPerFAT() + bs.RootDirSectors();
    uint64_t perWrite = buffer.size() / sectorSize;
    std::fill(buffer.begin(), buffer.end(), 0);
    for (uint64_t done = 0; done < count; done += perWrite) {
        uint64_t n = std::min(perWrite, count - done);
        if (!WriteAt(fd, first + done, sectorSize, buffer.data(), size_t(n * sectorSize))) {
            RTXDebug::Printf("Init Error: Write error near sector %Ld\n", (long long)(first + done));
            return err::Failed;
        }
    }
    return err::NoError;
}

// The first sector of each of the first two FATs: media, reserved and the
// root folder's one-cluster chain.
err::Code WriteFirstFATSector(int fd, const BootSector &bs, unsigned short sectorSize, std::vector<uint8_t> &buffer)
{
    static const uint8_t kHead[12] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    std::fill(buffer.begin(), buffer.begin() + sectorSize, 0);
    std::memcpy(buffer.data(), kHead, sizeof kHead);
    uint64_t first = bs.FirstFATSector();
    if (!WriteAt(fd, first, sectorSize, buffer.data(), sectorSize)) {
        RTXDebug::Printf("Init Error: Write error at sector %d\n", int(first));
        return err::Failed;
    }
    if (bs.TrueFATCount() >= 2) {
        uint64_t second = first + bs.SectorsPerFAT();
        if (!WriteAt(fd, second, sectorSize, buffer.data(), sectorSize)) {
            RTXDebug::Printf("Init Error: Write error at sector %ld\n", long(second));
            return err::Failed;
        }
    }
    return err::NoError;
}

// The root area with the label entry (attribute 08h) as its first entry.
err::Code WriteRoot(int fd, const BootSector &bs, unsigned short sectorSize, const char *label,
                    std::vector<uint8_t> &buffer)
{
    size_t bytes = bs.RootDirSectors() ? size_t(bs.RootDirSectors()) * sectorSize : buffer.size();
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    std::fill(buffer.begin(), buffer.begin() + bytes, 0);
    std::memset(buffer.data() + DirEntry::kNameAt, ' ', 11);
    size_t n = label ? std::min<size_t>(std::strlen(label), 11) : 0;
    std::memcpy(buffer.data() + DirEntry::kNameAt, label, n);
    buffer[DirEntry::kAttribAt] = DirEntry::kVolume;
    uint64_t at = bs.FirstDirSector();
    if (!WriteAt(fd, at, sectorSize, buffer.data(), bytes)) {
        RTXDebug::Printf("Init Error: Write error at sector %ld\n", long(at));
        return err::Failed;
    }
    return err::NoError;
}

}  // namespace

err::Code HostVolume::Initialize(const char *label, unsigned short bytesPerSector)
{
    if (FileSystem::IsProtected(volumeID) || volumeID == kNetworkVolumeID) {
        RTXDebug::Printf("HostVolume: Can't initialize BeOS volume %c", driveLetter);
        return err::WriteProtected;
    }
    if (!theFileSystem || bytesPerSector == 0)
        return err::NoVolume;
    char path[FileSystem::kNameSize] = "";
    theFileSystem->GetDeviceName(volumeID, path);
    int fd = path[0] ? RTXDriver::Open(path, 2) : -1;
    if (fd < 0) {
        RTXDebug::Printf("HostVolume: Initialize Error: Couldn't open file for device %s (%s)\n", path,
                         std::strerror(errno));
        return err::Failed;
    }
    RTXDebug::Printf("HostVolume: Initialize device %d (%s) as '%s'", deviceID, path, label ? label : "");
    class BootSector *read = nullptr;
    err::Code rc = BootSector::Read(device, &read, bytesPerSector);
    std::unique_ptr<class BootSector> bs(read);
    // A boot area that does not parse is an invalid boot sector, not a
    // device failure.
    if (rc == err::SectorSize || rc == err::InvalidPartition)
        rc = err::InvalidBoot;
    if (rc == err::InvalidBoot) {
        RTXDebug::Printf("HostVolume: Init failed due to invalid boot sector!\n");
        RTXDriver::Close(fd);
        return rc;
    }
    if (rc != 0) {
        RTXDebug::Printf("***Can't read BootSector! (%d)", rc);
        RTXDriver::Close(fd);
        return rc;
    }
    // Only a FAT32 volume is re-initialised in place: the layout written
    // below (root folder in cluster 2, FAT32 entries) fits no other kind.
    if (!bs->IsValid() || bs->FATVersion() != BootSector::kFAT32) {
        RTXDebug::Printf("HostVolume: Init failed due to invalid boot sector!\n");
        RTXDriver::Close(fd);
        return err::InvalidBoot;
    }
    bs->RootDirCluster(2);
    // The boot sector carries the same label as the root folder's entry,
    // as other systems' checks expect.
    bs->VolumeLabel(label ? label : "");
    err::Code status = bs->UpdateSector(0);
    // The root folder takes the first data cluster; the rest is free.
    uint32_t perCluster = bs->SectorsPerCluster();
    uint64_t clusters = bs->TotalDataSectors() / perCluster;
    (void)bs->UpdateFreeSpace(uint32_t(clusters ? clusters - 1 : 0), 3);  // a hint; the volume is checked next
    RTXDebug::Printf("FAT: Cluster size = %d sectors\n", int(perCluster));
    RTXDebug::Printf("FAT: First sector = 0x%08lx, size = %ld sectors\n", (unsigned long)bs->FirstFATSector(),
                     long(bs->SectorsPerFAT()));
    RTXDebug::Printf("RootDir: First sector = 0x%08lx, size = %ld sectors\n", (unsigned long)bs->FirstDirSector(),
                     long(bs->RootDirSectors()));
    RTXDebug::Printf("Writing zeros\n");
    std::vector<uint8_t> buffer(size_t(bytesPerSector) * perCluster);
    rc = ZeroTables(fd, *bs, bytesPerSector, buffer);
    if (rc == 0) {
        RTXDebug::Printf("Writing first FAT sector\n");
        rc = WriteFirstFATSector(fd, *bs, bytesPerSector, buffer);
    }
    if (rc == 0) {
        RTXDebug::Printf("Writing root directory\n");
        rc = WriteRoot(fd, *bs, bytesPerSector, label, buffer);
    }
    RTXDriver::Control(fd, kFlushCache, nullptr, 0);
    RTXDriver::Close(fd);
    return rc != 0 ? rc : status;
}
