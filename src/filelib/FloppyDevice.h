// The floppy drive as a device object: its raw device (the recorder's
// "/dev/disk/floppy/raw") read and written at byte positions through the
// runtime's device files, without SCSI commands or the streaming engine.
// The host's FAT driver stand-in and the floppy volume's own format and
// boot-loader transfer reach the medium through it. Its id is the floppy's
// volume id, by which the boot sector code knows a floppy (no partition
// table).
#pragma once

#include <mutex>

#include "rtx/ThreadSafety.h"
#include "scsi/SDevice.h"

class FloppyDevice : public DiskDevice {
public:
    static constexpr const char *kRawPath = "/dev/disk/floppy/raw";

    explicit FloppyDevice(const char *path = kRawPath);
    ~FloppyDevice() override;

    // err::NoSCSIDevice when the device cannot be opened, err::SectorSize
    // for a sector size of 0.
    err::Code GetDriveSize(unsigned long *count, unsigned long *size) override;
    // The size and sector size (512 only); no streaming engine is told.
    err::Code CheckDrive(unsigned long *count, unsigned long *size, int *type, int *tagged) override;
    // Sector transfers within the medium: err::NoSCSIDevice without the
    // device, err::FileReadError or err::FileWriteError for a short or
    // failed transfer.
    err::Code ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count) override;
    err::Code WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count) override;
    int IsWriteProtected() override;

    // A medium that fails from sector `lba` on: every write reaching that
    // sector or beyond answers 19 and writes nothing. -1 (the default)
    // lets every write through. Tests use it to fail a write-back part-way.
    static void FailWritesFrom(long lba);

private:
    int Open();

    CheckedMutex lock;
    int fd GUARDED_BY(lock) = -1;
};
