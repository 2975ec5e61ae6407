// The floppy's host-mount stand-in reading a medium the fuzzer writes: the
// boot sector without a partition table, the FAT12/16 table, the folders
// and their files copied out into a host folder, then written back. The
// input is the start of a 1.44 MB floppy image; the rest is zeros.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "filelib/FatFolderFileSystem.h"
#include "filelib/FloppyDevice.h"
#include "platform/Folders.h"
#include "platform/VolumeRoster.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"

namespace {

constexpr size_t kFloppyBytes = 1474560;

// The simulated drive, registered once over one image file.
std::string Drive()
{
    static std::string image;
    if (image.empty()) {
        std::vector<uint8_t> zeros(kFloppyBytes, 0);
        image = fuzz::PutFile("/boot/home/floppy.img", zeros.data(), zeros.size());
        sim::DiskConfig config;
        config.image = image;
        config.sizeBytes = kFloppyBytes;
        config.removable = true;
        auto device = std::make_shared<sim::DiskImageDevice>(config);
        device->OpenImage();
        sim::DeviceTable::Instance().Register(FloppyDevice::kRawPath, device);
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    Drive();
    std::vector<uint8_t> image(kFloppyBytes, 0);
    std::memcpy(image.data(), data, std::min(size, kFloppyBytes));
    // Rewritten in place: the drive keeps its image open.
    fuzz::PutFile("/boot/home/floppy.img", image.data(), image.size());
    std::string folder = platform::MapPath("/boot/fuzzfloppy");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    FatFolderFileSystem fs;
    platform::SimulatedVolume volume;
    if (fs.Load(FloppyDevice::kRawPath, folder, &volume) == B_OK)
        fs.Store(FloppyDevice::kRawPath, folder);
    std::filesystem::remove_all(folder, ec);
    return 0;
}
