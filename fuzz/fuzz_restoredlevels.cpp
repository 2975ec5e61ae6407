// The waveform levels a restore takes from its source disk: the
// "\RESTORE\PWAVE<group><disk>.BIN" backup lists and the
// "\RESTORE\WAVE<group><disk>.RAW" level files of a native volume read from
// a disk image the fuzzer writes, every record's slot looked up in its
// disk's level file. The input is the start of the image (the rest of a
// 64 KiB image is zeros); its last byte picks the group (low four bits)
// and the pass (bit 4). Any disk must give an error code or levels of a
// slot's size, never a crash or a read past a file's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "engine/RealRI8B.h"
#include "filelib/Fat32Volume.h"
#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static RealRI8B *engine = [] {
        RTXMemory::InstalledMemory(uint64_t(128) << 20);
        auto *cache = new WaveFormCache(48);
        if (!cache->AllocateTrackBuffers(1000, 32768, 1))
            std::abort();
        waveFormCache = cache;
        MORVA_waveDither = 2;  // two passes: records of odd and of even old files
        return new RealRI8B();
    }();
    if (size < 1)
        return 0;
    const int group = data[size - 1] & 0x0F;
    const unsigned int pass = (data[size - 1] >> 4) & 1;
    std::string path = fuzz::PutImage("/boot/home/restore.img", data, size);
    DiskDevice device(0, path.c_str());
    device.Initialize();
    Fat32Volume volume(0, 0);
    volume.DeviceID(0, &device);
    if (volume.Mount(0) != 0)
        return 0;
    // No file map: the records find no new file, so nothing is written back.
    (void)engine->RestoreWaveClusterData(pass, group, &volume, nullptr);
    (void)volume.Unmount(1);
    return 0;
}
