/*
 * Answers geometry questions from the boot sector, free-space and audio-cluster questions from the
 * cluster table, and turns cluster numbers into device transfers. A cluster call first passes
 * CheckCluster, then has the boot sector map the number to a sector, and ends in the plain sector
 * calls, which hand the device the boot sector's sector size. NewFAT picks the table class for the
 * volume's FAT kind. Calls made before a boot sector or table exists get an error code or a
 * neutral answer such as 0, false or an empty ClusterID.
 */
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

// Nobody is left to hear a failed write-back; Unmount logs it.
Fat32Volume::~Fat32Volume() { (void)Fat32Volume::Unmount(1); }  // see above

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
    // A cluster here is the whole metacluster: 32768-byte clusters with a MetaClusters of 2 give
    // 65536. Free space and transfer lengths build on this product.
    return (unsigned long)(bootSector->BytesPerCluster() * bootSector->MetaClusters());
}

unsigned long Fat32Volume::SamplesPerCluster() const
{
    // The ratio is a divisor below, so 0 has to leave early; UnusedBytesPerCluster then reports
    // the entire audio cluster as unused.
    unsigned ratio = FileSystem::ByteRatio();
    if (ratio == 0)
        return 0;
    // Down to the card's 16-sample cluster grid.
    return (BytesPerAudioCluster() / ratio) & ~15ul;
}

unsigned long Fat32Volume::UnusedBytesPerCluster() const
{
    // The tail lost to the 16-sample grid. With 32768 bytes and a ratio of 3, 10922 samples round
    // down to 10912, which fill 32736 bytes and leave 32.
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
    // Multiplied in 64 bits before the division, so large volumes don't wrap and rounding happens
    // once: three free 512-byte clusters count as 1 KB, not 0.
    unsigned long long bytes = (unsigned long long)fat->FreeClusterCount(n != 0) * BytesPerCluster();
    return (unsigned long)(bytes / 1024);
}

// ---------------------------------------------------------------------------
// Mount and unmount.

class FAT *Fat32Volume::NewFAT(int check)
{
    // Kept in the member as well as passed to the table, so a call for a check table also changes
    // what FaultTolerantFlag reports.
    faultTolerant = IsAudioVolume() && check == 0;
    if (bootSector && bootSector->IsValid()) {
        // Either tag may stand anywhere in the label's first 30 characters. A valid boot sector
        // without one turns fault tolerance off, even on an audio volume.
        std::string label = bootSector->VolumeLabel().substr(0, 30);
        if (label.find("!MORVA!") == std::string::npos && label.find("MORVA_BWAV") == std::string::npos)
            faultTolerant = 0;
    }
    // The class keyword is needed because the member function FAT() hides the type's name in this
    // scope.
    class FAT *table = nullptr;
    switch (bootSector ? bootSector->FATVersion() : -1) {
    case BootSector::kFAT12: table = new DOS12FAT(this, faultTolerant); break;
    case BootSector::kFAT16: table = new DOS16FAT(this, faultTolerant); break;
    case BootSector::kFAT32: table = new DOS32FAT(this, faultTolerant); break;
    default: return nullptr;
    }
    // A table object can exist without its memory, so it is tested before being handed out. The
    // pointer isn't stored in fat here; the caller takes charge of it.
    if (!table->IsAllocated()) {
        delete table;
        return nullptr;
    }
    return table;
}

// ---------------------------------------------------------------------------
// Cluster and sector I/O.

err::Code Fat32Volume::CheckCluster(unsigned long cluster, const char *what) const
{
    if (!fat || !bootSector)
        return err::NoVolume;
    // With NumClusters at 1000, clusters 2 to 999 pass; 0, 1 and 1000 are refused. Entries 0 and 1
    // are the table's own marks, not data.
    if (cluster < 2 || cluster >= fat->NumClusters()) {
        if (FILESYS_DebugFlag)
            RTXDebug::Printf("%s( %08lxH ) INVALID CLUSTER\n", what, cluster);
        return err::InvalidCluster;
    }
    return err::NoError;
}

// Uses bootSector unchecked, so call it only after CheckCluster has succeeded. A 65536-byte
// cluster of 512-byte sectors gives 128.
unsigned long Fat32Volume::ClusterSectors() const { return BytesPerCluster() / bootSector->BytesPerSector(); }

err::Code Fat32Volume::ReadCluster(void *buffer, unsigned long cluster)
{
    err::Code rc = CheckCluster(cluster, "ReadCluster");
    if (rc != 0)
        return rc;
    // Transfers a full metacluster, so the buffer must hold BytesPerCluster() bytes.
    return ReadSectors(buffer, (unsigned long)bootSector->MapCluster(cluster), (unsigned int)ClusterSectors());
}

err::Code Fat32Volume::WriteCluster(const void *buffer, unsigned long cluster) const
{
    err::Code rc = CheckCluster(cluster, "WriteCluster");
    if (rc != 0)
        return rc;
    return WriteSectors(buffer, (unsigned long)bootSector->MapCluster(cluster), (unsigned int)ClusterSectors());
}

// Only the first cluster is checked. The length is in sectors and goes on over consecutive
// sectors, so the caller must keep the run within clusters it owns.
err::Code Fat32Volume::WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const
{
    err::Code rc = CheckCluster(first, "WriteCluster");
    if (rc != 0)
        return rc;
    return WriteSectors(buffer, (unsigned long)bootSector->MapCluster(first), (unsigned int)sectors);
}

err::Code Fat32Volume::ReadSectors(void *buffer, unsigned long sector, unsigned int count)
{
    if (!device)
        return err::NoSCSIDevice;
    if (!bootSector)
        return err::NoVolume;
    return device->ReadSectors(buffer, sector, bootSector->BytesPerSector(), int(count));
}

err::Code Fat32Volume::ReadSectors(void *buffer, unsigned long cluster, unsigned long offset, unsigned int count)
{
    err::Code rc = CheckCluster(cluster, "ReadSectors");
    if (rc != 0)
        return rc;
    // The offset counts sectors from the cluster's start and isn't compared with ClusterSectors();
    // a larger one reaches into the following clusters.
    return ReadSectors(buffer, (unsigned long)bootSector->MapCluster(cluster) + offset, count);
}

err::Code Fat32Volume::WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const
{
    if (!device)
        return err::NoSCSIDevice;
    if (!bootSector)
        return err::NoVolume;
    return device->WriteSectors(buffer, sector, bootSector->BytesPerSector(), int(count));
}

// The sector size argument is ignored in favour of the boot sector's own.
err::Code Fat32Volume::ZeroSectors(unsigned long sector, unsigned long count, unsigned short) const
{
    if (!device)
        return err::NoSCSIDevice;
    if (!bootSector)
        return err::NoVolume;
    return device->ZeroSectors(sector, bootSector->BytesPerSector(), count);
}

err::Code Fat32Volume::WriteSectors(const void *buffer, unsigned long cluster, unsigned long offset,
                                    unsigned long count) const
{
    err::Code rc = CheckCluster(cluster, "WriteSectors");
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

err::Code Fat32Volume::ReclaimReservedClusters(int writeBack)
{
    if (!fat)
        return err::NoVolume;
    // Passes true where the unlock in LockFreeClusters passes false. With writeBack 0 no table
    // update is started and the result is NoError.
    fat->ResetFreeClusters(true);
    return writeBack ? fat->Update() : err::NoError;
}

// A real lock that every allocator honours; unlocking recounts and refills.
void Fat32Volume::LockFreeClusters(int lock)
{
    if (!fat)
        return;
    // The lock is released before the recount, so the refill runs with allocation allowed again.
    fat->LockAllocation(lock != 0);
    if (!lock)
        fat->ResetFreeClusters(false);
}

bool Fat32Volume::IsBadCluster(unsigned long cluster)
{
    // The range test must come first, as it keeps NextCluster from being asked about an entry
    // beyond the table. A number out of range answers false, the same as a good cluster.
    return fat && cluster < fat->NumClusters() && fat->IsBad(fat->NextCluster(uint32_t(cluster)));
}

unsigned long Fat32Volume::BadClusterCount() { return fat ? fat->BadClusterCount() : 0; }
