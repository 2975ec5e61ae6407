#include "filelib/Fat32Volume.h"

#include <cstring>
#include <string>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "scsi/SDevice.h"

namespace {

constexpr int kProtectedBootID = 12;
constexpr int kProtectedArchiveID = 13;

}  // namespace

Fat32Volume::Fat32Volume(int volumeID, int fileSysType) : HostVolume(volumeID, fileSysType) {}

Fat32Volume::~Fat32Volume() { Fat32Volume::Unmount(1); }

bool Fat32Volume::IsHostManaged() const
{
    return volumeID == kProtectedBootID || volumeID == kProtectedArchiveID || volumeID == kNetworkVolumeID;
}

// ---------------------------------------------------------------------------
// Geometry.

unsigned long Fat32Volume::BytesPerCluster() const
{
    if (!bootSector)
        return kBytesPerCluster;
    return (unsigned long)(bootSector->BytesPerCluster() * bootSector->MetaClusters());
}

unsigned long Fat32Volume::SamplesPerCluster() const
{
    unsigned ratio = FileSystem::ByteRatio();
    if (ratio == 0)
        return 0;
    // Down to the card's 16-sample cluster grid.
    return (BytesPerAudioCluster() / ratio) & ~15ul;
}

unsigned long Fat32Volume::UnusedBytesPerCluster() const
{
    return BytesPerAudioCluster() - SamplesPerCluster() * FileSystem::ByteRatio();
}

bool Fat32Volume::IsRFSAligned() const { return bootSector && bootSector->RFSAlignedFlag(); }

bool Fat32Volume::IsNativeBWAV() const
{
    return bootSector && (bootSector->MetaClusters() >= 2 || bootSector->IsDazuviVolume());
}

bool Fat32Volume::HasAudioMegaClusters() const { return bootSector && bootSector->IsDazuviVolume(); }
unsigned long Fat32Volume::AudioMegaCount() const { return HasAudioMegaClusters() ? 3 : 1; }

long long Fat32Volume::FreeBytes()
{
    if (!IsMounted())
        return HostVolume::FreeBytes();
    return (long long)fat->FreeClusterCount(true) * (long long)BytesPerCluster();
}

unsigned long Fat32Volume::FreeKBytes(int n)
{
    if (!IsMounted())
        return HostVolume::FreeKBytes(n);
    unsigned long long bytes = (unsigned long long)fat->FreeClusterCount(n != 0) * BytesPerCluster();
    return (unsigned long)(bytes / 1024);
}

// ---------------------------------------------------------------------------
// Mount and unmount.

class FAT *Fat32Volume::NewFAT(int check)
{
    faultTolerant = IsAudioVolume() && check == 0;
    if (bootSector && bootSector->IsValid()) {
        std::string label = bootSector->VolumeLabel().substr(0, 30);
        if (label.find("!MORVA!") == std::string::npos && label.find("MORVA_BWAV") == std::string::npos)
            faultTolerant = 0;
    }
    class FAT *table = nullptr;
    switch (bootSector ? bootSector->FATVersion() : -1) {
    case BootSector::kFAT12: table = new DOS12FAT(this, faultTolerant); break;
    case BootSector::kFAT16: table = new DOS16FAT(this, faultTolerant); break;
    case BootSector::kFAT32: table = new DOS32FAT(this, faultTolerant); break;
    default: return nullptr;
    }
    if (!table->IsAllocated()) {
        delete table;
        return nullptr;
    }
    return table;
}

int Fat32Volume::Mount(int remount)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (IsHostManaged()) {
        RTXDebug::Printf("Volume(FAT32): Skip mount of BeOS volume %c", driveLetter);
        return 0;
    }
    unsigned long sectorSize = 512;
    int tagged = 0;
    if (remount) {
        Unmount(1);
        mountCount = 0;
    }
    int rc = 0;
    if (mountCount == 0 && device) {
        rc = device->GetMediaStatus(30000, nullptr);
        if (rc != 0 && rc != err::WaitingForTapeOrDisk)
            PrintError(rc, "Volume(FAT32) Mount: Error waiting for device");
        if (rc == 0) {
            unsigned long count = 0;
            int type = 0;
            rc = device->CheckDrive(&count, &sectorSize, &type, &tagged);
            if (rc != 0) {
                PrintError(rc, "Volume(FAT32) Mount: Error checking drive");
            } else if (device->IsBurnableDisk()) {
                RTXDebug::Printf("Volume(FAT32): Skip mount of invalid DVD media on %c", driveLetter);
                return err::InvalidBoot;
            } else {
                removableFlag = device->RemovableFlag();
                int lockRc = device->Lock(1);
                if (lockRc != 0)
                    PrintError(lockRc, "Volume(FAT32) Mount: Error locking disk");
            }
        }
        if (rc == 0) {
            class BootSector *bs = nullptr;
            rc = BootSector::Read(device, &bs, (unsigned short)sectorSize);
            bootSector = bs;
            if (rc == 0 && !bootSector->IsValid())
                rc = err::InvalidBoot;
            if (rc == 0 && bootSector->TotalSectors() / bootSector->SectorsPerCluster() >
                               ClusterID(0, ~0ul).RawCluster()) {
                RTXDebug::Printf("***MOUNT: DISK IS TOO BIG: %08xh CLUSTERS!",
                                 unsigned(bootSector->TotalSectors() / bootSector->SectorsPerCluster()));
                FILESCSI_driveTooLargeFlag = 1;
            }
            if (rc != 0)
                PrintError(rc, "Volume(FAT32) Mount: Error reading boot sector");
        }
        if (rc == 0) {
            fat = NewFAT(0);
            rc = fat ? fat->Read() : err::NoMemory;
            if (rc != 0)
                PrintError(rc, "Volume(FAT32) Mount: Error reading FAT");
        }
    } else if (mountCount == 0) {
        rc = err::NoVolume;
    }
    GetCapacity();
    if (rc != 0) {
        Unmount(1);
        return rc;
    }
    ++mountCount;
    if (volumeID <= 35 && device) {
        unsigned long count = 0;
        int type = 0;
        device->CheckDrive(&count, &sectorSize, &type, &tagged);
        device->SetDriveParameters(BytesPerCluster(), sectorSize, 0, tagged, int(AudioMegaCount()));
    }
    maxFileSize = kMaxFileSize;
    return 0;
}

void Fat32Volume::Release()
{
    delete bootSector;
    bootSector = nullptr;
    delete fat;
    fat = nullptr;
    rootDir = nullptr;
}

int Fat32Volume::Unmount(int force)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (force)
        mountCount = 0;
    else if (mountCount > 0)
        --mountCount;
    if (mountCount == 0) {
        Release();
        if (removableFlag && device) {
            removableFlag = 0;
            device->Unlock(ejectFlag, 1);
        }
        ejectFlag = 0;
    }
    return 0;
}

bool Fat32Volume::IsMounted() const
{
    if (IsHostManaged())
        return HostVolume::IsMounted();
    return bootSector && fat;
}

// ---------------------------------------------------------------------------
// Cluster and sector I/O.

int Fat32Volume::CheckCluster(unsigned long cluster, const char *what) const
{
    if (!fat || !bootSector)
        return err::NoVolume;
    if (cluster < 2 || cluster >= fat->NumClusters()) {
        if (FILESYS_DebugFlag)
            RTXDebug::Printf("%s( %08lxH ) INVALID CLUSTER\n", what, cluster);
        return err::InvalidCluster;
    }
    return err::NoError;
}

unsigned long Fat32Volume::ClusterSectors() const
{
    return BytesPerCluster() / bootSector->BytesPerSector();
}

int Fat32Volume::ReadCluster(void *buffer, unsigned long cluster)
{
    int rc = CheckCluster(cluster, "ReadCluster");
    if (rc != 0)
        return rc;
    return ReadSectors(buffer, (unsigned long)bootSector->MapCluster(cluster), (unsigned int)ClusterSectors());
}

int Fat32Volume::WriteCluster(const void *buffer, unsigned long cluster) const
{
    int rc = CheckCluster(cluster, "WriteCluster");
    if (rc != 0)
        return rc;
    return WriteSectors(buffer, (unsigned long)bootSector->MapCluster(cluster), (unsigned int)ClusterSectors());
}

int Fat32Volume::WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const
{
    int rc = CheckCluster(first, "WriteCluster");
    if (rc != 0)
        return rc;
    return WriteSectors(buffer, (unsigned long)bootSector->MapCluster(first), (unsigned int)sectors);
}

int Fat32Volume::ReadSectors(void *buffer, unsigned long sector, unsigned int count)
{
    if (!device)
        return err::NoSCSIDevice;
    if (!bootSector)
        return err::NoVolume;
    return device->ReadSectors(buffer, sector, bootSector->BytesPerSector(), int(count));
}

int Fat32Volume::ReadSectors(void *buffer, unsigned long cluster, unsigned long offset, unsigned int count)
{
    int rc = CheckCluster(cluster, "ReadSectors");
    if (rc != 0)
        return rc;
    return ReadSectors(buffer, (unsigned long)bootSector->MapCluster(cluster) + offset, count);
}

int Fat32Volume::WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const
{
    if (!device)
        return err::NoSCSIDevice;
    if (!bootSector)
        return err::NoVolume;
    return device->WriteSectors(buffer, sector, bootSector->BytesPerSector(), int(count));
}

int Fat32Volume::WriteSectors(const void *buffer, unsigned long cluster, unsigned long offset,
                              unsigned long count) const
{
    int rc = CheckCluster(cluster, "WriteSectors");
    if (rc != 0)
        return rc;
    return WriteSectors(buffer, (unsigned long)bootSector->MapCluster(cluster) + offset, (unsigned int)count);
}

// ---------------------------------------------------------------------------
// Audio clusters.

unsigned long Fat32Volume::NumLogicalClusters() { return fat && fat->NumClusters() > 2 ? fat->NumClusters() - 2 : 0; }

unsigned long Fat32Volume::LogicalCluster(unsigned long raw) { return fat ? fat->LogicalCluster(raw) : 0; }

ClusterID Fat32Volume::RawAudioCluster(unsigned long logical)
{
    return fat ? fat->RawRFSCluster(uint32_t(logical)) : ClusterID();
}

ClusterID Fat32Volume::ReservedAudioCluster() { return fat ? fat->GetRawAudioCluster(nullptr, 1) : ClusterID(); }

int Fat32Volume::ReclaimReservedClusters(int writeBack)
{
    if (!fat)
        return err::NoVolume;
    fat->ResetFreeClusters(true);
    return writeBack ? fat->Update() : 0;
}

// A real lock that every allocator honours; unlocking recounts and refills.
void Fat32Volume::LockFreeClusters(int lock)
{
    if (!fat)
        return;
    fat->LockAllocation(lock != 0);
    if (!lock)
        fat->ResetFreeClusters(false);
}

bool Fat32Volume::IsBadCluster(unsigned long cluster)
{
    return fat && cluster < fat->NumClusters() && fat->IsBad(fat->NextCluster(uint32_t(cluster)));
}

unsigned long Fat32Volume::BadClusterCount() { return fat ? fat->BadClusterCount() : 0; }
