// The drive's defect list as a format reads it: a simulated 8 MiB disk
// whose READ DEFECT DATA reply comes from the input (status, then the list
// bytes: the header with its length and the block addresses), every other
// command answered by the disk itself. The first input byte picks what
// runs: bit 0 a format of a native volume that marks the listed blocks'
// clusters bad (else the list read alone), bit 1 a check condition for the
// reply. A list of any length and content must give an error code or at
// most the buffer's descriptors, never a crash or a read past the reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/RawScsi.h"
#include "platform/Status.h"
#include "scsi/SCSI.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

namespace {

constexpr const char *kPath = "/dev/disk/scsi/0/1/0/raw";
constexpr uint64_t kDiskBytes = 8ull << 20;
constexpr int kVolume = 1;

// The disk with the input as its defect list reply.
class DefectDisk : public sim::DiskImageDevice {
public:
    using DiskImageDevice::DiskImageDevice;
    void Reply(const uint8_t *data, size_t size, bool check)
    {
        std::lock_guard<std::mutex> hold(replyLock);
        reply.assign(data, data + size);
        checkCondition = check;
    }
    int32_t Control(uint32_t command, void *argument, size_t size) override
    {
        if (command != platform::kRawScsiCommand || !argument || size < sizeof(platform::RawScsiRequest))
            return DiskImageDevice::Control(command, argument, size);
        auto *r = static_cast<platform::RawScsiRequest *>(argument);
        if (r->command[0] != 0x37)
            return DiskImageDevice::Control(command, argument, size);
        std::lock_guard<std::mutex> hold(replyLock);
        r->transportStatus = 0;
        if (checkCondition) {
            r->scsiStatus = 2;
            if (r->sense && r->senseLength >= 14) {
                std::memset(r->sense, 0, r->senseLength);
                r->sense[0] = 0x70;
                r->sense[2] = 0x05;
                r->sense[12] = 0x24;
            }
            r->dataLength = 0;
            return B_OK;
        }
        r->scsiStatus = 0;
        size_t n = std::min(reply.size(), r->dataLength);
        if (r->data && n)
            std::memcpy(r->data, reply.data(), n);
        r->dataLength = n;
        return B_OK;
    }

private:
    std::mutex replyLock;
    std::vector<uint8_t> reply;   // under replyLock
    bool checkCondition = false;  // under replyLock
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static std::shared_ptr<DefectDisk> disk = [] {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        sim::DiskConfig config;
        config.image = dir + "/defects.img";
        config.sizeBytes = kDiskBytes;
        config.bus = 0;
        config.target = 1;
        std::ofstream(config.image).put('\0');
        auto d = std::make_shared<DefectDisk>(config);
        if (!d->OpenImage())
            std::abort();
        sim::DeviceTable::Instance().Register(kPath, d);
        new Storage(Storage::HostDrivesDisks);
        SCSI::InitFlag(1);
        if (theFileSystem->AddRawDevice(kPath) != 0)
            std::abort();
        for (unsigned i = 0; i < FileSystem::kNumDevices; ++i)
            if (SDevice *s = theFileSystem->Device(i); s && std::string(s->DriverString()) == kPath)
                theFileSystem->Volume(kVolume)->DeviceID(int(i), s);
        if (!theFileSystem->DeviceForVolume(kVolume))
            std::abort();
        return d;
    }();
    if (size < 1)
        return 0;
    disk->Reply(data + 1, size - 1, data[0] & 2);
    if (data[0] & 1) {
        FILESCSI_defectsFlag = 1;
        (void)theFileSystem->InitializeVolume(kVolume, 3, 1, 32768, "DEFECTS", nullptr, -1, 1, 1);
        FILESCSI_defectsFlag = 0;
        if (FileVolume *v = theFileSystem->Volume(kVolume); v && v->IsMounted())
            (void)v->Unmount(1);
        return 0;
    }
    int count = 0;
    unsigned long *lbas = nullptr;
    if (theFileSystem->ReadVolumeDefects(kVolume, &count, &lbas) == 0) {
        if (count < 0 || count > FileSystem::kMaxDefects || !lbas || lbas[count] != 0)
            std::abort();
    } else if (count != 0 || lbas) {
        std::abort();
    }
    delete[] lbas;
    return 0;
}
