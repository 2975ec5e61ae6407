// Optical disc recognition on a damaged disc: the first input byte picks
// the sector size (512 or 2,048); the first half of the rest lands at the
// recognition area (sector 16 on), the second half at the anchor (sector
// 256 on) of an otherwise blank image. The recognition walk, the disc name
// and the descriptor sequence must end without a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "file/UDFVol.h"
#include "scsi/SDevice.h"

namespace {
class OneDevice : public RawDeviceRegistry {
public:
    SDevice *Device(unsigned int id) override { return id == 0 ? device : nullptr; }
    err::Code AddRawDevice(const char *) override { return err::NoError; }
    void RemoveRawDevice(SDevice *) override {}
    SDevice *device = nullptr;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    unsigned short sector = (data[0] & 1) ? 2048 : 512;
    data++, size--;
    std::string path = fuzz::Home() + "/disc.img";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    size_t half = size / 2;
    std::fseek(f, long(16) * sector, SEEK_SET);
    std::fwrite(data, 1, half, f);
    std::fseek(f, long(256) * sector, SEEK_SET);
    std::fwrite(data + half, 1, size - half, f);
    std::fclose(f);
    ::truncate(path.c_str(), off_t(300) * sector);

    SDevice device(0, path.c_str(), SDevice::kTypeDVD, 1);
    OneDevice registry;
    registry.device = &device;
    SDevice::Registry(&registry);
    UDFVol reader(nullptr, sector, 300);
    reader.VerifyVRS(0);
    char name[12] = "";
    (void)theFileSystem->GetCDDeviceVolName(0, sector, name);
    unsigned char kept[5 * 2048];
    reader.ReadVDS(0, kept, "Fuzz", 256, 64ul * sector, sector);
    SDevice::Registry(nullptr);
    udf::ClearError();
    return 0;
}
