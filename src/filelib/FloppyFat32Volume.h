// The volume of the floppy drive (id 10, drive 'A'). The host's own FAT
// driver serves the medium: Mount frees the drive from a mount the host
// made by itself and mounts it on a host folder of its own ("/boot/floppy",
// or "/boot/floppy1", "/boot/floppy2", ... when that one is in use), where
// the files are handled through the host-volume operations. Formatting and
// the boot-loader transfer go to the medium through the native FAT code,
// and the volume carries a track buffer. A volume without a device of the
// manager's reaches the medium through the drive's raw device
// ("/dev/disk/floppy/raw").
//
// The mount count of the native volume is not the host mount: Mount and
// Unmount change the host mount (IsMounted tells it); the count rises with
// a format and drops with Unmount, and the volume is only let go when it
// reaches 0. UnmountFloppy releases the host mount and keeps the count.
//
// The waits after the host's mount, sync and unmount are 72 runtime ticks
// each; tests install their own wait (SleepHook).
#pragma once

#include <functional>
#include <memory>

#include "filelib/Fat32Volume.h"
#include "filelib/TrackBuffer.h"

class FloppyFat32Volume : public Fat32Volume {
public:
    static constexpr const char *kMountPoint = "/boot/floppy";
    static constexpr long long kFloppyCapacity = 1457664;
    static constexpr int kSettleTicks = 72;
    // Mount points tried after "/boot/floppy" ("/boot/floppy1" ...).
    static constexpr int kMaxMountPoints = 99;

    FloppyFat32Volume(int volumeID, int deviceID);
    ~FloppyFat32Volume() override;

    const char *FloppyMountPoint() override { return mountPoint; }
    class TrackBuffer *TrackBuffer() const override { return trackBuffer.get(); }
    // err::NoError, or err::Failed when the host refuses the mount (or no
    // mount point is free).
    err::Code Mount(int force) override;
    // Formats through the native volume, then makes a new track buffer
    // (err::NoMemory when it cannot be made).
    err::Code Initialize(const char *label, unsigned short sectorSize) override;
    err::Code TransferSystem(const char *path) override;
    // The boot loader (image 0) laid into the reserved sectors, keeping the
    // parameter block; a floppy has no partition code. err::NoVolume without
    // a boot sector, err::FormatError for a loader whose first block does
    // not end in 55 AA, err::DiskFull for a loader larger than a reserved
    // area of fewer than 16 sectors (a larger area takes what fits).
    err::Code TransferSystem(const FileImage *images) override;
    // err::NoError, err::Failed when the host refuses to unmount (then
    // nothing else changes), or the native volume's write-back failure.
    err::Code Unmount(int force) override;
    // Releases the host mount and keeps the mount count; a refused unmount
    // leaves the volume as it was.
    void UnmountFloppy() override;
    err::Code Update(int flag) override;
    bool IsDirty() const override;
    bool IsMounted() const override { return hostMounted; }
    err::Code CheckIntegrity(Fault *fault) override;
    // A file of the mount folder.
    err::Code RemoveFile(const char *path) override;

    int MountCount() const { return mountCount; }
    // The wait of `ticks` runtime ticks (null: the runtime's sleep).
    static void SleepHook(std::function<void(int ticks)> sleep);

private:
    // Unmounts the floppy from where the host mounted it by itself.
    void ReleaseHostMount();
    // Picks and prepares the mount point; false when none is usable.
    bool ChooseMountPoint();
    static void Settle();
    // Without a device of the manager's, the drive's own raw device.
    void UseDrive();

    bool hostMounted = false;
    std::unique_ptr<class FloppyDevice> drive;
    char mountPoint[256] = {};
    std::unique_ptr<class TrackBuffer> trackBuffer;
};
