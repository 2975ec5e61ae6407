// 8.3 short names: generation, numeric tails, the long-name test and the
// conversions between stored names and UTF-8.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "volume/TextEncoding.h"

namespace {

// Eight name bytes and three extension bytes, padded with spaces and stored without the dot.
constexpr int kShortSize = 11;
// Small letters, the space and the dot are absent on purpose: MapShortByte raises or drops them,
// and requires_long_name takes them as a sign that the short form would lose something.
constexpr char kShortNameSet[] = "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~";

// Reads a little-endian 16-bit unit. The index counts units, not bytes: the bytes 41 00 give
// 0x0041.
uint16_t Unit(const unsigned char *unicode, unsigned long i)
{
    return uint16_t(unicode[2 * i] | (unicode[2 * i + 1] << 8));
}

// Code point -> code page 437 byte (highest byte wins), kNoCp437Byte when
// the code page has none.
constexpr int kNoCp437Byte = -1;
int Cp437Byte(uint16_t c)
{
    // The converter takes UTF-8, so the unit is encoded as one to three bytes first: U+00E9
    // becomes C3 A9 and comes back as 0x82.
    char in[4];
    long inLen = 0;
    if (c < 0x80) {
        in[0] = char(c);
        inLen = 1;
    } else if (c < 0x800) {
        in[0] = char(0xC0 | (c >> 6));
        in[1] = char(0x80 | (c & 0x3F));
        inLen = 2;
    } else {
        in[0] = char(0xE0 | (c >> 12));
        in[1] = char(0x80 | ((c >> 6) & 0x3F));
        in[2] = char(0x80 | (c & 0x3F));
        inLen = 3;
    }
    char out[2];
    // Room for a single byte going in, the number of bytes written coming out.
    long outLen = 1;
    const char kNone = 0x1A;
    if (convert_from_utf8(textenc::kCP437, in, &inLen, out, &outLen, nullptr, kNone) != 0 || outLen != 1)
        return kNoCp437Byte;
    // The substitute is itself the byte of U+001A only.
    if (uint8_t(out[0]) == 0x1A && c != 0x1A)
        return kNoCp437Byte;
    return uint8_t(out[0]);
}

// Keep stores the byte, which may have been changed; Drop leaves it out; Forbidden fails the whole
// name.
enum class Mapped { Keep, Drop, Forbidden };

// One code page 437 byte of a short name, by the short-name rules.
Mapped MapShortByte(int &b)
{
    // strchr also finds the terminating zero, hence the second test; a zero byte ends up as Drop.
    if (std::strchr("\\/:*?\"<>|", b) && b != 0)
        return Mapped::Forbidden;
    if (b >= 'a' && b <= 'z') {
        b -= 'a' - 'A';
        return Mapped::Keep;
    }
    switch (b) {
    // Signs that only long names may hold, and accented small letters that have no capital in code
    // page 437, become an underscore. Those with a capital are raised to it below, such as 0x82 to
    // 0x90.
    case '+':
    case ',':
    case ';':
    case '=':
    case '[':
    case ']':
    case 0x83:
    case 0x85:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x93:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x98:
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: b = '_'; return Mapped::Keep;
    case 0x81: b = 0x9A; return Mapped::Keep;
    case 0x82: b = 0x90; return Mapped::Keep;
    case 0x84: b = 0x8E; return Mapped::Keep;
    case 0x86: b = 0x8F; return Mapped::Keep;
    case 0x87: b = 0x80; return Mapped::Keep;
    case 0x91: b = 0x92; return Mapped::Keep;
    case 0x94: b = 0x99; return Mapped::Keep;
    case 0xA4: b = 0xA5; return Mapped::Keep;
    case 0x9A:
    case 0x90:
    case 0x8E:
    case 0x8F:
    case 0x80:
    case 0x92:
    case 0x99:
    case 0xA5: return Mapped::Keep;
    default: return (b > 0 && b < 0x80 && std::strchr(kShortNameSet, b)) ? Mapped::Keep : Mapped::Drop;
    }
}

// The base is taken up to the first dot after a kept character, the extension from behind the last
// dot: "my.song.wav" gives "MY" and "WAV". Only kept bytes are written, so the caller must have
// filled the buffer with spaces.
err::Code GenerateMsdos(const unsigned char *unicode, unsigned long units, unsigned char *shortName)
{
    int out = 0;
    unsigned long i = 0;
    bool ended = false;
    for (; i < units; ++i) {
        uint16_t c = Unit(unicode, i);
        if (c == 0) {
            ended = true;
            break;
        }
        if (c == '.') {
            // Dots before the first kept character are skipped: ".take.wav" gives "TAKE" and
            // "WAV".
            if (out == 0)
                continue;
            break;
        }
        int b = Cp437Byte(c);
        if (b < 0)
            continue;
        Mapped m = MapShortByte(b);
        if (m == Mapped::Forbidden)
            return err::BadValue;
        // The length is tested here and not in the loop's condition, so characters past the eighth
        // are still checked: "recording?" fails although its tenth character would not be stored.
        if (m == Mapped::Keep && out < 8)
            shortName[out++] = uint8_t(b);
    }
    // Reaching the terminator means that no dot followed the base. Without this return the leading
    // dot of ".take" would count as the last dot and make "TAK" an extension.
    if (ended)
        return err::NoError;
    long lastDot = -1;
    for (unsigned long k = 0; k < units && Unit(unicode, k) != 0; ++k)
        if (Unit(unicode, k) == '.')
            lastDot = long(k);
    if (lastDot < 0)
        return err::NoError;
    int ext = 0;
    for (unsigned long k = (unsigned long)lastDot + 1; k < units && ext < 3; ++k) {
        uint16_t c = Unit(unicode, k);
        if (c == 0)
            break;
        int b = Cp437Byte(c);
        if (b < 0)
            continue;
        Mapped m = MapShortByte(b);
        if (m == Mapped::Forbidden)
            return err::BadValue;
        if (m == Mapped::Keep)
            shortName[8 + ext++] = uint8_t(b);
    }
    return err::NoError;
}

// First bytes of two-byte Shift-JIS characters. The loops below step over the second byte by this
// test, since it can look like a letter or another first byte.
bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

err::Code GenerateSjis(const unsigned char *utf8, unsigned char *shortName)
{
    char sjis[1024];
    long inLen = long(std::strlen(reinterpret_cast<const char *>(utf8)));
    long given = inLen;
    long outLen = sizeof sjis - 1;
    int rc = convert_from_utf8(textenc::kShiftJIS, reinterpret_cast<const char *>(utf8), &inLen, sjis, &outLen, nullptr,
                               0x1A);
    // inLen comes back as the bytes consumed. Fewer than given means the name was not converted
    // whole, and it fails instead of being cut.
    if (rc == 0 && inLen != given)
        rc = err::BadValue;
    if (rc != 0) {
        RTXDebug::Printf("generate_short_name_sjis error: %lx (%s)\n", (unsigned long)(uint32_t)rc, "Bad value");
        return err::BadValue;
    }
    const uint8_t *s = reinterpret_cast<const uint8_t *>(sjis);
    long n = outLen, pos = 0;
    while (pos < n && s[pos] == '.')
        ++pos;
    int out = 0;
    while (pos < n && s[pos] != '.' && s[pos] != 0) {
        uint8_t b = s[pos];
        if (IsLead(b)) {
            // A two-byte character is never split: with seven bytes filled, the next one ends the
            // base.
            if (out + 2 > 8 || pos + 1 >= n)
                break;
            // Both bytes are copied unchanged, because raising a second byte that falls within 'a'
            // to 'z' would turn it into another character.
            shortName[out++] = b;
            shortName[out++] = s[pos + 1];
            pos += 2;
            continue;
        }
        if (out >= 8)
            break;
        shortName[out++] = uint8_t(b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b);
        ++pos;
    }
    long lastDot = -1;
    for (long k = 0; k < n; ++k) {
        if (IsLead(s[k])) {
            ++k;
            continue;
        }
        if (s[k] == '.')
            lastDot = k;
    }
    // A last dot before pos is one of the skipped leading dots and starts no extension.
    if (lastDot < 0 || lastDot < pos)
        return err::NoError;
    // Counts positions in shortName, so the extension fills 8 to 10: one two-byte character and
    // one single byte at most.
    int ext = 8;
    for (long k = lastDot + 1; k < n && s[k] != 0 && ext < 11;) {
        uint8_t b = s[k];
        if (IsLead(b)) {
            if (ext + 2 > 11 || k + 1 >= n)
                break;
            shortName[ext++] = b;
            shortName[ext++] = s[k + 1];
            k += 2;
            continue;
        }
        shortName[ext++] = uint8_t(b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b);
        ++k;
    }
    return err::NoError;
}

// Puts "~value" at the end of the base and leaves the extension alone.
err::Code WriteTail(unsigned char *shortName, unsigned long value, int encoding)
{
    char tail[16];
    int len = std::snprintf(tail, sizeof tail, "~%lu", value);
    // Seven characters is the longest tail that leaves a byte of the base, so 999999 is the
    // highest value.
    if (len < 2 || len > 7)
        return err::BadValue;
    if (encoding == int(textenc::kCP437)) {
        // Starts at the last base byte that can stay and goes back over padding: with "~1",
        // "RECORDIN" becomes "RECORD~1" and "TAKE" becomes "TAKE~1".
        int i = 7 - len;
        while (i > 0 && shortName[i] == ' ')
            --i;
        std::memcpy(shortName + i + 1, tail, size_t(len));
        return err::NoError;
    }
    int pos = 0;
    const int limit = 8 - len;
    // Walks whole characters so that the tail cannot cut one in half. With one single byte, three
    // two-byte characters and "~1", the limit is 6 and the walk stops at 5.
    while (pos < 8 && shortName[pos] != ' ') {
        int clen = IsLead(shortName[pos]) ? 2 : 1;
        if (pos + clen > limit)
            break;
        pos += clen;
    }
    std::memcpy(shortName + pos, tail, size_t(len));
    // Clears what is left of the old base; in that case byte 7, the second half of a character
    // whose first half was overwritten.
    for (int k = pos + len; k < 8; ++k)
        shortName[k] = ' ';
    return err::NoError;
}

}  // namespace

// Covers kana, ideographs, their punctuation and the full-width and half-width forms. Ideographs
// are shared, so a Chinese name counts as well.
bool is_unicode_japanese(uint16_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3200 && c <= 0x3400) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The encoding stored here must go along to the munge functions, which place the tail by it.
// unicodeLen is in bytes.
err::Code generate_short_name(const unsigned char *utf8, const unsigned char *unicode, unsigned long unicodeLen,
                              unsigned char *shortName, int *encoding)
{
    if (!utf8 || !unicode || !shortName || !encoding)
        return err::BadValue;
    std::memset(shortName, ' ', kShortSize);
    unsigned long units = unicodeLen / 2;
    *encoding = int(textenc::kCP437);
    // One such character puts the whole name into Shift-JIS.
    for (unsigned long i = 0; i < units && Unit(unicode, i) != 0; ++i)
        if (is_unicode_japanese(Unit(unicode, i)))
            *encoding = int(textenc::kShiftJIS);
    err::Code rc =
        *encoding == int(textenc::kCP437) ? GenerateMsdos(unicode, units, shortName) : GenerateSjis(utf8, shortName);
    // A name whose characters were all dropped, such as "...", would stay blank.
    if (rc == 0 && std::memcmp(shortName, "           ", kShortSize) == 0)
        shortName[0] = '_';
    return rc;
}

// Expects the name as generated: applied to its own result it adds a second tail, "TAKE~1" and 2
// giving "TAKE~1~2".
err::Code munge_short_name1(unsigned char *shortName, unsigned long value, int encoding)
{
    if (!shortName || (encoding != int(textenc::kCP437) && encoding != int(textenc::kShiftJIS)))
        return err::BadValue;
    return WriteTail(shortName, value, encoding);
}

err::Code munge_short_name2(unsigned char *shortName, int encoding)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Gives 1 to 99999, a tail of at most six characters, which always fits. The number comes from
    // the clock, so uniqueness is left to the caller.
    unsigned long value = (unsigned long)(us % 100000);
    return munge_short_name1(shortName, value ? value : 1, encoding);
}

bool requires_long_name(const char *utf8, const unsigned char *unicode)
{
    if (unicode) {
        // No length is passed, so the text must end in a zero unit.
        for (unsigned long i = 0; Unit(unicode, i) != 0; ++i)
            if (is_unicode_japanese(Unit(unicode, i))) {
                RTXDebug::Printf("All Japanese names require long file names for now\n");
                return true;
            }
    }
    if (!utf8)
        return true;
    auto inSet = [](char c) { return c != 0 && std::strchr(kShortNameSet, c) != nullptr; };
    int i = 0;
    // "TAKE.WAV" passes; "Take.wav" needs a long name because small letters are not in the set.
    while (i < 8 && inSet(utf8[i]))
        ++i;
    if (utf8[i] == 0)
        return false;
    if (utf8[i] != '.')
        return true;
    int e = 0;
    ++i;
    while (e < 3 && inSet(utf8[i + e]))
        ++e;
    // The extension must have one to three characters and then end, so "TAKE." and "TAKE.WAVE"
    // need a long name.
    return !(e >= 1 && utf8[i + e] == 0);
}

int msdos_to_utf8(const unsigned char *shortName, unsigned char *utf8, unsigned long utf8Len)
{
    if (!shortName || !utf8)
        return err::BadValue;
    char name[13];
    int n = 0;
    // On FAT a first byte of 0xE5 marks a deleted entry, so a name that really begins with it is
    // stored with 0x05.
    for (int i = 0; i < 8 && shortName[i] != ' '; ++i)
        name[n++] = char(i == 0 && shortName[0] == 0x05 ? 0xE5 : shortName[i]);
    // A blank extension gets no dot. The longest result, eight, a dot, three and the terminator,
    // fills the 13 bytes.
    if (shortName[8] != ' ') {
        name[n++] = '.';
        for (int i = 8; i < 11 && shortName[i] != ' '; ++i)
            name[n++] = char(shortName[i]);
    }
    // The terminator is counted in the input, so it is converted with the name.
    name[n++] = 0;
    long inLen = n, outLen = long(utf8Len);
    return convert_to_utf8(textenc::kCP437, name, &inLen, reinterpret_cast<char *>(utf8), &outLen, nullptr, 0x1A);
}

int unicode_to_utf8(const unsigned char *unicode, unsigned long unicodeLen, unsigned char *utf8, unsigned long utf8Len)
{
    long inLen = long(unicodeLen), outLen = long(utf8Len);
    int rc = convert_to_utf8(textenc::kUCS2, reinterpret_cast<const char *>(unicode), &inLen,
                             reinterpret_cast<char *>(utf8), &outLen, nullptr, 0x1A);
    // Checked before rc: input left over is reported as a name too long, whatever the converter
    // returned.
    if (inLen != long(unicodeLen)) {
        RTXDebug::Printf("Name is too long (%lx < %lx)\n", (unsigned long)inLen, unicodeLen);
        return err::Failed;
    }
    return rc;
}

int utf8_to_unicode(const char *utf8, unsigned char *unicode, unsigned long unicodeLen)
{
    if (!utf8 || !unicode)
        return err::Failed;
    // The terminator is converted too and counts in the result: "AB" returns 6 bytes.
    long given = long(std::strlen(utf8)) + 1;
    long inLen = given, outLen = long(unicodeLen);
    int rc = convert_from_utf8(textenc::kUCS2, utf8, &inLen, reinterpret_cast<char *>(unicode), &outLen, nullptr, 0x1A);
    // Swaps the two bytes of each unit the converter wrote; outLen counts bytes, hence the step of
    // two.
    for (long i = 0; i + 1 < outLen; i += 2) {
        unsigned char t = unicode[i];
        unicode[i] = unicode[i + 1];
        unicode[i + 1] = t;
    }
    if (inLen != given) {
        RTXDebug::Printf("Name is too long (%lx < %lx)\n", (unsigned long)outLen, (unsigned long)given);
        return err::Failed;
    }
    return rc != 0 ? rc : int(outLen);
}
