// FileSystem: formatting, initialising and verifying volumes (partition
// table and boot sector of a new FAT volume, the drive's own format, the
// defect list and the surface verify).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/BootSector.h"
#include "filelib/Partition.h"
#include "hfs/HFS.h"
#include "hfs/HFSError.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTime.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "volume/FileImage.h"
#include "volume/FileVolume.h"
#include "volume/ProgressReporter.h"
#include "volume/VolumeKind.h"

namespace {

// One format template: the geometry a new volume starts from.
struct FormatTemplate {
    uint32_t cylinders;
    uint32_t heads;
    uint32_t sectorsPerTrack;
    uint8_t mediaDescriptor;
    uint16_t bytesPerSector;
    uint16_t sectorsPerCluster;
    uint32_t totalSectors;
    uint32_t rootEntries;
};

// 0-2 floppies, 3 recording and archive disks, 4 interchange disks. The
// table is never written: each initialisation fills its own copy.
constexpr FormatTemplate kTemplates[] = {
    {79, 2, 9, 0xF9, 512, 2, 1440, 112},        {79, 2, 18, 0xF0, 512, 2, 2880, 112},
    {81, 2, 21, 0xF0, 512, 2, 3444, 112},       {255, 64, 32, 0xF8, 512, 64, 2097152, 512},
    {255, 64, 32, 0xF8, 512, 64, 2097152, 512},
};
constexpr int kNumTemplates = int(sizeof kTemplates / sizeof kTemplates[0]);
constexpr uint32_t kHiddenSectors = 32;
constexpr unsigned long kMaxLoaderSectors = 511;
constexpr unsigned long kMaxClusters = 0x0FFFFFFF;
constexpr unsigned long kVerifyStep = 1024;
constexpr unsigned long kVerifyBlock = 128;

uint8_t SystemType(int kind)
{
    switch (kind) {
    case BootSector::kFAT12: return 0x01;
    case BootSector::kFAT32: return 0x0C;
    default: return 0x06;
    }
}

long long NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RealSleep(int ms) { RTXTask::Sleepus((long long)ms * 1000); }
FileSystem::PollSleep pollSleep = RealSleep;

// The partition sector: one bootable entry from sector 32 to the last whole
// cylinder. Cuts *sectors to whole cylinders.
void FillPartition(BootSector &bs, const FormatTemplate &t, int kind, uint64_t *sectors)
{
    Partition *part = bs.Part();
    std::fill(part->DataBytes() + Partition::kTableOffset, part->DataBytes() + Partition::kTableOffset + 64, 0);
    bs.SectorsPerTrack(uint16_t(t.sectorsPerTrack));
    bs.HeadCount(uint16_t(t.heads));
    uint64_t perCylinder = uint64_t(t.sectorsPerTrack) * t.heads;
    if (perCylinder)
        *sectors = *sectors / perCylinder * perCylinder;
    PartitionEntry e = part->Table(0);
    e.BootFlag(PartitionEntry::kActive);
    e.SysType(SystemType(kind));
    BootSector::CHS begin = bs.MapBIOSSector(kHiddenSectors);
    e.BeginHead(uint8_t(begin.head));
    e.BeginCylSect(unsigned(begin.cylinder), begin.sector);
    BootSector::CHS end = bs.MapBIOSSector(*sectors ? *sectors - 1 : 0);
    e.EndHead(uint8_t(std::min<unsigned>(end.head, 255)));
    e.EndCylSect(unsigned(std::min<uint64_t>(end.cylinder, 1023)), std::min<unsigned>(end.sector, 63));
    e.BeginRelSect(kHiddenSectors);
    e.TotalSects(uint32_t(*sectors > kHiddenSectors ? *sectors - kHiddenSectors : 0));
    part->TableType(Partition::kExtTableType);
    part->OEMName("MORVA5.0");
    part->BootID(Partition::kBootID);
}

// What one initialisation works out before it writes.
struct FormatPlan {
    FormatTemplate t;
    uint8_t drive = 0xF0;
    unsigned long sectorSize = 512;
    uint64_t sectors = 0;
    int kind = BootSector::kFAT32;
    unsigned long sectorsPerCluster = 0;
    err::Code pending = err::NoError;
};

}  // namespace

void FileSystem::FormatPollSleep(PollSleep sleep) { pollSleep = sleep ? sleep : RealSleep; }

err::Code FileSystem::InitializeVolume(int id, int format, int kind, int bytesPerCluster, const char *label,
                                       const char *systemPath, int reservedSectors, int interchange, int metaClusters)
{
    if (id < 0 || id >= kNumVolumes)
        return err::NoVolume;
    if (MorvaDirExplorer *browser = volumes.Explorer(id))
        browser->InitClear();
    FileVolume *old = volumes.At(id);
    char driveLabel[32] = "";
    if (old)
        std::snprintf(driveLabel, sizeof driveLabel, "%s", old->DriveLabel());
    if (kind == kHfsVolume || kind == kHfsPlusVolume)
        return InitializeForHFS(id);
    if (kind != kAudioVolume && kind != kFat32Volume) {
        RTXDebug::Printf("InitializeVolume: Can't initialize volume %d with fileSysType %d", id, kind);
        return err::FormatError;
    }
    FileVolume *v = ResetVolume(id, old ? old->DeviceID() : -1, -1, kind);
    if (!v)
        return err::NoMemory;
    v->DriveLabel(driveLabel);
    return InitializeForFAT32(id, kind == kFat32Volume ? kFormatInterchange : format, bytesPerCluster, label,
                              systemPath, reservedSectors, interchange, metaClusters);
}

err::Code FileSystem::InitializeForHFS(int id)
{
    FileVolume *old = volumes.At(id);
    const int device = old ? old->DeviceID() : -1;
    if (device < 0 || !Device(unsigned(device)))
        return err::NoVolume;
    // The engine is given the volume's device, never the volume id: the
    // two are numbered apart, and a format must not reach another disk.
    RTXSemaphoreBlock hold(SyncSem());
    if (old->IsMounted())
        (void)old->Unmount(1);  // its contents are about to go; a failed write-back changes nothing
    if (hfs_format("", 0, 0, "MAC_HFS", 0, nullptr, device) != 0) {
        RTXDebug::Printf("InitializeVolume: HFS format of volume %d failed: %s", id, hfs_error ? hfs_error : "");
        return err::FormatError;
    }
    // The slot becomes the HFS volume now on the disk.
    (void)ResetVolume(id, device, -1, kHfsVolume);
    return err::NoError;
}

namespace {

// Steps 2-7 of an initialisation: template, device size, FAT kind, cluster
// size and the cut to the clusters a cluster id can address.
err::Code PlanFormat(FileSystem &fs, int id, SDevice *d, int format, int bytesPerCluster, int interchange,
                     int metaClusters, FormatPlan *p)
{
    int entry = format & 0xFF;
    if (entry >= kNumTemplates)
        return err::FormatError;
    p->t = kTemplates[entry];
    bool floppy = FileSystem::IsFloppy(id);
    if (entry > 2 && !floppy) {
        p->t.heads = 64;
        p->t.sectorsPerTrack = 32;
        p->drive = 0x80;
        int cylinders = 0, heads = 0, perTrack = 0;
        unsigned char bios = p->drive;
        if (d->GetBIOSParameters(&cylinders, &heads, &perTrack, &bios) == 0 && heads > 0 && perTrack > 0) {
            p->t.cylinders = uint32_t(cylinders);
            p->t.heads = uint32_t(std::min(heads, 255));
            p->t.sectorsPerTrack = uint32_t(std::min(perTrack, 63));
        }
        p->drive = bios;
        RTXDebug::Printf("BIOS drive ID: 0x%02x\n", unsigned(p->drive));
        unsigned long count = 0, size = 0;
        int type = 0, tagged = 0;
        p->pending = d->CheckDrive(&count, &size, &type, &tagged);
        p->sectors = std::min<uint64_t>(count, UINT32_MAX);
        p->sectorSize = size;
    } else {
        p->sectors = p->t.totalSectors;
    }
    RTXDebug::Printf("Size = %llu (%lu sectors, %lu bytes/sector)\n", (unsigned long long)(p->sectors * p->sectorSize),
                     (unsigned long)p->sectors, p->sectorSize);
    if (p->sectorSize == 0) {
        RTXDebug::Printf("Init Error: Sector Size is zero!");
        return p->pending ? p->pending : err::SectorSize;
    }
    if (p->sectorSize != 512)
        RTXDebug::Printf("Init Warning: Sector Size = %d", int(p->sectorSize));
    int forced = (format >> 8) & 0xFF;
    if (forced == 0x01 || forced == 0x02 || forced == 0x04)
        p->kind = forced == 0x01 ? BootSector::kFAT12 : forced == 0x02 ? BootSector::kFAT16 : BootSector::kFAT32;
    else if (floppy)
        p->kind = BootSector::kFAT12;
    else if (interchange || metaClusters > 1)
        p->kind = BootSector::kFAT32;
    else
        p->kind = BootSector::DesiredFATVersion(p->sectors);
    unsigned long clusterBytes =
        (interchange || metaClusters > 1) ? 32768ul : (unsigned long)std::max(bytesPerCluster, 0);
    p->sectorsPerCluster = clusterBytes / p->sectorSize;
    RTXDebug::Printf("SectorsPerCluster: %d", int(p->sectorsPerCluster));
    // The boot sector keeps the count in one byte (0 standing for 256).
    if (p->sectorsPerCluster == 0 || p->sectorsPerCluster > 256 ||
        (p->sectorsPerCluster & (p->sectorsPerCluster - 1)) != 0)
        return err::FormatError;
    if (p->sectors / p->sectorsPerCluster > kMaxClusters) {
        RTXDebug::Printf("***INIT: DISK IS TOO BIG: %08xh CLUSTERS!", unsigned(p->sectors / p->sectorsPerCluster));
        RTXDebug::Printf("***      LIMITING TO %08xh CLUSTERS", unsigned(kMaxClusters));
        p->sectors = uint64_t(kMaxClusters) * p->sectorsPerCluster;
    }
    (void)fs;  // the plan reads the device only
    return err::NoError;
}

// The reserved sectors: the boot sector's default, room for the boot
// loader of the system folder, at least 32 and at least what was asked.
uint16_t ReservedSectors(FileSystem &fs, const BootSector &bs, const char *systemPath, int asked)
{
    unsigned long reserved = bs.ReservedSectors();
    if (systemPath) {
        char path[FileSystem::kNameSize];
        std::snprintf(path, sizeof path, "%s\\%s", systemPath, FileImage::Fname(0));
        long long size = fs.FileSize(path);
        if (size >= 0)
            reserved = std::max<unsigned long>(reserved, (unsigned long)((size + 511) / 512) + 12);
        else
            RTXDebug::Printf("SysInit: Can't find boot loader [%s]\n", path);
    }
    reserved = std::max<unsigned long>(reserved, 32);
    reserved = std::max<unsigned long>(reserved, (unsigned long)std::max(asked, 0));
    // A loader too large for the area is refused by the transfer later.
    return uint16_t(std::min<unsigned long>(reserved, kMaxLoaderSectors));
}

}  // namespace

namespace {

// What a new boot sector is laid out from besides the plan.
struct LayoutArgs {
    uint16_t reserved = 32;
    bool floppy = false;
    bool audio = false;
    int metaClusters = 1;
    const char *label = nullptr;
};

// Fills the partition entry and the boot sector for the plan's size, kind
// and cluster size; it may be laid out again with another cluster size.
void LayOut(BootSector &bs, FormatPlan &p, const LayoutArgs &a)
{
    uint32_t hidden = a.floppy ? 0 : kHiddenSectors;
    if (!a.floppy)
        FillPartition(bs, p.t, p.kind, &p.sectors);
    bs.ExtBootID(BootSector::kExtBootID);
    bs.BytesPerSector(uint16_t(p.sectorSize));
    bs.SectorsPerCluster(uint32_t(p.sectorsPerCluster));
    bs.ReservedSectors(a.reserved);
    bs.FATCount(2);
    bs.RootDirEntries(p.t.rootEntries);
    bs.TotalSectors(0);
    bs.MediaDescriptor(p.t.mediaDescriptor);
    bs.SectorsPerFAT(1);
    bs.SectorsPerTrack(uint16_t(p.t.sectorsPerTrack));
    bs.HeadCount(uint16_t(p.t.heads));
    bs.HiddenSectors(hidden);
    bs.TotalSectors(uint32_t(p.sectors > hidden ? p.sectors - hidden : 0));
    bs.DriveNumber(p.drive);
    bs.VolumeLabel(a.label ? a.label : "");
    bs.MetaClusters(uint32_t(std::max(a.metaClusters, 1)));
    bs.SetFATVersion(p.kind, a.audio);
}

uint64_t DataClusters(const BootSector &bs)
{
    const uint64_t n = bs.NumClusters();
    return n > 2 ? n - 2 : 0;
}

// The fewest data clusters of a table kind: every reader tells FAT12, FAT16
// and FAT32 apart by the cluster count alone, whatever the boot sector says.
uint32_t MinClusters(int kind)
{
    switch (kind) {
    case BootSector::kFAT32: return BootSector::kFAT32MinClusters;
    case BootSector::kFAT16: return BootSector::kFAT16MinClusters;
    default: return 0;
    }
}

// A FAT32 volume holds at least kFAT32MinClusters data clusters, a FAT16
// volume kFAT16MinClusters: other systems take one with fewer for the
// smaller kind and misread its table (a new FAT16 volume of 40 MB at 32 KiB
// clusters has 1,253, and fsck.fat, reading it as FAT12, finds a lost
// cluster in the table's first entries). Where the cluster size is free (no
// metaclusters, whose audio cluster fixes it) it is halved until the volume
// has them. A volume that still has too few is not made (err::FormatError,
// with a line saying the disk is too small, for FAT32 naming the smallest
// disk that takes it): a native volume with metaclusters below about 2 GB,
// any FAT32 volume below about 33 MB (too few clusters even of one sector),
// a FAT16 volume asked for on a disk of under about 2 MB. FAT12 volumes are
// laid out as planned.
err::Code LayOutValid(BootSector &bs, FormatPlan &p, const LayoutArgs &a, bool quiet)
{
    LayOut(bs, p, a);
    const uint32_t fewest = MinClusters(p.kind);
    if (DataClusters(bs) >= fewest)
        return err::NoError;
    const char *kindName = p.kind == BootSector::kFAT32 ? "FAT32" : "FAT16";
    const unsigned long asked = p.sectorsPerCluster;
    if (a.metaClusters <= 1) {
        while (DataClusters(bs) < fewest && p.sectorsPerCluster > 1) {
            p.sectorsPerCluster /= 2;
            LayOut(bs, p, a);
        }
        if (DataClusters(bs) >= fewest) {
            if (!quiet)
                RTXDebug::Printf("SectorsPerCluster: %d (%s needs %u clusters)", int(p.sectorsPerCluster), kindName,
                                 unsigned(fewest));
            return err::NoError;
        }
        p.sectorsPerCluster = asked;
        LayOut(bs, p, a);
    }
    if (p.kind != BootSector::kFAT32) {
        if (!quiet)
            RTXDebug::Printf("Init Error: %llu clusters, fewer than the %u of a %s volume: the disk is too small\n",
                             (unsigned long long)DataClusters(bs), unsigned(fewest), kindName);
        return err::FormatError;
    }
    if (!quiet) {
        // Without metaclusters the clusters could shrink to one sector.
        const uint64_t smallest =
            FileSystem::SmallestFAT32Disk(a.metaClusters > 1 ? 32768 : int(p.sectorSize), a.metaClusters);
        RTXDebug::Printf("Init Error: %llu clusters of %lu bytes, fewer than the %u of a FAT32 volume: the disk is "
                         "too small (the smallest disk for it is %llu MB)\n",
                         (unsigned long long)DataClusters(bs), (unsigned long)(p.sectorsPerCluster * p.sectorSize),
                         unsigned(BootSector::kFAT32MinClusters), (unsigned long long)(smallest / 2048));
    }
    return err::FormatError;
}

}  // namespace

uint64_t FileSystem::SmallestFAT32Disk(int bytesPerCluster, int metaClusters)
{
    // The disk template's geometry on a device without BIOS parameters (a
    // disk image): cylinders of 64 heads of 32 sectors, one MiB.
    constexpr uint64_t kCylinder = 64 * 32;
    std::unique_ptr<BootSector> bs(BootSector::Create(nullptr, BootSector::kFAT32, 512));
    if (!bs || bytesPerCluster < 512)
        return 0;
    LayoutArgs a;
    a.reserved = uint16_t(std::max<unsigned long>(bs->ReservedSectors(), 32));
    a.audio = true;
    a.metaClusters = metaClusters;
    auto fits = [&](uint64_t cylinders) {
        FormatPlan p;
        p.t = kTemplates[kFormatDisk];
        p.t.heads = 64;
        p.t.sectorsPerTrack = 32;
        p.drive = 0x80;
        p.sectors = cylinders * kCylinder;
        p.kind = BootSector::kFAT32;
        p.sectorsPerCluster = (metaClusters > 1 ? 32768ul : (unsigned long)bytesPerCluster) / p.sectorSize;
        return LayOutValid(*bs, p, a, true) == err::NoError;
    };
    // Data clusters grow with the disk: the first size that fits.
    uint64_t lo = 1, hi = uint64_t(BootSector::kFAT32MinClusters) * 256 * 2 / kCylinder + 2;
    if (!fits(hi))
        return 0;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (fits(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo * kCylinder;
}

err::Code FileSystem::InitializeForFAT32(int id, int format, int bytesPerCluster, const char *label,
                                         const char *systemPath, int reservedSectors, int interchange, int metaClusters)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    FileVolume *v = Volume(id);
    if (!d || !v || d->IsWriteProtected())
        return err::WriteProtected;
    FormatPlan p;
    err::Code rc = PlanFormat(*this, id, d, format, bytesPerCluster, interchange, metaClusters, &p);
    if (rc != 0)
        return rc;
    std::unique_ptr<BootSector> bs(BootSector::Create(d, p.kind, (unsigned short)p.sectorSize));
    if (!bs)
        return err::NoMemory;
    LayoutArgs a;
    a.audio = v->IsAudioVolume() && reservedSectors >= 0;
    a.reserved = ReservedSectors(*this, *bs, systemPath, reservedSectors);
    a.floppy = IsFloppy(id);
    a.metaClusters = metaClusters;
    a.label = label;
    rc = LayOutValid(*bs, p, a, false);
    if (rc != 0)
        return rc;
    bs->VolumeNumber(uint32_t(RTXTime::GetDOSDateTime(nullptr)));
    bs->BootID(BootSector::kBootID);
    if (interchange)
        bs->OEMName("MSWIN4.1");
    if (metaClusters > 1) {
        char name[16];
        std::snprintf(name, sizeof name, "VEDEZI%02d", metaClusters % 100);
        bs->OEMName(name);
    }
    // FAT32 keeps a backup of its boot area at sector 6, where other
    // systems' checks look for it.
    if (p.kind == BootSector::kFAT32)
        bs->MakeBackup();
    rc = p.pending;
    if (rc == 0) {
        bool dvd = interchange && d->IsDVD() && d->IsWriteableDisk();
        rc = bs->Write(dvd);
        if (rc != 0 && d->AbortedCommand(rc))
            rc = bs->Write(dvd);
    }
    bs.reset();
    if (rc == 0)
        rc = v->Initialize(label ? label : "", (unsigned short)p.sectorSize);
    if (rc == 0 && systemPath)
        rc = v->TransferSystem(systemPath);
    return rc;
}

err::Code FileSystem::Format(int id, int format, int bytesPerCluster, const char *label, const char *systemPath,
                             ProgressReporter *reporter)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    if (!d || d->IsWriteProtected())
        return err::WriteProtected;
    if (reporter) {
        err::Code rc = reporter->ReportFormat(100, 2);
        if (rc != 0)
            return rc;
    }
    return InitializeForFAT32(id, format, bytesPerCluster, label, systemPath, 0, 0, 1);
}

err::Code FileSystem::FormatDVDDevice(int id, int wait, ProgressReporter *reporter)
{
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    err::Code rc;
    {
        RTXSemaphoreBlock hold(SyncSem());
        rc = d->Format(wait);
    }
    if (rc != 0 || !wait)
        return rc;
    if (reporter) {
        reporter->Reset();
        reporter->TotalBlocks(65536);
    }
    char name[256] = "";
    if (FileVolume *v = Volume(id))
        v->GetVolumeName(name);
    RTXDebug::Printf("Formatting %s: ...", name);
    long last = 0;
    long long lastTime = NowMicroseconds();
    bool reporting = reporter != nullptr;
    for (;;) {
        pollSleep(1000);
        int progress = d->GetFormatStatus();
        if (progress < 0)
            break;
        long long now = NowMicroseconds();
        if (reporting && progress >= last) {
            err::Code answer = reporter->Report((unsigned long)(progress - last), now - lastTime);
            if (answer != 0) {
                rc = answer;
                reporting = false;
            }
        }
        last = std::max<long>(last, progress);
        lastTime = now;
    }
    RTXDebug::Printf("Disk formatted.");
    return rc;
}

err::Code FileSystem::ReadVolumeDefects(int id, int *count, unsigned long **lbas)
{
    if (count)
        *count = 0;
    if (lbas)
        *lbas = nullptr;
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    ReadDefectsSCSI defects(0, 1, 0, kMaxDefects);
    err::Code rc = SCSI::Do(d->ID(), &defects);
    if (rc != 0)
        return rc;
    // The list length comes from the drive: never more than the buffer holds.
    const unsigned char *data = defects.DataBuffer();
    int n = data ? int(std::min<unsigned long>(Be16(data + 2) / 4, kMaxDefects)) : 0;
    auto *list = new (std::nothrow) unsigned long[size_t(n) + 1]();
    if (!list)
        return err::NoMemory;
    for (int i = 0; i < n; ++i)
        list[i] = defects.LogicalDefect(i);
    if (count)
        *count = n;
    if (lbas)
        *lbas = list;
    else
        delete[] list;
    return err::NoError;
}

namespace {

bool IsMediumError(int rc, const SCSICommand &c)
{
    return rc == err::SCSICheckCondition && c.SenseKey() == 0x03 && (c.SenseCode() & 0x10) != 0;
}

// Sends REASSIGN BLOCKS for one block address and logs the outcome.
void Reassign(unsigned int device, unsigned long lba)
{
    unsigned char list[8] = {0, 0, 0, 4};
    PutBe32(list + 4, lba);
    SCSICommand6 reassign(list, 0);
    reassign.Opcode(0x07);
    reassign.WriteCount(sizeof list);
    err::Code rc = SCSI::DoOnce(device, &reassign);
    if (rc == 0)
        RTXDebug::Printf("LBA=%08xH reassigned\n", unsigned(lba));
    else
        RTXDebug::Printf("Can't reassign LBA=%08xH RC=%02x[%s]\n", unsigned(lba), unsigned(rc), ErrorText(rc));
}

// Verifies the sectors of a block one by one, reassigning the bad ones.
void VerifySectors(unsigned int device, unsigned long first, unsigned long length, int *errors)
{
    for (unsigned long s = first; s < first + length; ++s) {
        SCSICommand10 verify(0x2F, s, 1);
        err::Code rc = SCSI::DoOnce(device, &verify);
        if (rc == 0)
            continue;
        ++*errors;
        if (IsMediumError(rc, verify)) {
            unsigned long lba = verify.SenseLBA();
            RTXDebug::Printf("%04x: Sector %08xH, LBA=%08xH is bad", unsigned(*errors), unsigned(s), unsigned(lba));
            Reassign(device, lba);
        } else {
            RTXDebug::Printf("%04x: Sector %08xH is bad: RC=%02x[%s] SENSE(K:%1x,C:%02x,Q:%02x,LBA:%08x)",
                             unsigned(*errors), unsigned(s), unsigned(rc), ErrorText(rc), unsigned(verify.SenseKey()),
                             unsigned(verify.SenseCode()), unsigned(verify.SenseQualifier()),
                             unsigned(verify.SenseLBA()));
        }
    }
}

void LogBadBlock(int errors, unsigned long first, int rc, const SCSICommand &c)
{
    RTXDebug::Printf("%04x: Cluster beginning at Sector %08xH is bad: RC=%02x[%s] SENSE(K:%1x,C:%02x,Q:%02x,LBA:%08x)",
                     unsigned(errors), unsigned(first), unsigned(rc), ErrorText(rc), unsigned(c.SenseKey()),
                     unsigned(c.SenseCode()), unsigned(c.SenseQualifier()), unsigned(c.SenseLBA()));
}

}  // namespace

void FileSystem::VerifyVolumeClusters(int id, unsigned long first, unsigned long end, unsigned long total, int *errors)
{
    int scratch = 0;
    if (!errors)
        errors = &scratch;
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return;
    for (unsigned long block = first; block < end && block < total; block += kVerifyBlock) {
        unsigned long length = block + kVerifyBlock > total ? total % kVerifyBlock : kVerifyBlock;
        // A block whose bad sector cannot be reassigned fails every pass:
        // after kMaxReverify sector passes it is counted as bad and left.
        for (int pass = 0;; ++pass) {
            SCSICommand10 verify(0x2F, block, (unsigned short)length);
            err::Code rc = SCSI::DoOnce(d->ID(), &verify);
            if (rc == 0)
                break;
            if (!IsMediumError(rc, verify) || pass == kMaxReverify) {
                ++*errors;
                LogBadBlock(*errors, block, rc, verify);
                break;
            }
            VerifySectors(d->ID(), block, length, errors);
            RTXDebug::Printf("Reverifying cluster beginning at %08xH\n", unsigned(block));
        }
    }
}

err::Code FileSystem::VerifyDevice(int id, ProgressReporter *reporter)
{
    unsigned long count = 0, size = 0;
    err::Code rc = GetDeviceSize(id, &count, &size, nullptr);
    if (rc != 0)
        return rc;
    if (reporter) {
        reporter->Reset();
        reporter->TotalBlocks(count);
    }
    char name[256] = "";
    if (FileVolume *v = Volume(id))
        v->GetVolumeName(name);
    RTXDebug::Printf("Verifying %s: ...", name);
    int errors = 0;
    unsigned long done = 0;
    while (done < count) {
        if (reporter && reporter->IsCancelling()) {
            RTXDebug::Printf("Verify cancel request detected");
            rc = err::UserCancelled;
            break;
        }
        unsigned long end = std::min(done + kVerifyStep, count);
        long long start = NowMicroseconds();
        VerifyVolumeClusters(id, done, end, count, &errors);
        if (reporter) {
            reporter->CurrentBlock(done);
            reporter->ErrorCount(errors);
            rc = reporter->Report(end - done, NowMicroseconds() - start);
        }
        done = end;
        if (rc != 0)
            break;
    }
    RTXDebug::Printf("Disk verified with %d errors in %08lxH sectors.", errors, done);
    return rc;
}
