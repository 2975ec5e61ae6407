// The table's recovery copy: the on-disk image the recovery task mirrors
// into the disk's "fats" folder, and the messages that keep it current.
#include <cstdio>
#include <cstring>
#include <new>

#include "file/FileSystem.h"
#include "filelib/CFTManager.h"
#include "filelib/ChainCensus.h"
#include "filelib/FAT.h"
#include "filelib/RecoveryFiles.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"

FAT::~FAT()
{
    if (recoveryTable)
        recovery::Registry::Remove(this);
}

void FAT::SetUpRecovery()
{
    if (!CFTManager::RecordRecovery())
        return;
    const uint64_t bytes = (uint64_t(tableSectors) + 1) * sectorSize;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(bytes)]());
    if (!copy) {
        RTXDebug::Printf("FAT: Can't allocate recoveryTable [%04lxH sectors]\n", tableSectors + 1);
        return;
    }
    {
        CheckedLock hold(recoveryLock);
        recoveryDirty = DirtyMask(tableSectors);
    }
    std::string disk = recovery::DiskFolder(volume);
    if (!disk.empty()) {
        std::string fats = disk + "/" + recovery::kFats;
        // An old copy that stays only takes room: the new one is written.
        if (err::Code rc = theFileSystem->PruneRecoveryDirectory(fats.c_str(), 5))
            RTXDebug::Printf("Recovery: %s not pruned [%s]", fats.c_str(), ErrorText(rc));
        char name[160];
        std::snprintf(name, sizeof name, "VOL%02d_%s", volume->VolumeID(), recovery::Stamp().c_str());
        recoveryPath = recovery::NewFilePath(fats, name, ".FAT");
    }
    // Without a path every open of the file fails: the copy is kept in
    // memory and nothing reaches the system volume.
    recoveryTable = std::move(copy);
    recovery::Registry::Add(this);
}

void FAT::MessageSetNextCluster(uint32_t r)
{
    // Entries 0 and 1 are the table's own marks: Write and Update flip
    // entry 1 while they run and copy the settled sectors themselves.
    if (!recoveryTable || r < 2 || !volume)
        return;
    uint8_t *disk = DiskTable();
    uint32_t value;
    if (bits == 32) {
        if (uint64_t(r) >= realCapacity)
            return;
        value = le::Get32(disk + uint64_t(r) * 4);
    } else {
        value = Get(disk, realCapacity, r);
    }
    CFTManager::Post(CFTManager::CFT_SetNextCluster, uintptr_t(volume->DeviceID()), r, value);
}

void FAT::SetNextRecoveryCluster(unsigned long cluster, unsigned long value)
{
    if (!recoveryTable || cluster >= realCapacity)
        return;
    CheckedLock hold(recoveryLock);
    uint64_t byte;
    if (bits == 32) {
        byte = uint64_t(cluster) * 4;
        le::Put32(recoveryTable.get() + byte, uint32_t(value));
    } else {
        byte = bits == 12 ? uint64_t(cluster) * 3 / 2 : uint64_t(cluster) * 2;
        Put(recoveryTable.get(), realCapacity, uint32_t(cluster), uint32_t(value));
    }
    uint64_t sector = byte / sectorSize;
    if (sector < tableSectors)
        recoveryDirty.Set((unsigned long)sector);
    if (bits == 12 && byte % sectorSize == sectorSize - 1 && sector + 1 < tableSectors)
        recoveryDirty.Set((unsigned long)sector + 1);
}

void FAT::CopyToRecovery(bool whole)
{
    CheckedLock hold(recoveryLock);
    const uint8_t *disk = DiskTable();
    if (!disk || !recoveryTable)
        return;
    if (whole) {
        std::memcpy(recoveryTable.get(), disk, (size_t(tableSectors) + 1) * sectorSize);
        return;
    }
    // Added to what the recovery mask holds: sectors a failed tick left
    // unwritten stay marked.
    for (unsigned long s = 0; s < tableSectors; ++s) {
        if (!dirty.IsSet(s))
            continue;
        std::memcpy(recoveryTable.get() + size_t(s) * sectorSize, disk + size_t(s) * sectorSize, sectorSize);
        recoveryDirty.Set(s);
    }
}

err::Code FAT::WriteRecoveryFat()
{
    if (!recoveryTable)
        return err::NoError;
    CheckedLock hold(recoveryLock);
    return WriteRecoveryFatLocked();
}

err::Code FAT::WriteRecoveryFatLocked()
{
    recovery::File file;
    err::Code rc = file.Open(recoveryPath, 1);
    if (rc == 0)
        rc = file.WriteAt(0, recoveryTable.get(), size_t(tableSectors) * sectorSize);
    err::Code closed = file.Close();
    if (rc == 0)
        rc = closed;
    if (rc == 0)
        recoveryDirty.Reset();
    return rc;
}

int FAT::UpdateRecoveryFat()
{
    if (!volume || !recoveryTable || !CFTManager::RecordRecovery())
        return 0;
    CheckedLock hold(recoveryLock);
    if (!recoveryDirty.IsDirty())
        return 0;
    recovery::File file;
    int rc = file.Open(recoveryPath, 2);
    for (unsigned long s = 0; s < tableSectors && rc == 0;) {
        if (!recoveryDirty.IsSet(s)) {
            ++s;
            continue;
        }
        unsigned long e = s;
        while (e < tableSectors && recoveryDirty.IsSet(e))
            ++e;
        rc = file.WriteAt(uint64_t(s) * sectorSize, recoveryTable.get() + size_t(s) * sectorSize,
                          size_t(e - s) * sectorSize);
        s = e;
    }
    err::Code closed = file.Close();
    if (rc == 0 && closed == 0)
        recoveryDirty.Reset();
    return 1;
}

int FAT::RecoveryDirtyCount() const
{
    CheckedLock hold(recoveryLock);
    return recoveryDirty.IsDirty();
}
