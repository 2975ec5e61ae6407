// What a disk or a disc hands the type detection: boot sectors of every
// FAT kind, partition tables, optical descriptors and Mac disks (HFS on the
// whole medium or in an Apple partition map, HFS+ bare or in an HFS
// wrapper) read through a disk image device. Any bytes must give a kind or
// -1, never a crash; the Mac disk test's read-only trial mounts write
// nothing, so the image must come out unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "hfs/HFSBlock.h"
#include "hfs/hplus/HPlusMount.h"
#include "scsi/SDevice.h"

namespace {

// Both Mac engines reach devices by the SCSI layer's id; here the id is the
// registry slot of the image device, read through the device itself.
SDevice *At(int device) { return theFileSystem ? theFileSystem->Device(unsigned(device)) : nullptr; }

int Read(int device, void *buffer, unsigned long sector, unsigned int count)
{
    SDevice *d = At(device);
    return d && d->ReadSectors(buffer, sector, 512, int(count)) == err::NoError ? 0 : -1;
}

int Refuse(int, const void *, unsigned long, unsigned int)
{
    std::fprintf(stderr, "typing wrote to the device\n");
    std::abort();
}

int BlockLength(int, int device, unsigned long *length)
{
    *length = 512;
    return At(device) ? 0 : -1;
}

int PlusRead(int, int device, unsigned long sector, unsigned long count, void *buffer)
{
    return Read(device, buffer, sector, unsigned(count));
}

int PlusWrite(int, int, unsigned long, unsigned long, const void *)
{
    std::fprintf(stderr, "typing wrote to the device\n");
    std::abort();
}

const hfs::SectorIO kClassic = {Read, Refuse};
const hplus::DeviceIO kPlus = {BlockLength, PlusRead, PlusWrite};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    hfs::SetSectorIO(&kClassic);
    hplus::SetDeviceIO(&kPlus);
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
