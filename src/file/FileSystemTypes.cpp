// Volume type detection: what is on the medium behind a volume id.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "file/FileSystem.h"
#include "file/UDFVol.h"
#include "filelib/BootSector.h"
#include "hfs/HFS.h"
#include "hfs/hplus/HPlusMount.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {
// The kind a valid boot sector's OEM name marks, logged as the drive's.
int KindOfBootSector(const BootSector &boot, char drive)
{
    const char *audio = VolumeKindName(kAudioVolume), *fat32 = VolumeKindName(kFat32Volume);
    if (boot.IsMorvaVolume()) {
        RTXDebug::Printf("Drive %c: is a %s", drive, audio);
        return kAudioVolume;
    }
    if (boot.IsVedeziVolume()) {
        RTXDebug::Printf("Drive %c: is a %u metaCluster %s", drive, unsigned(boot.MetaClusters()), audio);
        return kAudioVolume;
    }
    if (boot.IsDazuviVolume()) {
        RTXDebug::Printf("Drive %c: is a new-and-improved %s", drive, audio);
        return kAudioVolume;
    }
    if (boot.IsInterchangeVolume())
        RTXDebug::Printf("Drive %c: is a %s", drive, fat32);
    else
        RTXDebug::Printf("Drive %c: is a %s '%s'", drive, fat32, boot.OEMName().c_str());
    return kFat32Volume;
}

// The Mac disk test of a device with 512-byte sectors and no boot sector:
// HFS+ (bare or in an HFS wrapper) by its signatures, HFS by a trial mount
// of the whole medium, then of the first "Apple_HFS" partition. The trial
// mounts are read-only: typing a device never writes to it, not even the
// clean-unmount repair a read-write mount makes.
int MacDiskKind(int device, char drive)
{
    int status = 0;
    int answer = hplus::DetectVolType(0, device, &status);
    if (answer == 2 || answer == 3) {
        RTXDebug::Printf("Drive %c: is a %s", drive, VolumeKindName(kHfsPlusVolume));
        return kHfsPlusVolume;
    }
    if (answer == 0 && status != 0) {
        RTXDebug::Printf("ERROR checking for HFS volume (err = %d)", status);
        return kUnknownVolume;
    }
    hfsvol *trial = hfs_mount("", 0, 0, device);
    if (!trial)
        trial = hfs_mount("", 1, 0, device);
    if (!trial)
        return kUnknownVolume;
    (void)hfs_umount(trial);  // read-only: nothing to write back
    RTXDebug::Printf("Drive %c: is a %s", drive, VolumeKindName(kHfsVolume));
    return kHfsVolume;
}
}  // namespace

int FileSystem::GetFileSystemType(int id)
{
    FileVolume *v = Volume(id);
    char drive = v ? VolumeToLetter(id) : '?';
    if (IsProtected(id) || IsNetworkDrive(id)) {
        RTXDebug::Printf("Drive %c: is a %s", drive, VolumeKindName(kHostVolume));
        return kHostVolume;
    }
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return kUnknownVolume;
    if (d->GetMediaStatus(30000, nullptr) != 0)
        return kUnknownVolume;
    unsigned long count = 0, size = 512;
    if (d->GetDriveSize(&count, &size) != 0)
        return kUnknownVolume;
    if (size == 0 || size > 65535)
        return kUnknownVolume;
    int result = kUnknownVolume;
    BootSector *raw = nullptr;
    (void)BootSector::Read(d, &raw, (unsigned short)size);  // a refused boot sector leaves raw null
    std::unique_ptr<BootSector> boot(raw);
    if (boot) {
        if (boot->IsValid())
            result = KindOfBootSector(*boot, drive);
    } else if (size == 512) {
        result = MacDiskKind(int(d->ID()), drive);
    } else {
        // Media with large sectors carry no FAT boot sector: optical ones.
        auto reader = std::unique_ptr<UDFVol>(new (std::nothrow) UDFVol(v, (unsigned short)size, count));
        if (reader && reader->IsMediaUDF(int(d->ID()))) {
            result = kUdfVolume;
            RTXDebug::Printf("Drive %c: is a %s", drive, VolumeKindName(kUdfVolume));
        }
    }
    if (result == kUnknownVolume) {
        result = kHostVolume;
        RTXDebug::Printf("Drive %c: is unknown, so treat it as a %s", drive, VolumeKindName(kHostVolume));
    }
    return result;
}
