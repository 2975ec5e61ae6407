// A simulated SCSI disk for the HFS+ engine's tests: an image file (made by
// a peer tool or tests/hfs/scripts/hfsplus_image.py, or sparse and empty)
// behind a disk of 512- or 2048-byte sectors, reached through the SCSI
// manager as device id `id`. The disk keeps the requests it was sent, so a
// test reads the engine's device transfers.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/CardCount.h"
#include "hfs/hplus/HPlusMount.h"
#include "scsi/SCSI.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "storage/Storage.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace hplustest {

// One device transfer, in device sectors.
struct Transfer {
    bool write = false;
    uint32_t sector = 0;
    uint32_t count = 0;
    bool operator==(const Transfer &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Transfer &t)
{
    return os << (t.write ? "write " : "read ") << t.sector << "+" << t.count;
}

inline std::string Script(const std::string &name)
{
    return std::string(MORVA_SOURCE_DIR) + "/tests/hfs/scripts/" + name;
}

// A scratch folder of its own (the unit's home) for images.
class Home {
public:
    std::string File(const std::string &name) const { return home.Path() + "/" + name; }
    // Runs the image builder into `name`; its --describe lines come back.
    std::string Build(const std::string &name, const std::string &options) const
    {
        int status = 0;
        std::string out = morva::test::Shell(
            "/usr/bin/python3 " + Script("hfsplus_image.py") + " " + File(name) + " " + options, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    morva::test::ScopedUnitHome home;
};

class Disk {
public:
    // The image at `image` (padded with zeros to whole sectors, at least
    // `minBytes`), as device `id` with sectors of `sectorSize` bytes.
    Disk(const std::string &image, uint32_t sectorSize, unsigned id = 3, uint64_t minBytes = 0)
        : image_(image), id_(id), sectorSize_(sectorSize)
    {
        struct stat st {};
        uint64_t size = ::stat(image.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
        if (size < minBytes)
            size = minBytes;
        size = (size + sectorSize - 1) / sectorSize * sectorSize;
        int fd = ::open(image.c_str(), O_CREAT | O_RDWR, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
        sim::DiskConfig config;
        config.image = image;
        config.sizeBytes = size;
        config.sectorSize = sectorSize;
        device = std::make_shared<sim::DiskImageDevice>(config);
        EXPECT_TRUE(device->OpenImage());
        path_ = "/dev/disk/scsi/0/" + std::to_string(id) + "/0/raw";
        sim::DeviceTable::Instance().Register(path_, device);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        EXPECT_EQ(storage->InitializeID(id, path_.c_str()), 0);
        SCSI::Init();
        SCSI::InitFlag(1);
        ScsiManager::Init();
        hplus::InitHPlus();
        device->Log().Clear();
    }

    ~Disk()
    {
        ScsiManager::Quit();
        SCSI::Quit();
        storage.reset();
        sim::DeviceTable::Instance().Unregister(path_);
    }

    unsigned Id() const { return id_; }

    // The reads and writes the disk was given since the last call.
    std::vector<Transfer> Transfers()
    {
        std::vector<Transfer> out;
        for (const sim::DeviceRequest &r : device->Log().Requests()) {
            if (r.kind != sim::DeviceRequest::ReadPos && r.kind != sim::DeviceRequest::WritePos)
                continue;
            out.push_back({r.kind == sim::DeviceRequest::WritePos, uint32_t(r.position / sectorSize_),
                           uint32_t(r.length / sectorSize_)});
        }
        device->Log().Clear();
        return out;
    }

    std::vector<uint8_t> Bytes(uint64_t offset, size_t length) const
    {
        std::vector<uint8_t> out(length);
        int fd = ::open(image_.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, out.data(), length, off_t(offset)), ssize_t(length));
        ::close(fd);
        return out;
    }

    void PutBytes(uint64_t offset, const std::vector<uint8_t> &data) const
    {
        int fd = ::open(image_.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, data.data(), data.size(), off_t(offset)), ssize_t(data.size()));
        ::close(fd);
    }

    std::shared_ptr<sim::DiskImageDevice> device;
    std::unique_ptr<Storage> storage;

private:
    std::string image_;
    std::string path_;
    unsigned id_;
    uint32_t sectorSize_;
};

// Bytes of signal: each depends on its offset and a seed.
inline std::vector<uint8_t> Pattern(size_t length, uint32_t seed = 1)
{
    std::vector<uint8_t> out(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

}  // namespace hplustest
