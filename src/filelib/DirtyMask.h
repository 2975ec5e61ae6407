// A growable bit set with a count of the bits that are set: the FAT keeps
// one bit per table sector, folders one bit per unit or entry, and each
// writes back only what is marked. Item i is bit (i mod 8), from the least
// significant bit, of byte i / 8. Items beyond the array are never set and
// read as clear.
#pragma once

#include "rtx/ErrorCodes.h"
#include <cstdint>
#include <vector>

class DirtyMask {
public:
    explicit DirtyMask(unsigned long items = 0);

    void Set(unsigned long i);
    void Set(unsigned long i, unsigned long n);
    void Reset(unsigned long i);
    void Reset();
    bool IsSet(unsigned long i) const;
    // The number of set bits.
    int IsDirty() const { return count; }
    // The array length in bytes.
    int ItemCount() const { return int(bits.size()); }
    // Room for `items`, keeping the bits held; err::NoError or err::NoMemory.
    err::Code Grow(unsigned long items);
    // Makes `target` equal to this mask (growing it first when shorter).
    void Copy(DirtyMask *target) const;

private:
    int count = 0;
    std::vector<uint8_t> bits;
};
