// Signed audio samples in a cluster buffer: 16-bit (byte ratio 2) or 24-bit
// (byte ratio 3) little-endian words, packed one after another. Reads sign-
// extend; writes keep the low 16 or 24 bits of the value (callers clamp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/LittleEndian.h"

namespace samplebytes {

inline int32_t Get(const unsigned char *buffer, size_t i, int ratio)
{
    if (ratio == 3) {
        const int32_t v = int32_t(le::Get24(buffer + i * 3));
        return v >= 0x800000 ? v - 0x1000000 : v;
    }
    return int16_t(le::Get16(buffer + i * 2));
}

inline void Put(unsigned char *buffer, size_t i, int ratio, int32_t v)
{
    unsigned char *b = buffer + i * size_t(ratio);
    if (ratio == 3)
        le::Put24(b, uint32_t(v));
    else
        le::Put16(b, uint32_t(v));
}

}  // namespace samplebytes
