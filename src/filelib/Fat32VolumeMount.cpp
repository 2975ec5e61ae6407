// Fat32Volume: mount, format, unmount, write-back and the folder cache.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/ChainCensus.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "filelib/Fault.h"
#include "filelib/Partition.h"
#include "filelib/RecoveryFiles.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "settings/RecordFileSize.h"

namespace {

// A boot sector whose geometry no volume can have is refused before
// anything of the volume is read or written: a cluster size that is not a
// power of two (a raw 0 reads as 256), more clusters than the tables hold,
// tables or a volume ending past the volume or the device, a partition
// entry ending past the device. *why names the refusal.
bool GeometryFits(const BootSector &bs, SDevice *device, const char **why)
{
    auto refuse = [why](const char *reason) {
        RTXDebug::Printf("Volume(FAT32) Mount: impossible geometry: %s\n", reason);
        *why = reason;
        return false;
    };
    uint32_t perCluster = bs.SectorsPerCluster();
    if ((perCluster & (perCluster - 1)) != 0)
        return refuse("sectors per cluster not a power of two");
    int bits = bs.FATVersion() == BootSector::kFAT12 ? 12 : bs.FATVersion() == BootSector::kFAT16 ? 16 : 32;
    uint64_t entries = uint64_t(bs.SectorsPerFAT()) * bs.BytesPerSector() * 8 / uint64_t(bits);
    if (bs.NumClusters() > entries)
        return refuse("more clusters than the table holds");
    if (bs.FirstDataSector() > bs.VolumeEnd())
        return refuse("tables end past the volume");
    unsigned long blocks = 0, blockSize = 0;
    if (!device || device->GetDriveSize(&blocks, &blockSize) != 0 || blocks == 0)
        return true;  // a device that cannot tell its size
    if (bs.VolumeEnd() > blocks)
        return refuse("volume ends past the device (the disk is smaller than the volume)");
    if (Partition *part = bs.Part()) {
        PartitionEntry e = part->GetValidEntry(0);
        if (e && e.IsValid() && uint64_t(e.BeginRelSect()) + e.TotalSects() > blocks)
            return refuse("partition entry ends past the device (the disk is smaller than the volume)");
    }
    return true;
}

}  // namespace

err::Code Fat32Volume::ReadBootSector(unsigned long sectorSize, const char *context)
{
    class BootSector *bs = nullptr;
    err::Code rc = BootSector::Read(device, &bs, (unsigned short)sectorSize);
    // A boot sector read before the mount (ClosedForCFT) is replaced; one a
    // table still uses is left alone.
    if (bootSector && bootSector != bs && !fat)
        delete bootSector;
    bootSector = bs;
    if (rc == 0 && !bootSector->IsValid()) {
        if (context)
            RTXDebug::Printf("%s", context);
        rc = err::InvalidBoot;
    }
    const char *why = nullptr;
    if (rc == 0 && !GeometryFits(*bootSector, device, &why))
        rc = err::InvalidBoot;
    mountRefusal = why;
    return rc;
}

// ---------------------------------------------------------------------------
// Mount.

// The device steps of a mount: medium ready, drive checked (sector size,
// tagged commands), medium locked.
err::Code Fat32Volume::PrepareDevice(unsigned long *sectorSize, int *tagged)
{
    err::Code rc = device->GetMediaStatus(30000, nullptr);
    if (rc != 0) {
        if (rc != err::WaitingForTapeOrDisk)
            PrintError(rc, "Volume(FAT32) Mount: Error waiting for device");
        return rc;
    }
    unsigned long count = 0;
    int type = 0;
    rc = device->CheckDrive(&count, sectorSize, &type, tagged);
    if (rc != 0) {
        PrintError(rc, "Volume(FAT32) Mount: Error checking drive");
        return rc;
    }
    if (device->IsBurnableDisk()) {
        RTXDebug::Printf("Volume(FAT32): Skip mount of invalid DVD media on %c", driveLetter);
        return err::InvalidBoot;  // a burnable disc: refused before anything is read
    }
    removableFlag = device->RemovableFlag();
    int lockRc = device->Lock(1);
    if (lockRc != 0)
        PrintError(lockRc, "Volume(FAT32) Mount: Error locking disk");
    return err::NoError;
}

// The disk steps of a mount: boot sector, table, root folder.
err::Code Fat32Volume::ReadStructures(unsigned long sectorSize)
{
    err::Code rc = ReadBootSector(sectorSize, nullptr);
    if (rc == 0) {
        uint64_t clusters = bootSector->TotalSectors() / bootSector->SectorsPerCluster();
        if (clusters > ClusterID(0, ~0ul).RawCluster()) {
            RTXDebug::Printf("***MOUNT: DISK IS TOO BIG: %08xh CLUSTERS!", unsigned(clusters));
            FILESCSI_driveTooLargeFlag = 1;
        }
    }
    if (rc != 0) {
        PrintError(rc, "Volume(FAT32) Mount: Error reading boot sector");
        return rc;
    }
    fat = NewFAT(0);
    rc = fat ? fat->Read() : err::NoMemory;
    if (rc != 0) {
        PrintError(rc, "Volume(FAT32) Mount: Error reading FAT");
        return rc;
    }
    rootDir = new (std::nothrow) Directory(this, nullptr, nullptr, 0);
    rc = rootDir ? rootDir->Read() : err::NoMemory;
    if (rc != 0)
        PrintError(rc, "Volume(FAT32) Mount: Error reading root directory");
    return rc;
}

err::Code Fat32Volume::Mount(int remount)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    if (IsHostManaged()) {
        RTXDebug::Printf("Volume(FAT32): Skip mount of BeOS volume %c", driveLetter);
        return err::NoError;
    }
    unsigned long sectorSize = 512;
    int tagged = 0;
    if (remount) {
        // A remount starts from nothing: what the old mount held is let go
        // whatever its write-back said (Unmount logs what it drops).
        (void)Unmount(1);  // see above
        mountCount = 0;
    }
    err::Code rc = err::NoError;
    if (mountCount == 0) {
        rc = device ? PrepareDevice(&sectorSize, &tagged) : err::NoVolume;
        if (rc == err::InvalidBoot)
            return rc;
        if (rc == 0)
            rc = ReadStructures(sectorSize);
    }
    // A size the device cannot tell stays unknown (-1); the mount does
    // not depend on it.
    (void)GetCapacity();  // see above
    if (rc != 0) {
        // The failed mount's status is the one to report.
        (void)Unmount(1);  // see above
        return rc;
    }
    ++mountCount;
    if (volumeID <= 35 && device) {
        unsigned long count = 0;
        int type = 0;
        (void)device->CheckDrive(&count, &sectorSize, &type, &tagged);  // an unknown drive keeps the defaults
        if (err::Code p = device->SetDriveParameters(BytesPerCluster(), sectorSize, 0, tagged, int(AudioMegaCount())))
            RTXDebug::Printf("Volume %c: drive parameters not set (error %d)", driveLetter, int(p));
    }
    // The record file size switch counts from this mount on; a volume
    // mounted before keeps its size until it is mounted again.
    maxFileSize = recordfilesize::MaxFileSize();
    return err::NoError;
}

// ---------------------------------------------------------------------------
// Format.

err::Code Fat32Volume::Initialize(const char *label, unsigned short sectorSize)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    // Formatting replaces whatever was mounted; its write-back is moot.
    (void)Unmount(1);  // see above
    if (device) {
        removableFlag = device->RemovableFlag();
        int lockRc = device->Lock(1);
        if (lockRc != 0)
            PrintError(lockRc, "Volume(FAT32) Init: Error locking disk");
    }
    err::Code rc = ReadBootSector(sectorSize, "Volume(FAT32) Init: Failed due to invalid boot sector!\n");
    // A new FAT32 volume keeps a backup of its boot sector at sector 6,
    // where other systems' checks look for it.
    if (rc == 0 && bootSector->BackupBootSector() == BootSector::kNoSector && bootSector->MakeBackup())
        rc = bootSector->Write(false);
    // The emptied table holds no root chain: a root cluster the boot sector
    // still names from an earlier file system would stay free in it and be
    // handed to the next file. The new root takes its chain afresh and
    // names it in the boot sector.
    if (rc == 0 && !bootSector->RootDirFixedFlag())
        bootSector->RootDirCluster(0);
    if (rc == 0) {
        fat = NewFAT(0);
        if (!fat)
            rc = err::NoMemory;
    }
    if (rc == 0) {
        fat->Initialize();
        if (FILESCSI_defectsFlag)
            MarkDefects();
        rc = fat->Write();
    }
    if (rc == 0) {
        rootDir = new (std::nothrow) Directory(this, nullptr, nullptr, 0);
        if (!rootDir) {
            RTXDebug::Printf("Can't allocate new root dir\n");
            rc = err::NoMemory;
        }
    }
    if (rc == 0) {
        rc = rootDir->Initialize(0, 0);
        const char *text = label ? label : "";
        DirEntry *labelEntry = nullptr;
        if (rc == 0) {
            if (std::strlen(text) <= 8) {
                labelEntry = rootDir->CreateEntry(text, DirEntry::kVolume);
            } else {
                char name[9] = {};
                std::memcpy(name, text, 8);
                labelEntry = rootDir->CreateEntry(name, text + 8, DirEntry::kVolume, 0);
            }
            if (!labelEntry) {
                RTXDebug::Printf("Can't create volume label\n");
                rc = err::NoMemory;
            }
        }
        if (rc == 0)
            rc = rootDir->Write();
    }
    if (rc == 0)
        rc = fat->Update();
    if (rc != 0) {
        // The failure above is the status to report.
        (void)Unmount(1);  // see above
        return rc;
    }
    mountCount = 1;
    return err::NoError;
}

// Marks the clusters of the drive's defect list as bad in the new table. A
// list that cannot be read leaves the table without marks.
void Fat32Volume::MarkDefects()
{
    int count = 0;
    unsigned long *lbas = nullptr;
    if (!theFileSystem || theFileSystem->ReadVolumeDefects(volumeID, &count, &lbas) != 0)
        return;
    RTXDebug::Printf("Drive %c: %04xH primary+grown defects found\n", driveLetter, unsigned(count));
    uint64_t firstData = bootSector->FirstDataSector();
    uint32_t perCluster = bootSector->SectorsPerCluster();
    for (int i = 0; i < count; ++i) {
        unsigned long b = lbas[i];
        if (b < firstData) {
            RTXDebug::Printf("%04xH: LBA=%08xH (system area)\n", unsigned(i), unsigned(b));
            continue;
        }
        uint32_t c = uint32_t(fat->LogicalCluster(b / perCluster));
        if (!fat->IsValidCluster(c)) {
            RTXDebug::Printf("%04xH: LBA=%08xH Cluster=%06xH (invalid cluster: suspect LBA?)\n", unsigned(i),
                             unsigned(b), unsigned(c));
        } else if (fat->IsBad(fat->NextCluster(c))) {
            RTXDebug::Printf("%04xH: LBA=%08xH Cluster=%06xH is already marked as bad\n", unsigned(i), unsigned(b),
                             unsigned(c));
        } else {
            RTXDebug::Printf("%04xH: LBA=%08xH Cluster=%06xH is marked as bad\n", unsigned(i), unsigned(b),
                             unsigned(c));
            fat->SetNextCluster(c, fat->BadValue());
            fat->SetPrevCluster(c, fat->BadValue());
        }
    }
    delete[] lbas;
    RTXDebug::Printf("Drive %c: %04xH clusters marked as bad\n", driveLetter, unsigned(fat->BadClusterCount()));
}

// ---------------------------------------------------------------------------
// The disk check.

err::Code Fat32Volume::CheckIntegrity(Fault *fault)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    // The check reads the disk afresh; the mounted state is dropped first.
    (void)Unmount(1);  // see above
    unsigned long sectorSize = 512;
    if (device) {
        unsigned long count = 0;
        int type = 0, tagged = 0;
        if (device->CheckDrive(&count, &sectorSize, &type, &tagged) != 0)
            sectorSize = 512;
    }
    class FAT *check = nullptr;
    err::Code rc = ReadBootSector(sectorSize, nullptr);
    if (rc == 0) {
        fat = NewFAT(0);
        rc = fat ? fat->Read() : err::NoMemory;
    }
    if (rc == 0) {
        check = NewFAT(1);
        rc = check ? check->Read() : err::NoMemory;
    }
    if (rc == 0) {
        rootDir = new (std::nothrow) Directory(this, nullptr, nullptr, 0);
        rc = rootDir ? rootDir->Read() : err::NoMemory;
    }
    if (rc == 0) {
        // A stray chain is kept as a found file in the root, when repairing.
        fat->SetStrayHandler([this](uint32_t first, uint32_t count, uint32_t number) {
            char name[16];
            std::snprintf(name, sizeof name, "FILE%04lx", (unsigned long)number);
            DirEntry *e = rootDir->CreateEntry(name, "CHK", 0, 0);
            if (!e)
                return false;
            e->Size(uint32_t(uint64_t(BytesPerCluster()) * count));
            fat->FirstCluster(e, first);
            rootDir->SetDirty(e);
            return true;
        });
        // A repair never cuts or frees what another entry still holds:
        // first count which chains hold each cluster.
        if (fault && fault->RepairFlag()) {
            ChainCensus *census = check->StartCensus();
            rc = rootDir->TakeCensus(census);
            if (rc == 0 && !bootSector->RootDirFixedFlag() && fat->IsValidCluster(bootSector->RootDirCluster()))
                census->Count(*fat, bootSector->RootDirCluster());
        }
    }
    if (rc == 0)
        rc = rootDir->CheckIntegrity(check, fault);
    if (rc == 0 && !bootSector->RootDirFixedFlag() && bootSector->RootDirCluster() != 0) {
        DirEntry scratch{};
        scratch.Pattern("~ROOT.DIR");
        check->FirstCluster(&scratch, bootSector->RootDirCluster());
        check->ConsumeChain(check->FirstCluster(&scratch), &scratch, fault, 0);
    }
    if (rc == 0)
        rc = fat->CheckIntegrity(check, fault);
    if (rc == 0 && fault && fault->RepairFlag()) {
        // Repairs end chains in clusters the table had free: count anew.
        fat->SetFreeClusterCount(0);
        rc = Update(1);
    }
    if (fat)
        fat->SetStrayHandler(nullptr);
    // The check's own status (rc, written back above) is the result.
    (void)Unmount(1);  // see above
    delete check;
    return rc;
}

// ---------------------------------------------------------------------------
// Unmount and write-back.

void Fat32Volume::WriteBackOnUnmount(int force)
{
    // The volume's own structures, whatever a derived kind calls mounted.
    if (!Fat32Volume::IsMounted() || !IsDirty())
        return;
    bool readOnly = IsReadOnly() || (device && device->IsWriteProtected());
    if (force || readOnly) {
        RTXDebug::Printf("Volume(FAT32) Unmount: unwritten changes on %c: dropped (%s)\n", driveLetter,
                         force ? "forced unmount" : "read-only volume");
        return;
    }
    int rc = Update(1);
    if (rc != 0)
        PrintError(rc, "Volume(FAT32) Unmount: Error writing back");
}

void Fat32Volume::Release()
{
    ++mountSerial;
    // What is still queued for the folders that go is never written.
    Directory::DropPendingHeaders(this);
    ResetCache();
    // The browser's own search stands in a folder that goes with the
    // volume: a later browse (after the next mount) starts from nothing
    // rather than from a freed folder.
    VolumeMatch().Dir(nullptr);
    currentEntry = nullptr;
    delete rootDir;
    rootDir = nullptr;
    delete fat;
    fat = nullptr;
    delete bootSector;
    bootSector = nullptr;
}

err::Code Fat32Volume::Unmount(int force)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    if (force)
        mountCount = 0;
    else if (mountCount > 0)
        --mountCount;
    if (mountCount == 0) {
        WriteBackOnUnmount(force);
        Release();
        if (removableFlag && device) {
            removableFlag = 0;
            (void)device->Unlock(ejectFlag, 1);  // the volume is gone either way
        }
        ejectFlag = 0;
    }
    return err::NoError;
}

err::Code Fat32Volume::Update(int arg)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    if (!rootDir)
        return err::NoError;
    // A read-only volume (write-protected, or another disk put in under
    // it) is never written.
    if (IsReadOnly() || (device && device->IsWriteProtected()))
        return err::WriteProtected;
    // Queued headers are linked into the table before it is written, so
    // the folder never reaches the disk ahead of the links it names.
    for (int i = 0; arg && i < cachedDirCount; ++i)
        if (cache[i] && cache[i]->HasRealEntries() && cache[i]->IsDirty())
            cache[i]->FlushPendingHeaders();
    err::Code rc = rootDir->Update(0);
    if (rc == 0 && fat)
        rc = fat->Update();
    if (rc == 0)
        rc = UpdateCache(arg);
    // Whatever the folders' update still changed in the table.
    if (rc == 0 && fat && fat->IsDirty())
        rc = fat->Update();
    return rc;
}

bool Fat32Volume::IsDirty() const
{
    // Only polled, so it never waits: a semaphore another task holds means
    // that task is changing the volume right now, which counts as dirty
    // (the write-back that follows takes the semaphore and waits its turn).
    RTXSemaphoreBlock lock(::FAT::TableLock(), -1);
    if (lock.NotLockedFlag() && ::FAT::TableLock())
        return !IsHostManaged();
    if (!Fat32Volume::IsMounted() || IsHostManaged())
        return false;
    return rootDir->IsDirty() || fat->IsDirty() || IsCacheDirty();
}

bool Fat32Volume::IsMounted() const
{
    if (IsHostManaged())
        return HostVolume::IsMounted();
    return bootSector && fat && rootDir;
}

void Fat32Volume::Dump() const
{
    RTXDebug::Printf("\nFILE VOLUME");
    RTXDebug::Printf("%-20s = %c:\n", "VolumeID", driveLetter);
    if (bootSector)
        bootSector->Dump();
    if (rootDir)
        rootDir->Dump();
    if (fat)
        fat->Dump(0, 0xFFFFFFFFu, nullptr, 1);
}

// ---------------------------------------------------------------------------
// The folder cache.

Directory *Fat32Volume::CachedDir(int slot) const
{
    RTXSemaphoreBlock cacheLock(::FAT::TableLock());
    return slot >= 0 && slot < cachedDirCount ? cache[slot] : nullptr;
}

void Fat32Volume::ResetCache()
{
    for (int i = 0; i < cachedDirCount; ++i) {
        delete cache[i];
        cache[i] = nullptr;
    }
    cachedDirCount = 0;
}

void Fat32Volume::MarkYoungest(int slot)
{
    if (slot <= 0 || slot >= cachedDirCount)
        return;
    Directory *d = cache[slot];
    for (int i = slot; i > 0; --i)
        cache[i] = cache[i - 1];
    cache[0] = d;
}

void Fat32Volume::FlushOldest()
{
    for (int i = cachedDirCount - 1; i >= 0; --i) {
        Directory *d = cache[i];
        if (d && !d->IsLocked() && !d->IsDirty()) {
            delete d;
            for (int k = i; k + 1 < cachedDirCount; ++k)
                cache[k] = cache[k + 1];
            cache[--cachedDirCount] = nullptr;
            return;
        }
    }
}

err::Code Fat32Volume::UncacheDir(unsigned long firstCluster)
{
    for (int i = 0; i < cachedDirCount; ++i) {
        Directory *d = cache[i];
        if (d && d->FirstCluster() == firstCluster) {
            if (d->IsLocked() || d->IsDirty())
                return err::DirectoryNotEmpty;
            delete d;
            for (int k = i; k + 1 < cachedDirCount; ++k)
                cache[k] = cache[k + 1];
            cache[--cachedDirCount] = nullptr;
            return err::NoError;
        }
    }
    return err::DirectoryNotFound;
}

err::Code Fat32Volume::GetDir(Directory **out, DirEntry *entry, Directory *parent)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    if (!out)
        return err::NoMemory;
    *out = nullptr;
    if (!IsMounted())
        return err::NoVolume;
    if (!entry) {
        *out = rootDir;
        return err::NoError;
    }
    uint32_t first = fat->FirstCluster(entry);
    // A folder entry without a cluster names no folder on disk, and the
    // cache tells folders apart by their first cluster.
    if (first == 0)
        return err::DirectoryNotFound;
    for (int i = 0; i < cachedDirCount; ++i) {
        if (cache[i] && cache[i]->FirstCluster() == first) {
            MarkYoungest(i);
            *out = cache[0];
            return err::NoError;
        }
    }
    if (cachedDirCount >= kCacheSize)
        FlushOldest();
    if (cachedDirCount > kCacheSize - 1)
        return err::TooManyDirectories;
    Directory *d = new (std::nothrow) Directory(this, entry, parent, 0);
    if (!d)
        return err::NoMemory;
    err::Code rc = d->Read();
    if (rc != 0) {
        delete d;
        return rc;
    }
    cache[cachedDirCount++] = d;
    MarkYoungest(cachedDirCount - 1);
    *out = cache[0];
    return err::NoError;
}

err::Code Fat32Volume::CheckCache(int arg)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    if (!IsMounted() || !IsAudioVolume())
        return err::NoError;
    err::Code rc = device ? device->GetMediaStatus(0, nullptr) : err::NoError;
    if (rc != 0)
        return rc;
    rc = rootDir->CheckHotSwap(0);
    for (int i = 0; rc == 0 && i < cachedDirCount; ++i)
        rc = cache[i] ? cache[i]->CheckHotSwap(arg) : err::NoError;
    return rc;
}

err::Code Fat32Volume::UpdateCache(int arg)
{
    for (int i = 0; i < cachedDirCount; ++i) {
        if (!cache[i])
            return err::DirectoryNotFound;
        err::Code rc = cache[i]->Update(arg);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

bool Fat32Volume::IsCacheDirty() const
{
    for (int i = 0; i < cachedDirCount; ++i)
        if (cache[i] && cache[i]->IsDirty())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// The open-for-recording mark.

namespace {

std::mutex identifierLock;
std::string unitIdentifier;

}  // namespace

void Fat32Volume::UnitIdentifier(const char *text)
{
    std::lock_guard<std::mutex> hold(identifierLock);
    unitIdentifier = text ? std::string(text, strnlen(text, 32)) : std::string();
}

std::string Fat32Volume::UnitIdentifier()
{
    std::lock_guard<std::mutex> hold(identifierLock);
    return unitIdentifier;
}

void Fat32Volume::OpenForCFT()
{
    if (!bootSector)
        return;
    std::string mark = UnitIdentifier();
    if (mark.empty())
        mark = kDefaultOpenMark;
    if (err::Code rc = bootSector->UnitSerialNumber(mark.c_str()))
        RTXDebug::Printf("CFT: open flag not written [%s]", ErrorText(rc));
}

void Fat32Volume::CloseForCFT()
{
    if (!bootSector)
        return;
    if (err::Code rc = bootSector->UnitSerialNumber(""))
        RTXDebug::Printf("CFT: open flag not cleared [%s]", ErrorText(rc));
}

bool Fat32Volume::ClosedForCFT(char *mark)
{
    if (mark)
        mark[0] = 0;
    if (!bootSector) {
        if (!device || ReadBootSector(512, nullptr) != 0 || !bootSector)
            return true;
    }
    std::string text = bootSector->UnitSerialNumber();
    if (mark)
        std::snprintf(mark, 33, "%s", text.c_str());
    return text.empty() || text.compare(0, 2, "Kq") != 0;
}

err::Code Fat32Volume::UpdateRecoveryDirs()
{
    std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
    err::Code result = err::NoError;
    for (Directory *d : recovery::Registry::FoldersOf(this)) {
        err::Code rc = d->UpdateRecoveryDir();
        if (result == 0)
            result = rc;
    }
    return result;
}

void Fat32Volume::DeleteRecoveryDirFile()
{
    std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
    for (Directory *d : recovery::Registry::FoldersOf(this))
        if (d->AnAudioDir())
            (void)d->DeleteRecoveryDirFile();  // a file left behind is found stale at the next mount
}
