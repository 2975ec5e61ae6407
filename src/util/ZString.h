// ZString: the system's string class. One pointer to a reference-counted,
// copy-on-write, zero-terminated UTF-8 text. Copies share the text; the
// first change to a shared text makes a private copy first. The reference
// count changes atomically, so strings sharing one text may be copied,
// changed and destroyed on different threads; a single ZString object is
// used by one thread at a time.
//
// GetLength() counts characters (bytes outside 0x80..0xBF), while the
// positions and counts of Left, Mid, Right, Find and ReverseFind are bytes.
//
// The class also keeps a registry of string resource tables; LoadString
// copies the text of a key from a registered table.
#pragma once

#include <cstdarg>
#include <cstdint>

// One entry of a string resource table. A table is sorted by ascending key
// and ends with the entry {-1 (0xFFFFFFFF), nullptr}.
struct ZStringResource {
    int32_t key;
    const char *text;
};

class ZString {
public:
    struct ZStringData;

    ZString();
    ZString(const char *text);  // NOLINT: texts convert implicitly
    ZString(const ZString &other);
    ~ZString();

    ZString &operator=(const ZString &other);
    ZString &operator=(const char *text);
    void SetString(const char *text);
    void MakeEmpty();

    operator const char *() const { return text; }
    // The text for C interfaces that only read it; never copies.
    char *StringData() const { return text; }
    long GetLength() const;      // characters
    long GetByteLength() const;  // bytes, without the terminator
    bool IsEmpty() const;
    // The byte at byte index i; an index outside the buffer is reported
    // and reads as 0.
    char operator[](long i) const { return GetAt(i); }
    char GetAt(long i) const;
    // A heap copy of the text (byteLength, when given, gets its byte
    // length); give it back with FreeBuffer.
    char *GetString(long *byteLength = nullptr) const;
    static void FreeBuffer(char *buffer);
    // Case-insensitive compare of the whole texts (n 0) or of n bytes.
    int CompareNoCase(const char *other, unsigned long n = 0) const;

    // Substrings; positions and counts in bytes, clamped to the text.
    ZString Left(long n) const;
    ZString Mid(long first, long count) const;
    ZString Mid(long first) const;
    ZString Right(long n) const;

    // Searches; byte indexes, -1 when not found. The scan starts at byte
    // after + 1, so -1 searches from the beginning.
    long Find(char ch, long after = -1) const;
    long Find(const char *sub, long after = -1) const;
    long ReverseFind(char ch) const;

    ZString &operator+=(const char *other);
    ZString &operator+=(const ZString &other);
    void MakeUpper();
    void MakeLower();
    void TrimLeft();
    void TrimRight();
    void FreeExtra();

    // Direct writing: GetBuffer makes the text private with room for n
    // bytes and the terminator; ReleaseBuffer ends the write. With n = -1
    // the text runs to its terminator and the length counts characters;
    // otherwise the text is cut at byte n and the length is n.
    char *GetBuffer(long n);
    char *GetBufferSetLength(long n);
    void ReleaseBuffer(long n = -1);

    // printf-style formatting into the string; always bounded.
    void Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Formats with the text of a string resource as the format.
    void Format(unsigned long table, long key, ...);
    // The text with "," between groups of three characters from the right.
    ZString MakeNumber() const;
    // A copy with every occurrence of find replaced by replace.
    ZString StringReplace(const char *find, const char *replace) const;

    // Registers a table (which must stay in memory) and returns its id.
    static unsigned long AddStringResource(ZStringResource *table);
    // 0, or the lock's error.
    static int RemoveStringResource(unsigned long id);
    // 0 and the text of the key; an unknown table or key throws
    // RTXResourceException (exc::OutOfResources) and leaves the string unchanged.
    int LoadString(unsigned long table, long key);

    friend ZString operator+(const ZString &a, const ZString &b);
    friend ZString operator+(const ZString &a, const char *b);
    friend ZString operator+(const char *a, const ZString &b);

private:
    ZString(const char *bytes, long n);  // a private copy of n bytes
    ZStringData *Data() const;
    bool IsShared() const;
    static char *AllocBuffer(long n);
    static void FreeData(ZStringData *data);
    ZString AllocCopy(long first, long n) const;
    void AssignCopy(const char *src);
    static char *ConcatCopy(const char *a, long aLength, const char *b, long bLength);
    void ConcatInPlace(const char *src, long srcLength);
    void CopyBeforeWrite();
    void Adopt(char *buffer);  // releases the old text and takes buffer
    void CountLength();
    void Release();
    void FormatV(const char *format, va_list args);

    char *text;
};

// Byte-for-byte comparison of the texts.
bool operator==(const ZString &a, const char *b);
bool operator!=(const ZString &a, const char *b);
bool operator==(const char *a, const ZString &b);
bool operator!=(const char *a, const ZString &b);
bool operator==(const ZString &a, const ZString &b);
bool operator!=(const ZString &a, const ZString &b);
