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

// A name field read from a file: terminated in its last byte only when it
// holds no terminator at all, so a valid field (blanks or anything else
// after its terminator) stays byte for byte as read.
inline void M_TerminateField(char *field, int size)
{
    if (field && size > 0 && !std::memchr(field, 0, size_t(size)))
        field[size - 1] = '\0';
}
