// The raw SCSI command request of the host's disk and bus drivers (device
// control 10102 on a raw device file): one command block with its data and
// sense buffers, handed to the driver, which fills in the statuses and the
// data and sense bytes. Here it is a native record rather than a block of
// 32-bit pointers; the contents are the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Status.h"

namespace platform {

// Requests of raw disk device files.
constexpr uint32_t kRawScsiCommand = 10102;
constexpr uint32_t kGetGeometry = 7;  // fills a RawGeometry
constexpr uint32_t kEjectDevice = 12;
constexpr uint32_t kGetBiosGeometry = 14;  // fills a RawBiosGeometry
constexpr uint32_t kGetMediaStatus = 15;   // fills a 32-bit status
constexpr uint32_t kLoadMedia = 16;
constexpr uint32_t kGetBiosDriveId = 17;     // fills one byte
constexpr uint32_t kIdentifyDevice = 10000;  // fills 512 bytes of identify data
// The media status of an open door.
constexpr int32_t kMediaDoorOpen = B_DEVICE_ERROR_BASE + 0x12;

struct RawBiosGeometry {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
};

struct RawScsiRequest {
    enum Direction : uint8_t { DataOut = 0, DataIn = 5 };  // DataIn allows short reads
    uint8_t command[16] = {};
    uint8_t length = 0;  // command bytes sent
    uint8_t direction = DataIn;
    uint8_t scsiStatus = 0;       // returned: 0 good, 2 check condition, 8 busy
    uint8_t transportStatus = 0;  // returned
    void *data = nullptr;
    size_t dataLength = 0;
    uint8_t *sense = nullptr;
    size_t senseLength = 0;
    int64_t timeoutUs = 0;
};

// The fixed-format sense bytes a check condition leaves in the sense
// buffer: the sense key (low four bits of byte 2), the additional sense code
// (byte 12) and its qualifier (byte 13).
inline uint8_t SenseKeyOf(const uint8_t *sense) { return sense[2] & 0x0F; }
inline uint8_t SenseCodeOf(const uint8_t *sense) { return sense[12]; }
inline uint8_t SenseQualifierOf(const uint8_t *sense) { return sense[13]; }

// The 20-byte geometry reply: byte 16 the device type, byte 17 removable.
struct RawGeometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t cylinderCount = 0;
    uint32_t headCount = 0;
    uint8_t deviceType = 0;
    uint8_t removable = 0;
    uint8_t readOnly = 0;
    uint8_t writeOnce = 0;
};
static_assert(sizeof(RawGeometry) == 20, "the geometry reply is 20 bytes");

}  // namespace platform
