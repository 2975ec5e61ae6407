// A native FAT volume read from a disk image the fuzzer writes: partition
// table, boot sector, FAT, root folder, long names, the folders below the
// root, and the disk check (without repair). The input is the start of the
// image; the rest of a 64 KiB image is zeros.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "filelib/Fault.h"
#include "scsi/SDevice.h"

namespace {

void Walk(Fat32Volume &volume)
{
    Directory *root = volume.RootDir();
    if (!root)
        return;
    char shortText[20], longText[256], path[1024];
    for (int i = 0; i < root->EntryCount(); ++i) {
        DirEntry *e = root->Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename())
            continue;
        // A damaged long name reads as its short one; the walk goes on.
        (void)root->MakeFileName(shortText, longText, i);
        root->MakePathName(path, i);
        e->Dump(root);
        if (!e->IsSubdir())
            continue;
        Directory *sub = nullptr;
        if (volume.GetDir(&sub, e, root) == 0 && sub) {
            for (int k = 0; k < sub->EntryCount(); ++k)
                if (DirEntry *inner = sub->Entry(k); inner && !inner->IsEmpty() && !inner->IsLongFilename())
                    (void)sub->MakeFileName(shortText, longText, k);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::vector<uint8_t> image(std::max<size_t>(size, 65536), 0);
    std::memcpy(image.data(), data, size);
    image.resize((image.size() + 511) / 512 * 512, 0);
    std::string path = fuzz::PutFile("/boot/home/disk.img", image.data(), image.size());

    DiskDevice device(0, path.c_str());
    device.Initialize();
    Fat32Volume volume(0, 1);
    volume.DeviceID(0, &device);
    if (volume.Mount(0) == 0) {
        Walk(volume);
        (void)volume.Unmount(1);
        Fault fault(0);
        (void)volume.CheckIntegrity(&fault);
    }
    return 0;
}
