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

int FileSystem::GetFileSystemType(int id)
{
    FileVolume *v = Volume(id);
    char drive = v ? VolumeToLetter(id) : '?';
    if (IsProtected(id) || IsNetworkDrive(id)) {
        RTXDebug::Printf("Drive %c: is a HOST_OS_VOL", drive);
        return 5;
    }
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return -1;
    if (d->GetMediaStatus(30000, nullptr) != 0)
        return -1;
    unsigned long count = 0, size = 512;
    if (d->GetDriveSize(&count, &size) != 0)
        return -1;
    if (size == 0 || size > 65535)
        return -1;
    int result = -1;
    BootSector *raw = nullptr;
    (void)BootSector::Read(d, &raw, (unsigned short)size);  // a refused boot sector leaves raw null
    std::unique_ptr<BootSector> boot(raw);
    if (boot) {
        if (boot->IsValid()) {
            std::string oem = boot->OEMName();
            if (oem == "MORVA5.0") {
                result = 0;
                RTXDebug::Printf("Drive %c: is a FAT32_AUDIO_VOL", drive);
            } else if (oem.compare(0, 6, "VEDEZI") == 0) {
                result = 0;
                int meta = std::atoi(oem.c_str() + 6);
                RTXDebug::Printf("Drive %c: is a %d metaCluster FAT32_AUDIO_VOL", drive, meta);
            } else if (oem.compare(0, 6, "DAZUVI") == 0) {
                result = 0;
                RTXDebug::Printf("Drive %c: is a new-and-improved FAT32_AUDIO_VOL", drive);
            } else {
                result = 1;
                if (oem == "MSWIN4.1")
                    RTXDebug::Printf("Drive %c: is a FAT32_VOLUME", drive);
                else
                    RTXDebug::Printf("Drive %c: is a FAT32_VOLUME '%s'", drive, oem.c_str());
            }
        }
    } else if (size != 512) {
        // Media with large sectors carry no FAT boot sector: optical ones.
        auto reader = std::unique_ptr<UDFVol>(new (std::nothrow) UDFVol(v, (unsigned short)size, count));
        if (reader && reader->IsMediaUDF(int(d->ID()))) {
            result = 4;
            RTXDebug::Printf("Drive %c: is a UDF_VOLUME", drive);
        }
    }
    if (result == -1) {
        result = 5;
        RTXDebug::Printf("Drive %c: is unknown, so treat it as a HOST_OS_VOL", drive);
    }
    return result;
}
