/*
 * Supplies string, path, number-to-text and byte-order helpers that standard C++ does not provide.
 * The case-insensitive comparisons fold ASCII letters only, while the natural-order comparison
 * uses the character classes of the C library and hands digit runs to compare_right or
 * compare_left. The number conversions share xtoa, which works on an unsigned value and a separate
 * sign flag. Apart from the reversal and the two BCD functions, results go into buffers whose size
 * the caller must ensure; strrepl alone is told the size.
 */
#include "util/NonAnsi.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "util/UtilHooks.h"

namespace {

// Longest part copied, without its terminator, so a buffer needs up to 256 bytes; a part of 300
// characters is cut to 255.
constexpr size_t kPartMax = 255;

void CopyPart(char *out, const char *from, size_t n)
{
    // A null buffer means the caller does not want this part.
    if (!out)
        return;
    if (n > kPartMax)
        n = kPartMax;
    std::memcpy(out, from, n);
    out[n] = 0;
}

unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// The cast matters because the C library functions are undefined for negative values, which a
// plain char may hold.
int nat_isdigit(char c) { return std::isdigit((unsigned char)c); }
int nat_isspace(char c) { return std::isspace((unsigned char)c); }
char nat_toupper(char c) { return char(std::toupper((unsigned char)c)); }

// Digit runs right-aligned: the longer run is the greater; for runs of equal
// length the first differing digit decides.
int compare_right(const char *a, const char *b)
{
    int bias = 0;
    for (;; ++a, ++b) {
        bool da = nat_isdigit(*a), db = nat_isdigit(*b);
        if (!da && !db)
            return bias;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (*a < *b) {
            // The first difference is only remembered, as a longer run still outweighs it. For 12
            // against 9 the bias is -1, but the second run ends first and the result is +1. For 12
            // against 13 both end together and the bias decides.
            if (!bias)
                bias = -1;
        } else if (*a > *b) {
            if (!bias)
                bias = +1;
        }
    }
}

// Digit runs left-aligned (runs that start with a zero, as fractions do):
// the first differing digit decides; the run that ends first is smaller.
int compare_left(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        bool da = nat_isdigit(*a), db = nat_isdigit(*b);
        if (!da && !db)
            return 0;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (*a < *b)
            return -1;
        if (*a > *b)
            return +1;
    }
}

template <class Unsigned>
char *xtoa(Unsigned v, char *buf, unsigned radix, bool negative)
{
    if (!buf)
        return buf;
    if (radix < 2 || radix > 36) {
        RTX_ASSERT(radix >= 2 && radix <= 36);
        buf[0] = 0;
        return buf;
    }
    char *p = buf;
    if (negative) {
        *p++ = '-';
        // Negating in the unsigned type also works for the smallest value: 0x80000000 becomes
        // 2147483648 without signed overflow.
        v = Unsigned(0) - v;
    }
    char *first = p;
    // The digits come out lowest first and are reversed below: 42 is written as 24, then turned
    // round. Testing at the end makes 0 give one digit.
    do {
        unsigned digit = unsigned(v % radix);
        v /= radix;
        *p++ = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
    } while (v);
    *p-- = 0;
    while (first < p) {
        char t = *first;
        *first++ = *p;
        *p-- = t;
    }
    return buf;
}

}  // namespace

void _splitpath(const char *path, char *drive, char *dir, char *name, char *ext)
{
    if (!path)
        path = "";
    // The first character is tested first so that an empty path is not read past its terminator.
    if (path[0] && path[1] == ':') {
        if (drive) {
            drive[0] = path[0];
            drive[1] = ':';
            drive[2] = 0;
        }
        path += 2;
    } else if (drive) {
        drive[0] = 0;
    }
    const char *slash = nullptr;  // the last separator
    const char *dot = nullptr;    // the last dot after it
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            slash = p;
            // A dot before a separator belongs to a directory. C:/dir.1/a.b.txt gives C:, /dir.1/,
            // a.b and .txt; the extension keeps its dot and the directory its last separator.
            dot = nullptr;
        } else if (*p == '.') {
            dot = p;
        }
    }
    const char *nameStart = slash ? slash + 1 : path;
    const char *end = path + std::strlen(path);
    const char *extStart = dot ? dot : end;
    CopyPart(dir, path, size_t(nameStart - path));
    CopyPart(name, nameStart, size_t(extStart - nameStart));
    CopyPart(ext, extStart, size_t(end - extStart));
}

char *_strlwr(char *s)
{
    for (char *p = s; p && *p; ++p)
        *p = char(FoldLower((unsigned char)*p));
    return s;
}

char *_strupr(char *s)
{
    for (char *p = s; p && *p; ++p)
        *p = char(FoldUpper((unsigned char)*p));
    return s;
}

int _stricmp(const char *a, const char *b)
{
    if (!a || !b) {
        RTX_ASSERT(a && b);
        // Null sorts before a string, and two nulls are equal.
        return (a ? 1 : 0) - (b ? 1 : 0);
    }
    for (;; ++a, ++b) {
        int ca = FoldLower((unsigned char)*a), cb = FoldLower((unsigned char)*b);
        // The result is the difference of the folded bytes, so callers may rely on its sign only.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int _strcmpi(const char *a, const char *b) { return _stricmp(a, b); }

int strnicmp(const char *a, const char *b, int n)
{
    // Tested before the pointers, so a zero length counts as equal even with null arguments.
    if (n <= 0)
        return 0;
    if (!a || !b) {
        RTX_ASSERT(a && b);
        return (a ? 1 : 0) - (b ? 1 : 0);
    }
    for (; n > 0; --n, ++a, ++b) {
        int ca = FoldLower((unsigned char)*a), cb = FoldLower((unsigned char)*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

int strnatcmp0(const char *a, const char *b, int foldCase)
{
    if (!a || !b) {
        RTX_ASSERT(a && b);
        return (a ? 1 : 0) - (b ? 1 : 0);
    }
    for (long ai = 0, bi = 0;; ++ai, ++bi) {
        char ca = a[ai], cb = b[bi];
        // White space is skipped wherever it occurs, so "a 1" equals "a1". The terminator is not a
        // space, so the loop stops there.
        while (nat_isspace(ca))
            ca = a[++ai];
        while (nat_isspace(cb))
            cb = b[++bi];
        if (nat_isdigit(ca) && nat_isdigit(cb)) {
            // A leading zero on either side selects the comparison from the left: 1.05 comes
            // before 1.5, while img9 comes before img12 by run length. Equal runs fall through to
            // the character test and the loop goes on.
            int result = (ca == '0' || cb == '0') ? compare_left(a + ai, b + bi) : compare_right(a + ai, b + bi);
            if (result)
                return result;
        }
        if (!ca && !cb)
            return 0;
        if (foldCase) {
            ca = nat_toupper(ca);
            cb = nat_toupper(cb);
        }
        // The explicit type gives the same order whether plain char is signed or not; bytes from
        // 0x80 up sort before ASCII.
        if ((signed char)ca < (signed char)cb)
            return -1;
        if ((signed char)ca > (signed char)cb)
            return +1;
    }
}

int strnatcmp(const char *a, const char *b) { return strnatcmp0(a, b, 0); }

int strnatcasecmp(const char *a, const char *b) { return strnatcmp0(a, b, 1); }

char *_strrev(char *s)
{
    if (!s)
        return s;
    char *l = s, *r = s + std::strlen(s);
    // r starts on the terminator and steps back before each swap, so the zero stays in place. In
    // abc, a and c change places and b is swapped with itself.
    while (l < r--) {
        char t = *l;
        *l++ = *r;
        *r = t;
    }
    return s;
}

char *strrepl(char *s, unsigned long size, const char *find, const char *repl)
{
    if (!s || !find || !*find)
        return s;
    if (!repl)
        repl = "";
    char *at = std::strstr(s, find);
    if (!at)
        return s;
    size_t length = std::strlen(s), findLength = std::strlen(find), replLength = std::strlen(repl);
    // Replacing the dot in a.b with two dashes needs 3 - 1 + 2 + 1 = 5 bytes. If that does not
    // fit, null is returned and the string is unchanged.
    if (length - findLength + replLength + 1 > size)
        return nullptr;
    // The rest, terminator included, moves before the replacement is written, or a longer
    // replacement would overwrite it. The ranges may overlap, hence memmove.
    std::memmove(at + replLength, at + findLength, length - size_t(at - s) - findLength + 1);
    std::memcpy(at, repl, replLength);
    // Only the first match is replaced; the result points just behind the new text.
    return at + replLength;
}

char *_itoa(int v, char *buf, int radix)
{
    // A minus sign appears in radix 10 only; in another radix the bit pattern is shown, so -1 in
    // radix 16 is ffffffff.
    return xtoa<unsigned int>((unsigned int)v, buf, unsigned(radix), radix == 10 && v < 0);
}

// The recorder's long is 32 bits: the value is taken as one, so -1 in hex
// is "ffffffff" as stored texts and displays expect, not 16 digits.
char *_ltoa(long v, char *buf, int radix)
{
    // Higher bits of a wider long are dropped, so 4294967295 becomes -1 in radix 10.
    const int32_t w = int32_t(uint32_t((unsigned long)v));
    return xtoa<uint32_t>(uint32_t(w), buf, unsigned(radix), radix == 10 && w < 0);
}

char *_ultoa(unsigned long v, char *buf, int radix) { return xtoa<unsigned long>(v, buf, unsigned(radix), false); }

char *_i64toa(long long v, char *buf, int radix)
{
    return xtoa<unsigned long long>((unsigned long long)v, buf, unsigned(radix), radix == 10 && v < 0);
}

char *_ui64toa(unsigned long long v, char *buf, int radix)
{
    return xtoa<unsigned long long>(v, buf, unsigned(radix), false);
}

// Meant for 0 to 99, one decimal digit per half byte: 42 becomes 4 * 16 + 2 = 0x42.
unsigned char BinToBCD(unsigned char v) { return (unsigned char)((v / 10) * 16 + v % 10); }

// The half bytes are not checked to be decimal digits; 0x42 gives 2 + 10 * 4 = 42.
unsigned char BCDToBin(unsigned char v) { return (unsigned char)((v & 0x0F) + 10 * (v >> 4)); }

void _swab(char *src, char *dst, int n)
{
    if (!src || !dst || n <= 0)
        return;
    for (int i = 0; i + 1 < n; i += 2) {
        // Both bytes are read before either is written, so src and dst may be the same buffer.
        // With an odd n the last byte is not copied: n = 5 writes four bytes.
        char first = src[i], second = src[i + 1];
        dst[i] = second;
        dst[i + 1] = first;
    }
}
