// Explicit big-endian reads and writes of on-disk fields: every integer of
// a Mac volume (partition map, boot blocks, master directory block, the
// trees) is big-endian. Like util/LittleEndian.h, the in-memory images of
// disk blocks are plain byte arrays, never packed structures laid over
// them; each record keeps its offsets in a layout table of its own. It sits
// in util so that every layer above it may use it.
#pragma once

#include <cstdint>

namespace be {

inline uint8_t Get8(const uint8_t *p) { return p[0]; }
inline uint16_t Get16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t Get32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void Put8(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); }
inline void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void Put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace be
