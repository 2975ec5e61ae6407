// The HFS+ engine's recognition of a Mac disk over an arbitrary medium: an
// in-memory device of 1 MB whose first 64 KB are the input (the rest zeros),
// with 512-byte sectors when the input's last byte is even and 2048-byte
// sectors when it is odd. The volume kind is detected, the partition map
// scanned, every partition mounted (the bitmap and B-tree set-up included),
// its volume information read and, marked changed, written back. Every call
// must return, with an error where the medium is bad, never read or write
// outside its buffers or loop.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hfs/hplus/HPlusMount.h"

namespace {

constexpr size_t kImageSize = 1024 * 1024;
constexpr size_t kInputSize = 64 * 1024;
std::vector<unsigned char> image(kImageSize);
unsigned long sectorSize = 512;

int BlockLength(int, int, unsigned long *length)
{
    *length = sectorSize;
    return 0;
}

bool Inside(unsigned long sector, unsigned long count)
{
    unsigned long sectors = image.size() / sectorSize;
    return sector < sectors && count <= sectors - sector;
}

int MemoryRead(int, int, unsigned long sector, unsigned long count, void *buffer)
{
    if (!Inside(sector, count))
        return 2;
    std::memcpy(buffer, image.data() + sector * sectorSize, count * sectorSize);
    return 0;
}

int MemoryWrite(int, int, unsigned long sector, unsigned long count, const void *data)
{
    if (!Inside(sector, count))
        return 3;
    std::memcpy(image.data() + sector * sectorSize, data, count * sectorSize);
    return 0;
}

const hplus::DeviceIO kMemory = {BlockLength, MemoryRead, MemoryWrite};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::fill(image.begin(), image.end(), 0);
    std::memcpy(image.data(), data, std::min(size, kInputSize));
    sectorSize = size > 0 && (data[size - 1] & 1) ? 2048 : 512;
    hplus::SetDeviceIO(&kMemory);
    hplus::InitHPlus();

    int status = 0;
    hplus::DetectVolType(0, 1, &status);
    int partitions = hplus::GetPartInfo(0, 1, &status);
    for (int p = 1; p <= partitions && p <= hplus::kPartitions; ++p) {
        // Every mount of a wrapped volume follows a fresh scan.
        hplus::GetPartInfo(0, 1, &status);
        if (!hplus::MountPart(0, 1, p, &status))
            continue;
        hplus::HMNT_RECORD *r = hplus::MountRecord(0, 1, p);
        hplus::ReadVolInfo(r->volumeKind, r, nullptr);
        r->volInfoChanged = 1;
        hplus::UnMountPart(r);
        hplus::InitMountrec(0, 1, p - 1);
    }
    hplus::InitHPlus();
    hplus::MountPart(0, 1, 1, &status);
    hplus::SetDeviceIO(nullptr);
    return 0;
}
