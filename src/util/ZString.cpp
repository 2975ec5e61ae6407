/*
 * Keeps zero-terminated UTF-8 text in heap buffers that string objects share by reference count
 * and copy only before a write. The text pointer leads straight to the characters, with a small
 * header of count, length and capacity directly in front of it. Writers first obtain a private
 * buffer, through CopyBeforeWrite or by filling a fresh one that Adopt swaps in, and then bring
 * the stored length up to date, usually with CountLength. Stored lengths count characters, while
 * positions, substring sizes and searches work in bytes found with strlen. A process-wide list of
 * string tables, guarded by one mutex, supplies LoadString and the Format overload that takes a
 * table and key.
 */
#include "util/ZString.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "util/CDList.h"
#include "util/UtilHooks.h"

// The header in front of every text. The reference count is -1 for the
// shared empty text, which is never freed, never written and never shared
// by count.
struct ZString::ZStringData {
    std::atomic<int32_t> refs;
    int32_t length;    // characters
    int32_t capacity;  // text bytes, the terminator included
};

// AllocBuffer places the text directly behind the header and Data() steps back by the header's
// size to find it again, so a change of layout affects both.
static_assert(sizeof(ZString::ZStringData) == 12, "the header is three 32-bit words");

namespace {

// The margin below INT32_MAX lets AllocBuffer store n + 1 as a 32-bit capacity without overflow.
constexpr long kMaxText = INT32_MAX - 16;

struct EmptyStringData {
    ZString::ZStringData header;
    char text[4];
};
// Constant-initialised, so strings made by other static initialisers can
// use it before any of this file's code has run.
constinit EmptyStringData pEmptyStringData{{-1, 0, 0}, {0, 0, 0, 0}};
// Code here recognises the shared empty text by this address, not by content: a private buffer
// whose first byte is zero is also empty but has its own header and count.
char *const pEmptyString = pEmptyStringData.text;

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The byte length of the character whose first byte is at p, never
// stepping over the terminator of a malformed sequence.
long CharStep(const char *p)
{
    // The top four bits give the length: 0xE2 >> 4 is 0xE, so three bytes. ASCII and a stray
    // continuation byte advance by one. The terminator would also give 1, so loops must test for
    // zero before stepping.
    unsigned char hi = (unsigned char)p[0] >> 4;
    long n = hi == 0xC || hi == 0xD ? 2 : hi == 0xE ? 3 : hi == 0xF ? 4 : 1;
    // For the bytes E2 82 00 the lead byte announces three, but the zero at index 2 makes the step
    // 2, which lands on the terminator.
    for (long i = 1; i < n; ++i)
        if (p[i] == 0)
            return i;
    return n;
}

// Counts the bytes that are not continuation bytes: C3 A9 61 is three bytes but two characters.
int32_t CountCharacters(const char *p)
{
    int32_t n = 0;
    for (; *p; ++p)
        if (!IsContinuation((unsigned char)*p))
            ++n;
    return n;
}

// The string resource registry.
struct ResourceStruct : public CDListNode {
    // The id is a placeholder until AddStringResource assigns the real one under the lock.
    ResourceStruct(unsigned long i, int32_t n, ZStringResource *t) : id(uint32_t(i)), count(n), table(t) {}
    uint32_t id;
    int32_t count;
    // Points at the registrant's own array, which is not copied and so must outlive the
    // registration.
    ZStringResource *table;
};

// The registry's lock is a leaf: nothing under it takes another lock or
// calls back into the registry, so one thread never takes it twice.
struct ResourceRegistry {
    std::mutex listLocker;
    CGenDList resourceList;  // destroyed before the lock
    unsigned long idCounter = 0;
};

ResourceRegistry &Resources()
{
    // Built on first use, so a static initialiser elsewhere may register a table before this
    // file's own initialisers have run.
    static ResourceRegistry registry;
    return registry;
}

// Waits for the registry without a limit, so it always holds it (result 0).
class ListLock {
public:
    ListLock() { Resources().listLocker.lock(); }
    ~ListLock() { Resources().listLocker.unlock(); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    int result = 0;
};

}  // namespace

// ---------------------------------------------------------------- buffers

ZString::ZStringData *ZString::Data() const
{
    if (text == pEmptyString)
        return &pEmptyStringData.header;
    return reinterpret_cast<ZStringData *>(text) - 1;
}

// The acquire load pairs with the release in Release(): once the count is seen as 1, the former
// owners have finished with the buffer and it may be written in place.
bool ZString::IsShared() const { return text != pEmptyString && Data()->refs.load(std::memory_order_acquire) > 1; }

// A fresh private buffer for n text bytes, all zero; the empty text for 0.
char *ZString::AllocBuffer(long n)
{
    if (n <= 0)
        return pEmptyString;
    if (n > kMaxText)
        UtilRaise(UtilFailure::OutOfMemory);
    // The extra byte is for the terminator. The nothrow form lets a failure go through UtilRaise,
    // so an installed hook chooses the exception.
    void *memory = ::operator new(sizeof(ZStringData) + size_t(n) + 1, std::nothrow);
    if (!memory)
        UtilRaise(UtilFailure::OutOfMemory);
    // The caller receives the single reference and must set the length, which starts at 0. For n =
    // 5 the capacity is 6 and the block is 12 + 6 = 18 bytes.
    auto *data = new (memory) ZStringData{1, 0, int32_t(n + 1)};
    char *t = reinterpret_cast<char *>(data + 1);
    // Because of the zero fill, callers copy only their n bytes and need not write a terminator.
    std::memset(t, 0, size_t(n) + 1);
    return t;
}

void ZString::FreeData(ZStringData *data)
{
    // The header was made by placement new in raw memory, so it is destroyed by hand and the block
    // is returned to operator delete.
    data->~ZStringData();
    ::operator delete(data);
}

void ZString::Release()
{
    if (text != pEmptyString) {
        ZStringData *data = Data();
        // fetch_sub returns the count before the subtraction, so 1 means this was the last owner.
        // The acquire half makes the other owners' earlier accesses complete before the block is
        // freed.
        if (data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            FreeData(data);
    }
    // Leaves a valid empty string, so a second Release() does nothing.
    text = pEmptyString;
}

// Takes over the buffer's one reference without adding to it. Anything needed from the old text
// must be copied beforehand, since Release() may free it.
void ZString::Adopt(char *buffer)
{
    Release();
    text = buffer;
}

void ZString::CountLength()
{
    // The shared empty header must not be written, and its length is already 0.
    if (text != pEmptyString)
        Data()->length = CountCharacters(text);
}

// Makes the text private before a change in place. A shared buffer that holds only a terminator
// has n = 0 and turns into the shared empty text here, which is why callers test for pEmptyString
// after this call and not before it.
void ZString::CopyBeforeWrite()
{
    if (!IsShared())
        return;
    long n = long(std::strlen(text));
    char *fresh = AllocBuffer(n);  // before the release: a failure keeps this string intact
    std::memcpy(fresh, text, size_t(n));
    Adopt(fresh);
    CountLength();
}

ZString::ZString(const char *bytes, long n) : text(pEmptyString)
{
    if (n <= 0)
        return;
    // The source needs n readable bytes but no terminator.
    text = AllocBuffer(n);
    std::memcpy(text, bytes, size_t(n));
    CountLength();
}

// Does no range check: callers must already have limited first and n to the text.
ZString ZString::AllocCopy(long first, long n) const { return ZString(text + first, n); }

void ZString::AssignCopy(const char *src)
{
    long n = long(std::strlen(src));
    if (n == 0) {
        // A private buffer is kept for reuse when the text becomes empty; a shared one is only let
        // go.
        if (text == pEmptyString || IsShared()) {
            Release();
        } else {
            text[0] = 0;
            Data()->length = 0;
        }
        return;
    }
    // The capacity includes the terminator, so with capacity 6 a text of 5 bytes is stored in
    // place and one of 6 needs a new buffer.
    if (text == pEmptyString || IsShared() || n >= Data()->capacity) {
        char *fresh = AllocBuffer(n);
        std::memcpy(fresh, src, size_t(n));  // src may lie in the old text
        Adopt(fresh);
    } else {
        // src may point into this very text, for instance at its tail, so the ranges can overlap;
        // the extra byte moves the terminator too.
        std::memmove(text, src, size_t(n) + 1);
    }
    CountLength();
}

// Returns a new buffer with one reference and a length still at 0; the caller takes ownership and
// must count the characters. Two empty parts give the shared empty text, to which nothing is
// written.
char *ZString::ConcatCopy(const char *a, long aLength, const char *b, long bLength)
{
    // Subtracting on the right keeps the test itself from overflowing, as aLength + bLength could.
    if (aLength > kMaxText - bLength)
        UtilRaise(UtilFailure::OutOfMemory);
    char *fresh = AllocBuffer(aLength + bLength);
    // The operators pass a null pointer with length 0, and memcpy must not be given a null pointer
    // even for no bytes.
    if (aLength)
        std::memcpy(fresh, a, size_t(aLength));
    if (bLength)
        std::memcpy(fresh + aLength, b, size_t(bLength));
    return fresh;
}

void ZString::ConcatInPlace(const char *src, long srcLength)
{
    if (srcLength <= 0)
        return;
    long n = long(std::strlen(text));
    // Strictly less leaves room for the terminator: 3 + 2 bytes fit a capacity of 6, 3 + 3 do not.
    if (text != pEmptyString && !IsShared() && n + srcLength < Data()->capacity) {
        std::memmove(text + n, src, size_t(srcLength));
        text[n + srcLength] = 0;
    } else {
        // The joined copy is complete before Adopt lets the old text go, so src may lie inside it,
        // as when a string is appended to itself.
        Adopt(ConcatCopy(text, n, src, srcLength));
    }
    CountLength();
}

// ---------------------------------------------------------- construction

ZString::ZString() : text(pEmptyString) {}

ZString::ZString(const char *src) : text(pEmptyString)
{
    if (src && *src)
        AssignCopy(src);
}

ZString::ZString(const ZString &other) : text(pEmptyString)
{
    if (other.text != pEmptyString) {
        // Relaxed order is enough, because other holds a reference throughout and the count cannot
        // reach zero meanwhile.
        other.Data()->refs.fetch_add(1, std::memory_order_relaxed);
        text = other.text;
    }
}

ZString::~ZString() { Release(); }

ZString &ZString::operator=(const ZString &other)
{
    // Covers self-assignment and two strings that already share a buffer.
    if (text == other.text)
        return *this;
    if (other.text == pEmptyString) {
        // Unlike Release(), this keeps a private buffer for later use.
        AssignCopy("");
        return *this;
    }
    other.Data()->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    text = other.text;
    return *this;
}

// Null gives the buffer up, while an empty text keeps a private one.
ZString &ZString::operator=(const char *src)
{
    if (!src)
        Release();
    else
        AssignCopy(src);
    return *this;
}

void ZString::SetString(const char *src)
{
    ZString copy(src);  // src may lie in this string's text
    Release();
    // The buffer changes hands with its reference; copy is then pointed at the empty text so that
    // its destructor does not drop that reference.
    text = copy.text;
    copy.text = pEmptyString;
}

void ZString::MakeEmpty() { Release(); }

// --------------------------------------------------------------- reading

long ZString::GetLength() const { return Data()->length; }

// Scans the text on every call, unlike GetLength(), which reads the stored character count.
long ZString::GetByteLength() const { return long(std::strlen(text)); }

// Relies on the stored length, so text written through GetBuffer() counts only after
// ReleaseBuffer() has updated it.
bool ZString::IsEmpty() const { return Data()->length == 0; }

char ZString::GetAt(long i) const
{
    // The index is a byte position and is limited by the capacity, not the length, so bytes behind
    // the terminator can be read. The shared empty text has capacity 0; raising the limit to 1
    // lets index 0 return its terminator.
    long limit = std::max<long>(Data()->capacity, 1);
    if (i < 0 || i >= limit) {
        RTX_ASSERT(i >= 0 && i < limit);
        return 0;
    }
    return text[i];
}

// The caller owns the copy and must hand it to FreeBuffer, which matches the array new used here.
char *ZString::GetString(long *byteLength) const
{
    long n = GetByteLength();
    char *copy = new (std::nothrow) char[size_t(n) + 1];
    if (!copy)
        UtilRaise(UtilFailure::OutOfMemory);
    std::memcpy(copy, text, size_t(n) + 1);
    if (byteLength)
        *byteLength = n;
    return copy;
}

void ZString::FreeBuffer(char *buffer) { delete[] buffer; }

// n = 0 compares the whole texts rather than nothing, and a null other counts as empty.
int ZString::CompareNoCase(const char *other, unsigned long n) const
{
    if (!other)
        other = "";
    return n == 0 ? strcasecmp(text, other) : strncasecmp(text, other, n);
}

// ------------------------------------------------------------ substrings

ZString ZString::Left(long n) const
{
    long length = GetByteLength();
    // n counts bytes and is limited to the text: a negative n gives an empty string, a large one
    // the whole text. To keep multi-byte characters whole, the caller must pass a character
    // boundary.
    n = std::clamp(n, 0L, length);
    return AllocCopy(0, n);
}

ZString ZString::Mid(long first, long count) const
{
    long length = GetByteLength();
    first = std::max(first, 0L);
    count = std::max(count, 0L);
    if (first >= length)
        return ZString();
    // Limiting by the remaining bytes avoids first + count, which could overflow for a huge count.
    // Mid(2, 100) of "abcde" copies min(100, 3) bytes, "cde".
    return AllocCopy(first, std::min(count, length - first));
}

ZString ZString::Mid(long first) const
{
    long length = GetByteLength();
    first = std::max(first, 0L);
    // A start beyond the end makes the count negative, which the other overload turns into an
    // empty string.
    return Mid(first, length - first);
}

ZString ZString::Right(long n) const
{
    long length = GetByteLength();
    n = std::clamp(n, 0L, length);
    // Right(2) of "abcde" copies from byte 3 and gives "de".
    return AllocCopy(length - n, n);
}

// -------------------------------------------------------------- searching

long ZString::Find(char ch, long after) const
{
    long length = GetByteLength();
    // The search begins one byte behind after, so -1 means from the start and passing the last hit
    // continues behind it. On an empty text -1 is the only accepted value.
    if (after < -1 || after >= length) {
        RTX_ASSERT(after >= -1 && after < length);
        return -1;
    }
    // Moving by whole characters keeps ch from being compared with the inner bytes of a multi-byte
    // character.
    for (long p = after + 1; text[p]; p += CharStep(text + p))
        if (text[p] == ch)
            return p;
    return -1;
}

long ZString::Find(const char *sub, long after) const
{
    long length = GetByteLength();
    if (after < -1 || after >= length) {
        RTX_ASSERT(after >= -1 && after < length);
        return -1;
    }
    if (!sub || !*sub)
        return -1;
    long n = long(std::strlen(sub));
    // The bound keeps memcmp inside the text: with 5 bytes and a 2-byte sub the last position
    // tried is 3.
    for (long p = after + 1; p + n <= length; p += CharStep(text + p))
        if (std::memcmp(text + p, sub, size_t(n)) == 0)
            return p;
    return -1;
}

// Steps back one byte at a time and considers only the bytes that can start
// a character here: ASCII, and the first bytes of two- and three-byte forms.
long ZString::ReverseFind(char ch) const
{
    for (long p = GetByteLength(); p > 0;) {
        --p;
        unsigned char b = (unsigned char)text[p];
        bool start = b < 0x80 || (b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0;
        if (start && text[p] == ch)
            return p;
    }
    return -1;
}

// -------------------------------------------------------------- modifying

ZString &ZString::operator+=(const char *other)
{
    // Null appends nothing.
    if (other)
        ConcatInPlace(other, long(std::strlen(other)));
    return *this;
}

ZString &ZString::operator+=(const ZString &other)
{
    ConcatInPlace(other.text, other.GetByteLength());
    return *this;
}

void ZString::MakeUpper()
{
    CopyBeforeWrite();
    if (text == pEmptyString)
        return;
    for (char *p = text; *p; p += CharStep(p))
        if (!IsContinuation((unsigned char)*p))
            *p = char(std::toupper((unsigned char)*p));
    CountLength();
}

void ZString::MakeLower()
{
    CopyBeforeWrite();
    if (text == pEmptyString)
        return;
    for (char *p = text; *p; p += CharStep(p))
        if (!IsContinuation((unsigned char)*p))
            *p = char(std::tolower((unsigned char)*p));
    CountLength();
}

void ZString::TrimLeft()
{
    CopyBeforeWrite();
    if (text == pEmptyString)
        return;
    char *p = text;
    while (*p && std::isspace((unsigned char)*p))
        p += CharStep(p);
    // Source and target overlap, hence memmove. For "  ab" p is at byte 2 and three bytes move
    // down, the terminator among them.
    if (p != text)
        std::memmove(text, p, std::strlen(p) + 1);
    CountLength();
}

void ZString::TrimRight()
{
    CopyBeforeWrite();
    if (text == pEmptyString)
        return;
    char *cut = nullptr;  // start of the trailing run of white space
    // Characters can be stepped over only forwards, so the scan covers the whole text. In "a b  "
    // cut is set at 1, cleared at 2 and set again at 3, which leaves "a b".
    for (char *p = text; *p; p += CharStep(p)) {
        if (std::isspace((unsigned char)*p)) {
            if (!cut)
                cut = p;
        } else {
            cut = nullptr;
        }
    }
    if (cut)
        *cut = 0;
    CountLength();
}

void ZString::FreeExtra()
{
    CopyBeforeWrite();
    if (text == pEmptyString)
        return;
    long n = GetByteLength();
    // The copy CopyBeforeWrite makes of a shared text already has this exact size, so it is not
    // copied twice. A private buffer with no characters is exchanged for the shared empty text.
    if (Data()->capacity != n + 1) {
        char *fresh = AllocBuffer(n);
        std::memcpy(fresh, text, size_t(n));
        Adopt(fresh);
    }
    CountLength();
}

// ---------------------------------------------------------- buffer access

char *ZString::GetBuffer(long n)
{
    if (n < 0) {
        RTX_ASSERT(n >= 0);
        n = 0;
    }
    // Ensures a private buffer with room for n bytes and a terminator. With n = 0 the shared empty
    // text stays in place, and the caller must then write nothing to it.
    if (text == pEmptyString || IsShared() || n >= Data()->capacity) {
        ZStringData *old = Data();
        long length = GetByteLength();
        // Takes at least the old capacity, so asking for a small n does not shrink the room a
        // string had.
        char *fresh = AllocBuffer(std::max<long>(n, old->capacity));
        if (fresh != pEmptyString) {
            std::memcpy(fresh, text, size_t(length));
            // The header lies one element before the text. The characters are unchanged, so the
            // old count is carried over.
            reinterpret_cast<ZStringData *>(fresh)[-1].length = old->length;
        }
        Adopt(fresh);
    }
    return text;
}

char *ZString::GetBufferSetLength(long n)
{
    GetBuffer(n);
    if (text != pEmptyString) {
        n = std::max(n, 0L);
        // n is stored as the length without counting characters. GetBuffer(n) has made the
        // capacity larger than n, so the terminator below fits.
        Data()->length = int32_t(n);
        text[n] = 0;
    }
    return text;
}

void ZString::ReleaseBuffer(long n)
{
    // Must come before the capacity is read: if the text was shared, the private copy is sized to
    // the current text and can be smaller.
    CopyBeforeWrite();
    if (text == pEmptyString)
        return;
    long last = Data()->capacity - 1;  // the last byte the buffer holds
    if (n < -1 || n > last) {
        RTX_ASSERT(n >= -1 && n <= last);
        n = n < -1 ? -1 : last;
    }
    // -1 asks for the length to be found from the terminator; any other n cuts the text there and
    // is stored as the length as it stands.
    if (n == -1) {
        // A writer that filled the whole buffer left no terminator.
        text[last] = 0;
        CountLength();
    } else {
        text[n] = 0;
        Data()->length = int32_t(n);
    }
}

// ------------------------------------------------------------- formatting

// Measures the output first and formats into a buffer of exactly that
// size, so no argument can write past the end. The new text replaces the
// old only when complete, so an argument may be this string's own text.
void ZString::FormatV(const char *format, va_list args)
{
    if (!format) {
        RTX_ASSERT(format);
        Release();
        return;
    }
    va_list measure;
    // vsnprintf consumes the list it is given, so the measuring pass uses a copy and leaves args
    // for the real one.
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {
        RTX_ASSERT(needed >= 0);
        Release();
        return;
    }
    char *fresh = AllocBuffer(needed);
    // An output of no characters yields the shared empty text, into which not even a terminator
    // may be written.
    if (fresh != pEmptyString)
        std::vsnprintf(fresh, size_t(needed) + 1, format, args);
    Adopt(fresh);
    CountLength();
}

void ZString::Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void ZString::Format(unsigned long table, long key, ...)
{
    // The format is copied out of the table first, so the registry lock is no longer held while
    // formatting. A missing table or key raises before this string changes.
    ZString format;
    format.LoadString(table, key);
    va_list args;
    va_start(args, key);
    FormatV(format.text, args);
    va_end(args);
}

// Puts a comma between groups of three characters counted from the end; three or fewer come back
// unchanged.
ZString ZString::MakeNumber() const
{
    std::vector<long> starts;  // byte offset of each character
    for (long p = 0; text[p]; p += CharStep(text + p))
        starts.push_back(p);
    long count = long(starts.size());
    long bytes = GetByteLength();
    // Turns a character index into a byte offset; an index at or past the end gives the byte
    // length.
    auto offset = [&](long character) { return character < count ? starts[size_t(character)] : bytes; };
    if (count <= 3)
        return *this;
    std::string out;
    long p = 0;
    do {
        // The first group takes what is left over from threes. For "1234567", 7 % 3 = 1 gives
        // "1,", then 6 % 3 = 0 becomes 3 and gives "234,"; at p = 4 the loop ends and "567" is
        // added without a comma.
        long group = (count - p) % 3;
        if (group == 0)
            group = 3;
        out.append(text + offset(p), size_t(offset(p + group) - offset(p)));
        out += ',';
        p += group;
    } while (p + 3 < count);
    out.append(text + offset(p), size_t(bytes - offset(p)));
    return ZString(out.c_str());
}

// Occurrences are replaced left to right without overlapping: the search
// after an occurrence continues behind its end.
ZString ZString::StringReplace(const char *find, const char *replace) const
{
    if (!find || !*find)
        return *this;
    if (!replace)
        replace = "";
    long findLength = long(std::strlen(find));
    long length = GetByteLength();
    std::string out;
    long done = 0;  // bytes of this text already handed to out
    for (long at = Find(find, -1); at >= 0;) {
        out.append(text + done, size_t(at - done));
        out += replace;
        done = at + findLength;
        // Find starts one byte behind its argument, so done - 1 resumes exactly at done. Replacing
        // "X" by "--" in "aXbX" hits at 1 and 3 and builds "a--b--".
        at = done < length ? Find(find, done - 1) : -1;
    }
    // The searched text has at least one byte, so done is still 0 only if nothing was found; the
    // result then shares this string's buffer.
    if (done == 0)
        return *this;
    out += text + done;
    return ZString(out.c_str());
}

// ------------------------------------------------------- string resources

unsigned long ZString::AddStringResource(ZStringResource *table)
{
    if (!table) {
        RTX_ASSERT(table);
        return ~0UL;
    }
    int32_t count = 0;
    // An entry with key -1 ends the table, so -1 cannot serve as a key. The other entries must be
    // in ascending key order, because LoadString searches by halving.
    while (table[count].key != -1)
        ++count;
    // Allocated before the lock is taken, which keeps the locked part short.
    auto *node = new (std::nothrow) ResourceStruct(0, count, table);
    if (!node)
        UtilRaise(UtilFailure::OutOfMemory);
    ListLock lock;
    if (lock.result != 0) {
        delete node;
        return ~0UL;
    }
    ResourceRegistry &r = Resources();
    unsigned long id = r.idCounter++;
    // Ids are kept in 32 bits, so the lookups narrow their argument in the same way before
    // comparing.
    node->id = uint32_t(id);
    r.resourceList.addToTail(node);
    return id;
}

int ZString::RemoveStringResource(unsigned long id)
{
    ListLock lock;
    if (lock.result != 0)
        return lock.result;
    ResourceRegistry &r = Resources();
    for (CDListNode *n = r.resourceList.peekHead(); n; n = r.resourceList.next(n)) {
        auto *entry = static_cast<ResourceStruct *>(n);
        if (entry->id == uint32_t(id)) {
            // The loop must stop here, as its step would read the deleted node. Only the list
            // entry is freed, not the caller's table; an unknown id also returns 0.
            delete r.resourceList.remove(entry);
            break;
        }
    }
    return 0;
}

// Returns 0 once the text is copied in; an unknown table or key raises instead of returning a
// code. The lock is held during the copy, so the entry cannot be removed meanwhile.
int ZString::LoadString(unsigned long table, long key)
{
    ListLock lock;
    if (lock.result != 0)
        return lock.result;
    ResourceRegistry &r = Resources();
    const ResourceStruct *found = nullptr;
    for (CDListNode *n = r.resourceList.peekHead(); n && !found; n = r.resourceList.next(n)) {
        auto *entry = static_cast<ResourceStruct *>(n);
        if (entry->id == uint32_t(table))
            found = entry;
    }
    if (!found)
        UtilRaise(UtilFailure::OutOfResources);  // the lock guard releases the lock
    // An empty table makes high -1 and goes straight to the failure. With keys 10, 20, 30 and key
    // 30, the middle entry 20 moves low to 2, where the match is found.
    long low = 0, high = long(found->count) - 1;
    while (low <= high) {
        long middle = low + (high - low) / 2;
        const ZStringResource &e = found->table[middle];
        if (e.key < key) {
            low = middle + 1;
        } else if (e.key > key) {
            high = middle - 1;
        } else {
            AssignCopy(e.text ? e.text : "");
            return 0;
        }
    }
    UtilRaise(UtilFailure::OutOfResources);
}

// --------------------------------------------------------------- operators

ZString operator+(const ZString &a, const ZString &b)
{
    ZString result;
    // result still holds the shared empty text, which carries no count, so its pointer can be
    // overwritten without a release.
    result.text = ZString::ConcatCopy(a.text, a.GetByteLength(), b.text, b.GetByteLength());
    result.CountLength();
    return result;
}

ZString operator+(const ZString &a, const char *b)
{
    ZString result;
    long n = b ? long(std::strlen(b)) : 0;
    result.text = ZString::ConcatCopy(a.text, a.GetByteLength(), b, n);
    result.CountLength();
    return result;
}

ZString operator+(const char *a, const ZString &b)
{
    ZString result;
    long n = a ? long(std::strlen(a)) : 0;
    result.text = ZString::ConcatCopy(a, n, b.text, b.GetByteLength());
    result.CountLength();
    return result;
}

// Compares bytes, case included; a null pointer equals an empty string.
bool operator==(const ZString &a, const char *b) { return std::strcmp(a, b ? b : "") == 0; }
bool operator!=(const ZString &a, const char *b) { return !(a == b); }
bool operator==(const char *a, const ZString &b) { return b == a; }
bool operator!=(const char *a, const ZString &b) { return !(b == a); }
bool operator==(const ZString &a, const ZString &b) { return std::strcmp(a, b) == 0; }
bool operator!=(const ZString &a, const ZString &b) { return !(a == b); }
