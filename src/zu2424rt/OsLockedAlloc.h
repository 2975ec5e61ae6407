// Memory areas for the engine's large buffers: anonymous mappings of a
// whole number of 4096-byte pages, readable and writable. A registry of the
// areas lets Free take any address inside an area. The flag bytes of the
// original interface change nothing: no area is locked into memory.
#pragma once

#include <cstddef>
#include <cstdint>

class OsLockedAlloc {
public:
    static constexpr size_t kPageSize = 4096;

    // The start of a new area of `size` bytes rounded up to whole pages, or
    // null when none can be made (a size of 0 included).
    static void *Alloc(unsigned long size, unsigned char lockFlag = 0, unsigned char contiguousFlag = 0);
    // Deletes the area that holds `address` (nothing when none does); 0.
    static int32_t Free(void *address);
    // The size mapped for the area that holds `address`; 0 when none does.
    static size_t AreaSize(const void *address);
    // The start of the area that holds `address`; null when none does.
    static void *AreaStart(const void *address);
};
