// A simulated disk of an exact number of 512-byte blocks on a sparse image
// file, reached through the SCSI layer (streaming engine in host mode) as
// device id kDevice, and a classic HFS volume record on it. The disk keeps
// the SCSI commands it was sent, so a test counts the engine's device
// calls; it also takes injected medium errors and write protection.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/CardCount.h"
#include "hfs/HFSBlock.h"
#include "hfs/HFSVolume.h"
#include "scsi/SCSI.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "storage/Storage.h"
#include "support/TempHome.h"

namespace hfstest {

// One READ(10) or WRITE(10) the disk was sent.
struct Transfer {
    bool write = false;
    uint32_t lba = 0;
    uint32_t count = 0;
    bool operator==(const Transfer &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Transfer &t)
{
    return os << (t.write ? "write " : "read ") << t.lba << "+" << t.count;
}

class Disk {
public:
    static constexpr unsigned kDevice = 3;

    // A sparse image of `blocks` blocks; `prepare`, when given, writes into
    // it before the device opens it (it must keep the size).
    explicit Disk(uint64_t blocks, const std::function<void(const std::string &)> &prepare = {})
        : image(home.Path() + "/hfs.img")
    {
        int fd = ::open(image.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(blocks * 512)), 0);
        ::close(fd);
        if (prepare)
            prepare(image);
        sim::DiskConfig config;
        config.image = image;
        config.sizeBytes = blocks * 512;
        device = std::make_shared<sim::DiskImageDevice>(config);
        EXPECT_TRUE(device->OpenImage());
        sim::DeviceTable::Instance().Register(kPath, device);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        EXPECT_EQ(storage->InitializeID(kDevice, kPath), 0);
        SCSI::Init();
        SCSI::InitFlag(1);
        vol.deviceId = int(kDevice);
        vol.vlen = unsigned(blocks);
    }

    ~Disk()
    {
        if (vol.cache)
            delete vol.cache;
        SCSI::Quit();
        storage.reset();
        sim::DeviceTable::Instance().Unregister(kPath);
    }

    // Attaches a block cache to the volume record, as opening a volume does.
    void UseCache()
    {
        ASSERT_EQ(b_init(&vol), 0);
        vol.flags |= HFS_VOL_USINGCACHE;
    }

    // The block reads and writes the disk was given since the last call,
    // from its request log.
    std::vector<Transfer> Transfers()
    {
        std::vector<Transfer> out;
        for (const sim::DeviceRequest &r : device->Log().Requests()) {
            if (r.kind != sim::DeviceRequest::ReadPos && r.kind != sim::DeviceRequest::WritePos)
                continue;
            out.push_back(
                {r.kind == sim::DeviceRequest::WritePos, uint32_t(r.position / 512), uint32_t(r.length / 512)});
        }
        device->Log().Clear();
        return out;
    }

    // The image's bytes of physical block `lba`.
    std::vector<uint8_t> Block(uint64_t lba) const
    {
        std::vector<uint8_t> out(512);
        int fd = ::open(image.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, out.data(), 512, off_t(lba * 512)), 512);
        ::close(fd);
        return out;
    }

    void PutBlock(uint64_t lba, const std::vector<uint8_t> &data) const
    {
        int fd = ::open(image.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, data.data(), 512, off_t(lba * 512)), 512);
        ::close(fd);
    }

    morva::test::ScopedUnitHome home;
    std::string image;
    std::shared_ptr<sim::DiskImageDevice> device;
    std::unique_ptr<Storage> storage;
    hfsvol vol;

private:
    static constexpr const char *kPath = "/dev/disk/scsi/0/0/0/raw";
};

// A block of signal: every byte depends on the block's number and a seed.
inline std::vector<uint8_t> Pattern(uint32_t bnum, uint32_t seed = 1)
{
    std::vector<uint8_t> out(512);
    uint32_t x = bnum * 2654435761u + seed * 40503u + 1;
    for (auto &b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

}  // namespace hfstest
