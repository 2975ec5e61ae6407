// Volume slots of the file system manager: new volume objects by kind,
// slot rebuilding, browsers, the recording disk's mount and small tests of
// an id.
#include <cstdio>
#include <new>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/BootSector.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

bool FileSystem::IsFormatted(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsFormatted() != 0;
}

err::Code FileSystem::CheckVolume(unsigned id, unsigned long *count, unsigned long *size, int *kind, int *tagged)
{
    if (IsProtected(int(id)))
        return err::NoError;
    SDevice *d = DeviceForVolume(int(id));
    if (!d)
        return err::NoError;
    return d->CheckDrive(count, size, kind, tagged);
}

bool FileSystem::IsRemovable(int id, int anyNonDisk) const
{
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return false;
    if (d->IsDisk() && d->RemovableFlag())
        return true;
    return anyNonDisk && !d->IsDisk();
}

FileVolume *FileSystem::NewVolume(int id, int kind)
{
    FileVolume *v = VolumeTable::Make(id, kind);
    if (!v)
        return nullptr;
    // The old object may still be held by the engine, the recovery task or
    // a browser: it is unmounted and kept until shut-down.
    InstallVolume(id, v, true);
    return v;
}

FileVolume *FileSystem::ResetVolume(int id, int deviceID, int beID, int kind)
{
    if (id < 0 || id >= kNumVolumes)
        return nullptr;
    RTXSemaphoreBlock hold(SyncSem());
    if (FileVolume *v = volumes.At(id)) {
        if (deviceID == -1)
            deviceID = v->DeviceID();
        v->DeviceID(deviceID, deviceID >= 0 ? Device(unsigned(deviceID)) : nullptr);
        if (kind == kUnknownVolume && beID != -1) {
            kind = GetFileSystemType(id);
            // A volume the host mounted without a device of ours: the host
            // serves it.
            if (kind == kUnknownVolume)
                kind = kHostVolume;
        }
        // Interchange FAT volumes on host disks are served by the host; on
        // the unit's own disks and a writeable disc in the DVD drive they
        // stay FAT volumes.
        if (kind == kFat32Volume && !IsSCSI(id) && !(id == kDVDID && IsWriteableDisk(id)))
            kind = kHostVolume;
    }
    FileVolume *v = NewVolume(id, kind);
    if (!v)
        return nullptr;
    v->DeviceID(deviceID, deviceID >= 0 ? Device(unsigned(deviceID)) : nullptr);
    v->BeID(beID);
    v->ClearFileListEntries();
    return v;
}

void FileSystem::ResetExplorer(int id)
{
    if (id < 0 || id >= kNumVolumes || id == kNetworkID)
        return;
    if (id == kOpSysID) {
        // The boot volume's browser shows the recorder's own folder, made
        // when it is missing.
        static const char kHome[] = "/boot/home/!MORVA!";
        MorvaDirExplorer *e = volumes.Explorer(id);
        if (!e)
            return;
        // Made before the browser looks, so a first start does not report
        // the folder it is about to make as missing.
        platform::MakeFolders(platform::MapPath(kHome));
        (void)e->InitExplorer(kHome, kHome, volumes.At(id), 1);  // see above
        return;
    }
    FileVolume *v = volumes.At(id);
    int kind = v ? v->FileSysType() : kUnknownVolume;
    MorvaDirExplorer *made = VolumeTable::MakeExplorer(id, kind);
    if (!made)
        return;
    {
        // A dialog or a system-path service on another task may still hold
        // the old browser: it is kept until shut-down. The new one is set
        // up after the semaphore is let go: a browser's own lock is taken
        // before the semaphore, never inside it.
        RTXSemaphoreBlock hold(SyncSem());
        volumes.InstallExplorer(id, made);
    }
    // Native and interchange volumes are browsed from their root, host
    // volumes from their mount folder (the DVD drive from its root while no
    // disc is mounted).
    const char *top = kind == kAudioVolume || kind == kFat32Volume || !v ? "" : v->MountPath();
    (void)made->InitExplorer(top, top, v, 1);  // the browser's place only: it logs a failure
}

void FileSystem::ResetDevice(int id, FileVolume *v)
{
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return;
    // Reset and parameters are best effort here: a device that refuses
    // them fails its next command, which reports the fault.
    if (err::Code rc = d->ResetDevice())
        RTXDebug::Printf("Device of volume %d not reset [%s]", id, ErrorText(rc));
    if (v)
        if (err::Code rc = d->SetDriveParameters(v->BytesPerCluster(), 512, 0, 0, int(v->AudioMegaCount())))
            RTXDebug::Printf("Device of volume %d: drive parameters not set [%s]", id, ErrorText(rc));
}

FileVolume *FileSystem::MountVolume(int id, int readOnly, int rejectGroup)
{
    if (IsProtected(id))
        return nullptr;
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return nullptr;
    char drive = VolumeToLetter(id);
    RTXDebug::Printf("MOUNT: ID=%c: (%s) [%s %s %s %s]", drive, d->Description(), d->Vendor(), d->Product(), d->Rev(),
                     d->Serial());
    if (!d->IsDisk())
        return nullptr;
    if (d->GetMediaStatus(0, nullptr) == err::WaitingForTapeOrDisk) {
        RTXDebug::Printf("Ignoring drive %c: No cartridge found", drive);
        return nullptr;
    }
    FileVolume *v = volumes.At(id);
    // A drive-bay slot that was never told its kind gets the detected one.
    if (v && IsSCSI(id) && v->FileSysType() == kUnknownVolume) {
        int kind = GetFileSystemType(id);
        if (kind != kUnknownVolume)
            v = ResetVolume(id, -1, -1, kind);
    }
    if (!v) {
        RTXDebug::Printf("Ignoring drive %c: No volume found", drive);
        return nullptr;
    }
    if (v->Mount(1) != 0 || !v->IsMounted()) {
        if (const char *why = v->MountRefusal())
            RTXDebug::Printf("Couldn't mount drive %c: %s", drive, why);
        else
            RTXDebug::Printf("Couldn't mount drive %c", drive);
        return nullptr;
    }
    // Each refusal below releases the mount; the refusal is what the
    // caller hears, and Unmount logs a write-back that fails.
    if (!v->IsAudioVolume()) {
        (void)v->Unmount(1);  // see above
        if (const char *why = v->MountRefusal())
            RTXDebug::Printf("Ignoring drive %c: Not an audio volume: %s", drive, why);
        else
            RTXDebug::Printf("Ignoring drive %c: Not an audio volume", drive);
        return nullptr;
    }
    // The browser comes back to where it was before the remount.
    if (MorvaDirExplorer *e = volumes.Explorer(id))
        (void)e->InitRestore(v);  // see above
    if (rejectGroup) {
        (void)v->Unmount(1);  // the refusal is the status; Unmount logs its own
        RTXDebug::Printf("Ignoring drive %c: No valid group", drive);
        return nullptr;
    }
    if (readOnly)
        v->IsReadOnly(1);
    unsigned long meta = v->BootSector() ? v->BootSector()->MetaClusters() : 1;
    RTXDebug::Printf("Mounting cluster size %08lxH (meta %lu) for ID %c", v->BytesPerCluster(), meta, drive);
    BytesPerCluster(v->BytesPerAudioCluster());
    if (!v->IsRFSAligned()) {
        (void)v->Unmount(0);  // the refusal is the status; a look-only mount writes nothing
        RTXDebug::Printf("Volume not MORVA aligned: ID %c has cluster size %08lxH", drive, v->BytesPerCluster());
        // The mount was released: the volume must not be used as mounted.
        return nullptr;
    }
    static const char kAudioDir[] = "\\AUDIO";
    if (!v->IsFile(kAudioDir, 0x20)) {
        (void)v->Unmount(0);  // the refusal is the status; a look-only mount writes nothing
        RTXDebug::Printf("Ignoring drive %c: No %s dir", drive, kAudioDir);
        return nullptr;
    }
    return v;
}
