/*
 * Builds FAT disk images for the volume tests along two paths and lets outside tools inspect them.
 * On the foreign path a sparse file is partitioned and formatted by shell tools. On the native
 * path a partition sector and boot sector are filled in memory and written to a device, then
 * handed to a test volume that writes an empty table and mounts the result. Both paths put the
 * volume at sector 32, the offset the mtools helper also relies on.
 */
#include "filelib/NativeImage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "rtx/RTXTime.h"

namespace nativetest {

std::string Run(const std::string &command, int *status)
{
    std::string out;
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int rc = ::pclose(p);
    // A child that did not exit normally gives -1, the same value as a failed popen, so callers
    // testing for 0 cover both.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string Script(const std::string &name) { return std::string(MORVA_SOURCE_DIR) + "/tests/filelib/scripts/" + name; }

// A failed ASSERT returns from this helper alone; the calling function carries on unless it checks
// for fatal failures itself.
void MakeSparse(const std::string &path, uint64_t bytes)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    // Extending by truncation writes no data, so large disks cost little host space and read back
    // as zeros.
    ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

void ExtractPartition(const std::string &disk, const std::string &part, uint64_t startSector)
{
    int status = 0;
    std::string out = Run("/usr/bin/python3 " + Script("partition_image.py") + " " + disk + " " + part + " " +
                              std::to_string(startSector),
                          &status);
    ASSERT_EQ(status, 0) << out;
}

void MakeForeignImage(const std::string &path, int fatBits, uint64_t megabytes, const std::string &extra)
{
    uint64_t sectors = megabytes * 2048;
    MakeSparse(path, sectors * 512);
    const char *type = fatBits == 12 ? "1" : fatBits == 16 ? "6" : "c";
    int status = 0;
    // mkfs.fat takes its offset in sectors but its size in 1024-byte blocks, hence the halving: 64
    // megabytes are 131072 sectors, leaving (131072 - 32) / 2 = 65520 blocks.
    std::string out = Run("echo 'start=32, type=" + std::string(type) + ", bootable' | sfdisk -q " + path +
                              " && mkfs.fat -F " + std::to_string(fatBits) + " " + extra + " --offset 32 " + path +
                              " " + std::to_string((sectors - 32) / 2),
                          &status);
    ASSERT_EQ(status, 0) << out;
}

std::string Mtools(const std::string &tool, const std::string &image, const std::string &args, int *status)
{
    // The suffix after @@ is a byte offset: 32 sectors of 512 bytes are 16384.
    return Run("MTOOLS_SKIP_CHECK=1 " + tool + " -i " + image + "@@16384 " + args, status);
}

::FAT *TestVolume::InitializeTable(std::unique_ptr<::BootSector> bs, bool audio)
{
    (void)Unmount(1);
    IsAudio(audio);
    bootSector = bs.release();
    ::FAT *table = NewFAT(0);
    if (!table)
        return nullptr;
    table->Initialize();
    EXPECT_EQ(table->Write(), 0);
    // This table serves only to write the empty one; the pointer returned below comes from the
    // volume after mounting.
    delete table;
    // Read back as a mount does.
    (void)Unmount(1);
    EXPECT_EQ(Mount(0), 0);
    return GetFAT();
}

std::unique_ptr<BootSector> FormatLikeFormatter(SDevice *device, const FormatSpec &spec)
{
    const uint16_t heads = 64, perTrack = 32;
    const uint32_t hidden = 32;
    // The requested cluster size counts only with interchange off and metaClusters at most 1; the
    // default spec has 4, so it gets 32768 whatever clusterBytes says.
    uint32_t clusterBytes = (spec.interchange || spec.metaClusters > 1) ? 32768 : spec.clusterBytes;
    std::unique_ptr<BootSector> bs(BootSector::Create(device, spec.kind, spec.sectorSize));
    if (!bs)
        return nullptr;
    uint16_t reserved = std::max<uint16_t>(bs->ReservedSectors(), 32);

    // The partition sector: one bootable entry from sector 32 to the last
    // whole cylinder.
    Partition *part = bs->Part();
    std::fill(part->DataBytes() + Partition::kTableOffset, part->DataBytes() + Partition::kTableOffset + 64, 0);
    bs->SectorsPerTrack(perTrack);
    bs->HeadCount(heads);
    uint64_t perCylinder = uint64_t(perTrack) * heads;
    // Rounds down to cylinders of 2048 sectors: 4613734 becomes 2252 * 2048 = 4612096. The device
    // needs at least one whole cylinder.
    uint64_t total = spec.sectors / perCylinder * perCylinder;
    PartitionEntry e = part->Table(0);
    e.BootFlag(PartitionEntry::kActive);
    e.SysType(spec.kind == BootSector::kFAT12 ? 0x01 : spec.kind == BootSector::kFAT32 ? 0x0C : 0x06);
    BootSector::CHS begin = bs->MapBIOSSector(hidden);
    e.BeginHead(uint8_t(begin.head));
    e.BeginCylSect(unsigned(begin.cylinder), begin.sector);
    BootSector::CHS end = bs->MapBIOSSector(total - 1);
    e.EndHead(uint8_t(std::min<unsigned>(end.head, 255)));
    // The entry has 10 bits for the cylinder and 6 for the sector, so larger disks saturate here;
    // the relative start and sector count below carry the real extent.
    e.EndCylSect(unsigned(std::min<uint64_t>(end.cylinder, 1023)), std::min<unsigned>(end.sector, 63));
    e.BeginRelSect(hidden);
    e.TotalSects(uint32_t(total - hidden));
    part->TableType(Partition::kExtTableType);
    part->OEMName("MORVA5.0");
    part->BootID(Partition::kBootID);

    // The boot sector.
    bs->ExtBootID(BootSector::kExtBootID);
    bs->BytesPerSector(spec.sectorSize);
    bs->SectorsPerCluster(clusterBytes / spec.sectorSize);
    bs->ReservedSectors(reserved);
    bs->FATCount(2);
    bs->RootDirEntries(512);
    bs->TotalSectors(0);
    bs->MediaDescriptor(0xF8);
    bs->SectorsPerFAT(1);
    bs->HiddenSectors(hidden);
    bs->TotalSectors(uint32_t(total - hidden));
    bs->DriveNumber(0x80);
    bs->VolumeLabel(spec.label);
    bs->MetaClusters(spec.metaClusters);
    bs->SetFATVersion(spec.kind, spec.audio);
    bs->VolumeNumber(uint32_t(RTXTime::GetDOSDateTime(nullptr)));
    bs->BootID(BootSector::kBootID);
    if (spec.interchange)
        bs->OEMName("MSWIN4.1");
    // Comes after the interchange name and replaces it when both apply; 4 gives VEDEZI04, filling
    // eight characters.
    if (spec.metaClusters > 1) {
        char name[16];
        std::snprintf(name, sizeof name, "VEDEZI%02u", unsigned(spec.metaClusters));
        bs->OEMName(name);
    }
    int rc = bs->Write(false);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? std::move(bs) : nullptr;
}

}  // namespace nativetest
