// A whole audio disk copied onto another, as a user copies a disk someone
// else wrote: the source is a native FAT volume read from a disk image the
// fuzzer writes, taken as an audio volume; the copy reads its system
// sectors, formats the destination, writes the system onto it and copies
// the folder tree (with the waveforms) disk to disk. Any damage must give
// an error code, never a crash, and nothing may be written beside the two
// images.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "scsi/SDevice.h"

namespace {

// A native volume on a registry device, taken as an audio volume.
Fat32Volume *AudioVolume(int id, int slot, char letter)
{
    auto *volume = new Fat32Volume(id, 1);
    volume->DeviceID(slot, theFileSystem->Device(unsigned(slot)));
    volume->DriveLetter(letter);
    volume->IsAudioVolume(1);
    theFileSystem->ReplaceVolume(id, volume);
    return volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    // The destination: an empty 1 MiB disk the copy formats.
    static const std::vector<uint8_t> blank(1u << 20, 0);
    std::string source = fuzz::PutImage("/boot/home/copy-source.img", data, size);
    std::string dest = fuzz::PutFile("/boot/home/copy-dest.img", blank.data(), blank.size());
    int from = theFileSystem->AddImageDevice(source.c_str());
    int to = theFileSystem->AddImageDevice(dest.c_str());
    if (from >= 0 && to >= 0) {
        Fat32Volume *s = AudioVolume(1, from, '1');
        AudioVolume(2, to, '2');
        // The source's own folder copy onto itself is refused; the whole
        // disk goes onto the other one.
        if (s->Mount(0) == 0)
            (void)theFileSystem->CopyVolume(1, 1, nullptr, 0);
        (void)theFileSystem->CopyVolume(1, 2, nullptr, 1);
        // The volumes go before their devices.
        theFileSystem->ReplaceVolume(1, new HostVolume(1, -1));
        theFileSystem->ReplaceVolume(2, new HostVolume(2, -1));
    }
    for (int slot : {from, to})
        if (slot >= 0)
            theFileSystem->RemoveRawDevice(theFileSystem->Device(unsigned(slot)));
    return 0;
}
