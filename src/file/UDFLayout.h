// The layout of the optical descriptors the disc recogniser reads: the
// volume recognition descriptor, the 16-byte descriptor tag and the fields
// of the volume descriptors it compares or follows, and the one field of
// an ISO 9660 primary descriptor that names the disc. All integers are
// little-endian (util/LittleEndian.h). No code outside this table
// names a numeric offset into these descriptors.
#pragma once

#include <cstddef>

namespace udflayout {

// A volume recognition descriptor (2048 bytes from byte 32768).
namespace vrd {
constexpr size_t kType = 0;        // 8-bit structure type
constexpr size_t kIdentifier = 1;  // 5: "CD001", "BEA01", "NSR02", "TEA01"
constexpr size_t kIdentifierSize = 5;
constexpr size_t kNSRVersion = 5;   // the digit that ends "NSR0x"
constexpr size_t kHeaderSize = 6;   // type and identifier: all zero in a blank descriptor
constexpr size_t kVolumeName = 40;  // ISO 9660 primary descriptor: 32-byte volume identifier
static_assert(kIdentifier + kIdentifierSize == kHeaderSize, "the identifier ends the header");
static_assert(kNSRVersion + 1 == kIdentifier + kIdentifierSize, "the version digit ends the identifier");
}  // namespace vrd

// The tag that opens every descriptor.
namespace tag {
constexpr size_t kIdentifier = 0;  // 16-bit TagID
constexpr size_t kVersion = 2;     // 16-bit
constexpr size_t kChecksum = 4;    // 8-bit: sum of the other 15 tag bytes
constexpr size_t kReserved = 5;    // 8-bit
constexpr size_t kSerial = 6;      // 16-bit
constexpr size_t kCRC = 8;         // 16-bit: CRC of kCRCLength bytes after the tag
constexpr size_t kCRCLength = 10;  // 16-bit
constexpr size_t kLocation = 12;   // 32-bit: the sector the descriptor says it is in
constexpr size_t kSize = 16;       // the descriptor body (and the CRC) begin here
static_assert(kLocation + 4 == kSize, "the location ends the tag");
}  // namespace tag

// The fields after the tag that the descriptor sequence walk reads.
constexpr size_t kSequenceNumber = 16;  // 32-bit volume descriptor sequence number
static_assert(kSequenceNumber == tag::kSize, "the sequence number follows the tag");

namespace anchor {                    // anchor volume descriptor pointer (sector 256)
constexpr size_t kMainLength = 16;    // 32-bit: bytes of the main sequence
constexpr size_t kMainLocation = 20;  // 32-bit: its first sector
}  // namespace anchor

namespace pointer {                   // volume descriptor pointer
constexpr size_t kNextLength = 20;    // 32-bit: bytes of the next extent
constexpr size_t kNextLocation = 24;  // 32-bit: its first sector
static_assert(kNextLength == kSequenceNumber + 4, "the next extent follows the sequence number");
}  // namespace pointer

namespace pvd {                           // primary volume descriptor
constexpr size_t kVolumeIdentifier = 24;  // 32-byte d-string
constexpr size_t kVolumeIdentifierSize = 32;
constexpr size_t kVolumeSetIdentifier = 72;  // 128-byte d-string
constexpr size_t kVolumeSetIdentifierSize = 128;
}  // namespace pvd

namespace lvd {                     // logical volume descriptor
constexpr size_t kIdentifier = 84;  // 128-byte d-string
constexpr size_t kIdentifierSize = 128;
}  // namespace lvd

namespace pd {                           // partition descriptor
constexpr size_t kPartitionNumber = 22;  // 16-bit
}  // namespace pd

}  // namespace udflayout
