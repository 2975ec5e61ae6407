// The FSInfo sector of a FAT32 volume (512 bytes), seen through a pointer
// into a sector image: a lead signature, a structure signature, the free
// cluster count, the next free cluster and the trail signature 0xAA550000
// (offsets in filelib/BootSectorLayout.h).
#pragma once

#include <cstdint>

class FreeSpace {
public:
    static constexpr int kSize = 512;
    static constexpr uint32_t kLeadSig = 0x41615252;
    static constexpr uint32_t kStructSig = 0x61417272;
    static constexpr uint32_t kTrailSig = 0xAA550000;

    explicit FreeSpace(uint8_t *bytes) : p(bytes) {}

    // Zeroes the record and sets the three signatures.
    void MakeValid();
    bool IsValid() const;
    uint32_t LeadSig() const;
    uint32_t StructSig() const;
    uint32_t TrailSig() const;
    uint32_t FreeClusterCount() const;
    void FreeClusterCount(uint32_t n);
    uint32_t NextFreeCluster() const;
    void NextFreeCluster(uint32_t n);
    uint8_t *DataBytes() const { return p; }

private:
    uint8_t *p;
};
