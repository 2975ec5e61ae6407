// Fat32Volume: the system transfer (partition code and boot loader laid
// into the boot area from the system files).
#include <cstdio>
#include <cstring>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/Fat32Volume.h"
#include "filelib/Partition.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileImage.h"

namespace {

constexpr int kLoader = 0;
constexpr int kPartitionCode = 1;
// Loader blocks beyond a reserved area of at least this many sectors are
// dropped; a smaller area refuses an oversized loader.
constexpr unsigned kMinTruncatableArea = 16;

bool EndsWithSignature(const unsigned char *block)
{
    return block && block[FileImage::kBlockSize - 2] == 0x55 && block[FileImage::kBlockSize - 1] == 0xAA;
}

// A system image is either empty (skipped) or well formed: the partition
// code one sector, each image's first sector ending in 55 AA.
bool WellFormed(const FileImage *images)
{
    const FileImage &part = images[kPartitionCode];
    if (part.BlockCount() != 0 && (part.BlockCount() != 1 || !EndsWithSignature(part.Block(0))))
        return false;
    const FileImage &loader = images[kLoader];
    return loader.BlockCount() == 0 || EndsWithSignature(loader.Block(0));
}

}  // namespace

err::Code Fat32Volume::TransferSystem(const char *path)
{
    if (!path)
        return err::NoError;
    char tag[16];
    std::snprintf(tag, sizeof tag, "System[%c]", driveLetter);
    FileImage images[FileImage::kSystemFiles];
    err::Code rc = err::NoError;
    const char *failed = nullptr;
    for (int i : {kPartitionCode, kLoader}) {
        char file[FileSystem::kNameSize];
        std::snprintf(file, sizeof file, "%s\\%s", path, FileImage::Fname(i));
        rc = theFileSystem ? theFileSystem->LoadFile(file, &images[i]) : err::NoVolume;
        if (rc != 0) {
            failed = FileImage::Fname(i);
            break;
        }
    }
    if (rc == 0 && bootSector && images[kLoader].BlockCount() > bootSector->ReservedSectors()) {
        RTXDebug::Printf("%s: [load] loadSectors=%xH bootRes=%xH [DISK FULL?]\n", tag,
                         unsigned(images[kLoader].BlockCount()), unsigned(bootSector->ReservedSectors()));
        failed = FileImage::Fname(kLoader);
        rc = err::DiskFull;
    }
    if (rc != 0) {
        RTXDebug::Printf("%s: sysPath=[%s] fname=%s Transfer failed [%s]\n", tag, path, failed, ErrorText(rc));
        return rc;
    }
    return TransferSystem(images);
}

err::Code Fat32Volume::TransferSystem(const FileImage *images)
{
    RTXSemaphoreBlock lock(::FAT::TableLock());
    char tag[16];
    std::snprintf(tag, sizeof tag, "System[%c]", driveLetter);
    err::Code rc = err::NoError;
    if (!images || !bootSector) {
        rc = err::NoVolume;
    } else if (!WellFormed(images)) {
        // Anything else is not a loader of ours: nothing is written.
        rc = err::FormatError;
    } else if (bootSector->DeviceSectorSize() != FileImage::kBlockSize) {
        rc = err::SectorSize;  // the images are made of 512-byte blocks
    }
    if (rc == 0) {
        const FileImage &part = images[kPartitionCode];
        if (part.BlockCount()) {
            RTXDebug::Printf("%s: Updating partition table\n", tag);
            bootSector->Part()->UpdateCode(part.Block(0));
            rc = bootSector->Part()->Write();
        } else {
            RTXDebug::Printf("%s: NULL Partition table skipped!\n", tag);
        }
    }
    if (rc == 0) {
        const FileImage &loader = images[kLoader];
        if (loader.BlockCount() == 0) {
            RTXDebug::Printf("%s: NULL Boot loader skipped!\n", tag);
        } else {
            RTXDebug::Printf("%s: Updating boot loader\n", tag);
            rc = WriteLoader(loader, tag);
        }
    }
    return FinishTransfer(rc, tag);
}

err::Code Fat32Volume::WriteLoader(const FileImage &loader, const char *tag)
{
    unsigned load = unsigned(loader.BlockCount());
    unsigned reserved = bootSector->ReservedSectors();
    if (load > reserved && reserved < kMinTruncatableArea) {
        RTXDebug::Printf("%s: [xfer] loadSectors=%xH bootRes=%xH [DISK FULL?]\n", tag, load, reserved);
        return err::DiskFull;
    }
    if (load > reserved) {
        RTXDebug::Printf("%s: [xfer] Only transferring %xH of %xH sectors\n", tag, reserved, load);
        load = reserved;
    }
    for (unsigned i = 0; i < load; ++i)
        bootSector->UpdateCode(i, loader.Block(int(i)));
    // The sector signature the volume is recognised by stays, whatever the
    // loader's last bytes.
    bootSector->BootID(BootSector::kBootID);
    return bootSector->Write(false);
}

err::Code Fat32Volume::FinishTransfer(err::Code rc, const char *tag)
{
    if (rc == 0)
        rc = Update(1);
    if (rc != 0)
        RTXDebug::Printf("%s: Transfer failed [%s]\n", tag, ErrorText(rc));
    else
        RTXDebug::Printf("%s: Transfer complete.\n", tag);
    return rc;
}
