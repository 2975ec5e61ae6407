// The disk check with repair, judged by what follows it: on a native FAT
// volume read from a disk image the fuzzer writes, a check with repair
// runs, then a check without and a second check with repair. The check
// without may find cross-links (counted, never repaired) but no truncated
// file and no stray chain, and the second repair must change no byte of the
// disk: any fault the first repair left, made or mended only half is one of
// these, and aborts, as does a repair that changes the disk and counts
// nothing. The input is the start of the image; the rest of a
// 64 KiB image is zeros.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "filelib/Fat32Volume.h"
#include "filelib/Fault.h"
#include "scsi/SDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = fuzz::PutImage("/boot/home/check.img", data, size);

    DiskDevice device(0, path.c_str());
    device.Initialize();
    Fat32Volume volume(0, 1);
    volume.DeviceID(0, &device);
    volume.DriveLetter('0');
    if (volume.Mount(0) != 0)
        return 0;
    (void)volume.Unmount(1);
    std::string damaged = fuzz::ReadHostFile(path);
    Fault repair(1);
    if (volume.CheckIntegrity(&repair) != 0)
        return 0;
    // A repair that changed the disk counted what it mended.
    int counted = repair.TruncCount() + repair.StrayCount() + repair.OtherCount() + repair.CrossCount();
    if (counted == 0 && fuzz::ReadHostFile(path) != damaged) {
        std::fprintf(stderr, "a repair changed the disk and counted nothing\n");
        std::abort();
    }
    Fault again(0);
    if (volume.CheckIntegrity(&again) != 0)
        return 0;
    std::string repaired = fuzz::ReadHostFile(path);
    Fault second(1);
    if (volume.CheckIntegrity(&second) != 0)
        return 0;
    bool changed = fuzz::ReadHostFile(path) != repaired;
    if (again.TruncCount() != 0 || again.StrayCount() != 0 || changed) {
        std::fprintf(stderr, "repair left faults: truncated %d, stray %d, other %d; a second repair %s the disk\n",
                     again.TruncCount(), again.StrayCount(), again.OtherCount(), changed ? "changed" : "kept");
        std::abort();
    }
    return 0;
}
