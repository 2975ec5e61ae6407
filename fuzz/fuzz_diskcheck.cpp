// The disk check with repair, judged by a second check: on a native FAT
// volume read from a disk image the fuzzer writes, a check with repair runs,
// then a check without. The second may find cross-links (counted, never
// repaired) and what the first left by design, but no truncated file and no
// stray chain, and no more other faults than the first found: anything else
// is a fault the repair made or failed to mend, and aborts. The input is the
// start of the image; the rest of a 64 KiB image is zeros.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "filelib/Fat32Volume.h"
#include "filelib/Fault.h"
#include "scsi/SDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::vector<uint8_t> image(std::max<size_t>(size, 65536), 0);
    std::memcpy(image.data(), data, size);
    image.resize((image.size() + 511) / 512 * 512, 0);
    std::string path = fuzz::PutFile("/boot/home/check.img", image.data(), image.size());

    DiskDevice device(0, path.c_str());
    device.Initialize();
    Fat32Volume volume(0, 1);
    volume.DeviceID(0, &device);
    volume.DriveLetter('0');
    if (volume.Mount(0) != 0)
        return 0;
    volume.Unmount(1);
    Fault repair(1);
    if (volume.CheckIntegrity(&repair) != 0)
        return 0;
    Fault again(0);
    if (volume.CheckIntegrity(&again) != 0)
        return 0;
    if (again.TruncCount() != 0 || again.StrayCount() != 0 || again.OtherCount() > repair.OtherCount()) {
        std::fprintf(stderr, "repair left faults: truncated %d, stray %d, other %d (repair found %d other)\n",
                     again.TruncCount(), again.StrayCount(), again.OtherCount(), repair.OtherCount());
        std::abort();
    }
    return 0;
}
