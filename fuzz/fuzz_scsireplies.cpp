// What SCSI devices answer: a device of each kind (disk, tape, optical
// drive; the first input byte picks it and its geometry) whose every
// command gets its reply from the input (a status byte, a length byte and
// that many data bytes, then sense bytes), while the recorder brings the
// device up and asks it for its size, media, write protection, formats and
// tape positions. Any reply must give an error code, never a crash or an
// overrun of a reply buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/RawScsi.h"
#include "platform/Status.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "storage/Storage.h"

namespace {

constexpr const char *kPath = "/dev/disk/scsi/0/5/0/raw";

// A device that answers from the input; once the input is used up every
// command fails as a device that no longer answers.
class ReplyDevice : public sim::Device {
public:
    ReplyDevice(const uint8_t *data, size_t size, uint8_t type) : bytes(data, data + size), type(type) {}

    int32_t Control(uint32_t command, void *argument, size_t size) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (command == platform::kGetGeometry && argument && size >= sizeof(platform::RawGeometry)) {
            auto *g = static_cast<platform::RawGeometry *>(argument);
            *g = {};
            g->bytesPerSector = type == 5 ? 2048 : 512;
            g->sectorsPerTrack = 1;
            g->headCount = 1;
            g->cylinderCount = Next() | Next() << 8;
            g->deviceType = type;
            g->removable = Next() & 1;
            g->readOnly = Next() & 1;
            return B_OK;
        }
        if (command == platform::kGetMediaStatus && argument && size >= sizeof(int32_t)) {
            *static_cast<int32_t *>(argument) = (Next() & 1) ? B_DEV_NO_MEDIA : B_OK;
            return B_OK;
        }
        if (command != platform::kRawScsiCommand || !argument || size < sizeof(platform::RawScsiRequest))
            return at < bytes.size() ? B_OK : B_DEV_NOT_READY;
        if (at >= bytes.size())
            return B_DEV_NOT_READY;
        auto *r = static_cast<platform::RawScsiRequest *>(argument);
        r->scsiStatus = Next() & 0x0A;
        r->transportStatus = 0;
        size_t length = Next();
        if (r->direction == platform::RawScsiRequest::DataIn && r->data) {
            size_t n = std::min(length, r->dataLength);
            for (size_t i = 0; i < n; ++i)
                static_cast<uint8_t *>(r->data)[i] = uint8_t(Next());
            r->dataLength = n;
        }
        if (r->sense)
            for (size_t i = 0; i < r->senseLength && i < 18; ++i)
                r->sense[i] = uint8_t(Next());
        return B_OK;
    }
    int64_t ReadPos(int64_t, void *buffer, size_t size) override
    {
        std::lock_guard<std::mutex> hold(lock);
        for (size_t i = 0; i < size; ++i)
            static_cast<uint8_t *>(buffer)[i] = uint8_t(Next());
        return int64_t(size);
    }
    int64_t WritePos(int64_t, const void *, size_t size) override { return int64_t(size); }

private:
    uint32_t Next() { return at < bytes.size() ? bytes[at++] : 0; }

    std::mutex lock;
    std::vector<uint8_t> bytes;  // under lock
    size_t at = 0;               // under lock
    uint8_t type;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static Storage *storage = new Storage(Storage::HostDrivesDisks);
    (void)storage;
    if (size < 1)
        return 0;
    static const uint8_t kTypes[] = {0, 1, 5, 7};
    uint8_t type = kTypes[data[0] & 3];
    sim::DeviceTable::Instance().Register(kPath, std::make_shared<ReplyDevice>(data + 1, size - 1, type));
    if (SDevice *device = SDevice::CreateDevice(3, kPath)) {
        unsigned long count = 0, sectorSize = 0;
        int kind = 0, tagged = 0, status = 0;
        (void)device->GetDriveSize(&count, &sectorSize);
        (void)device->CheckDrive(&count, &sectorSize, &kind, &tagged);
        (void)device->GetMediaStatus(0, &status);
        (void)device->IsWriteProtected();
        (void)device->IsFormatted();
        (void)device->IsRWDrive();
        device->SetMediaType();
        (void)device->GetTapeStatus();
        (void)device->IsTapePartitionable();
        (void)device->IsTapePartitioned();
        unsigned char partition = 0;
        unsigned long block = 0;
        int eom = 0;
        (void)device->GetTapePosition(&partition, &block, &eom);
        long left = 0;
        (void)device->GetTapeKBytesLeft(&left, 0, 0);
        std::vector<uint8_t> sector(4096);
        (void)device->ReadSectors(sector.data(), 0, (unsigned short)(type == 5 ? 2048 : 512), 1);
        SDevice::DeleteDevice(device);
    }
    sim::DeviceTable::Instance().Unregister(kPath);
    return 0;
}
