// One 32-byte directory entry of a FAT folder, exactly as it lies on disk:
// name (8) and extension (3), attributes at 11, the high 16 bits of the
// first cluster at 20 (FAT32), time at 22, date at 24, the low 16 bits of
// the first cluster at 26 and the size at 28. Trivially copyable, with no
// virtual function, so that a folder's units are arrays of entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

class DirEntry {
public:
    static constexpr int kSize = 32;

    uint8_t *Bytes() { return b; }
    const uint8_t *Bytes() const { return b; }

    uint8_t Attrib() const { return b[11]; }
    void Attrib(uint8_t a) { b[11] = a; }
    uint16_t DosCluster() const { return uint16_t(b[26] | (b[27] << 8)); }
    void DosCluster(uint32_t c)
    {
        b[26] = uint8_t(c);
        b[27] = uint8_t(c >> 8);
    }
    uint16_t Fat32HighCluster() const { return uint16_t(b[20] | (b[21] << 8)); }
    void Fat32HighCluster(uint32_t c)
    {
        b[20] = uint8_t(c);
        b[21] = uint8_t(c >> 8);
    }
    uint32_t Size() const { return uint32_t(b[28]) | uint32_t(b[29]) << 8 | uint32_t(b[30]) << 16 | uint32_t(b[31]) << 24; }
    void Size(uint32_t n)
    {
        b[28] = uint8_t(n);
        b[29] = uint8_t(n >> 8);
        b[30] = uint8_t(n >> 16);
        b[31] = uint8_t(n >> 24);
    }

private:
    uint8_t b[kSize];
};

static_assert(sizeof(DirEntry) == DirEntry::kSize, "a directory entry is 32 bytes on disk");
static_assert(std::is_trivially_copyable_v<DirEntry>, "entries are copied as bytes");
static_assert(!std::is_polymorphic_v<DirEntry>, "no virtual function in an on-disk entry");
