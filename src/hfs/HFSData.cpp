// Field access, string fields, the name order and Mac time.
#include "hfs/HFSData.h"

#include <cerrno>
#include <cstring>

#include "hfs/HFSError.h"
#include "util/BigEndian.h"

// Converts between the byte layout of on-disk HFS structures and native values, and holds the
// engine's shared error state. The get and put routines work at a fixed address; the fetch and
// store routines build on them and advance a cursor, so a record is decoded or encoded by calling
// them in field order. Name comparison goes through a weight table, and the time conversions share
// one lazily set zone offset.
const char *hfs_error = "no error";

// Keeps the pointer, not a copy, so the message must outlive the call; string literals do. The
// constant -1 lets a caller set the error and return in one statement.
int hfs::Fail(const char *message, int code)
{
    hfs_error = message;
    errno = code;
    return -1;
}

// Signed variants reinterpret the unsigned bits, so the bytes FF FE read as -2 through `d_getsw`
// and 65534 through `d_getuw`.
int8_t d_getsb(const unsigned char *p) { return int8_t(be::Get8(p)); }
uint8_t d_getub(const unsigned char *p) { return be::Get8(p); }
int16_t d_getsw(const unsigned char *p) { return int16_t(be::Get16(p)); }
uint16_t d_getuw(const unsigned char *p) { return be::Get16(p); }
int32_t d_getsl(const unsigned char *p) { return int32_t(be::Get32(p)); }
uint32_t d_getul(const unsigned char *p) { return be::Get32(p); }

void d_putsb(unsigned char *p, int8_t v) { be::Put8(p, uint8_t(v)); }
void d_putub(unsigned char *p, uint8_t v) { be::Put8(p, v); }
void d_putsw(unsigned char *p, int16_t v) { be::Put16(p, uint16_t(v)); }
void d_putuw(unsigned char *p, uint16_t v) { be::Put16(p, v); }
void d_putsl(unsigned char *p, int32_t v) { be::Put32(p, uint32_t(v)); }
void d_putul(unsigned char *p, uint32_t v) { be::Put32(p, v); }

void d_fetchsb(const unsigned char **c, int8_t *d) { *d = d_getsb(*c), *c += 1; }
void d_fetchub(const unsigned char **c, uint8_t *d) { *d = d_getub(*c), *c += 1; }
void d_fetchsw(const unsigned char **c, int16_t *d) { *d = d_getsw(*c), *c += 2; }
void d_fetchuw(const unsigned char **c, uint16_t *d) { *d = d_getuw(*c), *c += 2; }
void d_fetchsl(const unsigned char **c, int32_t *d) { *d = d_getsl(*c), *c += 4; }
void d_fetchul(const unsigned char **c, uint32_t *d) { *d = d_getul(*c), *c += 4; }

void d_storesb(unsigned char **c, int8_t v) { d_putsb(*c, v), *c += 1; }
void d_storeub(unsigned char **c, uint8_t v) { d_putub(*c, v), *c += 1; }
void d_storesw(unsigned char **c, int16_t v) { d_putsw(*c, v), *c += 2; }
void d_storeuw(unsigned char **c, uint16_t v) { d_putuw(*c, v), *c += 2; }
void d_storesl(unsigned char **c, int32_t v) { d_putsl(*c, v), *c += 4; }
void d_storeul(unsigned char **c, uint32_t v) { d_putul(*c, v), *c += 4; }

// `size` is the whole field including its length byte, and `dest` needs as many bytes for the text
// and terminator. With size 28, length 27 is accepted; 28 yields an empty string, not a truncated
// one. The cursor passes the whole field either way.
void d_fetchstr(const unsigned char **cursor, char *dest, unsigned size)
{
    unsigned len = (*cursor)[0];
    if (len == 0 || len >= size)
        len = 0;
    std::memcpy(dest, *cursor + 1, len);
    dest[len] = 0;
    *cursor += size;
}

// Text longer than size - 1 is stored as empty, not cut. `size` must be at least 1, since size - 1
// would wrap at zero.
void d_storestr(unsigned char **cursor, const char *src, unsigned size)
{
    size_t len = std::strlen(src);
    if (len > size - 1)
        len = 0;
    // Clearing first leaves zeros after the text instead of stale buffer bytes.
    std::memset(*cursor, 0, size);
    (*cursor)[0] = uint8_t(len);
    std::memcpy(*cursor + 1, src, len);
    *cursor += size;
}

// clang-format off
const unsigned char hfs_charorder[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  34,  35,  40,  41,  42,  43,  44,  47,  48,  49,  50,  51,  52,  53,  54,
    55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,
    71,  72,  88,  90,  94,  96,  103, 105, 107, 109, 115, 117, 119, 121, 123, 127,
    141, 143, 145, 147, 150, 152, 159, 161, 163, 165, 168, 170, 171, 172, 173, 174,
    84,  72,  88,  90,  94,  96,  103, 105, 107, 109, 115, 117, 119, 121, 123, 127,
    141, 143, 145, 147, 150, 152, 159, 161, 163, 165, 168, 175, 176, 177, 178, 179,
    76,  80,  92,  98,  125, 129, 154, 85,  74,  86,  76,  78,  80,  92,  98,  100,
    101, 102, 111, 112, 113, 114, 125, 137, 138, 139, 129, 131, 156, 157, 158, 154,
    180, 181, 182, 183, 184, 185, 186, 149, 187, 188, 189, 190, 191, 192, 82,  133,
    193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 87,  140, 204, 82,  133,
    205, 206, 207, 208, 209, 210, 211, 38,  39,  212, 32,  74,  78,  131, 135, 135,
    213, 214, 36,  37,  45,  46,  215, 216, 167, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};
// clang-format on

int d_relstring(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Plain char may be signed; without the cast, bytes above 127 would give negative table
        // indexes.
        unsigned char ca = uint8_t(*a), cb = uint8_t(*b);
        // A proper prefix sorts first: "ab" against "abc" gives -1.
        if (ca == 0 || cb == 0)
            return ca ? 1 : cb ? -1 : 0;
        // Equal weights compare equal: 'A' and 'a' are both 72, while "a" against "B" gives 72 -
        // 88 = -16.
        int diff = int(hfs_charorder[ca]) - int(hfs_charorder[cb]);
        if (diff)
            return diff;
    }
}

// -1 means not yet set; the first conversion replaces it.
int32_t tzdiff = -1;

void calctzdiff() { tzdiff = 0; }

uint32_t d_mtime(time_t t)
{
    if (tzdiff == -1)
        calctzdiff();
    // Unsigned arithmetic wraps modulo 2^32, so t = -1 correctly gives kMacEpochOffset - 1.
    return uint32_t(t) + kMacEpochOffset + uint32_t(tzdiff);
}

time_t d_ltime(uint32_t m)
{
    if (tzdiff == -1)
        calctzdiff();
    // Widening before subtracting lets times before 1970 come out negative where time_t is a
    // signed 64-bit type.
    return time_t(m) - time_t(kMacEpochOffset) - time_t(tzdiff);
}
