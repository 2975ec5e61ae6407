// The samples of a WAV file of CD audio, as the stand-in burner reads a
// track: the RIFF/WAVE chunks are walked (at most 64, each bounded by the
// file) until the data chunk; its offset and length are given when the
// format chunk before it says PCM, two channels, 44.1 kHz, 16 bits.
// Anything else (no RIFF, a short or missing chunk, another format, a data
// chunk before the format) answers false; a data chunk longer than the
// file gives the samples there are.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

inline bool CdAudioData(int fd, long long *offset, long long *length)
{
    unsigned char h[12];
    if (::pread(fd, h, 12, 0) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    auto le16 = [](const unsigned char *p) { return unsigned(p[0]) | unsigned(p[1]) << 8; };
    auto le32 = [](const unsigned char *p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    bool cdFormat = false;
    long long at = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char c[8];
        if (::pread(fd, c, 8, at) != 8)
            return false;
        const uint32_t size = le32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            unsigned char f[16];
            if (size < 16 || ::pread(fd, f, 16, at + 8) != 16)
                return false;
            cdFormat = le16(f) == 1 && le16(f + 2) == 2 && le32(f + 4) == 44100 && le16(f + 14) == 16;
        } else if (std::memcmp(c, "data", 4) == 0) {
            // A length past the file's end (a header written before its
            // samples, 0xffffffff) is cut to the samples there are.
            struct stat st {};
            if (::fstat(fd, &st) != 0)
                return false;
            *offset = at + 8;
            *length = std::min<long long>(size, std::max<long long>(0, st.st_size - *offset));
            return cdFormat;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}
