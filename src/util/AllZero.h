// Whether a run of bytes is all zero: the one test of empty sectors, table
// stretches and descriptor headers. Eight bytes at a time, which the
// compiler turns into wide loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool AllZero(const void *data, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < n; ++i)
        any |= p[i];
    return any == 0;
}
