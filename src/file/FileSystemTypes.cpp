// Volume type detection: what is on the medium behind a volume id.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "file/FileSystem.h"
#include "volume/FileVolume.h"
#include "file/UDFVol.h"
#include "filelib/BootSector.h"
#include "rtx/RTXDebug.h"
#include "volume/VolumeKind.h"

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
        if (boot->IsValid()) {
            std::string oem = boot->OEMName();
            const char *audio = VolumeKindName(kAudioVolume), *fat32 = VolumeKindName(kFat32Volume);
            if (oem == "MORVA5.0") {
                result = kAudioVolume;
                RTXDebug::Printf("Drive %c: is a %s", drive, audio);
            } else if (oem.compare(0, 6, "VEDEZI") == 0) {
                result = kAudioVolume;
                int meta = std::atoi(oem.c_str() + 6);
                RTXDebug::Printf("Drive %c: is a %d metaCluster %s", drive, meta, audio);
            } else if (oem.compare(0, 6, "DAZUVI") == 0) {
                result = kAudioVolume;
                RTXDebug::Printf("Drive %c: is a new-and-improved %s", drive, audio);
            } else {
                result = kFat32Volume;
                if (oem == "MSWIN4.1")
                    RTXDebug::Printf("Drive %c: is a %s", drive, fat32);
                else
                    RTXDebug::Printf("Drive %c: is a %s '%s'", drive, fat32, oem.c_str());
            }
        }
    } else if (size != 512) {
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
