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
    // The image is a device of the registry, as the detection finds the
    // device of a volume there; it leaves again after each input.
    int slot = theFileSystem->AddImageDevice(path.c_str());
    if (slot < 0)
        return 0;
    SDevice *device = theFileSystem->Device(unsigned(slot));
    auto *volume = new HostVolume(1, -1);
    volume->DeviceID(slot, device);
    theFileSystem->ReplaceVolume(1, volume);
    theFileSystem->GetFileSystemType(1);
    // The volume goes before its device.
    theFileSystem->ReplaceVolume(1, new HostVolume(1, -1));
    theFileSystem->RemoveRawDevice(device);
    return 0;
}
