// The system files of a disk someone else wrote: the boot loader, the
// partition code and the hardware's firmware and program images loaded off
// a native FAT volume read from a disk image the fuzzer writes (with and
// without the firmware, as a system load and a system update read them),
// then written back onto the disk by a system transfer. Any damage must
// give an error code, never a crash.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "volume/FileImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static RealRI8B *engine = new RealRI8B();
    std::string path = fuzz::PutImage("/boot/home/system.img", data, size);
    {
        fuzz::ImageDrive drive(path);
        Fat32Volume *volume = drive.Volume();
        for (int skipFiles : {1, 0}) {
            FileImage images[FileImage::kSystemFiles];
            if (engine->LoadSystem("1:", images, skipFiles, skipFiles ? 0 : 1) != 0)
                continue;
            if (volume->Mount(0) == 0)
                (void)volume->TransferSystem(images);
            (void)volume->Unmount(1);
        }
    }
    return 0;
}
