// The archive catalog read in RESTORE mode from a backup disk whose image
// the fuzzer writes: set folders, their records (copied into the save
// volume's restore folder and read as data set records), long names and
// damaged folders. The input is the start of the archive image; the rest
// of a 64 KiB image is zeros. The save volume is a FAT32 image made once
// by mkfs.fat. Reading must not crash, leak, or remove anything from the
// medium (a restore removes no set).
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "archiver/Archiver.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"

namespace {

constexpr int kSaveID = 2;

// The engine as the catalog reader sees it: a save volume only.
class SaveOnly : public RI8 {
public:
    explicit SaveOnly(FileVolume *volume) { saveVolume = volume; }
};

struct Save {
    std::string path;
    DiskDevice *device = nullptr;
    Fat32Volume *volume = nullptr;
    SaveOnly *engine = nullptr;
};

// Made once per process: a FAT32 image with \RESTORE, mounted for good.
Save &SaveVolume()
{
    static Save save = [] {
        Save s;
        s.path = fuzz::Home() + "/save.img";
        // A partitioned disk, as the unit's volumes are: the FAT32 volume
        // starts at sector 32 behind a one-entry table.
        const std::string make = "truncate -s 40M " + s.path + " && echo 'start=32, type=c' | sfdisk -q " + s.path +
                                 " >/dev/null 2>&1 && mkfs.fat -F 32 -s 1 --offset 32 " + s.path +
                                 " 40944 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            std::abort();
        s.device = new DiskDevice(kSaveID, s.path.c_str());
        s.device->Initialize();
        s.volume = new Fat32Volume(kSaveID, 1);
        s.volume->DeviceID(kSaveID, s.device);
        theFileSystem->ReplaceVolume(kSaveID, s.volume);
        if (s.volume->Mount(0) != 0 || s.volume->CreateDir("\\RESTORE", 0x10, false) != 0)
            std::abort();
        s.engine = new SaveOnly(s.volume);
        theRI8 = s.engine;
        return s;
    }();
    return save;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    (void)SaveVolume();
    const std::string image = fuzz::PutImage("/boot/home/archive.img", data, size);
    struct stat before {};
    if (::stat(image.c_str(), &before) != 0)
        return 0;
    {
        fuzz::ImageDrive drive(image);
        if (drive.Volume()->Mount(0) != 0)
            return 0;
        Archiver archiver;
        archiver.Device(1);
        archiver.Mode(Archiver::kRestore);
        (void)archiver.ReadMediumCatalog();
        // A restore lists sets; it never removes one.
        for (int i = 0; i < archiver.Catalog()->SetCount(); ++i)
            if (!archiver.Catalog()->DataSet(i))
                std::abort();
        (void)drive.Volume()->Unmount(1);
    }
    return 0;
}
