// Explicit little-endian reads and writes of on-disk fields: every integer
// on a FAT disk is little-endian, and the in-memory images of disk sectors
// are plain byte arrays, never packed structures laid over them. The one
// byte helper of the program's stored records (volumes, headers, songs,
// settings), of the audio samples in cluster buffers (16- and 24-bit words)
// and of the card images: each record keeps its offsets in a layout table
// of its own. It sits in util so that every layer above it may use it.
#pragma once

#include <cstdint>

namespace le {

inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint32_t Get24(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline void Put24(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    p[2] = uint8_t(v >> 16);
}
inline void Put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint64_t Get64(const uint8_t *p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
inline void Put64(uint8_t *p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

}  // namespace le
