// The converters between UTF-8 and the encodings of the conversion ids.
#include "volume/TextEncoding.h"

#include <unordered_map>

#include "volume/TextTables.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint16_t kUnmapped = 0;
// A decoded character the target cannot hold: write the substitute.
constexpr uint32_t kSubstitute = 0xFFFFFFFF;
// An escape sequence read: no character.
constexpr uint32_t kNoChar = 0xFFFFFFFE;

// ---------------------------------------------------------------------------
// UTF-8.

// Decodes one character; returns the bytes it takes, or 0 when it is cut
// off at the end of the source.
long DecodeUtf8(const uint8_t *s, long avail, uint32_t *cp)
{
    uint8_t b = s[0];
    long n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n > avail)
        return 0;
    if (n == 1) {
        *cp = b < 0x80 ? b : kReplacement;  // a stray continuation byte
        return 1;
    }
    uint32_t v = n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (long i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *cp = kReplacement;
            return n;
        }
        v = (v << 6) | (s[i] & 0x3Fu);
    }
    static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    bool overlong = v < kMinimum[n];
    bool surrogate = v >= 0xD800 && v <= 0xDFFF;
    *cp = (overlong || surrogate || v > 0x10FFFF || b >= 0xF8) ? kReplacement : v;
    return n;
}

// Writes one code point; false (nothing written) when it does not fit.
bool EncodeUtf8(uint32_t cp, uint8_t *d, long room, long *written)
{
    uint8_t buf[4];
    long n;
    if (cp < 0x80) {
        buf[0] = uint8_t(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = uint8_t(0xC0 | (cp >> 6));
        buf[1] = uint8_t(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = uint8_t(0xE0 | (cp >> 12));
        buf[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = uint8_t(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = uint8_t(0xF0 | (cp >> 18));
        buf[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = uint8_t(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (n > room)
        return false;
    for (long i = 0; i < n; ++i)
        d[i] = buf[i];
    *written = n;
    return true;
}

// ---------------------------------------------------------------------------
// Tables and reverse lookups.

const uint16_t *SingleTable(unsigned long id)
{
    for (int i = 0; i < texttables::kSingleCount; ++i)
        if ((unsigned long)texttables::kSingleIds[i] == id)
            return texttables::kSingleTables[i];
    return nullptr;
}

// The reverse lookups below are built at their first use and never freed:
// a task may convert a name (a file removed while the process exits, say)
// after the process has begun to destroy its static objects, and a lookup
// destroyed under it would read freed memory. Each is made once and only
// read after.

// Code point -> byte of a single-byte table; where a code point occurs more
// than once the highest byte wins. U+FFFD (what an undefined byte reads as
// when its own value belongs to another byte) is written by no byte.
const std::unordered_map<uint16_t, uint8_t> &SingleReverse(const uint16_t *table)
{
    using Maps = std::unordered_map<const uint16_t *, std::unordered_map<uint16_t, uint8_t>>;
    static const Maps &maps = *new Maps([] {
        Maps all;
        for (int i = 0; i < texttables::kSingleCount; ++i) {
            auto &m = all[texttables::kSingleTables[i]];
            for (int b = 0; b < 256; ++b)
                if (texttables::kSingleTables[i][b] != kReplacement)
                    m[texttables::kSingleTables[i][b]] = uint8_t(b);
        }
        return all;
    }());
    return maps.at(table);
}

uint32_t SjisDecode(uint16_t code)
{
    uint8_t lead = uint8_t(code >> 8), trail = uint8_t(code);
    uint16_t v = kUnmapped;
    if (lead >= 0x81 && lead <= 0x9F)
        v = texttables::kSjis81[(lead - 0x81) * 256 + trail];
    else if (lead >= 0xE0 && lead <= 0xEF)
        v = texttables::kSjisE0[(lead - 0xE0) * 256 + trail];
    return v == kUnmapped ? kSubstitute : v;
}

// Code point -> Shift_JIS code (one byte below 0x100): searched in the
// single-byte table, then the 0x81-0x9F block, then 0xE0-0xEF; the first
// match wins.
const std::unordered_map<uint16_t, uint16_t> &SjisReverse()
{
    using Map = std::unordered_map<uint16_t, uint16_t>;
    static const Map &map = *new Map([] {
        Map m;
        for (int b = 0; b < 256; ++b)
            m.emplace(texttables::kSjisSingle[b], uint16_t(b));
        for (int i = 0; i < texttables::kSjis81Leads * 256; ++i)
            if (texttables::kSjis81[i] != kUnmapped)
                m.emplace(texttables::kSjis81[i], uint16_t(((0x81 + i / 256) << 8) | (i % 256)));
        for (int i = 0; i < texttables::kSjisE0Leads * 256; ++i)
            if (texttables::kSjisE0[i] != kUnmapped)
                m.emplace(texttables::kSjisE0[i], uint16_t(((0xE0 + i / 256) << 8) | (i % 256)));
        return m;
    }());
    return map;
}

bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

void JisToSjis(uint8_t &a, uint8_t &b)
{
    uint8_t rowOffset = a < 0x5F ? 0x70 : 0xB0;
    uint8_t cellOffset = (a & 1) ? (b > 0x5F ? 0x20 : 0x1F) : 0x7E;
    b = uint8_t(b + cellOffset);
    a = uint8_t(((a + 1) >> 1) + rowOffset);
}

void SjisToJis(uint8_t &a, uint8_t &b)
{
    uint8_t adjust = b < 0x9F;
    uint8_t rowOffset = a < 0xA0 ? 0x70 : 0xB0;
    uint8_t cellOffset = adjust ? (b > 0x7F ? 0x20 : 0x1F) : 0x7E;
    a = uint8_t(((a - rowOffset) << 1) - adjust);
    b = uint8_t(b - cellOffset);
}

struct KsRange {
    const uint16_t *table;
    uint8_t firstRow, lastRow;
};
const KsRange kKsRanges[3] = {
    {texttables::kKsSymbols, 0xA1, 0xAC},
    {texttables::kKsHangul, 0xB0, 0xC8},
    {texttables::kKsHanja, 0xCA, 0xFD},
};

uint32_t KsDecode(uint8_t row, uint8_t cell)
{
    if (cell < 0xA1 || cell > 0xFE)
        return kSubstitute;
    for (const KsRange &r : kKsRanges)
        if (row >= r.firstRow && row <= r.lastRow) {
            uint16_t v = r.table[(row - r.firstRow) * texttables::kKsCells + (cell - 0xA1)];
            return v == kUnmapped ? kSubstitute : v;
        }
    return kSubstitute;
}

const std::unordered_map<uint16_t, uint16_t> &KsReverse()
{
    using Map = std::unordered_map<uint16_t, uint16_t>;
    static const Map &map = *new Map([] {
        Map m;
        for (const KsRange &r : kKsRanges)
            for (int row = r.firstRow; row <= r.lastRow; ++row)
                for (int cell = 0; cell < texttables::kKsCells; ++cell) {
                    uint16_t v = r.table[(row - r.firstRow) * texttables::kKsCells + cell];
                    if (v != kUnmapped)
                        m.emplace(v, uint16_t((row << 8) | (0xA1 + cell)));
                }
        return m;
    }());
    return map;
}

bool KnownId(unsigned long id) { return id <= 20; }

// ---------------------------------------------------------------------------
// Reading one character of an encoding: the bytes it takes (0 when cut off
// at the end) and its code point (kSubstitute when undefined).

// Shift-JIS: a lead byte and its trail, or one byte of the single-byte
// table.
long ReadShiftJIS(const uint8_t *s, long avail, uint32_t *cp)
{
    const uint8_t b = s[0];
    if (IsSjisLead(b)) {
        if (avail < 2)
            return 0;
        *cp = SjisDecode(uint16_t((b << 8) | s[1]));
        return 2;
    }
    *cp = (texttables::kSjisSingle[b] == kUnmapped && b != 0) ? kSubstitute : texttables::kSjisSingle[b];
    return 1;
}

// EUC-JP: two bytes of JIS X 0208, a half-width kana after 0x8E, or ASCII.
long ReadEUCJP(const uint8_t *s, long avail, uint32_t *cp)
{
    const uint8_t b = s[0];
    if (b >= 0xA1 && b <= 0xFE) {
        if (avail < 2)
            return 0;
        uint8_t a = uint8_t(b - 0x80), c = uint8_t(s[1] - 0x80);
        if (s[1] < 0xA1 || s[1] > 0xFE) {
            *cp = kSubstitute;
            return 2;
        }
        JisToSjis(a, c);
        *cp = SjisDecode(uint16_t((a << 8) | c));
        return 2;
    }
    if (b == 0x8E) {
        if (avail < 2)
            return 0;
        *cp = (s[1] >= 0xA1 && s[1] <= 0xDF) ? texttables::kSjisSingle[s[1]] : kSubstitute;
        return 2;
    }
    *cp = b < 0x80 ? b : kSubstitute;
    return 1;
}

// ISO-2022-JP: escapes that switch between ASCII and JIS X 0208 (kept in
// `*state` when given), then one or two bytes in the current mode.
long ReadISO2022JP(const uint8_t *s, long avail, long *state, uint32_t *cp)
{
    const uint8_t b = s[0];
    long mode = state ? *state : 0;
    if (b == 0x1B) {
        if (avail < 2)
            return 0;
        if (s[1] == 'K') {
            mode = textenc::kKanjiState;
            if (state)
                *state = mode;
            *cp = kNoChar;
            return 2;
        }
        if (avail < 3)
            return 0;
        if (s[1] == '$')
            mode = textenc::kKanjiState;
        else if (s[1] == '(')
            mode = 0;
        if (state)
            *state = mode;
        *cp = kNoChar;
        return 3;
    }
    if (mode == textenc::kKanjiState && b >= 0x21 && b <= 0x7E) {
        if (avail < 2)
            return 0;
        uint8_t a = b, c = s[1];
        if (c < 0x21 || c > 0x7E) {
            *cp = kSubstitute;
            return 2;
        }
        JisToSjis(a, c);
        *cp = SjisDecode(uint16_t((a << 8) | c));
        return 2;
    }
    *cp = b < 0x80 ? b : kSubstitute;
    return 1;
}

// UCS-2 big-endian, a surrogate pair read as one code point.
long ReadUCS2(const uint8_t *s, long avail, uint32_t *cp)
{
    const uint8_t b = s[0];
    if (avail < 2)
        return 0;
    uint32_t u = uint32_t((b << 8) | s[1]);
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (avail < 4)
            return 0;
        uint32_t lo = uint32_t((s[2] << 8) | s[3]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            *cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            return 4;
        }
        *cp = kReplacement;
        return 2;
    }
    *cp = (u >= 0xDC00 && u <= 0xDFFF) ? kReplacement : u;
    return 2;
}

// EUC-KR: ASCII, or two bytes of KS X 1001.
long ReadEUCKR(const uint8_t *s, long avail, uint32_t *cp)
{
    const uint8_t b = s[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (avail < 2)
        return 0;
    *cp = KsDecode(b, s[1]);
    return 2;
}

long ReadChar(unsigned long id, const uint8_t *s, long avail, long *state, uint32_t *cp)
{
    if (const uint16_t *table = SingleTable(id)) {
        *cp = table[s[0]];
        return 1;
    }
    switch (id) {
    case textenc::kShiftJIS: return ReadShiftJIS(s, avail, cp);
    case textenc::kEUCJP: return ReadEUCJP(s, avail, cp);
    case textenc::kISO2022JP: return ReadISO2022JP(s, avail, state, cp);
    case textenc::kUCS2: return ReadUCS2(s, avail, cp);
    case textenc::kEUCKR: return ReadEUCKR(s, avail, cp);
    default: return -1;
    }
}

// Writing one code point in an encoding: false when it does not fit.
bool WriteChar(unsigned long id, uint32_t cp, uint8_t *d, long room, long *state, char substitute, long *written)
{
    auto put = [&](std::initializer_list<uint8_t> bytes) {
        if (long(bytes.size()) > room)
            return false;
        long i = 0;
        for (uint8_t x : bytes)
            d[i++] = x;
        *written = i;
        return true;
    };
    const uint8_t sub = uint8_t(substitute);
    if (const uint16_t *table = SingleTable(id)) {
        const auto &rev = SingleReverse(table);
        auto it = cp <= 0xFFFF ? rev.find(uint16_t(cp)) : rev.end();
        return put({it != rev.end() ? it->second : sub});
    }
    switch (id) {
    case textenc::kShiftJIS: {
        const auto &rev = SjisReverse();
        auto it = cp <= 0xFFFF ? rev.find(uint16_t(cp)) : rev.end();
        if (it == rev.end())
            return put({sub});
        if (it->second < 0x100)
            return put({uint8_t(it->second)});
        return put({uint8_t(it->second >> 8), uint8_t(it->second)});
    }
    case textenc::kEUCJP: {
        if (cp < 0x80)
            return put({uint8_t(cp)});
        const auto &rev = SjisReverse();
        auto it = cp <= 0xFFFF ? rev.find(uint16_t(cp)) : rev.end();
        if (it == rev.end())
            return put({sub});
        if (it->second >= 0xA1 && it->second <= 0xDF)
            return put({0x8E, uint8_t(it->second)});
        if (it->second < 0x100)
            return put({sub});
        uint8_t a = uint8_t(it->second >> 8), c = uint8_t(it->second);
        SjisToJis(a, c);
        return put({uint8_t(a | 0x80), uint8_t(c | 0x80)});
    }
    case textenc::kISO2022JP: {
        long mode = state ? *state : 0;
        const auto &rev = SjisReverse();
        auto it = cp <= 0xFFFF ? rev.find(uint16_t(cp)) : rev.end();
        bool twoByte = it != rev.end() && it->second >= 0x100;
        if (twoByte) {
            uint8_t a = uint8_t(it->second >> 8), c = uint8_t(it->second);
            SjisToJis(a, c);
            bool ok = mode == textenc::kKanjiState ? put({a, c}) : put({0x1B, '$', 'B', a, c});
            if (ok && state)
                *state = textenc::kKanjiState;
            return ok;
        }
        uint8_t byte = cp < 0x80 ? uint8_t(cp) : sub;
        bool ok = mode == textenc::kKanjiState ? put({0x1B, '(', 'J', byte}) : put({byte});
        if (ok && state)
            *state = 0;
        return ok;
    }
    case textenc::kUCS2:
        if (cp > 0xFFFF) {
            uint32_t v = cp - 0x10000;
            uint16_t hi = uint16_t(0xD800 + (v >> 10)), lo = uint16_t(0xDC00 + (v & 0x3FF));
            return put({uint8_t(hi >> 8), uint8_t(hi), uint8_t(lo >> 8), uint8_t(lo)});
        }
        return put({uint8_t(cp >> 8), uint8_t(cp)});
    case textenc::kEUCKR: {
        if (cp < 0x80)
            return put({uint8_t(cp)});
        const auto &rev = KsReverse();
        auto it = cp <= 0xFFFF ? rev.find(uint16_t(cp)) : rev.end();
        if (it == rev.end())
            return put({sub});
        return put({uint8_t(it->second >> 8), uint8_t(it->second)});
    }
    default: return false;
    }
}

}  // namespace

int convert_to_utf8(unsigned long id, const char *src, long *srcLen, char *dst, long *dstLen, long *state,
                    char substitute)
{
    if (!src || !dst || !srcLen || !dstLen || !KnownId(id))
        return -1;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(src);
    uint8_t *d = reinterpret_cast<uint8_t *>(dst);
    long in = 0, out = 0;
    const long inMax = *srcLen, outMax = *dstLen;
    long localState = state ? *state : 0;
    while (in < inMax) {
        long saved = localState;
        uint32_t cp = 0;
        long n = ReadChar(id, s + in, inMax - in, &localState, &cp);
        if (n <= 0) {
            localState = saved;
            break;
        }
        if (cp == kNoChar) {
            in += n;
            continue;
        }
        if (cp == kSubstitute)
            cp = uint8_t(substitute);
        long w = 0;
        if (!EncodeUtf8(cp, d + out, outMax - out, &w)) {
            localState = saved;
            break;
        }
        in += n;
        out += w;
    }
    if (state)
        *state = localState;
    *srcLen = in;
    *dstLen = out;
    return (out == 0 && inMax > 0 && in == 0) ? -1 : 0;
}

int convert_from_utf8(unsigned long id, const char *src, long *srcLen, char *dst, long *dstLen, long *state,
                      char substitute)
{
    if (!src || !dst || !srcLen || !dstLen || !KnownId(id))
        return -1;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(src);
    uint8_t *d = reinterpret_cast<uint8_t *>(dst);
    long in = 0, out = 0;
    const long inMax = *srcLen, outMax = *dstLen;
    long localState = state ? *state : 0;
    while (in < inMax) {
        uint32_t cp = 0;
        long n = DecodeUtf8(s + in, inMax - in, &cp);
        if (n == 0)
            break;
        long w = 0;
        long saved = localState;
        if (!WriteChar(id, cp, d + out, outMax - out, &localState, substitute, &w)) {
            localState = saved;
            break;
        }
        in += n;
        out += w;
    }
    if (state)
        *state = localState;
    *srcLen = in;
    *dstLen = out;
    return (out == 0 && inMax > 0) ? -1 : 0;
}
