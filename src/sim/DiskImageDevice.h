// A simulated disk, removable disk or tape drive whose medium is an image
// file in the unit's devices folder, reached as the raw device
// "/dev/disk/scsi/<bus>/<target>/0/raw". Positioned reads and writes go to
// the image within the configured size. The device keeps the identity the
// unit configuration gives it (type, removability, vendor, product,
// revision and serial); the SCSI commands are answered on top of it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "sim/LoggedDevice.h"

namespace sim {

struct DiskConfig {
    std::string image;        // host path of the image file
    uint64_t sizeBytes = 0;
    int bus = 0;
    int target = 0;
    int type = 0;             // SCSI peripheral type: 0 disk, 1 tape, 5 optical, 7 optical memory
    bool removable = false;
    std::string vendor = "MORVA";
    std::string product = "SIMDISK";
    std::string revision = "1.0";
    std::string serial = "0000000";
};

class DiskImageDevice : public LoggedDevice {
public:
    explicit DiskImageDevice(const DiskConfig &config);
    ~DiskImageDevice() override;
    DiskImageDevice(const DiskImageDevice &) = delete;
    DiskImageDevice &operator=(const DiskImageDevice &) = delete;

    // Opens the image read-write; false (with errno kept) when it cannot.
    bool OpenImage();

    int64_t ReadPos(int64_t position, void *buffer, size_t size) override;
    int64_t WritePos(int64_t position, const void *data, size_t size) override;

    const DiskConfig &Config() const { return config; }
    uint64_t SizeBytes() const { return config.sizeBytes; }
    // The raw device path of a bus and target.
    static std::string RawPath(int bus, int target);

protected:
    int ImageFd() const { return fd; }

private:
    DiskConfig config;
    int fd = -1;
};

}  // namespace sim
