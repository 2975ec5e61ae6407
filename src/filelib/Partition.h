// The master boot record of a disk: the in-memory image of device sector 0
// with its loader, its four-entry partition table, this system's table mark
// and OEM name, and the 55 AA signature. Every disk the recorder formats has
// one table entry, for the volume that starts at sector 32.
//
// Layout (offsets in the sector): 0 loader (435 bytes), 435 OEM name (8,
// only when the table type is 0xBA), 445 table type, 446 four 16-byte
// entries, 510 signature 55 AA.
#pragma once

#include "rtx/ErrorCodes.h"
#include <cstdint>
#include <string>
#include <vector>

class SDevice;

// One 16-byte table entry, seen through a pointer into the sector image.
class PartitionEntry {
public:
    static constexpr int kSize = 16;
    static constexpr uint8_t kActive = 0x80;

    explicit PartitionEntry(uint8_t *bytes = nullptr) : p(bytes) {}
    explicit operator bool() const { return p != nullptr; }

    uint8_t BootFlag() const { return p[0]; }
    void BootFlag(uint8_t v) { p[0] = v; }
    uint8_t BeginHead() const { return p[1]; }
    void BeginHead(uint8_t v) { p[1] = v; }
    uint16_t BeginCylSect() const;
    void BeginCylSect(unsigned cylinder, unsigned sector);
    unsigned BeginSect() const { return p[2] & 0x3F; }
    unsigned BeginCyl() const { return unsigned((p[2] & 0xC0) << 2) | p[3]; }
    uint8_t SysType() const { return p[4]; }
    void SysType(uint8_t v) { p[4] = v; }
    uint8_t EndHead() const { return p[5]; }
    void EndHead(uint8_t v) { p[5] = v; }
    uint16_t EndCylSect() const;
    void EndCylSect(unsigned cylinder, unsigned sector);
    unsigned EndSect() const { return p[6] & 0x3F; }
    unsigned EndCyl() const { return unsigned((p[6] & 0xC0) << 2) | p[7]; }
    uint32_t BeginRelSect() const;
    void BeginRelSect(uint32_t v);
    uint32_t TotalSects() const;
    void TotalSects(uint32_t v);

    // Boot flag 0x00 or 0x80 and a FAT type (0x01, 0x04, 0x06, 0x0B, 0x0C).
    bool IsValid() const;
    // A type any table of ours may hold: a FAT type or 0x00 (empty slot).
    static bool IsKnownType(uint8_t type);

private:
    uint8_t *p;
};

class Partition {
public:
    static constexpr int kEntryCount = 4;
    static constexpr int kCodeSize = 435;
    static constexpr int kOEMNameOffset = 435;
    static constexpr int kTableTypeOffset = 445;
    static constexpr int kTableOffset = 446;
    static constexpr int kBootIDOffset = 510;
    static constexpr uint8_t kExtTableType = 0xBA;
    static constexpr uint16_t kBootID = 0xAA55;

    // A new image: the loader template's first 435 bytes, zeros elsewhere.
    // `sectorSize` is 512 or more.
    Partition(SDevice *device, unsigned short sectorSize);
    Partition(const Partition &) = delete;
    Partition &operator=(const Partition &) = delete;

    // Reads device sector 0 and checks the table: every entry of a known
    // type with boot flag 0x00 or 0x80, at most one active, exactly one
    // valid; err::InvalidPartition otherwise. Device errors pass through.
    err::Code Read();
    // Writes the image to sector 0, then zeros sectors 1 to Bias() - 1
    // (when the start is 2 or more).
    err::Code Write() const;
    // Lays the first 435 bytes of `code` into the image.
    void UpdateCode(const uint8_t *code);

    PartitionEntry Table(int i);
    // The n-th valid entry counting from 0, or a null entry.
    PartitionEntry GetValidEntry(int n);
    int ValidEntryCount() const;
    // First sector of the volume: the first valid entry's start, else 0.
    uint32_t Bias() const;

    uint8_t *DataBytes() { return image.data(); }
    const uint8_t *DataBytes() const { return image.data(); }
    // The 8 raw OEM name bytes, or "" when the table is not one of ours.
    std::string OEMName() const;
    // Stores the name (upper case, blank padded) only in a table of ours.
    void OEMName(const char *name);
    uint8_t TableType() const { return image[kTableTypeOffset]; }
    void TableType(uint8_t type) { image[kTableTypeOffset] = type; }
    bool IsExtTable() const { return TableType() == kExtTableType; }
    uint16_t BootID() const;
    void BootID(uint16_t id);
    bool IsValidPartition() const { return BootID() == kBootID; }

    SDevice *Device() const { return device; }
    unsigned short SectorSize() const { return sectorSize; }
    void Dump() const;

private:
    PartitionEntry ConstTable(int i) const;

    SDevice *device;
    unsigned short sectorSize;
    std::vector<uint8_t> image;
};
