#include "file/FileStream.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

// The file written while saving `name`: the name with the extension ".TMP"
// (a ".TMP" name itself is written directly).
std::string TempName(const char *name)
{
    std::string n = name ? name : "";
    size_t sep = n.find_last_of("/\\");
    size_t start = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot < start)
        return n + ".TMP";
    if (strcasecmp(n.c_str() + dot + 1, "TMP") == 0)
        return n;
    return n.substr(0, dot) + ".TMP";
}

// Whether a sample position fits the 32-bit window, where only its low 32
// bits are stored.
constexpr long long kMostNegative = -0x2000000LL;
constexpr long long kMostPositive = 0xFDFFFFFFLL;

bool FitsWindow(long long v) { return v >= kMostNegative && v <= kMostPositive; }

// Widens a stored 32-bit position: above 0xFDFFFFFF it is negative.
long long Widen(unsigned long low)
{
    low &= 0xFFFFFFFFUL;
    if (low > static_cast<unsigned long>(kMostPositive))
        return static_cast<long long>(low) - 0x100000000LL;
    return static_cast<long long>(low);
}

// The two lower-case hex digits of every byte value.
struct HexPairs {
    char at[256][2];
    constexpr HexPairs() : at()
    {
        constexpr char kDigits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            at[b][0] = kDigits[b >> 4];
            at[b][1] = kDigits[b & 15];
        }
    }
};
constexpr HexPairs kHexPairs;

// Copies a field name of `n` characters: the usual short one in at most
// two overlapping moves of a fixed size, without a call.
inline void CopyName(char *out, const char *name, size_t n)
{
    if (n >= 8 && n <= 16) {
        std::memcpy(out, name, 8);
        std::memcpy(out + n - 8, name + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(out, name, 4);
        std::memcpy(out + n - 4, name + n - 4, 4);
    } else if (n > 16) {
        std::memcpy(out, name, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            out[i] = name[i];
    }
}

// Lower-case hexadecimal, zero-padded to `digits`, zero-ended ("%0*llx").
[[gnu::always_inline]] inline void FormatHex(char *out, unsigned long long v, int digits)
{
    if (digits == 8) {
        // The usual field: four digit pairs, unrolled.
        std::memcpy(out + 6, kHexPairs.at[v & 0xFF], 2);
        std::memcpy(out + 4, kHexPairs.at[(v >> 8) & 0xFF], 2);
        std::memcpy(out + 2, kHexPairs.at[(v >> 16) & 0xFF], 2);
        std::memcpy(out, kHexPairs.at[(v >> 24) & 0xFF], 2);
        out[8] = 0;
        return;
    }
    // Two digits a step from the right; an odd count starts with one.
    int i = digits;
    while (i >= 2) {
        i -= 2;
        std::memcpy(out + i, kHexPairs.at[v & 0xFF], 2);
        v >>= 8;
    }
    if (i == 1)
        out[0] = kHexPairs.at[v & 15][1];
    out[digits] = 0;
}

// The line "name=digits" CR LF at `out`, which has room for nameLen +
// digits + 3 bytes.
[[gnu::always_inline]] inline void PutHexLine(char *out, const char *name, size_t nameLen, unsigned long long v,
                                              int digits)
{
    CopyName(out, name, nameLen);
    out += nameLen;
    *out++ = '=';
    FormatHex(out, v, digits);  // its ending zero is where the CR goes
    out[digits] = '\r';
    out[digits + 1] = '\n';
}

// Character classes of a text line.
constexpr unsigned char kNameEnd = 1;   // ends a name: blank, CR, LF, '='
constexpr unsigned char kValueEnd = 2;  // ends a value: CR, LF
constexpr unsigned char kZero = 4;      // ends the line's text

struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses()
    {
        of[static_cast<unsigned char>(' ')] = kNameEnd;
        of[static_cast<unsigned char>('\t')] = kNameEnd;
        of[static_cast<unsigned char>('=')] = kNameEnd;
        of[static_cast<unsigned char>('\r')] = kNameEnd | kValueEnd;
        of[static_cast<unsigned char>('\n')] = kNameEnd | kValueEnd;
        of[0] = kZero;
    }
};
constexpr CharClasses kClasses;

inline unsigned char ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// A text line's name and value: the name is the first run of characters
// outside blanks, CR, LF and '='; the value starts after the character that
// ended the name and any CR or LF, and runs up to CR or LF. A zero byte
// ends the line's text. Each is cut to its reading limit.
struct LineParts {
    const char *name;
    size_t nameLen;
    size_t valueAt;  // from the name's start
    size_t valueLen;
    bool Is(const char *word, size_t len) const { return nameLen == len && memcmp(name, word, len) == 0; }
};

// The first character at or after `p` that ends a name (blank, CR, LF,
// '=', zero; `value` false) or a value (CR, LF, zero; `value` true). One
// must come; up to 15 characters past it may be read.
template <bool value>
inline const char *RunEnd(const char *p)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), eq = _mm_set1_epi8('=');
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, zero));
        if constexpr (!value)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                                 _mm_cmpeq_epi8(v, eq)));
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)))
            return p + __builtin_ctz(bits);
    }
#else
    const unsigned char stop = value ? (kValueEnd | kZero) : (kNameEnd | kZero);
    while (!(ClassOf(*p) & stop))
        ++p;
    return p;
#endif
}

// Splits the line [p, end), which ends in a line feed or is followed by a
// zero byte: either stops the runs of a name and a value that start inside
// the line, so those need no bound. At least 16 bytes past the line may be
// read. False when the line has no name or no value.
inline bool SplitLine(const char *p, const char *end, LineParts *parts)
{
    while (p < end && (ClassOf(*p) & kNameEnd))
        ++p;
    if (p == end)
        return false;
    const char *name = p;
    p = RunEnd<false>(p);
    size_t nameLen = static_cast<size_t>(p - name);
    if (p < end && *p)
        ++p;
    while (p < end && (ClassOf(*p) & kValueEnd))
        ++p;
    if (p == end)
        return false;
    const char *value = p;
    p = RunEnd<true>(p);
    size_t valueLen = static_cast<size_t>(p - value);
    if (nameLen == 0 || valueLen == 0)
        return false;
    parts->name = name;
    parts->nameLen = std::min(nameLen, size_t(TextFileStream::kMaxName));
    parts->valueAt = static_cast<size_t>(value - name);
    parts->valueLen = std::min(valueLen, size_t(TextFileStream::kMaxValue));
    return true;
}

// The classes of 64 bytes of text, bit i for byte i: line feeds; what is
// skipped before a name and ends it (blank, tab, '=', CR, LF); what is
// skipped before a value and ends it (CR, LF); zero bytes, which end both.
struct TextWindow {
    uint64_t lf, blanks, breaks, zeros;
    uint64_t nameStops, valueStops;  // blanks or zeros; breaks or zeros
};

inline TextWindow ClassifyWindow(const char *p)
{
    TextWindow w{};
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), eq = _mm_set1_epi8('=');
    for (int at = 0; at < 64; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        const __m128i isLf = _mm_cmpeq_epi8(v, lf);
        const __m128i isBreak = _mm_or_si128(_mm_cmpeq_epi8(v, cr), isLf);
        const __m128i isBlank =
            _mm_or_si128(isBreak, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                               _mm_cmpeq_epi8(v, eq)));
        w.lf |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(isLf))) << at;
        w.breaks |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(isBreak))) << at;
        w.blanks |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(isBlank))) << at;
        w.zeros |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << at;
    }
    w.nameStops = w.blanks | w.zeros;
    w.valueStops = w.breaks | w.zeros;
#else
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = ClassOf(p[i]);
        const uint64_t bit = 1ULL << i;
        if (p[i] == '\n')
            w.lf |= bit;
        if (c & kValueEnd)
            w.breaks |= bit;
        if (c & kNameEnd)
            w.blanks |= bit;
        if (c & kZero)
            w.zeros |= bit;
    }
    w.nameStops = w.blanks | w.zeros;
    w.valueStops = w.breaks | w.zeros;
#endif
    return w;
}

inline unsigned FirstBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// Splits the line of a window from byte `s` to its line feed at byte `lf`
// as SplitLine does, from the window's classes.
inline bool SplitWindowLine(const TextWindow &w, const char *base, unsigned s, unsigned lf, LineParts *parts)
{
    // Most lines start with their name.
    unsigned name = s;
    if ((w.blanks >> s) & 1) {
        const uint64_t nameStarts = ~w.blanks & (~0ULL << s);
        if (nameStarts == 0)
            return false;
        name = FirstBit(nameStarts);
        if (name > lf)
            return false;
    }
    // The line feed ends the name at the latest; the character that ends
    // it is skipped unless it is a zero byte.
    const unsigned nameEnd = FirstBit(w.nameStops & (~0ULL << name));
    const unsigned after = nameEnd + ((w.zeros >> nameEnd) & 1 ? 0 : 1);
    if (after > lf)
        return false;
    // Most values start right after it.
    unsigned value = after;
    if ((w.breaks >> after) & 1) {
        const uint64_t valueStarts = ~w.breaks & (~0ULL << after);
        if (valueStarts == 0)
            return false;
        value = FirstBit(valueStarts);
        if (value > lf)
            return false;
    }
    const unsigned valueEnd = FirstBit(w.valueStops & (~0ULL << value));
    if (nameEnd == name || valueEnd == value)
        return false;
    parts->name = base + name;
    parts->nameLen = std::min<size_t>(nameEnd - name, TextFileStream::kMaxName);
    parts->valueAt = value - name;
    static_assert(TextFileStream::kMaxValue >= 64);  // a window's value is never cut
    parts->valueLen = valueEnd - value;
    return true;
}

// Values of hexadecimal digits; 16 for any other character.
struct HexDigits {
    unsigned char of[256] = {};
    constexpr HexDigits()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = 16;
        for (int d = 0; d < 10; ++d)
            of['0' + d] = static_cast<unsigned char>(d);
        for (int d = 0; d < 6; ++d) {
            of['a' + d] = static_cast<unsigned char>(10 + d);
            of['A' + d] = static_cast<unsigned char>(10 + d);
        }
    }
};
constexpr HexDigits kHex;

// Hexadecimal digits after optional blanks, as strtoull reads them (an
// optional "0x" and sign included), saturating like it.
unsigned long long ParseHex(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool simple = p[0] != '+' && p[0] != '-' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    if (!simple)
        return strtoull(text, nullptr, 16);
    unsigned long long v = 0;
    for (unsigned d; (d = kHex.of[static_cast<unsigned char>(*p)]) < 16; ++p) {
        if (v >> 60)
            return ~0ULL;  // out of range: strtoull gives the largest value
        v = (v << 4) | d;
    }
    return v;
}

// Eight hexadecimal digit values, one a byte (the first, most significant,
// in the lowest byte), as one number.
inline uint64_t PackDigits(uint64_t x)
{
    x = __builtin_bswap64(x);
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
    return (x | (x >> 16)) & 0xFFFFFFFFULL;
}

// The same for a value of `length` characters that ends there: a value of
// at most 16 characters that are all digits needs no other test.
// 16 bytes at `text` may be read.
inline unsigned long long ParseHex(const char *text, size_t length)
{
#if defined(__SSE2__)
    if (length >= 1 && length <= 16) {
        // Every character's digit value at once, and whether it is one.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
        const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
        const unsigned hex = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
        const unsigned need = (1u << length) - 1;
        if ((hex & need) == need) {
            const __m128i values =
                _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, _mm_set1_epi8(10))));
            const uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(values));
            if (length <= 8)
                return PackDigits(lo << (8 * (8 - length)));
            const uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(values, values)));
            const unsigned __int128 all = (static_cast<unsigned __int128>(hi) << 64) | lo;
            const uint64_t first = lo << (8 * (16 - length)), rest = static_cast<uint64_t>(all >> (8 * (length - 8)));
            return (PackDigits(first) << 32) | PackDigits(rest);
        }
    }
#else
    if (length <= 16) {
        unsigned bad = 0;
        unsigned long long v = 0;
        for (size_t i = 0; i < length; ++i) {
            unsigned d = kHex.of[static_cast<unsigned char>(text[i])];
            bad |= d;
            v = (v << 4) | (d & 15);
        }
        if (!(bad & 16))
            return v;
    }
#endif
    return ParseHex(text);
}

// Eight characters read from memory as a word of a name key (character i
// in bits 8 * i).
inline uint64_t LoadWord(const char *p)
{
    uint64_t w;
    memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// Which bits of each word of a name key a name of each length keeps.
struct NameMasks {
    uint64_t of[TextFileStream::kMaxName + 1][4] = {};
    constexpr NameMasks()
    {
        for (int len = 0; len <= TextFileStream::kMaxName; ++len)
            for (int w = 0; w < 4; ++w) {
                const int keep = std::clamp(len - 8 * w, 0, 8);
                of[len][w] = keep == 8 ? ~0ULL : (1ULL << (8 * keep)) - 1;
            }
    }
};
constexpr NameMasks kNameMasks;

void PutLE(unsigned char *out, unsigned long long v, int size)
{
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned long long GetLE(const unsigned char *in, int size)
{
    unsigned long long v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}

}  // namespace

// ---------------------------------------------------------------- FileStream

FileStream::FileStream(FileVolume *v, const char *name, unsigned long code, int m)
    : nameCopy(name ? name : ""), fileName(nameCopy.c_str()), mode(m), volume(v), codeVersion(code & 0xFFFFFFFFUL),
      fileVersion(code & 0xFFFFFFFFUL)
{}

FileStream::~FileStream()
{
    // The owner closes the stream first; a buffer whose close failed is
    // still released here rather than lost.
    if (buffer) {
        // Nothing is left to tell a failure to: the save was never
        // committed, so the old file stands either way.
        (void)FlushWrites();    // see above
        (void)buffer->Close();  // see above
        delete buffer;
    }
}

err::Code FileStream::Open()
{
    if (buffer)
        return err::NoError;
    if (!volume || !volume->IsMounted()) {
        RTXDebug::Printf("Volume not mounted");
        return err::Failed;
    }
    writeStatus = err::NoError;
    behindLen = 0;
    DropReadAhead();
    openName = mode == kWrite ? TempName(fileName) : std::string(fileName);
    err::Code status = volume->FileOpen(&buffer, openName.c_str(), mode, false, false);
    if (status == 0) {
        if (mode == kWrite) {
            status = WriteHeader(kVersionRecord);
            if (status == 0)
                status = Write(static_cast<unsigned long>(codeVersion), kVersionField);
        } else {
            status = ReadHeader(kVersionRecord);
            if (status == 0) {
                unsigned long v = 0;
                status = Read(&v, kVersionField, 0UL, 0);
                fileVersion = v & 0xFFFFFFFFUL;
            }
        }
    }
    if (status != 0) {
        // Nothing of a failed open may replace the old file: the failure is
        // noted so that Close removes the temporary file; the open's own
        // failure is what the caller hears.
        (void)NoteWrite(status);  // see above
        (void)Close();            // see above
        return status;
    }
    if (mode == kRead && fileVersion != codeVersion) {
        if (dynamic_cast<TextFileStream *>(this)) {
            RTXDebug::Printf("%s: TEXT FORMAT DIFFERS DISK:%08lx CODE:%08lx", fileName, fileVersion, codeVersion);
        } else if (fileVersion > ((codeVersion + 512) & 0xFFFFFFFFUL)) {
            RTXDebug::Printf("%s: CORRUPTED BINARY FORMAT! DISK:%08lx CODE:%08lx", fileName, fileVersion, codeVersion);
            (void)Close();  // a read stream: closing changes nothing on disk
            return err::DataCorrupted;
        } else {
            RTXDebug::Printf("%s: DIFFERENT BINARY FORMATS DISK:%08lx CODE:%08lx", fileName, fileVersion, codeVersion);
        }
    }
    return err::NoError;
}

err::Code FileStream::Close()
{
    if (!buffer)
        return err::NoError;
    err::Code flushed = FlushWrites();
    err::Code status = volume->FileClose(buffer);
    if (status == err::NoVolume && !volume->IsMounted())
        return status;  // the buffer stays with the stream
    // A failed close leaves the handle with its owner (the volume deletes
    // it only after a close that succeeded): released here, not lost.
    if (status != err::NoError)
        delete buffer;
    buffer = nullptr;
    DropReadAhead();
    return Commit(status != 0 ? status : flushed);
}

err::Code FileStream::Commit(err::Code status)
{
    // A write that failed while the save ran fails the close as well, even
    // when the rest went through: the file on disk is not what was written.
    const err::Code failed = status != err::NoError ? status : writeStatus;
    if (mode != kWrite || openName == fileName)
        return failed;
    if (failed != err::NoError) {
        // An incomplete save: the old file stays as it was. The save's own
        // failure is the status; a temporary file left behind is logged.
        if (err::Code rm = volume->RemoveFile(openName.c_str()))
            RTXDebug::Printf("%s: can't remove the incomplete %s (%d)", fileName, openName.c_str(), int(rm));
        return failed;
    }
    // The new file is complete on disk before the old one goes.
    err::Code rs = volume->ReplaceFile(openName.c_str(), fileName);
    if (rs != 0)
        RTXDebug::Printf("%s: can't replace the file with %s (%d)", fileName, openName.c_str(), rs);
    return rs;
}

err::Code FileStream::SeekToBeginning()
{
    if (!buffer)
        return err::FileReadError;
    if (err::Code status = FlushWrites())
        return status;
    DropReadAhead();
    return buffer->SeekToBeginning();
}

err::Code FileStream::SeekToEnd()
{
    if (!buffer)
        return err::FileReadError;
    if (err::Code status = FlushWrites())
        return status;
    DropReadAhead();
    return buffer->SeekToEnd();
}

err::Code FileStream::SyncPosition()
{
    if (aheadLen == 0)
        return err::NoError;
    if (aheadPos == aheadLen) {
        DropReadAhead();
        return err::NoError;
    }
    long pos = buffer->CurPos() - (aheadLen - aheadPos);
    DropReadAhead();
    return buffer->Seek(static_cast<unsigned long>(pos < 0 ? 0 : pos));
}

err::Code FileStream::FillAhead()
{
    aheadLen = aheadPos = 0;
    if (!ahead) {
        ahead.reset(new (std::nothrow) char[kAheadSize + kLinePad]);
        if (!ahead)
            return err::NoMemory;
    }
    int got = 0;
    err::Code status = buffer->Read(ahead.get(), kAheadSize, &got);
    aheadLen = status == 0 && got > 0 ? got : 0;
    // What lies past the data is read (never used) by line splitting.
    memset(ahead.get() + aheadLen, 0, kLinePad);
    return status;
}

err::Code FileStream::RawRead(void *data, int length, int *done)
{
    *done = 0;
    if (!buffer)
        return err::FileReadError;
    if (err::Code status = FlushWrites())
        return status;
    char *out = static_cast<char *>(data);
    while (*done < length) {
        if (aheadPos == aheadLen) {
            // Large reads go straight to the buffer.
            if (length - *done >= kDirectRead) {
                int got = 0;
                err::Code status = buffer->Read(out + *done, length - *done, &got);
                if (status != 0)
                    return status;
                *done += got;
                return err::NoError;
            }
            if (err::Code status = FillAhead())
                return status;
            if (aheadLen == 0)
                return err::NoError;
        }
        int n = aheadLen - aheadPos;
        if (n > length - *done)
            n = length - *done;
        memcpy(out + *done, ahead.get() + aheadPos, static_cast<size_t>(n));
        aheadPos += n;
        *done += n;
    }
    return err::NoError;
}

err::Code FileStream::RawWriteSlow(const void *data, int length)
{
    if (!buffer)
        return NoteWrite(err::FileWriteError);
    err::Code status = SyncPosition();
    if (status != 0)
        return NoteWrite(status);
    if (writeStatus != 0)
        return writeStatus;  // an earlier flush failed: this save is lost
    if (length <= 0)
        return err::NoError;
    const size_t need = behindLen + size_t(length);
    if (need > behindCap) {
        const size_t cap = std::max({need, size_t(kBehindSize), std::min(2 * behindCap, size_t(kBehindLimit))});
        std::unique_ptr<char[]> grown(new (std::nothrow) char[cap]);
        if (!grown)
            return NoteWrite(err::NoMemory);
        if (behindLen)
            memcpy(grown.get(), behind.get(), behindLen);
        behind = std::move(grown);
        behindCap = cap;
    }
    memcpy(behind.get() + behindLen, data, size_t(length));
    behindLen = need;
    return behindLen >= size_t(kBehindLimit) ? FlushWrites() : err::NoError;
}

err::Code FileStream::FlushWrites()
{
    if (behindLen == 0)
        return err::NoError;
    if (!buffer)
        return NoteWrite(err::FileWriteError);
    int done = 0;
    err::Code status = buffer->Write(behind.get(), static_cast<int>(behindLen), &done);
    if (status == 0 && done != static_cast<int>(behindLen))
        status = err::Failed;
    behindLen = 0;
    return NoteWrite(status);
}

err::Code FileStream::RawSkip(unsigned long length)
{
    if (!buffer)
        return err::FileReadError;
    if (err::Code status = FlushWrites())
        return status;
    unsigned long inBlock = static_cast<unsigned long>(aheadLen - aheadPos);
    if (length <= inBlock) {
        aheadPos += static_cast<int>(length);
        return err::NoError;
    }
    long pos = buffer->CurPos();
    DropReadAhead();
    return buffer->Seek(static_cast<unsigned long>(pos) + (length - inBlock));
}

err::Code FileStream::ReadTextLine(char *line, int size, int *length)
{
    int n = 0;
    *length = 0;
    line[0] = 0;
    if (!buffer)
        return err::FileReadError;
    if (err::Code status = FlushWrites())
        return status;
    // Whole runs of the read-ahead block up to the line feed at a time.
    while (n < size - 1) {
        if (aheadPos == aheadLen) {
            err::Code status = FillAhead();
            if (status != 0) {
                RTXDebug::Printf("%s(%d): ERR = %02xH, Can't read char", fileName, LineCount(), status & 0xFF);
                line[n] = 0;
                *length = n;
                return status;
            }
            if (aheadLen == 0)
                break;
        }
        int room = std::min(aheadLen - aheadPos, size - 1 - n);
        const char *from = ahead.get() + aheadPos;
        const void *lf = memchr(from, '\n', static_cast<size_t>(room));
        int take = lf ? static_cast<int>(static_cast<const char *>(lf) - from) + 1 : room;
        memcpy(line + n, from, static_cast<size_t>(take));
        aheadPos += take;
        n += take;
        if (lf)
            break;
    }
    line[n] = 0;
    *length = n;
    return n == 0 ? err::EndOfFile : err::NoError;
}

err::Code FileStream::NextTextLine(char *spare, int size, const char **text, int *length)
{
    // A whole line inside the read-ahead block is used where it lies.
    if (buffer && behindLen == 0 && aheadPos < aheadLen) {
        int room = std::min(aheadLen - aheadPos, size - 1);
        const char *from = ahead.get() + aheadPos;
        if (const void *lf = memchr(from, '\n', static_cast<size_t>(room))) {
            int take = static_cast<int>(static_cast<const char *>(lf) - from) + 1;
            *text = from;
            *length = take;
            aheadPos += take;
            return err::NoError;
        }
    }
    *text = spare;
    return ReadTextLine(spare, size, length);
}

err::Code FileStream::DumpFile()
{
    if (!dynamic_cast<TextFileStream *>(this)) {
        RTXDebug::Printf("Currently does not work for non-TextFileStreams!\n");
        return err::NoError;
    }
    err::Code status = SeekToBeginning();
    if (status != 0) {
        RTXDebug::Printf("FileStream::DumpFile:Error with SeekToBeginning! %s\n", ErrorText(status));
        return status;
    }
    char piece[80];
    for (;;) {
        int n = 0;
        status = ReadTextLine(piece, sizeof piece, &n);
        if (status == err::EndOfFile)
            return err::NoError;
        if (status != 0) {
            RTXDebug::Printf("FileStream::DumpFile:Error with ReadLine! %s\n", ErrorText(status));
            return status;
        }
        RTXDebug::Printf("%s", piece);
    }
}

err::Code FileStream::Write(int value, const char *name)
{
    return Write(static_cast<unsigned long>(static_cast<uint32_t>(value)), name);
}

err::Code FileStream::Read(int *out, const char *name, int def)
{
    unsigned long v = 0;
    err::Code status = Read(&v, name, static_cast<unsigned long>(static_cast<uint32_t>(def)), 0);
    *out = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return status;
}

err::Code FileStream::Read(unsigned int *out, const char *name, unsigned int def)
{
    unsigned long v = 0;
    err::Code status = Read(&v, name, static_cast<unsigned long>(def), 0);
    *out = static_cast<unsigned int>(v);
    return status;
}

err::Code FileStream::Read(long *out, const char *name, long def)
{
    unsigned long v = 0;
    err::Code status = Read(&v, name, static_cast<unsigned long>(static_cast<uint32_t>(def)), 0);
    *out = static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return status;
}

// ------------------------------------------------------------ TextFileStream

TextFileStream::TextFileStream(FileVolume *v, const char *name, unsigned long code, int m)
    : FileStream(v, name, code, m)
{}

TextFileStream::~TextFileStream() = default;

err::Code TextFileStream::Close()
{
    if (!buffer)
        return err::NoError;
    err::Code status = err::NoError;
    if (mode == kWrite || mode == kUpdate)
        status = NoteWrite(WriteRecord());
    err::Code closeStatus = FileStream::Close();
    return status != 0 ? status : closeStatus;
}

err::Code TextFileStream::ResetRecord()
{
    ClearFields();
    hasPending = false;
    pendingRecord.clear();
    recordValid = 1;
    return err::NoError;
}

void TextFileStream::ClearFields()
{
    for (size_t i = 0; i < tableCount; ++i)
        if (fields[i].first == i)
            slots[fields[i].slot] = 0;
    fieldCount = 0;
    recordText.len = 0;
    textUsed = 0;
    nameLengths = 0;
    nameHashes = 0;
    keyedCount = 0;
    tableCount = 0;
    cursor = 0;
    lastFound = 0;
}

bool TextFileStream::HaveFields()
{
    if (!fields)
        fields.reset(new (std::nothrow) Field[kMaxFields]);
    return fields != nullptr;
}

bool TextFileStream::GrowText(size_t n)
{
    // Offsets into the text are 32 bits.
    if (n > UINT32_MAX - textUsed)
        return false;
    try {
        fieldText.resize(std::max(fieldText.size() * 2, textUsed + n + 1024));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool TextFileStream::FieldLimitReached(const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    if (fieldCount < size_t(kMaxFields))
        return false;
    RTXDebug::Printf("TextFileStream::AddField(%.*s,%.*s): NO MORE FIELDS!", int(nameLen), name, int(valueLen), value);
    return true;
}

err::Code TextFileStream::NoFieldMemory(const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    RTXDebug::Printf("TextFileStream::AddField(%.*s,%.*s): NULL STRING", int(nameLen), name, int(valueLen), value);
    return err::NoMemory;
}

err::Code TextFileStream::AddField(const char *name, const char *value)
{
    if (!name)
        name = "";
    if (!value)
        value = "";
    return AddField(name, strlen(name), value, strlen(value));
}

inline err::Code TextFileStream::AddHex(const char *name, unsigned long long value, int digits)
{
    // While saving, "name=digits" CR LF goes straight on the record's text
    // when it has the room; everything else takes AddHexField.
    if (name && mode == kWrite && hasPending && fieldCount < size_t(kMaxFields)) {
        const size_t nameLen = strlen(name);
        const size_t n = nameLen + size_t(digits) + 3;
        if (recordText.cap - recordText.len >= n) [[likely]] {
            char *out = recordText.bytes.get() + recordText.len;
            recordText.len += n;
            PutHexLine(out, name, nameLen, value, digits);
            ++fieldCount;
            return err::NoError;
        }
    }
    return AddHexField(name, value, digits);
}

err::Code TextFileStream::AddHexField(const char *name, unsigned long long value, int digits)
{
    const size_t nameLen = name ? strlen(name) : 0;
    if (mode == kWrite && hasPending && fieldCount < size_t(kMaxFields)) {
        // The record's text grows to take the line.
        if (char *out = recordText.Room(nameLen + size_t(digits) + 3)) {
            PutHexLine(out, name, nameLen, value, digits);
            ++fieldCount;
            return err::NoError;
        }
    }
    char text[24];
    FormatHex(text, value, digits);
    return AddField(name ? name : "", nameLen, text, size_t(digits));
}

bool TextFileStream::RecordText::Grow(size_t n)
{
    if (n > SIZE_MAX / 2 - len)
        return false;
    const size_t grown = std::max({len + n, 2 * cap, size_t(4096)});
    std::unique_ptr<char[]> more(new (std::nothrow) char[grown]);
    if (!more)
        return false;
    if (len)
        memcpy(more.get(), bytes.get(), len);
    bytes = std::move(more);
    cap = grown;
    return true;
}

bool TextFileStream::RecordText::Append(const char *text, size_t n)
{
    char *out = Room(n);
    if (out && n)
        memcpy(out, text, n);
    return out != nullptr;
}

err::Code TextFileStream::AddField(const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    if (FieldLimitReached(name, nameLen, value, valueLen))
        return err::NoError;
    if (mode == kWrite && hasPending)
        return AddLine(name, nameLen, value, valueLen);
    const size_t at = textUsed;
    char *text =
        nameLen <= UINT32_MAX / 2 && valueLen <= UINT32_MAX / 2 ? TextRoom(nameLen + 1 + valueLen + 1) : nullptr;
    if (!text)
        return NoFieldMemory(name, nameLen, value, valueLen);
    memcpy(text, name, nameLen);
    text[nameLen] = 0;
    memcpy(text + nameLen + 1, value, valueLen);
    text[nameLen + 1 + valueLen] = 0;
    if (!HaveFields()) {
        textUsed = at;
        return NoFieldMemory(name, nameLen, value, valueLen);
    }
    Field &f = fields[fieldCount++];
    f = Field{};
    f.name = static_cast<uint32_t>(at);
    f.nameLen = static_cast<uint32_t>(nameLen);
    f.value = static_cast<uint32_t>(at + nameLen + 1);
    f.valueLen = static_cast<uint32_t>(valueLen);
    if (nameLen < 32)
        nameLengths |= 1u << nameLen;
    return err::NoError;
}

err::Code TextFileStream::AddLine(const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    char *out = recordText.Room(nameLen + valueLen + 3);
    if (!out)
        return NoFieldMemory(name, nameLen, value, valueLen);
    if (nameLen)
        memcpy(out, name, nameLen);
    out[nameLen] = '=';
    if (valueLen)
        memcpy(out + nameLen + 1, value, valueLen);
    out[nameLen + 1 + valueLen] = '\r';
    out[nameLen + 2 + valueLen] = '\n';
    ++fieldCount;
    return err::NoError;
}

bool TextFileStream::BuildTable()
{
    if (!slots)
        slots.reset(new (std::nothrow) uint16_t[kSlots]());
    if (!slots)
        return false;
    while (tableCount < keyedCount)
        IndexField(static_cast<uint16_t>(tableCount++));
    return true;
}

void TextFileStream::IndexField(uint16_t self)
{
    // The first occurrence of each name is in the table; later ones are
    // chained to it in file order.
    Field &added = fields[self];
    size_t s = added.hash >> (32 - kSlotBits);
    for (; slots[s] != 0; s = (s + 1) & (kSlots - 1)) {
        const auto headIndex = static_cast<uint16_t>(slots[s] - 1);
        Field &head = fields[headIndex];
        if (SameName(head, added)) {
            Field &last = fields[head.last];
            added.ordinal = static_cast<uint16_t>(last.ordinal + 1);
            added.first = headIndex;
            last.next = self;
            head.last = self;
            return;
        }
    }
    slots[s] = static_cast<uint16_t>(self + 1);
    added.ordinal = 0;
    added.first = self;
    added.last = self;
    added.slot = static_cast<uint16_t>(s);
}

void TextFileStream::NameWords(const char *held, uint32_t len, uint64_t words[4])
{
    const uint64_t *keep = kNameMasks.of[len];
    for (uint32_t w = 0; w < 4; ++w)
        words[w] = LoadWord(held + 8 * w) & keep[w];
}

bool TextFileStream::HeldNameIs(const char *held, const uint64_t words[4], uint32_t len)
{
    const uint64_t *keep = kNameMasks.of[len];
    uint64_t differ = 0;
    for (uint32_t w = 0; w < 4; ++w)
        differ |= (LoadWord(held + 8 * w) & keep[w]) ^ words[w];
    return differ == 0;
}

uint32_t TextFileStream::NameHash(const uint64_t words[4], uint32_t len)
{
    // Multiplicative: the top bits of each product depend on every bit of
    // its word. The table and the name bits take the top bits.
    const uint64_t h = (words[0] ^ len) * 0x9E3779B97F4A7C15ULL ^ words[1] * 0xC2B2AE3D27D4EB4FULL ^
                       words[2] * 0x165667B19E3779F9ULL ^ words[3] * 0x27D4EB2F165667C5ULL;
    return static_cast<uint32_t>(h >> 32);
}

namespace {
// Appends the line "name=value" CR LF of a held field whose name and value
// lie one after the other with a zero between (as AddField keeps them):
// both are copied at once and the zero becomes the "=".
char *PutFieldLine(char *out, const char *name, size_t nameLen, size_t valueLen)
{
    memcpy(out, name, nameLen + 1 + valueLen);
    out[nameLen] = '=';
    out += nameLen + 1 + valueLen;
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

char *PutLine(char *out, std::string_view name, std::string_view value)
{
    memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '=';
    memcpy(out, value.data(), value.size());
    out += value.size();
    *out++ = '\r';
    *out++ = '\n';
    return out;
}
}  // namespace

err::Code TextFileStream::WriteRecord()
{
    err::Code status = err::NoError;
    if (hasPending) {
        status = err::Failed;
        try {
            status = mode == kWrite ? WriteLines() : WriteHeldFields();
        } catch (const std::bad_alloc &) {
            status = err::NoMemory;
        }
        if (status != 0) {
            RTXDebug::Printf("%s(%d): ERR = %02xH: Can't write char", fileName, lineCounter, status & 0xFF);
            status = err::Failed;
        }
    }
    ClearFields();
    hasPending = false;
    pendingRecord.clear();
    return status;
}

err::Code TextFileStream::WriteLines()
{
    // The empty line, "BEGIN=" and the fields are in the text already.
    if (!recordText.Append("END=", 4) || !recordText.Append(pendingRecord.data(), pendingRecord.size()) ||
        !recordText.Append("\r\n", 2))
        return err::NoMemory;
    lineCounter += static_cast<int>(fieldCount) + 3;
    return RawWrite(recordText.bytes.get(), static_cast<int>(recordText.len));
}

err::Code TextFileStream::WriteHeldFields()
{
    // The record's lines (an empty one, "BEGIN=", the fields, "END=") are
    // built in one text and written at once.
    constexpr std::string_view kBegin = "BEGIN", kEnd = "END";
    const std::string_view record = pendingRecord;
    size_t total = 2 + kBegin.size() + kEnd.size() + 2 * (record.size() + 3);
    for (size_t i = 0; i < fieldCount; ++i)
        total += fields[i].nameLen + fields[i].valueLen + 3;
    recordText.len = 0;
    char *out = recordText.Room(total);
    if (!out)
        return err::NoMemory;
    *out++ = '\r';
    *out++ = '\n';
    out = PutLine(out, kBegin, record);
    for (size_t i = 0; i < fieldCount; ++i) {
        const Field &f = fields[i];
        out = f.value == f.name + f.nameLen + 1 ? PutFieldLine(out, FieldName(f), f.nameLen, f.valueLen)
                                                : PutLine(out, {FieldName(f), f.nameLen}, {FieldValue(i), f.valueLen});
    }
    PutLine(out, kEnd, record);
    lineCounter += static_cast<int>(fieldCount) + 3;
    return RawWrite(recordText.bytes.get(), static_cast<int>(total));
}

err::Code TextFileStream::WriteHeader(const char *record)
{
    err::Code status = NoteWrite(WriteRecord());
    pendingRecord = record ? record : "";
    hasPending = true;
    if (mode == kWrite) {
        // A save builds the record's lines as its fields come.
        recordText.len = 0;
        if (!recordText.Append("\r\nBEGIN=", 8) || !recordText.Append(pendingRecord.data(), pendingRecord.size()) ||
            !recordText.Append("\r\n", 2)) {
            hasPending = false;
            status = status ? status : NoteWrite(err::NoMemory);
        }
    }
    return status;
}

err::Code TextFileStream::Write(unsigned long long value, const char *name)
{
    return NoteWrite(AddHex(name, value, 16));
}

err::Code TextFileStream::Write(unsigned long value, const char *name)
{
    return NoteWrite(AddHex(name, value & 0xFFFFFFFFUL, 8));
}

err::Code TextFileStream::Write(unsigned short value, const char *name) { return NoteWrite(AddHex(name, value, 4)); }

err::Code TextFileStream::Write(unsigned char value, const char *name) { return NoteWrite(AddHex(name, value, 2)); }

err::Code TextFileStream::Write(const char *value, const char *name) { return NoteWrite(AddField(name, value)); }

err::Code TextFileStream::Write(const BaseChannelMask *value, const char *name)
{
    BaseChannelMask m = value ? *value : BaseChannelMask();
    err::Code status = Write(m.Mask(0), name);
    if (status == 0)
        status = Write(m.Mask(1), (std::string(name ? name : "") + "High").c_str());
    return status;
}

err::Code TextFileStream::Write(const SampleNumber *value, const char *name)
{
    long long v = value ? value->Sample() : 0;
    unsigned long long bits = static_cast<unsigned long long>(v);
    err::Code status = NoteWrite(AddHex(name, bits & 0xFFFFFFFFULL, 8));
    if (status == 0 && !FitsWindow(v)) [[unlikely]]
        status = WriteHighPart(name, bits >> 32);
    return status;
}

err::Code TextFileStream::WriteHighPart(const char *name, unsigned long high)
{
    return NoteWrite(AddHex((std::string(name ? name : "") + "High").c_str(), high, 8));
}

err::Code TextFileStream::Write(const void *, int) { return err::NoError; }
err::Code TextFileStream::SkipRead(unsigned long, const char *) { return err::NoError; }
err::Code TextFileStream::Read(void *, int) { return err::NoError; }

// ReadRecord's line reader. The lines that lie whole in the next 64 bytes
// of the read-ahead block are split where they lie, from the classes of
// those bytes (`window` at `base`; `lfs` the line feeds left, the next line
// at byte `from`); any other line is read whole into `spare`.
struct TextFileStream::LineSource {
    TextFileStream &stream;
    TextWindow window{};
    const char *base = nullptr;
    uint64_t lfs = 0;
    unsigned from = 0;
    char spare[kMaxLine + 1 + kLinePad];  // cleared before each line read into it

    explicit LineSource(TextFileStream &s) : stream(s) {}

    // The next line that holds a name: 0 with *parts set, or the read's
    // failure. Every line read is counted.
    err::Code Next(LineParts *parts)
    {
        for (;;) {
            if (lfs == 0 && (base = stream.AheadText()) != nullptr) {
                window = ClassifyWindow(base);
                lfs = window.lf;
                from = 0;
            }
            if (lfs != 0) {
                if (NextInWindow(parts))
                    return err::NoError;
                continue;
            }
            int n = 0;
            const char *line = nullptr;
            memset(spare, 0, sizeof spare);
            if (err::Code status = stream.NextTextLine(spare, kMaxLine + 1, &line, &n))
                return status;
            ++stream.lineCounter;
            if (SplitLine(line, line + n, parts))
                return err::NoError;
        }
    }

    // The window's next line, moved past: true when it holds a name.
    bool NextInWindow(LineParts *parts)
    {
        const unsigned lf = FirstBit(lfs);
        lfs &= lfs - 1;
        stream.SkipAhead(static_cast<int>(lf + 1 - from));
        ++stream.lineCounter;
        const bool split = SplitWindowLine(window, base, from, lf, parts);
        from = lf + 1;
        return split;
    }
};

// ReadRecord's record as it is built. It is held on ReadRecord's stack,
// where nothing else can reach it (the field text written could alias
// members), and stored when the record ends (Finish).
struct TextFileStream::RecordScan {
    size_t count = 0;
    size_t used = 0;
    uint32_t lengths = 0;
    uint64_t hashes = 0;
    // The last field's name as words, its length, hash and ordinal.
    uint64_t last[4] = {};
    uint32_t lastLen = kMaxName + 1;  // no name yet
    uint32_t lastHash = 0;
    uint16_t lastOrdinal = kNoField;
    // The field array and the field text's room as they stand. (No room
    // while there is no field array, so that the first field makes it.)
    Field *out;
    char *text0;
    size_t room;

    explicit RecordScan(TextFileStream &s)
        : out(s.fields.get()), text0(s.fieldText.data()), room(out ? s.fieldText.size() : 0)
    {}

    // Adds the line's field: 0, or the failure when no memory is left.
    err::Code Add(TextFileStream &s, const LineParts &parts)
    {
        const size_t spanLen = parts.valueAt + parts.valueLen;
        if (used + spanLen + 1 + kTextPad > room) {
            if (err::Code status = Grow(s, parts, spanLen))
                return status;
        }
        char *text = text0 + used;
        CopySpan(text, parts.name, parts.nameLen, spanLen);
        // The name as words (the last two only for a long name).
        const uint64_t *keep = kNameMasks.of[parts.nameLen];
        uint64_t words[4] = {LoadWord(parts.name) & keep[0], LoadWord(parts.name + 8) & keep[1], 0, 0};
        if (parts.nameLen > 16) {
            words[2] = LoadWord(parts.name + 16) & keep[2];
            words[3] = LoadWord(parts.name + 24) & keep[3];
        }
        const uint16_t ordinal = Ordinal(words, parts.nameLen);
        Field &f = out[count];
        f.hash = lastHash;
        f.name = static_cast<uint32_t>(used);
        f.nameLen = static_cast<uint32_t>(parts.nameLen);
        f.value = static_cast<uint32_t>(used + parts.valueAt);
        f.valueLen = static_cast<uint32_t>(parts.valueLen);
        f.ordinal = ordinal;
        f.next = kNoField;
        lengths |= 1u << parts.nameLen;
        lastOrdinal = ordinal;
        used += spanLen + 1;
        ++count;
        return err::NoError;
    }

    // More field text (and the field array on the first field).
    err::Code Grow(TextFileStream &s, const LineParts &parts, size_t spanLen)
    {
        err::Code status = err::NoError;
        s.textUsed = used;
        if (!s.HaveFields() || !s.TextRoom(spanLen + 1))
            status = s.NoFieldMemory(parts.name, parts.nameLen, parts.name + parts.valueAt, parts.valueLen);
        s.textUsed = used;
        out = s.fields.get();
        text0 = s.fieldText.data();
        room = out ? s.fieldText.size() : 0;
        return status;
    }

    // One copy of the field's name and value (a short span as a block of
    // kLinePad bytes, readable past the line's start), then the zeros that
    // end them.
    static void CopySpan(char *text, const char *span, size_t nameLen, size_t spanLen)
    {
        static_assert(kTextPad >= size_t(kLinePad));
        if (spanLen < 32)
            memcpy(text, span, 32);
        else if (spanLen < size_t(kLinePad))
            memcpy(text, span, kLinePad);
        else
            memcpy(text, span, spanLen);
        text[nameLen] = 0;
        text[spanLen] = 0;
    }

    // The hash and the ordinal, where that is plain without the name
    // table: a run of the same name (an indexed field) takes both from the
    // field before, one more; a name whose hash bits no earlier field has
    // is the first of its name. Else the ordinal is not known (kNoField).
    uint16_t Ordinal(const uint64_t words[4], size_t nameLen)
    {
        if (lastLen == nameLen && last[0] == words[0] && last[1] == words[1] &&
            (nameLen <= 16 || (last[2] == words[2] && last[3] == words[3])))
            return lastOrdinal != kNoField ? static_cast<uint16_t>(lastOrdinal + 1) : kNoField;
        lastHash = NameHash(words, static_cast<uint32_t>(nameLen));
        const uint64_t bit = 1ULL << (lastHash >> 26);
        const uint16_t ordinal = (hashes & bit) ? kNoField : 0;
        hashes |= bit;
        for (int w = 0; w < 4; ++w)
            last[w] = words[w];
        lastLen = static_cast<uint32_t>(nameLen);
        return ordinal;
    }

    // Stores the record read so far; the cursor goes to the first field
    // after BEGIN unless the record failed.
    void Finish(TextFileStream &s, err::Code status) const
    {
        s.fieldCount = s.keyedCount = count;
        s.textUsed = used;
        s.nameLengths = lengths;
        s.nameHashes = hashes;
        if (status == 0)
            s.cursor = 1;
    }
};

err::Code TextFileStream::ReadRecord()
{
    recordValid = 0;
    ClearFields();
    recordLine = lineCounter;
    RecordScan scan(*this);
    LineSource lines(*this);
    bool inRecord = false;
    for (;;) {
        LineParts parts;
        if (err::Code status = lines.Next(&parts)) {
            // Nothing usable is held; the next header read tries again.
            ClearFields();
            recordValid = 1;
            return status;
        }
        // Before the record only BEGIN counts.
        if (!inRecord) {
            if (!parts.Is("BEGIN", 5))
                continue;
            inRecord = true;
        }
        const bool end = parts.Is("END", 3);
        err::Code status = err::NoError;
        if (scan.count == size_t(kMaxFields))
            FieldLimitReached(parts.name, parts.nameLen, parts.name + parts.valueAt, parts.valueLen);
        else
            status = scan.Add(*this, parts);
        if (status != 0 || end) {
            scan.Finish(*this, status);
            return status;
        }
    }
}

err::Code TextFileStream::ReadHeader(const char *record)
{
    // Record names compare cut to the reading limit.
    std::string_view wanted = record ? record : "";
    wanted = wanted.substr(0, kMaxName);
    for (;;) {
        if (recordValid) {
            err::Code status = ReadRecord();
            if (status != 0)
                return status;
        }
        std::string_view found;
        if (fieldCount > 0 && fields[0].nameLen == 5 && memcmp(FieldName(0), "BEGIN", 5) == 0)
            found = std::string_view(FieldValue(0), fields[0].valueLen).substr(0, kMaxName);
        if (found == wanted) {
            recordValid = 1;
            return err::NoError;
        }
        const int foundLen = static_cast<int>(found.size()), wantedLen = static_cast<int>(wanted.size());
        if (codeVersion >= fileVersion) {
            RTXDebug::Printf("%s(%d): %.*s found but %.*s expected.  Using defaults for %.*s", fileName, recordLine,
                             foundLen, found.data(), wantedLen, wanted.data(), wantedLen, wanted.data());
            recordValid = 0;
            return err::NoError;
        }
        RTXDebug::Printf("%s(%d): %.*s found but %.*s expected.  Ignoring %.*s", fileName, recordLine, foundLen,
                         found.data(), wantedLen, wanted.data(), foundLen, found.data());
        recordValid = 1;
    }
}

TextFileStream::Key TextFileStream::MakeKey(const char *name)
{
    // Names are held cut to the reading limit; they are looked up the same
    // way. Each word is built in a register, a character at a time.
    Key key{};
    uint32_t i = 0;
    for (uint64_t &word : key.words) {
        uint64_t w = 0;
        for (uint32_t b = 0; b < 8 && i < kMaxName && name[i]; ++b, ++i)
            w |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * b);
        word = w;
        if (i % 8 != 0 || i == kMaxName || !name[i])
            break;
    }
    key.len = i;
    key.hash = NameHash(key.words, key.len);
    return key;
}

const TextFileStream::Field *TextFileStream::Find(const Key &key, int index)
{
    if (!recordValid || index < 0 || !(nameLengths & (1u << key.len)))
        return nullptr;
    if (keyedCount == fieldCount)
        return FindIndexed(key, index);
    return FindByScan(key, index);
}

const TextFileStream::Field *TextFileStream::FindByScan(const Key &key, int index) const
{
    int wanted = index;
    for (size_t n = 0; n < fieldCount; ++n) {
        const Field &f = fields[n];
        if (f.nameLen != key.len)
            continue;
        const char *held = fieldText.data() + f.name;
        uint32_t i = 0;
        while (i < key.len && held[i] == key.At(i))
            ++i;
        if (i == key.len && wanted-- == 0)
            return &f;
    }
    return nullptr;
}

const TextFileStream::Field *TextFileStream::FindIndexed(const Key &key, int index)
{
    // Readers mostly ask for the fields in the order they were written:
    // the field after the last one found comes first.
    if (cursor < fieldCount) {
        const Field &f = fields[cursor];
        if (f.ordinal == index && f.ordinal != kNoField && SameName(f, key)) {
            lastFound = cursor++;
            return &f;
        }
    }
    if (!(nameHashes & (1ULL << (key.hash >> 26))))
        return nullptr;
    if (!BuildTable())
        return FindByScan(key, index);
    // Else the name's first occurrence from the table, then its chain,
    // from the last field found when that is an earlier one of the name.
    size_t at = kNoField;
    for (size_t s = key.hash >> (32 - kSlotBits); slots[s] != 0; s = (s + 1) & (kSlots - 1)) {
        if (SameName(fields[slots[s] - 1], key)) {
            at = slots[s] - 1;
            break;
        }
    }
    if (at == kNoField)
        return nullptr;
    if (lastFound < tableCount && fields[lastFound].first == at && fields[lastFound].ordinal <= index)
        at = lastFound;
    while (fields[at].ordinal < index) {
        at = fields[at].next;
        if (at == kNoField)
            return nullptr;
    }
    lastFound = at;
    cursor = at + 1;
    return &fields[at];
}

inline const TextFileStream::Field *TextFileStream::NextField(const char *name, int index)
{
    if (cursor >= keyedCount || keyedCount != fieldCount || !recordValid || !name)
        return nullptr;
    const Field &f = fields[cursor];
    if (f.ordinal != static_cast<unsigned>(index) || f.ordinal == kNoField)
        return nullptr;
    // The name as it stands against the held one (cut to the reading
    // limit and zero-ended).
    const char *held = fieldText.data() + f.name;
    const uint32_t n = f.nameLen;
    for (uint32_t i = 0; i < n; ++i)
        if (name[i] != held[i])
            return nullptr;
    if (n != kMaxName && name[n] != 0)
        return nullptr;
    lastFound = cursor++;
    return &f;
}

inline const TextFileStream::Field *TextFileStream::Find(const char *name, int index, uint32_t *length)
{
    if (const Field *f = NextField(name, index)) {
        *length = f->nameLen;
        return f;
    }
    return FindByKey(name, index, length);
}

[[gnu::noinline]] const TextFileStream::Field *TextFileStream::FindByKey(const char *name, int index, uint32_t *length)
{
    if (!name || !recordValid)
        return nullptr;
    const Key key = MakeKey(name);
    *length = key.len;
    return Find(key, index);
}

bool TextFileStream::ReadHex(const char *name, int index, unsigned long long *value)
{
    const Field *f = NextField(name, index);
    if (!f) {
        uint32_t len = 0;
        f = FindByKey(name, index, &len);
        if (!f)
            return false;
    }
    *value = ParseHex(fieldText.data() + f->value, f->valueLen);
    return true;
}

err::Code TextFileStream::Read(unsigned long long *out, const char *name, unsigned long long def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? v : def;
    return err::NoError;
}

err::Code TextFileStream::Read(unsigned long *out, const char *name, unsigned long def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? static_cast<unsigned long>(v & 0xFFFFFFFFULL) : def;
    return err::NoError;
}

err::Code TextFileStream::Read(unsigned short *out, const char *name, unsigned short def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? static_cast<unsigned short>(v) : def;
    return err::NoError;
}

err::Code TextFileStream::Read(unsigned char *out, const char *name, unsigned char def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? static_cast<unsigned char>(v) : def;
    return err::NoError;
}

err::Code TextFileStream::Read(char *out, int size, const char *name, const char *def, int index)
{
    if (!out || size <= 0)
        return err::NoError;
    uint32_t len = 0;
    const Field *f = Find(name, index, &len);
    const char *src = f ? fieldText.data() + f->value : def ? def : "";
    size_t n = strnlen(src, static_cast<size_t>(size - 1));
    memcpy(out, src, n);
    out[n] = 0;
    return err::NoError;
}

err::Code TextFileStream::Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index)
{
    unsigned long w0 = 0, w1 = 0;
    err::Code status = Read(&w0, name, def.Mask(0), index);
    if (status == 0)
        status = Read(&w1, (std::string(name ? name : "") + "High").c_str(), def.Mask(1), index);
    if (status == 0) {
        out->Mask(0, w0);
        out->Mask(1, w1);
    }
    return status;
}

err::Code TextFileStream::Read(SampleNumber *out, const char *name, SampleNumber def, int index)
{
    // The field that follows the last one found, without a "High" part
    // (most records have none), here; anything else out of line.
    const Field *f = NextField(name, index);
    if (f && !(nameLengths & (1u << std::min<uint32_t>(f->nameLen + 4, kMaxName)))) {
        out->Sample(Widen(static_cast<unsigned long>(ParseHex(fieldText.data() + f->value, f->valueLen))));
        return err::NoError;
    }
    return ReadPosition(out, name, def, index, f);
}

[[gnu::noinline]] err::Code TextFileStream::ReadPosition(SampleNumber *out, const char *name, SampleNumber def,
                                                         int index, const Field *f)
{
    uint32_t len = f ? f->nameLen : 0;
    if (!f)
        f = FindByKey(name, index, &len);
    if (!f) {
        // A missing field is the default, also one outside the 32-bit window.
        *out = def;
        return err::NoError;
    }
    const unsigned long long low = ParseHex(fieldText.data() + f->value, f->valueLen) & 0xFFFFFFFFULL;
    // The high part is the field of the name with "High" added (cut to the
    // reading limit like any name).
    const uint32_t highLen = std::min<uint32_t>(len + 4, kMaxName);
    if (nameLengths & (1u << highLen))
        out->Sample(WithHighPart(name, len, index, low));
    else
        out->Sample(Widen(static_cast<unsigned long>(low)));
    return err::NoError;
}

long long TextFileStream::WithHighPart(const char *name, uint32_t len, int index, unsigned long long low)
{
    const uint32_t highLen = std::min<uint32_t>(len + 4, kMaxName);
    char highName[kMaxName + 1] = {};
    memcpy(highName, name, len);
    memcpy(highName + len, "High", highLen - len);
    if (const Field *high = Find(MakeKey(highName), index)) {
        const unsigned long long bits = ParseHex(fieldText.data() + high->value, high->valueLen);
        return static_cast<long long>(((bits & 0xFFFFFFFFULL) << 32) | low);
    }
    return Widen(static_cast<unsigned long>(low));
}

err::Code TextFileStream::DumpFile() { return FileStream::DumpFile(); }

// ---------------------------------------------------------- BinaryFileStream

BinaryFileStream::BinaryFileStream(FileVolume *v, const char *name, unsigned long code, int m)
    : FileStream(v, name, code, m)
{}

BinaryFileStream::~BinaryFileStream() = default;

err::Code BinaryFileStream::ResetRecord() { return err::NoError; }
err::Code BinaryFileStream::WriteHeader(const char *) { return err::NoError; }
err::Code BinaryFileStream::ReadHeader(const char *) { return err::NoError; }

err::Code BinaryFileStream::Write(unsigned long long value, const char *)
{
    unsigned char b[8];
    PutLE(b, value, 8);
    return RawWrite(b, 8);
}

err::Code BinaryFileStream::Write(unsigned long value, const char *)
{
    unsigned char b[4];
    PutLE(b, value, 4);
    return RawWrite(b, 4);
}

err::Code BinaryFileStream::Write(unsigned short value, const char *)
{
    unsigned char b[2];
    PutLE(b, value, 2);
    return RawWrite(b, 2);
}

err::Code BinaryFileStream::Write(unsigned char value, const char *) { return RawWrite(&value, 1); }

err::Code BinaryFileStream::Write(const char *value, const char *)
{
    if (!value)
        value = "";
    size_t n = strlen(value);
    if (n > 0xFFFFFFFEUL)
        return NoteWrite(err::Failed);
    unsigned char b[4];
    PutLE(b, n, 4);
    err::Code status = RawWrite(b, 4);
    if (status == 0)
        status = RawWrite(value, static_cast<int>(n + 1));
    return status;
}

err::Code BinaryFileStream::Write(const BaseChannelMask *value, const char *)
{
    BaseChannelMask m = value ? *value : BaseChannelMask();
    unsigned char b[8];
    PutLE(b, m.Mask(0), 4);
    PutLE(b + 4, m.Mask(1), 4);
    return RawWrite(b, 8);
}

err::Code BinaryFileStream::Write(const SampleNumber *value, const char *)
{
    unsigned char b[8];
    PutLE(b, static_cast<unsigned long long>(value ? value->Sample() : 0), 8);
    return RawWrite(b, 8);
}

err::Code BinaryFileStream::Write(const void *data, int length)
{
    if (length <= 0)
        return err::NoError;
    return RawWrite(data, length);
}

err::Code BinaryFileStream::SkipRead(unsigned long length, const char *name)
{
    RTXDebug::Printf("Skipping over '%s' [%08lx bytes]", name ? name : "", length);
    if (length == 0)
        return err::NoError;
    return RawSkip(length);
}

err::Code BinaryFileStream::ReadExact(void *data, int length)
{
    int done = 0;
    err::Code status = RawRead(data, length, &done);
    if (status != 0)
        return status;
    return done == length ? err::NoError : err::EndOfFile;
}

err::Code BinaryFileStream::Read(unsigned long long *out, const char *, unsigned long long, int)
{
    unsigned char b[8];
    err::Code status = ReadExact(b, 8);
    if (status == 0)
        *out = GetLE(b, 8);
    return status;
}

err::Code BinaryFileStream::Read(unsigned long *out, const char *, unsigned long, int)
{
    unsigned char b[4];
    err::Code status = ReadExact(b, 4);
    if (status == 0)
        *out = static_cast<unsigned long>(GetLE(b, 4));
    return status;
}

err::Code BinaryFileStream::Read(unsigned short *out, const char *, unsigned short, int)
{
    unsigned char b[2];
    err::Code status = ReadExact(b, 2);
    if (status == 0)
        *out = static_cast<unsigned short>(GetLE(b, 2));
    return status;
}

err::Code BinaryFileStream::Read(unsigned char *out, const char *, unsigned char, int) { return ReadExact(out, 1); }

err::Code BinaryFileStream::Read(char *out, int size, const char *, const char *, int)
{
    unsigned char b[4];
    err::Code status = ReadExact(b, 4);
    if (status != 0)
        return status;
    unsigned long long n = GetLE(b, 4);
    // The stored characters and their zero byte; what does not fit the
    // caller's buffer is skipped, never written past it.
    unsigned long long stored = n + 1;
    unsigned long long fits = size > 0 ? static_cast<unsigned long long>(size) - 1 : 0;
    unsigned long long take = n < fits ? n : fits;
    if (take > 0) {
        status = ReadExact(out, static_cast<int>(take));
        if (status != 0) {
            out[0] = 0;
            return status;
        }
    }
    if (size > 0)
        out[take] = 0;
    // Skip the rest, reading it so that a truncated file shows as such.
    unsigned long long rest = stored - take;
    char scratch[256];
    while (rest > 0) {
        int chunk = rest > sizeof scratch ? static_cast<int>(sizeof scratch) : static_cast<int>(rest);
        status = ReadExact(scratch, chunk);
        if (status != 0)
            return status;
        rest -= static_cast<unsigned long long>(chunk);
    }
    return err::NoError;
}

err::Code BinaryFileStream::Read(BaseChannelMask *out, const char *, BaseChannelMask, int)
{
    unsigned char b[8];
    err::Code status = ReadExact(b, 8);
    if (status == 0) {
        out->Mask(0, static_cast<unsigned long>(GetLE(b, 4)));
        out->Mask(1, static_cast<unsigned long>(GetLE(b + 4, 4)));
    }
    return status;
}

err::Code BinaryFileStream::Read(SampleNumber *out, const char *, SampleNumber, int)
{
    unsigned char b[8];
    if (sample64Flag) {
        err::Code status = ReadExact(b, 8);
        if (status == 0)
            out->Sample(static_cast<long long>(GetLE(b, 8)));
        return status;
    }
    err::Code status = ReadExact(b, 4);
    if (status == 0)
        out->Sample(Widen(static_cast<unsigned long>(GetLE(b, 4))));
    return status;
}

err::Code BinaryFileStream::Read(void *data, int length)
{
    if (length <= 0)
        return err::NoError;
    return ReadExact(data, length);
}
