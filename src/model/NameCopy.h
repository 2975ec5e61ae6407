// Copy into a fixed-size name field: the whole field is filled with blanks,
// at most size - 1 characters are copied and a terminator follows them, so
// the field always ends its text and the bytes after the terminator are
// blanks. A null source stores the empty string.
#pragma once

#include <cstring>

inline void M_NameCopy(char *dst, const char *src, int size)
{
    if (dst == nullptr || size <= 0)
        return;
    std::memset(dst, ' ', size_t(size));
    size_t n = src ? std::strlen(src) : 0;
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Bounded copy into a field that is zero-filled first: at most size - 1
// characters, always terminated. A null source stores the empty string.
inline void M_BoundedCopy(char *dst, const char *src, int size)
{
    if (dst == nullptr || size <= 0)
        return;
    std::memset(dst, 0, size_t(size));
    size_t n = src ? strnlen(src, size_t(size - 1)) : 0;
    if (n)
        std::memcpy(dst, src, n);
}
