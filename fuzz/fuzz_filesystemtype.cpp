// What a disk or a disc hands the type detection: boot sectors of every
// FAT kind, partition tables and optical descriptors read through a disk
// image device. Any bytes must give a kind or -1, never a crash.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "scsi/SDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = fuzz::PutFile("/boot/home/type.img", data, size);
    {
        DiskDevice device(1, path.c_str());
        device.Initialize();
        auto *volume = new HostVolume(1, -1);
        volume->DeviceID(1, &device);
        theFileSystem->ReplaceVolume(1, volume);
        theFileSystem->GetFileSystemType(1);
        // The volume goes before its device.
        theFileSystem->ReplaceVolume(1, new HostVolume(1, -1));
    }
    return 0;
}
