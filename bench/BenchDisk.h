// The sparse disk image the native volume benches run on: a formatter-style
// FAT32 boot area (partition at sector 32, 32 KiB clusters, VEDEZInn OEM
// name) written to it and adopted by a volume that has not read its table.
// The folder and image go when the Disk does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"

namespace benchdisk {

class BenchVolume : public Fat32Volume {
public:
    BenchVolume() : Fat32Volume(0, 0) {}
    void Adopt(::BootSector *bs) { bootSector = bs; }
};

// Writes a formatter-style FAT32 partition and boot sector for a disk of
// `sectors` 512-byte sectors: 32 KiB clusters, audio alignment, the
// VEDEZInn OEM name when `meta` is above 1. Aborts when it cannot.
inline std::unique_ptr<BootSector> WriteBootArea(SDevice *device, uint64_t sectors, uint32_t meta)
{
    std::unique_ptr<BootSector> bs(BootSector::Create(device, BootSector::kFAT32, 512));
    PartitionEntry e = bs->Part()->Table(0);
    e.BootFlag(PartitionEntry::kActive);
    e.SysType(0x0C);
    e.BeginRelSect(32);
    e.TotalSects(uint32_t(sectors - 32));
    bs->ExtBootID(BootSector::kExtBootID);
    bs->BytesPerSector(512);
    bs->SectorsPerCluster(64);
    bs->ReservedSectors(32);
    bs->MediaDescriptor(0xF8);
    bs->HiddenSectors(32);
    bs->TotalSectors(uint32_t(std::min<uint64_t>(sectors - 32, 0xFFFFFFFFu)));
    bs->FATCount(2);
    bs->MetaClusters(meta);
    bs->SetFATVersion(BootSector::kFAT32, true);
    bs->BootID(BootSector::kBootID);
    if (meta > 1) {
        char oem[24];
        std::snprintf(oem, sizeof oem, "VEDEZI%02u", unsigned(meta));
        bs->OEMName(oem);
    }
    if (bs->Write(false) != 0)
        std::abort();
    return bs;
}

// A sparse disk image with a formatter-style FAT32 boot area.
struct Disk {
    Disk(uint64_t bytes, uint32_t meta)
    {
        char tmpl[] = "/tmp/morva-fatbench-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/disk.img";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0)
            std::abort();
        ::close(fd);
        (void)FileSystem::Init();  // fails only without memory for the manager
        device = std::make_unique<DiskDevice>(0, path.c_str());
        device->Initialize();
        std::unique_ptr<BootSector> bs = WriteBootArea(device.get(), bytes / 512, meta);
        volume.DeviceID(0, device.get());
        volume.Adopt(bs.release());
    }
    ~Disk()
    {
        // The image goes with the folder: what the unmount could not write
        // back is of no interest.
        (void)volume.Unmount(1);
        std::filesystem::remove_all(dir);
    }
    std::string dir, path;
    std::unique_ptr<DiskDevice> device;
    BenchVolume volume;
};

}  // namespace benchdisk
