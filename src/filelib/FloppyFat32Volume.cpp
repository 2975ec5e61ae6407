/*
 * Keeps two views of one floppy: a host mount, through which files are handled, and the native FAT
 * volume, which formats, checks and writes the loader through a device object. Mount first clears
 * away a mount the host made, picks a free folder and has the mount service serve the raw device
 * there; Unmount undoes this and then lets the native volume drop its own count. hostMounted and
 * mountCount therefore move separately. The operations that change this state run under the file
 * system semaphore, and a wait follows the host's mount, sync and unmount.
 */
#include "filelib/FloppyFat32Volume.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/FatFolderFileSystem.h"
#include "filelib/FloppyDevice.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "volume/BeDirectory.h"
#include "volume/FileImage.h"

namespace {

// Guards the hook, which is shared by all floppy volumes because Settle is static.
std::mutex gSleepLock;
std::function<void(int)> gSleep;  // guarded by gSleepLock

bool IsEmptyFolder(const std::string &hostPath)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(hostPath, ec))
        return false;
    // An iterator that fails to open equals the end iterator, so a folder that cannot be read
    // would look empty without the test of ec. The comparison has to stand first, as it sets ec.
    return std::filesystem::directory_iterator(hostPath, ec) == std::filesystem::directory_iterator() && !ec;
}

bool HoldsEntries(const std::string &hostPath)
{
    std::error_code ec;
    return std::filesystem::is_directory(hostPath, ec) &&
           std::filesystem::directory_iterator(hostPath, ec) != std::filesystem::directory_iterator() && !ec;
}

}  // namespace

FloppyFat32Volume::FloppyFat32Volume(int volumeID, int deviceID) : Fat32Volume(volumeID, 1)
{
    DeviceID(deviceID, nullptr);
    std::snprintf(mountPoint, sizeof mountPoint, "%s", kMountPoint);
    MatchDir()->SetDirectory(mountPoint);
    // The simulated host serves the floppy's file system with our own FAT
    // code.
    FatFolderFileSystem::Register();
}

FloppyFat32Volume::~FloppyFat32Volume()
{
    // Nobody is left to hear a failed unmount; Unmount logs it.
    (void)Unmount(1);  // see above
    // The drive member is destroyed before the base class part, so a device pointer borrowed from
    // it is cleared here. A device of the manager's is left alone.
    if (device == drive.get())
        device = nullptr;
}

void FloppyFat32Volume::SleepHook(std::function<void(int)> sleep)
{
    std::lock_guard<std::mutex> hold(gSleepLock);
    gSleep = std::move(sleep);
}

void FloppyFat32Volume::Settle()
{
    std::function<void(int)> sleep;
    {
        // The hook is copied under the lock and called after its release, so a long wait blocks
        // nobody and a hook may itself install another one.
        std::lock_guard<std::mutex> hold(gSleepLock);
        sleep = gSleep;
    }
    if (sleep)
        sleep(kSettleTicks);
    else
        RTXTask::Sleep(kSettleTicks);
}

void FloppyFat32Volume::ReleaseHostMount()
{
    BVolumeRoster roster;
    BVolume v;
    while (roster.GetNextVolume(&v) == err::NoError) {
        // A floppy is recognised by being removable, having exactly this capacity and showing at
        // least one entry. Nothing here tells a foreign mount from this volume's own, which is why
        // Mount calls this only while hostMounted is false.
        if (!v.IsRemovable() || v.Capacity() != kFloppyCapacity || !HoldsEntries(v.MountFolder()))
            continue;
        std::string where = v.MountFolder();
        RTXDebug::Printf("Floppy was mounted by BeOS.  Trying to unmount...");
        platform::MountService &host = platform::MountService::Current();
        host.StartSync();
        Settle();
        if (host.UnmountFolder(where) != err::NoError) {
            RTXDebug::Printf("Unable to unmount: >%s<", where.c_str());
        } else {
            RTXDebug::Printf("Unmounted: %s", where.c_str());
            Settle();
        }
        // The search ends at the first match, whether or not the host let go of it.
        return;
    }
}

bool FloppyFat32Volume::ChooseMountPoint()
{
    platform::MakeFolders(platform::MapPath("/boot"));
    for (int n = 0; n <= kMaxMountPoints; ++n) {
        char point[sizeof mountPoint];
        if (n == 0)
            std::snprintf(point, sizeof point, "%s", kMountPoint);
        else
            std::snprintf(point, sizeof point, "%s%d", kMountPoint, n);
        std::string host = platform::MapPath(point);
        // mkdir both tests and claims the name. A folder that already exists is taken only when
        // empty, so a mount never covers files. If "/boot/floppy" holds entries, n = 1 tries
        // "/boot/floppy1", and so on up to 99; mountPoint changes only on success.
        if (::mkdir(host.c_str(), 0777) == 0 || IsEmptyFolder(host)) {
            std::memcpy(mountPoint, point, sizeof mountPoint);
            return true;
        }
    }
    return false;
}

err::Code FloppyFat32Volume::Mount(int force)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (force) {
        // A forced mount starts over; a host unmount that fails is logged
        // by Unmount and the mount below finds the medium where it is.
        (void)Unmount(1);  // see above
        mountCount = 0;
    }
    if (!hostMounted)
        ReleaseHostMount();
    if (hostMounted)
        return err::NoError;
    if (!ChooseMountPoint())
        return err::Failed;
    AppDir()->SetDirectory(mountPoint);
    std::string host = platform::MapPath(mountPoint);
    platform::MountService &service = platform::MountService::Current();
    if (service.MountDevice(FatFolderFileSystem::kFileSystem, FloppyDevice::kRawPath, host) != err::NoError)
        return err::Failed;
    RTXDebug::Printf("mount floppy to %s", mountPoint);
    Settle();
    hostMounted = true;
    // The host volume the mount made is this volume's: a volume scan then
    // finds it in place instead of making the slot anew.
    int number = platform::VolumeOfFolder(host);
    if (number >= 0) {
        BVolume hostVolume(number);
        BeVol(&hostVolume);
        BeID(number);
    }
    return err::NoError;
}

err::Code FloppyFat32Volume::Unmount(int force)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (hostMounted) {
        platform::MountService &host = platform::MountService::Current();
        host.StartSync();
        Settle();
        // A refusal returns before any member has changed, so the call can simply be repeated.
        // UnmountFloppy relies on this when it restores its two values.
        if (host.UnmountFolder(platform::MapPath(mountPoint)) != err::NoError) {
            RTXDebug::Printf("unmount floppy %s fails", mountPoint);
            return err::Failed;
        }
        Settle();
        hostMounted = false;
        BeVol(nullptr);
        BeID(-1);
    }
    err::Code rc = Fat32Volume::Unmount(force);
    // While other mounts are still counted the track buffer stays, since the native volume remains
    // in use.
    if (mountCount > 0)
        return rc;
    trackBuffer.reset();
    return rc;
}

void FloppyFat32Volume::UnmountFloppy()
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    bool wasMounted = hostMounted;
    int count = mountCount;
    // Unmount is made to take its host branch, and the extra count offsets the one it drops: a
    // count of 1 becomes 2 and returns to 1, so the native volume and its track buffer survive.
    hostMounted = true;
    ++mountCount;
    if (Unmount(0) != 0) {
        // Nothing was released: the volume stays as it was.
        hostMounted = wasMounted;
        mountCount = count;
    }
}

void FloppyFat32Volume::UseDrive()
{
    // A device already set wins. Otherwise the raw drive is made once and reused; if memory runs
    // out, device stays null.
    if (device)
        return;
    if (!drive)
        drive.reset(new (std::nothrow) FloppyDevice());
    device = drive.get();
}

err::Code FloppyFat32Volume::Initialize(const char *label, unsigned short sectorSize)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    UseDrive();
    // The format's first step unmounts, which would let go of a track
    // buffer made before it: the new one follows the format.
    err::Code rc = Fat32Volume::Initialize(label, sectorSize);
    if (rc != 0)
        return rc;
    // The word class is needed because the member function TrackBuffer hides the type's name
    // inside this class.
    trackBuffer.reset(new (std::nothrow) class TrackBuffer(this));
    if (!trackBuffer)
        return err::NoMemory;
    return trackBuffer->IsDirty() ? trackBuffer->Update() : err::NoError;
}

err::Code FloppyFat32Volume::CheckIntegrity(Fault *fault)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    UseDrive();
    trackBuffer.reset(new (std::nothrow) class TrackBuffer(this));
    if (!trackBuffer)
        return err::NoMemory;
    return Fat32Volume::CheckIntegrity(fault);
}

err::Code FloppyFat32Volume::Update(int flag)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    // Without a root directory nothing of the native volume is loaded, so there is nothing to
    // write back.
    if (!RootDir())
        return err::NoError;
    err::Code rc = Fat32Volume::Update(flag);
    // Only marked sectors are written: an empty buffer has nothing to do.
    if (rc == 0 && trackBuffer && trackBuffer->IsDirty())
        rc = trackBuffer->Update();
    return rc;
}

bool FloppyFat32Volume::IsDirty() const
{
    // Marked sectors of the track buffer count only while the host mount stands.
    return Fat32Volume::IsDirty() || (hostMounted && trackBuffer && trackBuffer->IsDirty());
}

err::Code FloppyFat32Volume::TransferSystem(const char *path) { return Fat32Volume::TransferSystem(path); }

err::Code FloppyFat32Volume::TransferSystem(const FileImage *images)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    char tag[16];
    std::snprintf(tag, sizeof tag, "System[%c]", driveLetter);
    err::Code rc = err::NoError;
    if (!images || !bootSector)
        return err::NoVolume;
    const FileImage &loader = images[0];
    if (loader.BlockCount() == 0) {
        RTXDebug::Printf("%s: NULL Boot loader skipped!\n", tag);
    } else {
        RTXDebug::Printf("%s: Updating boot loader\n", tag);
        const unsigned char *first = loader.Block(0);
        // The signature is tested before the sector size, so a foreign loader answers FormatError
        // on any medium. Refused and skipped loaders still pass through FinishTransfer with their
        // result.
        if (first[FileImage::kBlockSize - 2] != 0x55 || first[FileImage::kBlockSize - 1] != 0xAA)
            rc = err::FormatError;  // not a loader of ours: nothing is written
        else if (bootSector->DeviceSectorSize() != FileImage::kBlockSize)
            rc = err::SectorSize;
        else
            rc = WriteLoader(loader, tag);
    }
    return FinishTransfer(rc, tag);
}

err::Code FloppyFat32Volume::RemoveFile(const char *path)
{
    // Other operations, such as RemoveDir and CountEntries, move the shared match folder. The base
    // class does not set it for a floppy, so it is put back on the mount point first.
    MatchDir()->SetDirectory(mountPoint);
    return HostVolume::RemoveFile(path);
}
