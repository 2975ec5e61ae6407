// The broadcast-wave header readers of native volumes, over a disk image the
// fuzzer writes: every file of every folder below the root (an "AUDIO"
// folder holds real entries on a broadcast-wave volume) has its header's
// lengths brought to its size and its header read for project, track, date,
// time and start sample, both through its entry's first cluster and through
// a cluster the last input bytes pick. The texts must stay terminated within
// their room. The input is the start of the image; the rest of a 64 KiB
// image is zeros.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"

namespace {

void ReadHeader(const Directory &dir, unsigned long cluster)
{
    // A byte past the room each reader is given, to catch an overrun.
    char date[12], time[10];
    std::memset(date, 0x5A, sizeof date);
    std::memset(time, 0x5A, sizeof time);
    dir.GetBWAVHeaderDate(cluster, date);
    dir.GetBWAVHeaderTime(cluster, time);
    if (date[10] != 0 || date[11] != 0x5A || time[8] != 0 || time[9] != 0x5A)
        std::abort();
    dir.GetBWAVHeaderProjectNumber(cluster);
    dir.GetBWAVHeaderTrackNumber(cluster);
    dir.GetBWAVHeaderStartSample(cluster);
}

void Headers(Fat32Volume &volume, Directory &dir, unsigned long picked)
{
    FAT *fat = volume.FAT();
    for (int i = 0; i < dir.EntryCount(); ++i) {
        DirEntry *e = dir.Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsSubdir())
            continue;
        (void)dir.BWAVHeaderLengths(e);
        if (fat)
            ReadHeader(dir, fat->FirstCluster(e));
        if (DirEntry *r = dir.HasRealEntries() ? dir.RealEntry(i) : nullptr; r && fat && !r->IsEmpty())
            ReadHeader(dir, fat->FirstCluster(r));
    }
    ReadHeader(dir, picked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    unsigned long picked = 0;
    for (size_t i = size >= 4 ? size - 4 : 0; i < size; ++i)
        picked = picked << 8 | data[i];
    std::vector<uint8_t> image(std::max<size_t>(size, 65536), 0);
    std::memcpy(image.data(), data, size);
    image.resize((image.size() + 511) / 512 * 512, 0);
    std::string path = fuzz::PutFile("/boot/home/bwav.img", image.data(), image.size());

    DiskDevice device(0, path.c_str());
    device.Initialize();
    Fat32Volume volume(0, 0);
    volume.DeviceID(0, &device);
    if (volume.Mount(0) != 0)
        return 0;
    if (Directory *root = volume.RootDir()) {
        Headers(volume, *root, picked);
        for (int i = 0; i < root->EntryCount(); ++i) {
            DirEntry *e = root->Entry(i);
            if (!e || e->IsEmpty() || e->IsLongFilename() || !e->IsSubdir())
                continue;
            Directory *sub = nullptr;
            if (volume.GetDir(&sub, e, root) == 0 && sub)
                Headers(volume, *sub, picked);
        }
    }
    (void)volume.Unmount(1);
    return 0;
}
